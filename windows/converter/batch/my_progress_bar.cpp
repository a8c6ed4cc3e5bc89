/*
 * Draws the bar and its caption into a picture whenever a value is set or the widget is resized,
 * so that painting only copies it. SetValue stores the value before drawing, because Draw and
 * Caption both read it.
 */
#include "windows/converter/batch/my_progress_bar.h"

#include "windows/converter/batch/skin.h"
#include "windows/converter/shared/percent_bar_access.h"

#include <QPainter>

namespace pl {

MyProgressBar::MyProgressBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("mpb"));
    setFixedHeight(20);
    NamePercentBar(this, QString());  // before anything asks for its interface; named with the captions
}

void MyProgressBar::SetValue(int value) {
    // Compared before value_ is overwritten. The picture is redrawn even for an equal value, but
    // the change is announced only for a different one.
    const bool changed = value != value_;
    value_ = value;
    Draw();
    if (changed) TellPercentChanged(this, value_);
}

QString MyProgressBar::Caption() const { return QStringLiteral("%1 %").arg(value_); }

// Negative ends are raised to 0, the answer for a bar with nothing drawn.
int MyProgressBar::BarEnd(int width, int value) { return std::max(0, skin::BarRightEnd(width, value)); }

void MyProgressBar::Draw() {
    const int w = std::max(width(), 1);
    picture_ = QImage(w, 20, QImage::Format_ARGB32_Premultiplied);
    skin::PaintBar(picture_, w, value_, skin::DefaultBarPieces());
    QPainter p(&picture_);
    p.setPen(palette().windowText().color());
    p.drawText(QRect(0, 0, w, 20), Qt::AlignCenter, Caption());
    update();
}

void MyProgressBar::resizeEvent(QResizeEvent*) { Draw(); }

void MyProgressBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, picture_);
}

}  // namespace pl
