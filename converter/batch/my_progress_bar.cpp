/*
 * Draws a progress bar from one stored percentage. SetValue stores it and asks Qt for a repaint,
 * and paintEvent then lays the track, the bar and the caption over one another.
 */
#include "converter/batch/my_progress_bar.h"

#include <QPainter>

namespace pl {

MyProgressBar::MyProgressBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("mpb"));
    setMinimumHeight(20);
}

void MyProgressBar::SetValue(int value) {
    value_ = value;
    update();
}

QString MyProgressBar::Caption() const { return QStringLiteral("%1 %").arg(value_); }

// Steps by two from 4 until the value's share of the width, less 3, is reached. Width 200 at 50
// has the limit 97, so x stops at 98 and the result is 97.
int MyProgressBar::BarEnd(int width, int value) {
    if (value == 0) return 0;
    int x = 4;
    while (x < double(width) * value / 100.0 - 3) x += 2;
    return x - 1;
}

void MyProgressBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int w = width();
    p.fillRect(rect(), palette().window());
    p.setPen(palette().mid().color());
    p.setBrush(palette().base());
    p.drawRoundedRect(QRect(0, 0, w - 1, 19), 4, 4);
    if (value_ != 0) {
        const int end = BarEnd(w, value_);
        p.setPen(Qt::NoPen);
        p.setBrush(palette().highlight());
        p.drawRoundedRect(QRect(2, 2, std::max(6, end - 2 + 6), 16), 3, 3);
    }
    p.setPen(palette().text().color());
    p.drawText(QRect(0, 0, w, 20), Qt::AlignCenter, Caption());
}

}  // namespace pl
