/*
 * Keeps a two-pane horizontal QSplitter in step with a geometry object that works in twips. Widths
 * and bar moves are converted and fed to the geometry, and Place turns its answer back into pixel
 * sizes and announces it. Until SetChildren has added both panes, Place does nothing. The event
 * filter adds what QSplitter lacks: Escape during a drag.
 */
#include "converter/batch/splitter.h"

#include "shell/core/rounding.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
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
    // The handle at index 1 is the bar between the panes; presses, moves and releases on it reach
    // eventFilter this way.
    handle(1)->installEventFilter(this);
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    Arrange();
}

void Splitter::Arrange() {
    // Rounding to pixels could give 0, which would leave no visible bar.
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

bool Splitter::eventFilter(QObject* watched, QEvent* event) {
    // The cast only holds for mouse events, so call this in the press and release cases alone.
    const auto button = [event] { return static_cast<QMouseEvent*>(event)->button(); };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (watched == handle(1) && button() == Qt::LeftButton) {
            dragging_ = true;
            dragCancelled_ = false;
            dragStart_ = geometry_.currentPos();
            qApp->installEventFilter(this);  // Escape reaches whatever has the focus
        }
        break;
    case QEvent::MouseMove:
        if (watched == handle(1) && dragCancelled_) return true;  // the drag is over until release
        break;
    case QEvent::MouseButtonRelease:
        if (watched == handle(1) && button() == Qt::LeftButton) {
            dragging_ = false;
            dragCancelled_ = false;
            // Ends the application-wide watch; the filter on the handle itself stays.
            qApp->removeEventFilter(this);
        }
        break;
    case QEvent::KeyPress:
        if (dragging_ && !dragCancelled_ && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            dragCancelled_ = true;
            // Dragging back and releasing makes the old position the wanted one again, so later
            // resizes start from it.
            geometry_.drag(dragStart_);
            geometry_.release();
            Place();
            return true;
        }
        break;
    default:
        break;
    }
    return QSplitter::eventFilter(watched, event);
}

void Splitter::Moved(int pos) {
    // Ignores moves reported while Place sets the sizes, so a placement cannot feed back into the
    // geometry.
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
    // With a width of 500, a first pane of 200 and a bar of 5, the second pane gets 295.
    setSizes({first, std::max(0, width() - first - handleWidth())});
    placing_ = false;
    // Sent once the guard is lifted, so a listener may arrange the panes again.
    emit ChildrenResized();
}

}  // namespace pl
