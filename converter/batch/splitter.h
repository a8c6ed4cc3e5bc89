#pragma once

#include "converter/batch/splitter_geometry.h"

#include <QSplitter>

namespace pl {

class SplitterBar;

// Two panes side by side or stacked, with a bar the user drags. SplitterGeometry decides, in
// twips, where the bar and the panes go; this widget only feeds it its size and the mouse and
// places what it says (QSplitter's own layout of the panes is kept out of the way). The panes
// are found by name in the window (Child1, Child2). With LiveUpdate off, a drag moves only the
// bar, in its drag look, and the panes follow on release; Escape puts the bar back where the
// drag started. ChildrenResized follows every arrangement.
class Splitter : public QSplitter, private batch::SplitterGeometry::View {
    Q_OBJECT
public:
    explicit Splitter(QWidget* parent = nullptr);
    ~Splitter() override;

    // Puts the two panes inside the splitter and names them as Child1 and Child2.
    void SetChildren(QWidget* child1, QWidget* child2);
    batch::SplitterGeometry& Geometry() { return geometry_; }
    const batch::SplitterGeometry& Geometry() const { return geometry_; }

    // The host's property storage.
    void InitProperties() { geometry_.initProperties(); }
    [[nodiscard]] com::HRESULT ReadProperties(const com::PropertyBag& bag) { return geometry_.readProperties(bag); }
    void WriteProperties(com::PropertyBag& bag) const { geometry_.writeProperties(bag); }

    // The first widget of the window with this name, regardless of case; none for "".
    QWidget* FindChildControl(const QString& name) const;
    // A stored colour (0x00BBGGRR, or a system colour) as this palette shows it.
    static QColor ColourOf(int32_t colour, const QPalette& palette);

    // The splitter needs room for both minimum sizes and the bar.
    QSize minimumSizeHint() const override;

signals:
    void ChildrenResized();
    void PropertyChanged(const QString& name);

protected:
    QSplitterHandle* createHandle() override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class SplitterBar;
    void barChanged() override;
    void borderChanged() override;
    void arrangeChildren() override;
    void propertyChanged(const char* name) override;

    QSplitterHandle* Bar() const;
    void Relayout();
    int Along(const QPointF& pointer) const;
    void BarPressed(QMouseEvent* event);
    void BarMoved(QMouseEvent* event);
    void BarReleased(QMouseEvent* event);
    bool PaintGhost(QWidget* bar) const;

    batch::SplitterGeometry geometry_;
    bool syncing_ = false;
};

}  // namespace pl
