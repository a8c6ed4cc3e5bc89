#pragma once

// Playback of the cutter's document: from the cursor to the end, or one part, streamed from the
// document's reader to the player block by block on the player's request; the ±1 s jumps and
// the seeks of a moved cursor; the running time text; the volume knob. No widgets: the window
// moves its cursor and label from the callbacks.
//
// Thread model: the window thread alone; the player raises its events there, and a handler may
// start, stop or seek (the engine keeps no state across its callbacks).

#include "engine/cutter/part_saver.h"
#include "platform/sound/audio_player.h"

#include <cstdint>
#include <functional>
#include <string>

namespace pl::cutter {

enum class PlayStatus {
    Playing,
    NoDocument,     // the reader has nothing open, or the document is empty: nothing happens
    PlayerFailed,   // the sound server refused; the document stays open for later plays and saves
};

class CutPlayback {
public:
    // Takes over the player's events.
    CutPlayback(sound::AudioPlayer& player, PartSource& source);

    // After a document opened: the player's format follows the document's.
    void DocumentOpened();

    // From cursorSample to the document's end, in blocks of four seconds. From StoppedAt() while
    // the server's count of that stop is awaited, playing starts once it comes, from the exact
    // sample (Playing() meanwhile; a failure then comes through onLost).
    [[nodiscard]] PlayStatus PlayFromCursor(int64_t cursorSample);
    // length samples from start, in blocks of at most 100000 samples; a seek inside the part
    // plays on to the part's end, never past it.
    [[nodiscard]] PlayStatus PlayPart(int64_t start, int64_t length);
    // Queues the next block (the player's request, and twice after every start and seek).
    void Feed();
    // Stops at once; the cursor goes to the sample where the sound stopped (unless held).
    void Stop();
    // That sample, after a Stop while streaming: the clock's estimate until the server's count
    // comes (onCounted), then exact.
    int64_t StoppedAt() const { return stoppedAt_; }
    // While playing: the queue dropped and playing goes on from sample.
    void SeekWhilePlaying(int64_t sample);

    // One second forward (+1) or back (-1) from the cursor. While streaming the reader jumps (back
    // at most to sample 1) and the next Timer moves the cursor; otherwise the returned sample is
    // the cursor's new place (0 .. total).
    double Jump(int direction, double cursorSample, int64_t total);

    // The play-cursor handle is held: the position callbacks leave the cursor alone meanwhile.
    void SetCursorDragging(bool dragging) { dragging_ = dragging; }
    bool CursorDragging() const { return dragging_; }

    bool Playing() const { return playing_; }
    bool Feeding() const { return feeding_; }
    bool PlayToEnd() const { return toEnd_; }
    int64_t PlayOrigin() const { return origin_; }
    const std::string& LastError() const { return error_; }

    // The running label's text ("01:05.007" for 65007 ms).
    std::function<void(const std::string&)> onTimeText;
    // Where the cursor goes while playing (a document sample).
    std::function<void(int64_t sample)> onCursor;
    // Playing ended by itself: the window puts cursor and label back to the start.
    std::function<void()> onEnd;
    // The sound output went away while playing, or the server refused or never made the stream
    // a play asked for (the reason says which): playing has stopped, the cursor stays where it
    // is, and a later play tries the output afresh.
    std::function<void(const std::string& why)> onLost;
    // The server's count of the last stop came: StoppedAt() moved from `estimate` to `exact`.
    std::function<void(int64_t estimate, int64_t exact)> onCounted;

private:
    PlayStatus start(int64_t from);
    void halt();
    void onTimer(int32_t currentSamples);
    void counted(int64_t samples);

    sound::AudioPlayer& player_;
    PartSource& source_;
    bool playing_ = false, feeding_ = false, toEnd_ = true, dragging_ = false;
    bool counting_ = false;  // the player's count of the last stop is awaited
    int64_t origin_ = 0;
    int64_t blockSize_ = 0;
    int64_t partEnd_ = 0;   // part mode: one past the part's last sample
    int64_t nextRead_ = 0;  // the reader's position after what was asked of it
    int64_t stoppedAt_ = 0;
    std::string error_;
};

// Minutes (two digits at least), seconds and milliseconds: 65007 → "01:05.007".
std::string RunningTimeText(int64_t milliseconds);

// The volume slider: a knob 150 twips wide on a bar 2000 twips wide, Left 0 .. 1850.
class VolumeKnob {
public:
    static constexpr int kBarWidth = 2000, kKnobWidth = 150;
    int Left() const { return left_; }
    // A drag move by dx twips; against the right end the knob stands for full volume.
    void Drag(int dx);
    // A click on the bar at x: the knob's left edge goes there.
    void ClickAt(int x);
    // The player's volume for the knob's place: Left × 65535 / 2000 rounded (1850 → 60620), or
    // 65535 after a drag that ended against the right end.
    int32_t Volume() const;
    // The pointer passed over the knob without a drag: the full-volume mark is lost.
    void Hover() { atMax_ = false; }

private:
    int left_ = 1800;
    bool atMax_ = false;
};

}  // namespace pl::cutter
