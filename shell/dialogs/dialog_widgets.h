#pragma once

// Shared bits of the settings dialogs' widgets.
#include "shell/core/rounding.h"

#include <QString>
#include <string_view>

class QWidget;
class QSlider;

namespace pl::dialogs::ui {

inline int px(double twips) { return TwipsToPixels(twips); }
inline QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
// Places w at (x, y), w x h twips inside its parent.
void place(QWidget* w, int x, int y, int width, int height);
// Shows tip beside the slider's thumb, as a slider's tip text does while it moves.
void showSliderTip(QSlider* slider, const QString& tip);
// Centres a dialog on its owner (or the screen without one), fixed at its size in twips.
void fixAndCentre(QWidget* dialog, int widthTwips, int heightTwips);

}  // namespace pl::dialogs::ui
