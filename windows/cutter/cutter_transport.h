#pragma once

// Playing in the cutter window: the Control Audio menu, the play buttons of the toolbar, the
// part's play and stop buttons, the volume bar with its knob and the mute button. The logic lives
// in engine/cutter (CutPlayback, VolumeKnob).

#include <QObject>
#include <QRect>
#include <QStyle>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/cutter/part_saver.h"
#include "engine/cutter/playback.h"

class QFrame;
class QToolButton;

namespace pl::sound {
class AudioPlayer;
}

namespace pl::cutter {

class CutterSide;
class VolumeBar;

// A picture button of the cutter window's own making, placed in pixels and shown.
QToolButton* MakePictureButton(QWidget* parent, QStyle::StandardPixmap icon, const QRect& pixels);

// Owned by the window's play-and-save part, which outlives the window's controls it uses.
class CutTransport : public QObject {
public:
    // `source` is the document's sound, shared with the part savers; `tell` shows a message
    // (1 information, 2 warning).
    CutTransport(CutterSide& window, PartSource& source, std::function<void(int icon, const QString& text)> tell);
    // The window's members are gone by the time its children are deleted: nothing of the player
    // may call back into it from then on.
    ~CutTransport() override;

    void PlayFromCursor();
    void PlaySelectedPart();
    // Stops where it is (Pause, a save, a document about to change).
    void Stop();
    // Stops and sends the cursor back to the start.
    void StopAndRewind();
    // One second later (1) or earlier (-1), playing or not.
    void Jump(int direction);
    // The tooltips, the names read aloud and a shown playback problem in the current language.
    void ApplyCaptions();

protected:
    // The volume knob and its bar: drag, click on the bar.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void placeKnob();
    void cursorToStart();
    void report(PlayStatus s);
    void checkPlayback();
    void showPlaybackProblem();
    bool ready() const;

    CutterSide& w_;
    std::function<void(int icon, const QString& text)> tell_;
    std::unique_ptr<sound::AudioPlayer> player_;
    CutPlayback playback_;
    VolumeKnob volume_;
    VolumeBar* bar_ = nullptr;
    QFrame* knob_ = nullptr;
    QToolButton* mute_ = nullptr;
    QToolButton* playPart_ = nullptr;
    QToolButton* stopButton_ = nullptr;
    bool volumeDragging_ = false, muted_ = false;
    int dragStartX_ = 0;
    struct StoppedPlace {
        int64_t cursor, sample;  // the cursor's sample after the last stop, and where the sound stopped
    };
    std::optional<StoppedPlace> stoppedAt_;
    std::string playbackProblem_;  // why playback is unavailable, as the sound layer says it
    QString shownProblem_;         // the status line's text for it
};

}  // namespace pl::cutter
