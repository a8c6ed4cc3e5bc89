/*
 * Puts a Qt face on a splitter whose layout and drag logic live in geometry_, which works in
 * twips. Resizes and mouse events are converted and passed to the geometry, and it answers through
 * the view methods barChanged(), borderChanged(), arrangeChildren() and propertyChanged(), which
 * move the real widgets. QSplitter supplies the handle and size hints, but its own pane layout is
 * bypassed where it would compete. The panes are found by object name, so they need their names
 * before SetChildren() is called.
 */
#include "windows/converter/batch/splitter.h"

#include "platform/text/rounding.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTreeView>
#include <qdrawutil.h>

namespace pl {

namespace {

using G = batch::SplitterGeometry;

int px(int twips) { return TwipsToPixels(twips); }

// Edges convert rather than sizes, so that neighbours meet and the last one reaches the edge.
QRect pixels(const batch::SplitterGeometry::Rect& r, QPoint origin) {
    // The size is the difference of two converted edges. A neighbour that starts at r.left +
    // r.width converts the same number, so rounding can open no gap between them.
    const int left = px(r.left), top = px(r.top);
    return QRect(origin.x() + left, origin.y() + top, px(r.left + r.width) - left, px(r.top + r.height) - top);
}

// A list of rows (not a tree) draws a border of its own, which the splitter pushes out of sight.
bool isListView(const QWidget* w) {
    if (qobject_cast<const QListView*>(w)) return true;
    const auto* tree = qobject_cast<const QTreeView*>(w);
    // A tree view without root decoration is taken for a plain list.
    return tree && !tree->rootIsDecorated();
}

}  // namespace

// The bar: QSplitter's handle, with the mouse and the drag look handed to the splitter.
class SplitterBar : public QSplitterHandle {
public:
    SplitterBar(Qt::Orientation o, Splitter* owner) : QSplitterHandle(o, owner), owner_(owner) {}

protected:
    // The mouse handlers do not call the base class, so QSplitter never moves the panes by itself
    // during a drag.
    void mousePressEvent(QMouseEvent* e) override { owner_->BarPressed(e); }
    void mouseMoveEvent(QMouseEvent* e) override { owner_->BarMoved(e); }
    void mouseReleaseEvent(QMouseEvent* e) override { owner_->BarReleased(e); }
    void paintEvent(QPaintEvent* e) override {
        if (!owner_->PaintGhost(this)) QSplitterHandle::paintEvent(e);
    }

private:
    Splitter* owner_;
};

Splitter::Splitter(QWidget* parent) : QSplitter(Qt::Horizontal, parent) {
    setObjectName(QStringLiteral("Splitter1"));
    setChildrenCollapsible(false);
    // The view is set before the properties are initialised, so any notification arrives here. No
    // pane has been added yet, so Bar() is null and barChanged() returns at once.
    geometry_.setView(this);
    geometry_.initProperties();
}

Splitter::~Splitter() {
    // Detaches the view first, so that the geometry cannot call back into a splitter that is being
    // destroyed.
    geometry_.setView(nullptr);
}

QSplitterHandle* Splitter::createHandle() {
    return new SplitterBar(orientation(), this);
}

QSplitterHandle* Splitter::Bar() const {
    // QSplitter makes a handle for each widget; handle 0 stays hidden, and handle 1 lies between
    // the two panes.
    return count() >= 2 ? handle(1) : nullptr;
}

void Splitter::SetChildren(QWidget* child1, QWidget* child2) {
    addWidget(child1);
    addWidget(child2);
    geometry_.setChild1(child1->objectName().toStdString());
    geometry_.setChild2(child2->objectName().toStdString());
    Relayout();
}

void Splitter::Relayout() {
    // Passes the full outer size, frame included, in twips.
    geometry_.resize(int(PixelsToTwips(width())), int(PixelsToTwips(height())));
}

bool Splitter::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::LayoutRequest:
        // QSplitter would lay the panes out by its own rules; the geometry places them.
        updateGeometry();
        return QFrame::event(e);
    case QEvent::Show:
    // These events go to QFrame, past QSplitter, which would recalculate its own layout on them.
    // Only Show lays out again.
    case QEvent::ShowToParent:
    case QEvent::HideToParent: {
        const bool done = QFrame::event(e);
        if (e->type() == QEvent::Show) Relayout();
        return done;
    }
    default:
        return QSplitter::event(e);
    }
}

void Splitter::resizeEvent(QResizeEvent* e) {
    // Calls QFrame's handler on purpose: QSplitter's would share out the new size by its own
    // rules.
    QFrame::resizeEvent(e);
    Relayout();
}

void Splitter::changeEvent(QEvent* e) {
    QSplitter::changeEvent(e);  // a new style re-lays the handles
    if (e->type() == QEvent::StyleChange) Relayout();
}

QSize Splitter::minimumSizeHint() const {
    QSize hint = QSplitter::minimumSizeHint();
    // Only the extent along the split comes from the geometry, plus the frame on both sides; the
    // other direction keeps QSplitter's hint.
    const int main = px(geometry_.minMainExtent()) + 2 * frameWidth();
    if (geometry_.orientation() == G::Flow::Stacked)
        hint.setHeight(main);
    else
        hint.setWidth(main);
    return hint;
}

void Splitter::barChanged() {
    QSplitterHandle* bar = Bar();
    // Calls that arrive while this method is changing the splitter are dropped; otherwise the
    // changes below could lead back into it. Before there are two panes there is nothing to
    // update.
    if (!bar || syncing_) return;
    syncing_ = true;
    // QSplitter's own orientation and handle width stay in step for its size hints; changing
    // them re-lays the panes, which the geometry's arrangement that follows puts right.
    const G::Flow flow = geometry_.orientation();
    if (flow == G::Flow::SideBySide && orientation() != Qt::Horizontal) setOrientation(Qt::Horizontal);
    if (flow == G::Flow::Stacked && orientation() != Qt::Vertical) setOrientation(Qt::Vertical);
    // At least one pixel, so a bar size that rounds to 0 does not make the handle vanish.
    const int thickness = std::max(1, px(geometry_.splitterSize()));
    if (handleWidth() != thickness) setHandleWidth(thickness);
    bar->setCursor(flow == G::Flow::Stacked ? Qt::SizeVerCursor : Qt::SizeHorCursor);
    bar->setGeometry(pixels(geometry_.barRect(), contentsRect().topLeft()));
    bar->setVisible(geometry_.allowResize());
    bar->update();
    syncing_ = false;
}

void Splitter::borderChanged() {
    if (geometry_.borderStyle() == G::Edge::FixedSingle) {
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(1);
    } else {
        setFrameStyle(QFrame::NoFrame);
    }
    // The frame's width is part of minimumSizeHint(), so the parent layout has to ask again.
    updateGeometry();
}

void Splitter::arrangeChildren() {
    const auto place = [this](QWidget* child, int which) {
        if (!child) return;
        // Without a rectangle from the geometry, the pane stays where it is.
        const std::optional<G::Rect> r = geometry_.childRect(which, isListView(child));
        if (!r) return;
        // A pane inside the splitter is offset past the frame. One with another parent gets the
        // rectangle unshifted, in that parent's coordinates.
        child->setGeometry(pixels(*r, child->parentWidget() == this ? contentsRect().topLeft() : QPoint()));
    };
    place(FindChildControl(QString::fromStdString(geometry_.child1())), 1);
    place(FindChildControl(QString::fromStdString(geometry_.child2())), 2);
    emit ChildrenResized();
}

void Splitter::propertyChanged(const char* name) {
    emit PropertyChanged(QString::fromLatin1(name));
}

QWidget* Splitter::FindChildControl(const QString& name) const {
    if (name.isEmpty()) return nullptr;
    // Searches the whole window, not just the splitter, and takes the first match with case
    // ignored. A pane's name must therefore be unique in its window.
    const QList<QWidget*> all = window()->findChildren<QWidget*>();  // in the window's order
    for (QWidget* w : all)
        if (w->objectName().compare(name, Qt::CaseInsensitive) == 0) return w;
    return nullptr;
}

// With the top bit set, the low byte picks a palette role: 0x8000000D gives 13, the highlight
// colour. Otherwise red is in the lowest byte: 0x00FF8000 gives red 0, green 128 and blue 255.
QColor Splitter::ColourOf(int32_t colour, const QPalette& palette) {
    const auto v = uint32_t(colour);
    if (v & 0x80000000u) {
        switch (v & 0xFFu) {
        case 5: return palette.color(QPalette::Base);
        case 8: return palette.color(QPalette::WindowText);
        case 13: return palette.color(QPalette::Highlight);
        case 16: return palette.color(QPalette::Dark);
        default: return palette.color(QPalette::Button);  // button face and the rest
        }
    }
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

int Splitter::Along(const QPointF& pointer) const {
    const double along = geometry_.orientation() == G::Flow::Stacked ? pointer.y() : pointer.x();
    // The pointer position is relative to the bar, since the bar receives the events; it is
    // converted to whole twips.
    return int(RoundHalfEven(along * kTwipsPerPixel));
}

void Splitter::BarPressed(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    geometry_.press(Along(e->position()));
    // Raised above the panes, so that they do not cover the bar while it is dragged.
    if (QSplitterHandle* bar = Bar()) bar->raise();
    qApp->installEventFilter(this);  // Escape reaches whatever has the focus
}

void Splitter::BarMoved(QMouseEvent* e) {
    if (e->buttons() & Qt::LeftButton) geometry_.move(Along(e->position()));
}

void Splitter::BarReleased(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // Pairs with the filter installed at the press, so key events are watched only while the
    // button is held.
    qApp->removeEventFilter(this);
    geometry_.release();
}

bool Splitter::eventFilter(QObject* watched, QEvent* e) {
    // The geometry is asked only for an Escape press. The key is swallowed when escape() returns
    // true; otherwise it goes on to the focused widget.
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape && geometry_.escape())
        return true;
    return QSplitter::eventFilter(watched, e);
}

bool Splitter::PaintGhost(QWidget* bar) const {
    // False tells the bar to paint itself as an ordinary handle.
    if (!geometry_.ghost()) return false;
    QPainter p(bar);
    const QRect r = bar->rect();
    const QBrush fill(ColourOf(geometry_.splitterColor(), palette()));
    if (geometry_.splitterBorder() == G::Edge::None) {
        p.fillRect(r, fill);
    } else if (geometry_.splitterAppearance() == G::Look::ThreeD) {
        qDrawWinPanel(&p, r, palette(), true, &fill);
    } else {
        p.fillRect(r, fill);
        p.setPen(palette().color(QPalette::WindowText));
        // drawRect() with a one-pixel pen covers one pixel more than the rectangle's size, so the
        // right and bottom edges are pulled in to stay inside the bar.
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
    return true;
}

}  // namespace pl
