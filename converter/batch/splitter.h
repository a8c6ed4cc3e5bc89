#pragma once

#include "converter/batch/splitter_geometry.h"

#include <QSplitter>

namespace pl {

// Two panes side by side with a bar the user drags. SplitterGeometry decides, in twips, where
// the bar goes on a resize and how far a drag may take it; the panes never shrink below their
// minimum sizes and cannot be collapsed. Escape during a drag puts the bar back where the drag
// started. ChildrenResized follows every arrangement.
class Splitter : public QSplitter {
    Q_OBJECT
public:
    explicit Splitter(QWidget* parent = nullptr);

    // Sets the two panes (they become the splitter's children).
    void SetChildren(QWidget* child1, QWidget* child2);
    batch::SplitterGeometry& Geometry() { return geometry_; }
    // Re-applies the geometry after its settings changed.
    void Arrange();

signals:
    void ChildrenResized();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Moved(int pos);
    void Place();
    batch::SplitterGeometry geometry_;
    bool placing_ = false;
    // A drag of the bar: where it started, and whether Escape has put it back there.
    bool dragging_ = false;
    bool dragCancelled_ = false;
    int dragStart_ = 0;
};

}  // namespace pl
