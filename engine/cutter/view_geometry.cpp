/*
 * Works out, in twips, where things lie in the waveform view; nothing here draws. The free
 * functions compute pointer bands, ruler labels and strip marks from their arguments alone, while
 * ViewGeometry keeps width, scroll place, zoom step, cursor and overlay between commands. The zoom
 * commands go through setWidth, which refits the scroll range, carries the cursor over to the new
 * width and hides the overlay, so PlaceOverlay has to be called again after a zoom that changed
 * the width.
 */
#include "engine/cutter/view_geometry.h"

#include "engine/cutter/time_text.h"
#include "platform/text/rounding.h"

#include <cstdio>

namespace pl::cutter {

using namespace layout;

Band BandAt(double y) {
    if (y < kRulerBandEnd) return Band::Ruler;
    if (y > kPartBandStart) return Band::Part;
    return Band::Edit;
}

PointerChoice PointerAt(int toolMode, double y) {
    PointerChoice c;
    c.picture = y > kPartBandStart ? Pointer::Selection : Pointer::Arrow;
    if (toolMode == 2) {
        // Both tests are strict, so at exactly 480 or 2700 the cutter tool keeps the arrow and
        // leaves the overlay's pointer at Keep.
        if (y < kRulerBandEnd) c.picture = c.overlay = Pointer::RulerCutter;
        else if (y > kRulerBandEnd && y < kPartBandStart) c.picture = c.overlay = Pointer::WaveCutter;
    }
    return c;
}

std::vector<RulerLabel> RulerLabels(double width, int64_t total, int32_t rate) {
    std::vector<RulerLabel> labels;
    int tileX = 1;
    double xt = 0;
    for (;;) {
        const int64_t sample = width > 0 ? RoundHalfEven(static_cast<double>(total) / width * xt) : 0;
        labels.push_back({tileX, xt, SampleToTimeText(sample, rate)});
        // Tested after the push, so one label past the right edge is kept. At width 10420 the
        // places run 0, 1590 ... 11130, eight labels.
        if (width < xt) break;
        tileX += kRulerTilePixels;
        xt = static_cast<double>(RoundHalfEven(kTwipsPerPixel * kRulerTilePixels + xt));
    }
    return labels;
}

std::vector<StripNumber> StripNumbers(const CutPointTable& cuts, double width, int64_t total) {
    std::vector<StripNumber> out;
    const int n = cuts.Count();
    if (n < 1 || total <= 0) return out;
    auto X = [&](int k) { return static_cast<double>(CutPointTable::XOfSample(cuts.At(k), width, total)); };
    if (X(1) + 25 > kStripNumberRoom) out.push_back({50, "01"});
    for (int i = 1; i <= n; ++i) {
        // The part after cut i carries number i + 1. The last part ends at the picture's edge, and
        // its room is measured from the number's own place, 25 twips past the cut.
        const double room = i < n ? X(i + 1) - X(i) : width - (X(i) + 25);
        if (room > kStripNumberRoom) {
            char text[16];
            std::snprintf(text, sizeof text, "%02d", i + 1);
            out.push_back({X(i) + 25, text});
        }
    }
    return out;
}

std::vector<int> StripSeparators(const CutPointTable& cuts, double width, int64_t total) {
    std::vector<int> out;
    for (int i = 1; i <= cuts.Count(); ++i)
        out.push_back(static_cast<int>(
            RoundHalfEven(CutPointTable::XOfSample(cuts.At(i), width, total) / kTwipsPerPixel - 3)));
    return out;
}

void ViewGeometry::Reset() {
    width_ = kOneToOneWidth;
    left_ = 0;
    zoomLevel_ = 0;
    scrollMax_ = scrollValue_ = 1;
    zoomInEnabled_ = true;
    zoomOutEnabled_ = oneToOneEnabled_ = false;
    cursorX_ = 0;
    overlayVisible_ = false;
    overlayLeft_ = overlayWidth_ = 0;
}

void ViewGeometry::SetScrollValue(int value) {
    if (value < 1) value = 1;
    if (value > scrollMax_) value = scrollMax_;
    scrollValue_ = value;
    left_ = value == 1 ? 0 : -static_cast<double>(kScrollUnit) * value;
}

int64_t ViewGeometry::CursorSample(int64_t length) const {
    return CutPointTable::SampleAtX(cursorX_, width_, length);
}

void ViewGeometry::setWidth(double w, int64_t length) {
    // Must be read before width_ changes, because CursorSample converts cursorX_ with the current
    // width. Sample 1000 of 10000 is put at 1042 for width 10420 and at 4042 for width 40420.
    const int64_t s = CursorSample(length);
    width_ = w;
    // Held in 32 bits: the widest picture needs 700 steps, more than a 16-bit count allows
    // for wider viewports.
    scrollMax_ = static_cast<int>(RoundHalfEven((width_ - kViewportWidth) / kScrollUnit));
    if (scrollMax_ < 1) scrollMax_ = 1;
    if (scrollValue_ > scrollMax_) SetScrollValue(scrollMax_);
    cursorX_ = length > 0 ? width_ / static_cast<double>(length) * static_cast<double>(s) : 0;
    overlayVisible_ = false;
}

bool ViewGeometry::ZoomIn(int64_t length) {
    zoomOutEnabled_ = oneToOneEnabled_ = true;
    // The step that reaches kMaxZoom leaves the button enabled; the next call ends here and
    // changes neither width nor overlay.
    if (zoomLevel_ >= kMaxZoom) {
        zoomInEnabled_ = false;
        return false;
    }
    ++zoomLevel_;
    setWidth(width_ + kZoomStep, length);
    return true;
}

void ViewGeometry::ZoomOut(int64_t length) {
    if (zoomLevel_ <= 0) return;
    --zoomLevel_;
    zoomInEnabled_ = zoomOutEnabled_ = oneToOneEnabled_ = true;
    if (zoomLevel_ == 0) {
        OneToOne(length);
        return;
    }
    setWidth(width_ - kZoomStep, length);
}

void ViewGeometry::OneToOne(int64_t length) {
    zoomLevel_ = 0;
    zoomInEnabled_ = true;
    zoomOutEnabled_ = oneToOneEnabled_ = false;
    setWidth(kOneToOneWidth, length);
    scrollMax_ = 1;
    SetScrollValue(1);
}

void ViewGeometry::PlaceOverlay(const CutPointTable& cuts, int part, int64_t total) {
    const int n = cuts.Count();
    if (n < 1 || total <= 0) {
        overlayVisible_ = false;
        return;
    }
    auto X = [&](int k) { return static_cast<double>(CutPointTable::XOfSample(cuts.At(k), width_, total)); };
    if (part == 0) {
        overlayLeft_ = 0;
        overlayWidth_ = X(1);
    } else if (part < 0 || part >= n) {
        // Part n lies after the last cut; a negative or too large number also lands here.
        overlayLeft_ = X(n);
        overlayWidth_ = width_ - X(n);
    } else {
        overlayLeft_ = X(part);
        overlayWidth_ = X(part + 1) - X(part);
    }
    overlayVisible_ = true;
}

}  // namespace pl::cutter
