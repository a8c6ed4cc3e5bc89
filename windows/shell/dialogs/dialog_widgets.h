#pragma once

// Shared bits of the settings dialogs' widgets.
#include "platform/text/rounding.h"

#include <QString>
#include <string_view>

class QWidget;
class QSlider;

namespace pl::dialogs::ui {

// The dialogs' places are given in twips for the narrow bitmap font they were laid out with; the
// desktop's scalable font needs about a third more room, so every place and size grows alike.
inline constexpr double kDialogScale = 1.35;
inline int px(double twips) { return TwipsToPixels(twips * kDialogScale); }
inline QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
// Places w at (x, y), w x h twips inside its parent.
void place(QWidget* w, int x, int y, int width, int height);
// Shows tip beside the slider's thumb, as a slider's tip text does while it moves.
void showSliderTip(QSlider* slider, const QString& tip);
// Centres a dialog on its owner (or the screen without one), fixed at its size in twips.
void fixAndCentre(QWidget* dialog, int widthTwips, int heightTwips);
// Centres a dialog on its owner (or the screen without one) at its present size.
void centre(QWidget* dialog);

}  // namespace pl::dialogs::ui
