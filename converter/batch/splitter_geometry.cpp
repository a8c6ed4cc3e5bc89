/*
 * Places a splitter bar and sizes its two children. The wanted values (splitterPos_, ratio_) are
 * kept apart from the reached ones (currentPos_, currentRatio_). Limits and extent changes alter
 * just the reached pair, so a bar squeezed by a small window returns to its wanted place once
 * there is room. Setters end in moveBar, directly or through reapply, and arrangement reads the
 * result.
 */
#include "converter/batch/splitter_geometry.h"

#include <algorithm>
#include <cmath>

namespace pl::batch {

namespace {

float clampRatio(float r) {
    if (!(r >= 0)) return 0;  // also NaN
    return r > 1 ? 1 : r;
}

}  // namespace

float SplitterGeometry::ratioOfPosition(int extent, int pos) const {
    if (extent <= 0) return 0;
    return float(splitterSize_ / 2 + pos) / float(extent);
}

int SplitterGeometry::positionOfRatio(int extent, float ratio) const {
    // With a bar of 75, an extent of 1000 and a ratio of 0.5 this gives 500 - 37 = 463;
    // ratioOfPosition adds the same 37 back.
    const float p = float(extent) * ratio - float(splitterSize_ / 2);
    return int(std::nearbyint(double(p)));  // halves to even
}

int SplitterGeometry::clamp(int extent, int wanted) const {
    const int s = splitterSize_;
    // Without room for the bar and both minimums, child 1 keeps its minimum and child 2 is pushed
    // past the edge.
    if (extent <= minSize1_ + s + minSize2_) return minSize1_;
    int a = std::max(wanted, 0);
    if (a + s > extent) a = extent - s;
    if (maxSize_ > 0) {
        if (maxFor_ == MaxFor::Child1 && a > maxSize_) a = maxSize_;
        if (maxFor_ == MaxFor::Child2 && a < extent - maxSize_ - s) a = extent - maxSize_ - s;
    }
    // The minimums come last and so win over the maximum. With extent 1000, bar 75 and both
    // minimums 255, a wanted 900 ends at 1000 - 255 - 75 = 670.
    if (a <= minSize1_) return minSize1_;
    if (a + s > extent - minSize2_) return extent - minSize2_ - s;
    return a;
}

void SplitterGeometry::moveBar(int pos) {
    currentPos_ = clamp(extent_, std::max(pos, 0));
    currentRatio_ = ratioOfPosition(extent_, currentPos_);
}

void SplitterGeometry::reapply() {
    if (keep_ == Keep::Position)
        moveBar(splitterPos_);
    else
        moveBar(clamp(extent_, positionOfRatio(extent_, clampRatio(ratio_))));
}

void SplitterGeometry::resize(int extent) {
    extent_ = std::max(extent, 0);
    reapply();
}

void SplitterGeometry::setSplitterSize(int size) {
    splitterSize_ = std::max(size, 0);
    reapply();
}

void SplitterGeometry::setMinSize1(int size) {
    minSize1_ = std::max(size, 0);
    if (maxSize_ > 0 && maxFor_ == MaxFor::Child1) minSize1_ = std::min(minSize1_, maxSize_);
    reapply();
}

void SplitterGeometry::setMinSize2(int size) {
    minSize2_ = std::max(size, 0);
    if (maxSize_ > 0 && maxFor_ == MaxFor::Child2) minSize2_ = std::min(minSize2_, maxSize_);
    reapply();
}

void SplitterGeometry::setMaxSize(int size, MaxFor child) {
    maxFor_ = child;
    maxSize_ = std::max(size, 0);
    if (maxSize_ > 0) maxSize_ = std::max(maxSize_, child == MaxFor::Child1 ? minSize1_ : minSize2_);
    reapply();
}

void SplitterGeometry::setKeep(Keep keep) {
    keep_ = keep;
    reapply();
}

void SplitterGeometry::setSplitterPos(int pos) {
    splitterPos_ = std::max(pos, 0);
    ratio_ = clampRatio(ratioOfPosition(extent_, splitterPos_));
    moveBar(splitterPos_);
}

void SplitterGeometry::setRatioFromTop(float ratio) {
    ratio_ = clampRatio(ratio);
    splitterPos_ = std::max(positionOfRatio(extent_, ratio_), 0);
    moveBar(clamp(extent_, positionOfRatio(extent_, ratio_)));
}

// Leaves the wanted values alone until release, so a reapply in mid-drag puts the bar back.
void SplitterGeometry::drag(int pos) { moveBar(pos); }

void SplitterGeometry::release() { setSplitterPos(currentPos_); }

SplitterGeometry::Slots SplitterGeometry::arrangement() const {
    const int start = currentPos_ + splitterSize_;
    return {currentPos_, start, std::max(extent_ - start, minSize2_)};
}

}  // namespace pl::batch
