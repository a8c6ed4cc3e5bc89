#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/cutter/cut_points.h"

// Geometry of the waveform view in twips, without widgets: the picture's width and scroll
// place for each zoom step, the play cursor, the selection overlay, the ruler labels, the part
// strip's numbers and separators, and the pointer bands. The view widget paints from this and
// converts twips to pixels only at the end (15 twips a pixel).
namespace pl::cutter {

namespace layout {
inline constexpr int kViewportWidth = 10455;   // the frame the picture scrolls in
inline constexpr int kPictureHeight = 2955;
inline constexpr int kOneToOneWidth = kViewportWidth - 35;
inline constexpr int kZoomStep = 30000;
inline constexpr int kMaxZoom = 7;
inline constexpr int kScrollUnit = 300;
inline constexpr int kRulerBandEnd = 480;      // y below: the ruler
inline constexpr int kPartBandStart = 2700;    // y above: the part strip
inline constexpr int kOverlayTop = 430;
inline constexpr int kOverlayHeight = 2240;
inline constexpr int kCursorTop = 240;
inline constexpr int kCursorBottom = 2660;
inline constexpr int kMarkerLineTop = 450;
inline constexpr int kHandleTop = 430;
inline constexpr int kHandleSize = 75;
inline constexpr int kHandleOffset = 25;       // a handle's left edge lies this far left of its cut
inline constexpr int kRulerTilePixels = 106;
inline constexpr int kRulerTileHeightPixels = 30;
inline constexpr int kStripTopPixel = 178;
inline constexpr int kStripHeightPixels = 18;
inline constexpr int kStripNumberY = 2700;
inline constexpr int kStripNumberRoom = 230;   // a part narrower than this carries no number
inline constexpr int kPeakDivisor = 18;        // a peak p spans p/18 twips each side of the axis
inline constexpr int kAxisBelowMiddle = 40;
}  // namespace layout

enum class Band { Ruler, Edit, Part };
// Bands of a press by y in twips: ruler y < 480, edit 480..2700, part y > 2700.
Band BandAt(double y);

enum class Pointer { Keep, Arrow, Selection, RulerCutter, WaveCutter };
struct PointerChoice {
    Pointer picture = Pointer::Keep;  // the waveform picture
    Pointer overlay = Pointer::Keep;  // the selection overlay
};
// The pointer shapes for a move over the waveform at y; tool 1 arrow, 2 cutter.
PointerChoice PointerAt(int toolMode, double y);

struct RulerLabel {
    int pixelX = 0;     // left edge of the label's tile, in pixels of the picture
    double twipX = 0;   // the place the label's time is taken at
    std::string text;
};
// One label every 106 pixels across the whole picture width (the last one may lie beyond it).
std::vector<RulerLabel> RulerLabels(double width, int64_t total, int32_t sampleRate);

struct StripNumber {
    double x = 0;       // twips
    std::string text;   // "01", "02" ...
};
// Part numbers on the strip: a part wider than 230 twips shows its number.
std::vector<StripNumber> StripNumbers(const CutPointTable& cuts, double width, int64_t total);
// Left pixel of the separator drawn at each cut point (5 pixels wide).
std::vector<int> StripSeparators(const CutPointTable& cuts, double width, int64_t total);

// Width, scroll and zoom of the picture, and the play cursor. One per window.
class ViewGeometry {
public:
    ViewGeometry() { Reset(); }

    // 1:1 view, cursor at 0, overlay hidden, buttons as after a close.
    void Reset();

    double Width() const { return width_; }
    double Left() const { return left_; }
    int ZoomLevel() const { return zoomLevel_; }
    int ScrollMin() const { return 1; }
    int ScrollMax() const { return scrollMax_; }
    int ScrollValue() const { return scrollValue_; }
    bool ZoomInEnabled() const { return zoomInEnabled_; }
    bool ZoomOutEnabled() const { return zoomOutEnabled_; }
    bool OneToOneEnabled() const { return oneToOneEnabled_; }

    // The scroll bar moved: the picture's left edge is -300 × value, 0 at value 1.
    void SetScrollValue(int value);

    // The zoom commands; length is the document's length in samples. Each keeps the play
    // cursor on its sample. ZoomIn at the widest step only disables its button (returns false).
    bool ZoomIn(int64_t length);
    void ZoomOut(int64_t length);
    void OneToOne(int64_t length);

    // Play cursor (x in twips of the picture).
    double CursorX() const { return cursorX_; }
    void SetCursorX(double x) { cursorX_ = x; }
    int64_t CursorSample(int64_t length) const;

    // Selection overlay over a part (x and width in twips of the picture).
    bool OverlayVisible() const { return overlayVisible_; }
    double OverlayLeft() const { return overlayLeft_; }
    double OverlayWidth() const { return overlayWidth_; }
    void PlaceOverlay(const CutPointTable& cuts, int part, int64_t total);
    void HideOverlay() { overlayVisible_ = false; }
    // Whether the overlay shows and spans x (both ends included): where the cursor's copy shows.
    bool OverlayHolds(double x) const {
        return overlayVisible_ && x >= overlayLeft_ && x <= overlayLeft_ + overlayWidth_;
    }

private:
    void setWidth(double w, int64_t length);

    double width_ = layout::kOneToOneWidth;
    double left_ = 0;
    int zoomLevel_ = 0;
    int scrollMax_ = 1;
    int scrollValue_ = 1;
    bool zoomInEnabled_ = true;
    bool zoomOutEnabled_ = false;
    bool oneToOneEnabled_ = false;
    double cursorX_ = 0;
    bool overlayVisible_ = false;
    double overlayLeft_ = 0;
    double overlayWidth_ = 0;
};

}  // namespace pl::cutter
