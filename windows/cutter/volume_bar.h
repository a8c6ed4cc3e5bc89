#pragma once

#include <QFrame>
#include <functional>

#include "engine/cutter/playback.h"

namespace pl::cutter {

// The bar the volume knob slides on, as the keyboard and assistive tools reach it: a slider from
// 0 to 100 % with a value that can be read and set, and increase and decrease actions. The mouse
// drags the knob through the window's own handlers; every other change comes through here and
// ends in `moved` (place the knob, tell the player).
//
// Everything runs on the UI thread.
class VolumeBar : public QFrame {
    Q_OBJECT
public:
    static constexpr int kStepTwips = 100;  // one arrow press: 5 % of the bar

    VolumeBar(VolumeKnob& knob, std::function<void()> moved, QWidget* parent);

    // The player's volume in percent of full.
    int Percent() const;
    // Puts the knob where it gives about that volume (the right end gives full volume).
    void SetPercent(int percent);
    // One step up (+1) or down (-1).
    void Step(int direction);
    // Tells assistive tools the value after the mouse moved the knob.
    void TellValue();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void changed();

    VolumeKnob& knob_;
    std::function<void()> moved_;
};

}  // namespace pl::cutter
