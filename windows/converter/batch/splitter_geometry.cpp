/*
 * Works out, in twips, where a splitter's bar and its two children go, and keeps the properties
 * that steer this. The wanted place (splitterPos_ and ratio_) is held apart from the current place
 * (currentPos_ and currentRatio_), which is what remains once clamp has applied the size limits.
 * Setters store a value, re-place what depends on it and tell the View. Since the setters and the
 * bar steps call each other, flags stop a second entry and leave the arranging of the children to
 * the outermost call. layoutEnabled_ holds that arranging back while properties load and while a
 * non-live drag moves the bar.
 */
#include "windows/converter/batch/splitter_geometry.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

namespace pl::batch {

namespace {

float clampRatio(float r) {
    // The negated test catches NaN because every comparison with it is false. A NaN let through
    // would reach the conversion to int in positionOfRatio, which is undefined for it.
    if (!(r >= 0)) return 0;  // also NaN
    return r > 1 ? 1 : r;
}

// Stored sizes are 16-bit; a place beyond that (a very wide screen) is kept as the largest.
int16_t stored16(int v) { return int16_t(std::clamp(v, -32768, 32767)); }

// Folds only the ASCII letters, so the result does not depend on the locale. The sizes are
// compared first because std::equal reads as many characters of b as a has.
bool sameKey(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// Hosts may store the keys in any case.
com::Variant lookup(const com::PropertyBag& bag, const std::string& key, const com::Variant& def) {
    // The exact spelling wins. Only without it does the first key that differs in case count, and
    // without that the default.
    if (bag.contains(key)) return bag.read(key, def);
    for (const auto& [name, value] : bag.values())
        if (sameKey(name, key)) return value;
    return def;
}

// The stored keys, in the order they are read and written.
constexpr const char* kBorderStyle = "BorderStyle";
constexpr const char* kSplitterAppearance = "SplitterAppearance";
constexpr const char* kSplitterBorder = "SplitterBorder";
constexpr const char* kSplitterColor = "SplitterColor";
constexpr const char* kOrientation = "Orientation";
constexpr const char* kSplitterSize = "SplitterSize";
constexpr const char* kMaintain = "Maintain";
constexpr const char* kSplitterPos = "SplitterPos";
constexpr const char* kRatioFromTop = "RatioFromTop";
constexpr const char* kChild1 = "Child1";
constexpr const char* kChild2 = "Child2";
constexpr const char* kMaxSize = "MaxSize";
constexpr const char* kMaxSizeAppliesTo = "MaxSizeAppliesTo";
constexpr const char* kMinSize1 = "MinSize1";
constexpr const char* kMinSize2 = "MinSize2";
constexpr const char* kMinSizeAux = "MinSizeAux";
constexpr const char* kAllowResize = "AllowResize";
constexpr const char* kLiveUpdate = "LiveUpdate";

}  // namespace

// Measures to the bar's middle, with the half size cut to a whole number. With a 75 bar in an
// extent of 3000, position 1463 gives (37 + 1463) / 3000 = 0.5.
float SplitterGeometry::ratioOfPosition(int extent, int pos) const {
    if (extent <= 0) return 0;
    return float(splitterSize_ / 2 + pos) / float(extent);
}

// The inverse of ratioOfPosition, using the same cut half: 3000 * 0.5 - 37 = 1463. The result is
// not limited and can be negative for a small ratio, so callers pass it through clamp or
// setSplitterPos.
int SplitterGeometry::positionOfRatio(int extent, float ratio) const {
    const float p = float(extent) * ratio - float(splitterSize_ / 2);
    return int(std::nearbyint(double(p)));  // halves to even
}

// Applies the limits in order of rising priority: the extent, then the maximum size, then the
// minimum sizes. With extent 3000, bar 75 and both minimums 255, a wanted 2900 becomes 3000 - 255
// - 75 = 2670.
int SplitterGeometry::clamp(int extent, int wanted) const {
    const int s = splitterSize_;
    // With no room to spare, child 1 keeps its minimum and the shortage falls on the far side. The
    // checks below rely on this return: past it, the lowest place allowed is below the highest.
    if (extent <= minMainExtent()) return minSize1_;
    int a = std::max(wanted, 0);
    if (a + s > extent) a = extent - s;
    if (maxSize_ > 0) {
        if (maxFor_ == MaxFor::Child1 && a > maxSize_) a = maxSize_;
        // Child 2 is limited by pushing the bar towards it: with extent 3000, bar 75 and a maximum
        // of 1000, the bar may not go below 1925.
        if (maxFor_ == MaxFor::Child2 && a < extent - maxSize_ - s) a = extent - maxSize_ - s;
    }
    if (a <= minSize1_) return minSize1_;
    if (a + s > extent - minSize2_) return extent - minSize2_ - s;
    return a;
}

int SplitterGeometry::mainExtent() const {
    switch (flow_) {
    case Flow::SideBySide: return innerWidth_;
    case Flow::Stacked: return innerHeight_;
    }
    // Flow is cast from stored integers, so other values can arrive here. They give an empty
    // extent.
    return 0;
}

// The names passed in are the stored key constants, so the View hears the same spelling that the
// property bag uses.
void SplitterGeometry::report(const char* name) {
    if (view_) view_->propertyChanged(name);
}

void SplitterGeometry::barChanged() {
    if (view_) view_->barChanged();
}

// Each arrangement passes through here, so the count and the layoutEnabled_ switch cover them all.
// The count rises even when no view is set.
void SplitterGeometry::arrangeChildren() {
    if (!layoutEnabled_) return;
    ++arrangements_;
    if (view_) view_->arrangeChildren();
}

// Enters applyRatio to bring currentRatio_ up to date. applyRatio calls back here, and inMoveBar_
// turns that call away, so the place set here stands. The wanted values are not touched.
void SplitterGeometry::moveBar(int pos) {
    if (inMoveBar_) return;
    inMoveBar_ = true;
    if (flow_ == Flow::SideBySide || flow_ == Flow::Stacked) {
        currentPos_ = clamp(mainExtent(), std::max(pos, 0));
        (flow_ == Flow::SideBySide ? bar_.left : bar_.top) = currentPos_;
        barChanged();
        applyRatio(ratioOfPosition(mainExtent(), currentPos_));
    }
    // When applyRatio is the outer call, it arranges the children itself after this returns.
    // Without the test they would be arranged twice for one move.
    if (!inApplyRatio_) arrangeChildren();
    inMoveBar_ = false;
}

// The mirror of moveBar: whichever of the two is entered first does the arranging, and the inner
// one skips it. The ratio is computed again from the clamped place, so currentRatio_ can differ
// from r.
void SplitterGeometry::applyRatio(float r) {
    if (inApplyRatio_) return;
    inApplyRatio_ = true;
    const int extent = mainExtent();
    moveBar(clamp(extent, positionOfRatio(extent, clampRatio(r))));
    currentRatio_ = ratioOfPosition(extent, currentPos_);
    if (!inMoveBar_) arrangeChildren();
    inApplyRatio_ = false;
}

// Places the bar again from the wanted value after a limit or the keep mode changed. A Keep value
// other than these two leaves the bar where it is.
void SplitterGeometry::reapply() {
    if (keep_ == Keep::Position)
        moveBar(splitterPos_);
    else if (keep_ == Keep::Ratio)
        applyRatio(ratio_);
}

void SplitterGeometry::resize(int width, int height) {
    outerWidth_ = width;
    outerHeight_ = height;
    resizeStep();
}

void SplitterGeometry::resizeStep() {
    // The border takes kBorder from both sides, so an outer width of 3030 leaves 3000 inside.
    const int border = borderStyle_ == Edge::FixedSingle ? 2 * kBorder : 0;
    innerWidth_ = std::max(outerWidth_ - border, 0);
    innerHeight_ = std::max(outerHeight_ - border, 0);
    int cross = 0;
    if (flow_ == Flow::SideBySide) cross = std::max(innerHeight_, minSizeAux_);
    if (flow_ == Flow::Stacked) cross = std::max(innerWidth_, minSizeAux_);
    crossExtent_ = std::max(cross, 0);
    arrangeBar();
}

// Rebuilds the whole bar rectangle, which moveBar cannot do, as it writes only the left or top
// edge. A change of thickness, direction or cross extent therefore has to come through here.
void SplitterGeometry::arrangeBar() {
    if (flow_ != Flow::SideBySide && flow_ != Flow::Stacked) return;
    const int extent = mainExtent();
    int wanted = 0;
    if (keep_ == Keep::Position) wanted = splitterPos_;
    if (keep_ == Keep::Ratio) wanted = positionOfRatio(extent, ratio_);
    const int pos = clamp(extent, wanted);
    bar_ = flow_ == Flow::SideBySide ? Rect{pos, 0, splitterSize_, crossExtent_}
                                     : Rect{0, pos, crossExtent_, splitterSize_};
    currentPos_ = pos;
    barChanged();
    // The bar is already in place. This call brings currentRatio_ up to date and arranges the
    // children.
    moveBar(pos);
}

std::optional<SplitterGeometry::Rect> SplitterGeometry::childRect(int which, bool listView) const {
    const int c = currentPos_, s = splitterSize_, x = crossExtent_;
    const int rest = mainExtent() - (s + c);
    // Child 2 never gets less than its minimum, even if it then runs past the edge. In an extent
    // of 400 with default sizes the bar sits at 255 and 70 is left, yet the child is 255 wide.
    const int second = rest >= minSize2_ ? rest : minSize2_;
    Rect r{};
    if (flow_ == Flow::SideBySide)
        r = which == 1 ? Rect{0, 0, c, x} : Rect{c + s, 0, second, x};
    else if (flow_ == Flow::Stacked)
        r = which == 1 ? Rect{0, 0, x, c} : Rect{0, c + s, x, second};
    else
        return std::nullopt;
    if (listView) {
        // A list view's own border then falls just outside its slot.
        r.left -= kListInflation;
        r.top -= kListInflation;
        // Doubled because the origin moved back by one inflation: a slot of 1000 at 0 becomes 1030
        // at -15.
        r.width += 2 * kListInflation;
        r.height += 2 * kListInflation;
    }
    return r;
}

void SplitterGeometry::setBorderStyle(Edge edge) {
    borderStyle_ = edge;
    if (view_) view_->borderChanged();
    resizeStep();
    report(kBorderStyle);
}

void SplitterGeometry::setSplitterAppearance(Look look) {
    appearance_ = look;
    barChanged();
    report(kSplitterAppearance);
}

void SplitterGeometry::setSplitterBorder(Edge edge) {
    splitterBorder_ = edge;
    barChanged();
    report(kSplitterBorder);
}

void SplitterGeometry::setSplitterColor(int32_t colour) {
    colour_ = colour;
    barChanged();
    report(kSplitterColor);
}

void SplitterGeometry::setLiveUpdate(bool live) {
    liveUpdate_ = live;
    report(kLiveUpdate);
}

void SplitterGeometry::setOrientation(Flow flow) {
    const int before = currentPos_;
    flow_ = flow;
    barChanged();  // the bar's pointer follows the direction
    // The bar takes its old number along the new axis first. resizeStep then works out the new
    // cross extent and has the last word, placing the bar from splitterPos_.
    if (keep_ == Keep::Position) moveBar(before);
    resizeStep();
    report(kOrientation);
}

void SplitterGeometry::setSplitterSize(int size) {
    splitterSize_ = std::max(size, 0);
    resizeStep();
    report(kSplitterSize);
}

void SplitterGeometry::setKeep(Keep keep) {
    keep_ = keep;
    reapply();
    report(kMaintain);
}

void SplitterGeometry::setMaxFor(MaxFor child) {
    maxFor_ = child;
    reapply();
    report(kMaxSizeAppliesTo);
}

void SplitterGeometry::setMaxSize(int size) {
    maxSize_ = std::max(size, 0);
    // Zero means no limit, so only a real maximum is raised: 100 with a minimum of 255 becomes
    // 255.
    if (maxSize_ > 0 && maxFor_ == MaxFor::Child1) maxSize_ = std::max(maxSize_, minSize1_);
    if (maxSize_ > 0 && maxFor_ == MaxFor::Child2) maxSize_ = std::max(maxSize_, minSize2_);
    reapply();
    report(kMaxSize);
}

void SplitterGeometry::setMinSize1(int size) {
    minSize1_ = std::max(size, 0);
    // An active maximum wins over a new minimum: asking for 1200 under a maximum of 1000 stores
    // 1000.
    if (maxSize_ > 0 && maxFor_ == MaxFor::Child1) minSize1_ = std::min(minSize1_, maxSize_);
    reapply();
    report(kMinSize1);
}

void SplitterGeometry::setMinSize2(int size) {
    minSize2_ = std::max(size, 0);
    if (maxSize_ > 0 && maxFor_ == MaxFor::Child2) minSize2_ = std::min(minSize2_, maxSize_);
    reapply();
    report(kMinSize2);
}

void SplitterGeometry::setMinSizeAux(int size) {
    minSizeAux_ = std::max(size, 0);
    resizeStep();
    report(kMinSizeAux);
}

void SplitterGeometry::setAllowResize(bool allow) {
    allowResize_ = allow;
    barChanged();
    report(kAllowResize);
}

void SplitterGeometry::setChild1(std::string name) {
    child1_ = std::move(name);
    arrangeChildren();
    report(kChild1);
}

void SplitterGeometry::setChild2(std::string name) {
    child2_ = std::move(name);
    arrangeChildren();
    report(kChild2);
}

// Stores the wanted place without the size limits; only the bar itself is clamped. With extent
// 3000 and default sizes, 100 is kept in splitterPos_ while currentPos_ becomes 255. RatioFromTop
// is reported before SplitterPos, as the inner setter finishes first.
void SplitterGeometry::setSplitterPos(int pos) {
    if (inSetPos_) return;
    inSetPos_ = true;
    splitterPos_ = std::max(pos, 0);
    if (!inSetRatio_) {
        setRatioFromTop(ratioOfPosition(mainExtent(), splitterPos_));  // only stores, as we are busy
        moveBar(splitterPos_);
    }
    inSetPos_ = false;
    report(kSplitterPos);
}

// Works like setSplitterPos with the roles swapped: the inner call stores the matching position
// and reports it, and the bar is moved once, from here.
void SplitterGeometry::setRatioFromTop(float ratio) {
    if (inSetRatio_) return;
    inSetRatio_ = true;
    ratio_ = clampRatio(ratio);
    if (!inSetPos_) {
        setSplitterPos(positionOfRatio(mainExtent(), ratio_));  // only stores, as we are busy
        applyRatio(ratio_);
    }
    inSetRatio_ = false;
    report(kRatioFromTop);
}

void SplitterGeometry::press(int pointer) {
    dragStart_ = currentPos_;
    grabOffset_ = pointer;
    // The drag look is drawn inside the bar, so the pointer's place in it does not shift.
    if (!liveUpdate_) {
        ghost_ = true;
        barChanged();
    }
    dragging_ = true;
}

void SplitterGeometry::move(int pointer) {
    if (!dragging_) return;
    const int edge = flow_ == Flow::Stacked ? bar_.top : bar_.left;
    // The pointer is measured from the bar, which itself moves, so its edge is added back. A bar
    // at 1000 grabbed at 30 with the pointer now at 130 goes to 1100; the pointer then reads 30
    // again and the next call changes nothing.
    const int pos = clamp(mainExtent(), pointer - grabOffset_ + edge);
    if (pos == edge) return;
    if (liveUpdate_) {
        moveBar(pos);
        return;
    }
    // Only the bar moves; the children wait for the release.
    const bool was = layoutEnabled_;
    // moveBar would otherwise arrange the children at each step. The earlier value is put back
    // rather than true, so a layout that was already held stays held.
    layoutEnabled_ = false;
    moveBar(pos);
    layoutEnabled_ = was;
}

void SplitterGeometry::release() {
    if (!liveUpdate_) {
        ghost_ = false;
        barChanged();
        arrangeChildren();
    }
    // Until now the drag changed only the current place. This makes it the wanted one, with its
    // ratio, so the next resize holds to where the user left the bar.
    setSplitterPos(currentPos_);
    dragging_ = false;
}

// Only the current place has to go back, because move never stores a wanted value. In a non-live
// drag the ghost look ends before the bar returns.
bool SplitterGeometry::escape() {
    if (!dragging_) return false;
    if (liveUpdate_) {
        moveBar(dragStart_);
        arrangeChildren();
    } else {
        ghost_ = false;
        barChanged();
        moveBar(dragStart_);
    }
    dragging_ = false;
    return true;
}

// Goes through the setters, so the view hears of each property and each bar change, but the
// children are arranged just once, at the end.
void SplitterGeometry::initProperties() {
    layoutEnabled_ = false;
    setBorderStyle(Edge::None);
    setSplitterAppearance(Look::ThreeD);
    setSplitterBorder(Edge::FixedSingle);
    setSplitterColor(kDarkGrey);
    setOrientation(Flow::SideBySide);
    setSplitterSize(75);
    setKeep(Keep::Ratio);
    setSplitterPos(positionOfRatio(mainExtent(), 0.5f));
    // Set after the position on purpose: in an empty extent setSplitterPos stores a ratio of 0,
    // and this brings back 0.5.
    setRatioFromTop(0.5f);
    setChild1({});
    setChild2({});
    setMaxSize(0);
    setMaxFor(MaxFor::Child1);
    setMinSize1(255);
    setMinSize2(255);
    setMinSizeAux(255);
    setAllowResize(true);
    setLiveUpdate(true);
    layoutEnabled_ = true;
    arrangeChildren();
}

// A key the bag lacks is set to its default, not left at its present value. After a failure the
// remaining setters are skipped, but layout is still switched on again and the children arranged
// with what was read.
com::HRESULT SplitterGeometry::readProperties(const com::PropertyBag& bag) {
    layoutEnabled_ = false;
    com::HRESULT hr = com::kOk;
    // Each value goes to its setter in the stored order; the first that does not convert ends
    // the read, and what came before it stays.
    const auto read = [&](const char* key, const com::Variant& def, auto& value, auto&& set) {
        // Once hr holds a failure neither line runs again, so the first error is the one returned.
        if (com::succeeded(hr)) hr = lookup(bag, key, def).get(value);
        if (com::succeeded(hr)) set();
    };
    int32_t n = 0;
    float r = 0;
    bool b = false;
    std::string s;
    read(kBorderStyle, com::Variant(int32_t(0)), n, [&] { setBorderStyle(Edge(n)); });
    read(kSplitterAppearance, com::Variant(int32_t(1)), n, [&] { setSplitterAppearance(Look(n)); });
    read(kSplitterBorder, com::Variant(int32_t(1)), n, [&] { setSplitterBorder(Edge(n)); });
    read(kSplitterColor, com::Variant(kDarkGrey), n, [&] { setSplitterColor(n); });
    read(kOrientation, com::Variant(int32_t(0)), n, [&] { setOrientation(Flow(n)); });
    read(kSplitterSize, com::Variant(int16_t(75)), n, [&] { setSplitterSize(n); });
    read(kMaintain, com::Variant(int32_t(1)), n, [&] { setKeep(Keep(n)); });
    read(kSplitterPos, com::Variant(int16_t(0)), n, [&] { setSplitterPos(n); });
    read(kRatioFromTop, com::Variant(0.5f), r, [&] { setRatioFromTop(r); });
    read(kChild1, com::Variant(""), s, [&] { setChild1(s); });
    read(kChild2, com::Variant(""), s, [&] { setChild2(s); });
    read(kMaxSize, com::Variant(int16_t(0)), n, [&] { setMaxSize(n); });
    read(kMaxSizeAppliesTo, com::Variant(int32_t(0)), n, [&] { setMaxFor(MaxFor(n)); });
    read(kMinSize1, com::Variant(int16_t(255)), n, [&] { setMinSize1(n); });
    read(kMinSize2, com::Variant(int16_t(255)), n, [&] { setMinSize2(n); });
    read(kMinSizeAux, com::Variant(int16_t(255)), n, [&] { setMinSizeAux(n); });
    read(kAllowResize, com::Variant(true), b, [&] { setAllowResize(b); });
    read(kLiveUpdate, com::Variant(true), b, [&] { setLiveUpdate(b); });
    layoutEnabled_ = true;
    arrangeChildren();
    return hr;
}

void SplitterGeometry::writeProperties(com::PropertyBag& bag) const {
    const auto write = [&bag](const char* key, const com::Variant& value, const com::Variant& def) {
        // A spelling of the key in another case would shadow the new value: it goes.
        std::vector<std::string> stale;
        // lookup falls back to another spelling when the exact key is absent. If MaxSize were left
        // out as a default, an old "maxsize" would be read in its place. The names are gathered
        // first so that nothing is written while the loop walks the values.
        for (const auto& [name, v] : bag.values())
            if (name != key && sameKey(name, key)) stale.push_back(name);
        for (const std::string& name : stale) bag.write(name, def, def);
        bag.write(key, value, def);
    };
    // Each default must match the one in readProperties, since a value left out for being equal to
    // it comes back as the default used there.
    write(kBorderStyle, com::Variant(int32_t(borderStyle_)), com::Variant(int32_t(0)));
    write(kSplitterAppearance, com::Variant(int32_t(appearance_)), com::Variant(int32_t(1)));
    write(kSplitterBorder, com::Variant(int32_t(splitterBorder_)), com::Variant(int32_t(1)));
    write(kSplitterColor, com::Variant(colour_), com::Variant(kDarkGrey));
    write(kOrientation, com::Variant(int32_t(flow_)), com::Variant(int32_t(0)));
    write(kSplitterSize, com::Variant(stored16(splitterSize_)), com::Variant(int16_t(75)));
    write(kMaintain, com::Variant(int32_t(keep_)), com::Variant(int32_t(1)));
    write(kSplitterPos, com::Variant(stored16(splitterPos_)), com::Variant(int16_t(0)));
    write(kRatioFromTop, com::Variant(ratio_), com::Variant(0.5f));
    write(kChild1, com::Variant(child1_), com::Variant(""));
    write(kChild2, com::Variant(child2_), com::Variant(""));
    write(kMaxSize, com::Variant(stored16(maxSize_)), com::Variant(int16_t(0)));
    write(kMaxSizeAppliesTo, com::Variant(int32_t(maxFor_)), com::Variant(int32_t(0)));
    write(kMinSize1, com::Variant(stored16(minSize1_)), com::Variant(int16_t(255)));
    write(kMinSize2, com::Variant(stored16(minSize2_)), com::Variant(int16_t(255)));
    write(kMinSizeAux, com::Variant(stored16(minSizeAux_)), com::Variant(int16_t(255)));
    write(kAllowResize, com::Variant(allowResize_), com::Variant(true));
    write(kLiveUpdate, com::Variant(liveUpdate_), com::Variant(true));
}

}  // namespace pl::batch
