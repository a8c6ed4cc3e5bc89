#pragma once

#include "converter/batch/splitter_geometry.h"

#include <QSplitter>

namespace pl {

// Two panes side by side with a bar the user drags. SplitterGeometry decides, in twips, where
// the bar goes on a resize and how far a drag may take it; the panes never shrink below their
// minimum sizes and cannot be collapsed. ChildrenResized follows every arrangement.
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

private:
    void Moved(int pos);
    void Place();
    batch::SplitterGeometry geometry_;
    bool placing_ = false;
};

}  // namespace pl
