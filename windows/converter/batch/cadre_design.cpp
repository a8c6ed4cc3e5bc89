/*
 * Keeps a frame picture of the widget's current size and copies it to the screen on each paint.
 * Draw rebuilds it at construction and on every resize, before Resized is emitted.
 */
#include "windows/converter/batch/cadre_design.h"

#include "windows/converter/batch/skin.h"

#include <QPainter>
#include <QResizeEvent>

namespace pl {

CadreDesign::CadreDesign(QWidget* parent) : QWidget(parent) { Draw(); }

void CadreDesign::Draw() {
    // A QImage with a zero side is null and cannot be painted on.
    const int w = std::max(width(), 1), h = std::max(height(), 1);
    picture_ = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    skin::PaintFrame(picture_, w, h, skin::DefaultFramePieces());
}

void CadreDesign::resizeEvent(QResizeEvent* event) {
    Draw();
    update();
    if (event->oldSize().isValid()) emit Resized();  // the first size is its creation, not a resize
}

void CadreDesign::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, picture_);
}

}  // namespace pl
