#include "converter/batch/splitter.h"

#include "shell/core/rounding.h"

#include <QResizeEvent>

namespace pl {

Splitter::Splitter(QWidget* parent) : QSplitter(Qt::Horizontal, parent) {
    setObjectName(QStringLiteral("Splitter1"));
    setChildrenCollapsible(false);
    setOpaqueResize(true);
    connect(this, &QSplitter::splitterMoved, this, [this](int pos, int) { Moved(pos); });
}

void Splitter::SetChildren(QWidget* child1, QWidget* child2) {
    addWidget(child1);
    addWidget(child2);
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    Arrange();
}

void Splitter::Arrange() {
    setHandleWidth(std::max(1, TwipsToPixels(geometry_.splitterSize())));
    if (count() == 2) {
        widget(0)->setMinimumWidth(TwipsToPixels(geometry_.minSize1()));
        widget(1)->setMinimumWidth(TwipsToPixels(geometry_.minSize2()));
    }
    geometry_.resize(int(PixelsToTwips(width())));
    Place();
}

void Splitter::resizeEvent(QResizeEvent* event) {
    QSplitter::resizeEvent(event);
    geometry_.resize(int(PixelsToTwips(event->size().width())));
    Place();
}

void Splitter::Moved(int pos) {
    if (placing_) return;
    // Each move is a drag step and its release: the reached place becomes the wanted one.
    geometry_.drag(int(PixelsToTwips(pos)));
    geometry_.release();
    Place();
}

void Splitter::Place() {
    if (count() != 2 || placing_) return;
    placing_ = true;
    const int first = TwipsToPixels(geometry_.arrangement().child1Size);
    setSizes({first, std::max(0, width() - first - handleWidth())});
    placing_ = false;
    emit ChildrenResized();
}

}  // namespace pl
