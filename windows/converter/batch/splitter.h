#pragma once

#include "windows/converter/batch/splitter_geometry.h"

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
    using G = batch::SplitterGeometry;

    Q_OBJECT
    // The control's properties by name (twips, enums and colours as the stored values), each
    // with its help text.
    Q_PROPERTY(int BorderStyle READ GetBorderStyle WRITE SetBorderStyle)
    Q_CLASSINFO("BorderStyle", "Returns/sets the border style for the control.")
    Q_PROPERTY(int SplitterAppearance READ GetSplitterAppearance WRITE SetSplitterAppearance)
    Q_CLASSINFO("SplitterAppearance", "The appearance of the splitter bar, only used while the splitter bar is moving and LiveUpdate is false.")
    Q_PROPERTY(int SplitterBorder READ GetSplitterBorder WRITE SetSplitterBorder)
    Q_CLASSINFO("SplitterBorder", "The border style for the spiltter bar, only used while the splitter bar is moving and LiveUpdate is false.")
    Q_PROPERTY(int SplitterColor READ GetSplitterColor WRITE SetSplitterColor)
    Q_CLASSINFO("SplitterColor", "The color of the splitter bar, only used while the splitter bar is moving and LiveUpdate is false.")
    Q_PROPERTY(int Orientation READ GetOrientation WRITE SetOrientation)
    Q_CLASSINFO("Orientation", "The flow of the child controls.")
    Q_PROPERTY(int SplitterSize READ GetSplitterSize WRITE SetSplitterSize)
    Q_CLASSINFO("SplitterSize", "Returns/sets the size of the splitter bar.")
    Q_PROPERTY(int Maintain READ GetMaintain WRITE SetMaintain)
    Q_CLASSINFO("Maintain", "Determines how the splitter bar changes when the control is resized.")
    Q_PROPERTY(int SplitterPos READ GetSplitterPos WRITE SetSplitterPos)
    Q_CLASSINFO("SplitterPos", "Returns/sets the desired position of the splitter bar.")
    Q_PROPERTY(int CurrSplitterPos READ GetCurrSplitterPos)
    Q_CLASSINFO("CurrSplitterPos", "Returns the current position of the splitter bar.")
    Q_PROPERTY(float RatioFromTop READ GetRatioFromTop WRITE SetRatioFromTop)
    Q_CLASSINFO("RatioFromTop", "Returns/sets the desired percentage from the top/left to place the splitter bar.")
    Q_PROPERTY(float CurrRatioFromTop READ GetCurrRatioFromTop)
    Q_CLASSINFO("CurrRatioFromTop", "Returns the current percentage from the top/left of the splitter bar.")
    Q_PROPERTY(QString Child1 READ GetChild1 WRITE SetChild1)
    Q_CLASSINFO("Child1", "Returns/sets the name of the control to appear at the left/top.")
    Q_PROPERTY(QString Child2 READ GetChild2 WRITE SetChild2)
    Q_CLASSINFO("Child2", "Returns/sets the name of the control to appear at the right/bottom.")
    Q_PROPERTY(int MaxSize READ GetMaxSize WRITE SetMaxSize)
    Q_CLASSINFO("MaxSize", "Returns/sets the maximum size of a child; 0 is unlimited.")
    Q_PROPERTY(int MaxSizeAppliesTo READ GetMaxSizeAppliesTo WRITE SetMaxSizeAppliesTo)
    Q_CLASSINFO("MaxSizeAppliesTo", "Determines which child the MaxSize property applies to.")
    Q_PROPERTY(int MinSize1 READ GetMinSize1 WRITE SetMinSize1)
    Q_CLASSINFO("MinSize1", "Returns/sets the minimum size allowed for Child1.")
    Q_PROPERTY(int MinSize2 READ GetMinSize2 WRITE SetMinSize2)
    Q_CLASSINFO("MinSize2", "Returns/sets the minimum size allowed for Child2.")
    Q_PROPERTY(int MinSizeAux READ GetMinSizeAux WRITE SetMinSizeAux)
    Q_CLASSINFO("MinSizeAux", "Returns/sets the minimum size allowed for the control for the opposite orientation.")
    Q_PROPERTY(bool AllowResize READ GetAllowResize WRITE SetAllowResize)
    Q_CLASSINFO("AllowResize", "True if the user can move the splitter bar.")
    Q_PROPERTY(bool LiveUpdate READ GetLiveUpdate WRITE SetLiveUpdate)
    Q_CLASSINFO("LiveUpdate", "True if the child controls should be resized as the splitter bar is moved.")
    Q_CLASSINFO("ChildrenResized", "Occurs when the child controls are resized.")

public:
    explicit Splitter(QWidget* parent = nullptr);
    ~Splitter() override;

    // Puts the two panes inside the splitter and sets Child1 and Child2 to their object names.
    void SetChildren(QWidget* child1, QWidget* child2);
    batch::SplitterGeometry& Geometry() { return geometry_; }
    const batch::SplitterGeometry& Geometry() const { return geometry_; }

    // The host's property storage.
    void InitProperties() { geometry_.initProperties(); }
    [[nodiscard]] com::HRESULT ReadProperties(const com::PropertyBag& bag) { return geometry_.readProperties(bag); }
    void WriteProperties(com::PropertyBag& bag) const { geometry_.writeProperties(bag); }

    int GetBorderStyle() const { return int(geometry_.borderStyle()); }
    void SetBorderStyle(int v) { geometry_.setBorderStyle(G::Edge(v)); }
    int GetSplitterAppearance() const { return int(geometry_.splitterAppearance()); }
    void SetSplitterAppearance(int v) { geometry_.setSplitterAppearance(G::Look(v)); }
    int GetSplitterBorder() const { return int(geometry_.splitterBorder()); }
    void SetSplitterBorder(int v) { geometry_.setSplitterBorder(G::Edge(v)); }
    int GetSplitterColor() const { return geometry_.splitterColor(); }
    void SetSplitterColor(int v) { geometry_.setSplitterColor(v); }
    int GetOrientation() const { return int(geometry_.orientation()); }
    void SetOrientation(int v) { geometry_.setOrientation(G::Flow(v)); }
    int GetSplitterSize() const { return geometry_.splitterSize(); }
    void SetSplitterSize(int v) { geometry_.setSplitterSize(v); }
    int GetMaintain() const { return int(geometry_.keep()); }
    void SetMaintain(int v) { geometry_.setKeep(G::Keep(v)); }
    int GetSplitterPos() const { return geometry_.splitterPos(); }
    void SetSplitterPos(int v) { geometry_.setSplitterPos(v); }
    int GetCurrSplitterPos() const { return geometry_.currentPos(); }
    float GetRatioFromTop() const { return geometry_.ratioFromTop(); }
    void SetRatioFromTop(float v) { geometry_.setRatioFromTop(v); }
    float GetCurrRatioFromTop() const { return geometry_.currentRatio(); }
    QString GetChild1() const { return QString::fromStdString(geometry_.child1()); }
    void SetChild1(const QString& v) { geometry_.setChild1(v.toStdString()); }
    QString GetChild2() const { return QString::fromStdString(geometry_.child2()); }
    void SetChild2(const QString& v) { geometry_.setChild2(v.toStdString()); }
    int GetMaxSize() const { return geometry_.maxSize(); }
    void SetMaxSize(int v) { geometry_.setMaxSize(v); }
    int GetMaxSizeAppliesTo() const { return int(geometry_.maxFor()); }
    void SetMaxSizeAppliesTo(int v) { geometry_.setMaxFor(G::MaxFor(v)); }
    int GetMinSize1() const { return geometry_.minSize1(); }
    void SetMinSize1(int v) { geometry_.setMinSize1(v); }
    int GetMinSize2() const { return geometry_.minSize2(); }
    void SetMinSize2(int v) { geometry_.setMinSize2(v); }
    int GetMinSizeAux() const { return geometry_.minSizeAux(); }
    void SetMinSizeAux(int v) { geometry_.setMinSizeAux(v); }
    bool GetAllowResize() const { return geometry_.allowResize(); }
    void SetAllowResize(bool v) { geometry_.setAllowResize(v); }
    bool GetLiveUpdate() const { return geometry_.liveUpdate(); }
    void SetLiveUpdate(bool v) { geometry_.setLiveUpdate(v); }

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
