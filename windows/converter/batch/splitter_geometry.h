#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/com/property_bag.h"

namespace pl::batch {

// Everything a two-pane splitter decides, in twips and without widgets: where the bar goes on a
// resize, how far a drag may take it, where the two children go, what its properties hold and
// how they are stored. The widget feeds it its size and the user's mouse, and does what the
// View hooks say. Positions are plain ints, so extents beyond 32767 twips (very wide screens)
// stay right; only the stored values are 16-bit.
class SplitterGeometry {
public:
    enum class Flow : int32_t { SideBySide = 0, Stacked = 1 };  // Orientation; other values arrange nothing
    enum class Keep : int32_t { Position = 0, Ratio = 1 };      // Maintain: what a resize holds to
    enum class MaxFor : int32_t { Child1 = 0, Child2 = 1 };
    enum class Edge : int32_t { None = 0, FixedSingle = 1 };    // BorderStyle, SplitterBorder
    enum class Look : int32_t { Flat = 0, ThreeD = 1 };         // SplitterAppearance

    // Colours are stored as the host stores them: 0x00BBGGRR, or a system colour with the top bit.
    static constexpr int32_t kDarkGrey = 0x404040;
    static constexpr int32_t kButtonFace = int32_t(0x8000000F);
    static constexpr int kBorder = 15;        // a single border is one pixel on each side
    static constexpr int kListInflation = 15;  // a list view child reaches this far past its slot

    // What the widget does once the geometry has decided something.
    class View {
    public:
        virtual ~View() = default;
        virtual void barChanged() {}      // the bar's place, visibility, look, pointer or direction
        virtual void borderChanged() {}   // the control's own border
        virtual void arrangeChildren() {}  // place both children, then raise ChildrenResized
        virtual void propertyChanged(const char* /*name*/) {}
    };
    void setView(View* view) { view_ = view; }

    struct Rect {
        int left, top, width, height;
        bool operator==(const Rect&) const = default;
    };

    // Properties, in the order the control offers them.
    Edge borderStyle() const { return borderStyle_; }
    Look splitterAppearance() const { return appearance_; }
    Edge splitterBorder() const { return splitterBorder_; }
    int32_t splitterColor() const { return colour_; }
    Flow orientation() const { return flow_; }
    int splitterSize() const { return splitterSize_; }
    Keep keep() const { return keep_; }
    int splitterPos() const { return splitterPos_; }
    int currentPos() const { return currentPos_; }  // CurrSplitterPos: where the bar is
    float ratioFromTop() const { return ratio_; }
    float currentRatio() const { return currentRatio_; }
    const std::string& child1() const { return child1_; }
    const std::string& child2() const { return child2_; }
    int maxSize() const { return maxSize_; }
    MaxFor maxFor() const { return maxFor_; }
    int minSize1() const { return minSize1_; }
    int minSize2() const { return minSize2_; }
    int minSizeAux() const { return minSizeAux_; }
    bool allowResize() const { return allowResize_; }
    bool liveUpdate() const { return liveUpdate_; }

    // Setters clamp as the properties do (negative sizes become 0, ratios stay in 0..1), report
    // the property by name and re-place what depends on it.
    void setBorderStyle(Edge edge);
    void setSplitterAppearance(Look look);
    void setSplitterBorder(Edge edge);
    void setSplitterColor(int32_t colour);
    void setOrientation(Flow flow);
    void setSplitterSize(int size);
    void setKeep(Keep keep);
    // Setting either wanted value also sets the other from the current main extent.
    void setSplitterPos(int pos);
    void setRatioFromTop(float ratio);
    void setChild1(std::string name);
    void setChild2(std::string name);
    void setMaxSize(int size);  // 0 lifts the limit; raised to the minimum of the child it applies to
    void setMaxFor(MaxFor child);
    void setMinSize1(int size);  // lowered to a smaller max size that applies to child 1
    void setMinSize2(int size);
    void setMinSizeAux(int size);
    void setAllowResize(bool allow);
    void setLiveUpdate(bool live);

    // The stored properties: defaults for a new control, and the host's property bag (keys
    // matched without regard to case; values equal to their defaults may be left out).
    void initProperties();
    [[nodiscard]] com::HRESULT readProperties(const com::PropertyBag& bag);
    void writeProperties(com::PropertyBag& bag) const;

    // The bar's middle as a fraction of the extent (0 for an empty extent), and back.
    float ratioOfPosition(int extent, int pos) const;
    int positionOfRatio(int extent, float ratio) const;
    // A wanted bar position kept within the minimum and maximum sizes.
    int clamp(int extent, int wanted) const;

    // The control's outer size changed (its border, if any, comes off to give the inner size).
    void resize(int width, int height);
    int innerWidth() const { return innerWidth_; }
    int innerHeight() const { return innerHeight_; }
    int mainExtent() const;  // along the split: inner width side by side, inner height stacked
    int crossExtent() const { return crossExtent_; }  // across it, never below MinSizeAux
    // The least main extent that holds both minimum sizes and the bar.
    int minMainExtent() const { return minSize1_ + splitterSize_ + minSize2_; }

    // The bar goes to `pos` (clamped), the current ratio follows, the children are arranged.
    void moveBar(int pos);
    // The bar goes to the place of ratio `r` (clamped), the same way.
    void applyRatio(float r);

    // The user's mouse on the bar, the pointer given along the split in the bar's own twips.
    void press(int pointer);
    void move(int pointer);
    void release();
    bool escape();  // true when it ended a drag
    bool dragging() const { return dragging_; }
    bool ghost() const { return ghost_; }  // the bar wears its drag look (non-live drag)

    // Where the bar is, and where a child goes (nothing in an unknown orientation). A list view
    // child is inflated so that its own border falls outside the slot.
    Rect barRect() const { return bar_; }
    std::optional<Rect> childRect(int which, bool listView) const;
    // How many times the children have been arranged (ChildrenResized raised).
    int arrangements() const { return arrangements_; }

private:
    void report(const char* name);
    void reapply();
    void resizeStep();
    void arrangeBar();
    void arrangeChildren();
    void barChanged();

    View* view_ = nullptr;

    Edge borderStyle_ = Edge::None;
    Look appearance_ = Look::ThreeD;
    Edge splitterBorder_ = Edge::FixedSingle;
    int32_t colour_ = kDarkGrey;
    Flow flow_ = Flow::SideBySide;
    int splitterSize_ = 75;
    Keep keep_ = Keep::Ratio;
    int splitterPos_ = 0;
    float ratio_ = 0.5f;
    std::string child1_, child2_;
    int maxSize_ = 0;
    MaxFor maxFor_ = MaxFor::Child1;
    int minSize1_ = 255;
    int minSize2_ = 255;
    int minSizeAux_ = 255;
    bool allowResize_ = true;
    bool liveUpdate_ = true;

    int currentPos_ = 0;
    float currentRatio_ = 0;
    Rect bar_{0, 0, 75, 0};
    int outerWidth_ = 0, outerHeight_ = 0;
    int innerWidth_ = 0, innerHeight_ = 0;
    int crossExtent_ = 0;
    int arrangements_ = 0;

    // Guards against the setters and the bar steps calling each other in circles.
    bool inSetPos_ = false, inSetRatio_ = false, inMoveBar_ = false, inApplyRatio_ = false;
    bool layoutEnabled_ = true;
    bool dragging_ = false;
    bool ghost_ = false;
    int dragStart_ = 0;
    int grabOffset_ = 0;
};

}  // namespace pl::batch
