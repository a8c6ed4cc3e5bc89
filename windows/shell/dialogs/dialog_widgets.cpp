/*
 * Turns design positions in twips into pixel geometry for the settings dialogs, and puts slider
 * tips and the dialogs themselves in place. Positions and sizes go through px, so one scale
 * governs them. fixAndCentre has to set the size before it calls centre, which works from the
 * dialog's present rect.
 */
#include "windows/shell/dialogs/dialog_widgets.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>

namespace pl::dialogs::ui {

void place(QWidget* w, int x, int y, int width, int height) { w->setGeometry(px(x), px(y), px(width), px(height)); }

void showSliderTip(QSlider* slider, const QString& tip) {
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.orientation = slider->orientation();
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = slider->sliderPosition();
    opt.sliderValue = slider->value();
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider);
    QToolTip::showText(slider->mapToGlobal(handle.bottomRight()), tip, slider);
}

void fixAndCentre(QWidget* dialog, int widthTwips, int heightTwips) {
    dialog->setFixedSize(px(widthTwips), px(heightTwips));
    centre(dialog);
}

void centre(QWidget* dialog) {
    QWidget* owner = dialog->parentWidget();
    QRect around;
    if (owner)
        around = owner->window()->frameGeometry();
    else if (QScreen* s = QGuiApplication::primaryScreen())
        around = s->availableGeometry();
    // With neither an owner nor a screen the rect stays null, and the dialog is left where it is.
    if (!around.isNull()) dialog->move(around.center() - dialog->rect().center());
}

}  // namespace pl::dialogs::ui
