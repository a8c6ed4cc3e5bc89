#pragma once

#include <cstdint>

namespace pl::batch {

// Where a two-pane splitter puts its bar and its two children, in twips along the split. The
// widget feeds it its extent and the user's drags, and places the children where it says.
// Positions are plain ints, so extents beyond 32767 twips (very wide screens) stay right.
class SplitterGeometry {
public:
    enum class Keep { Position, Ratio };  // what the bar holds to when the extent changes
    enum class MaxFor { Child1, Child2 };

    int splitterSize() const { return splitterSize_; }
    int minSize1() const { return minSize1_; }
    int minSize2() const { return minSize2_; }
    int maxSize() const { return maxSize_; }
    int splitterPos() const { return splitterPos_; }
    float ratioFromTop() const { return ratio_; }
    int currentPos() const { return currentPos_; }
    float currentRatio() const { return currentRatio_; }
    Keep keep() const { return keep_; }

    // Setters clamp as the properties do (negative sizes become 0, ratios stay in 0..1) and
    // re-place the bar for the last extent given.
    void setSplitterSize(int size);
    void setMinSize1(int size);  // lowered to a smaller max size that applies to child 1
    void setMinSize2(int size);
    void setMaxSize(int size, MaxFor child);  // 0 lifts the limit; raised to that child's minimum
    void setKeep(Keep keep);
    // Setting either wanted value sets the other from the current extent.
    void setSplitterPos(int pos);
    void setRatioFromTop(float ratio);

    // The bar's middle as a fraction of the extent (0 for an empty extent), and back.
    float ratioOfPosition(int extent, int pos) const;
    int positionOfRatio(int extent, float ratio) const;
    // A wanted bar position kept within the minimum and maximum sizes.
    int clamp(int extent, int wanted) const;

    // The extent changed: the bar goes to the wanted position or ratio, clamped.
    void resize(int extent);
    // The user moved the bar to `pos` (still dragging).
    void drag(int pos);
    // The user let go: the reached position becomes the wanted one.
    void release();

    struct Slots {
        int child1Size;
        int child2Start;
        int child2Size;  // never below the second minimum, even past the edge
    };
    Slots arrangement() const;
    int extent() const { return extent_; }

private:
    void moveBar(int pos);
    void reapply();

    int splitterSize_ = 75;
    int minSize1_ = 255;
    int minSize2_ = 255;
    int maxSize_ = 0;
    MaxFor maxFor_ = MaxFor::Child1;
    Keep keep_ = Keep::Ratio;
    int splitterPos_ = 0;
    float ratio_ = 0.5f;
    int currentPos_ = 0;
    float currentRatio_ = 0;
    int extent_ = 0;
};

}  // namespace pl::batch
