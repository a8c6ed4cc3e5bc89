/*
 * Draws the visible stretch of the waveform from the shared scene and turns mouse and key events
 * into listener calls. TwipX and PixelX tie the two halves together: painting goes from picture
 * twips to view pixels and hit tests go back, so both must agree on where a handle lies. A press
 * picks one target, a drag flag then sends the moves to that target alone, and the release clears
 * the flag. The view only reads the scene; the picture changes when the scene's owner alters it
 * and asks for a repaint.
 */
#include "windows/cutter/waveform_view.h"

#include "platform/text/rounding.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace pl::cutter {

using namespace layout;

namespace {

constexpr double kTpp = kTwipsPerPixel;

int Py(double twipsY) { return static_cast<int>(std::floor(twipsY / kTpp)); }
constexpr int kCursorHandlePx = 14;  // the play cursor's handle: a triangle this tall at the top

QPixmap PointerPicture(Pointer p) {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter g(&pm);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(Qt::black, 1));
    switch (p) {
    case Pointer::Selection: {  // a hand-like arrow pointing up at the strip
        QPainterPath path;
        path.moveTo(12, 1);
        path.lineTo(18, 9);
        path.lineTo(14, 9);
        path.lineTo(14, 20);
        path.lineTo(10, 20);
        path.lineTo(10, 9);
        path.lineTo(6, 9);
        path.closeSubpath();
        g.setBrush(Qt::white);
        g.drawPath(path);
        g.drawRect(5, 22, 14, 6);
        break;
    }
    case Pointer::RulerCutter:
    case Pointer::WaveCutter: {  // scissors; the ruler cursor adds a small clock face
        g.setBrush(Qt::white);
        g.drawLine(0, 0, 14, 14);
        g.drawLine(0, 14, 14, 0);
        g.drawEllipse(QPointF(17, 17), 4, 4);
        g.drawEllipse(QPointF(17, 4), 4, 4);
        if (p == Pointer::RulerCutter) {
            g.drawEllipse(QPointF(24, 26), 5, 5);
            g.drawLine(24, 26, 24, 23);
            g.drawLine(24, 26, 26, 26);
        } else {
            // The red line fills column 0, the column of the hot spot CursorFor gives this
            // picture, so it stands exactly on the position a click reports.
            g.setPen(QPen(Qt::red, 1));
            g.drawLine(0, 0, 0, 31);
        }
        break;
    }
    default: break;
    }
    return pm;
}

}  // namespace

QCursor WaveformView::CursorFor(Pointer p) {
    switch (p) {
    // The hot spot is the arrow's tip, the first point of the path in PointerPicture; if one
    // moves, the other must follow.
    case Pointer::Selection: return QCursor(PointerPicture(p), 12, 1);
    case Pointer::RulerCutter:
    case Pointer::WaveCutter: return QCursor(PointerPicture(p), 0, 0);
    default: return QCursor(Qt::ArrowCursor);
    }
}

WaveformView::WaveformView(WaveformScene* scene, WaveformListener* listener, QWidget* parent)
    : QWidget(parent), scene_(scene), listener_(listener) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);  // Tab reaches it too: the arrow keys move its cursor
    // Qt no longer clears the background, so paintEvent has to fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Only stores the shape; the mouse cursor takes it on at the next applyCursor, after a move or a
// release.
void WaveformView::SetPicturePointer(Pointer p) {
    if (p == Pointer::Keep) return;
    picturePointer_ = p;
}
void WaveformView::SetOverlayPointer(Pointer p) {
    if (p == Pointer::Keep) return;
    overlayPointer_ = p;
}

// Left() is negative once the picture is scrolled: at -3000, pixel 10 is twip 150 + 3000 = 3150.
double WaveformView::TwipX(int px) const { return px * kTpp - scene_->geometry->Left(); }
int WaveformView::PixelX(double twipX) const {
    // Floor matters left of the view: with Left() at -3000, twip 2990 gives -10 / 15, which must
    // be column -1. Plain truncation would draw it in column 0.
    return static_cast<int>(std::floor((twipX + scene_->geometry->Left()) / kTpp));
}

bool WaveformView::inOverlay(QPoint pos) const {
    const ViewGeometry& g = *scene_->geometry;
    if (!g.OverlayVisible()) return false;
    const double x = TwipX(pos.x()), y = pos.y() * kTpp;
    // The right and bottom edges are left out, so a point exactly on them belongs to the picture.
    return x >= g.OverlayLeft() && x < g.OverlayLeft() + g.OverlayWidth() && y >= kOverlayTop &&
           y < kOverlayTop + kOverlayHeight;
}

// The sample and overlay values are written only on a hit, and either pointer may be null.
bool WaveformView::HandleAt(QPoint pos, int32_t* sample, bool* overlay) const {
    if (!scene_->fileOpen || !scene_->cuts) return false;
    const double y = pos.y() * kTpp;
    // The handles are 5 pixels square; a couple of pixels around them still count.
    if (y < kHandleTop - 2 * kTpp || y > kHandleTop + kHandleSize + 2 * kTpp) return false;
    const double x = TwipX(pos.x());
    const CutPointTable& cuts = *scene_->cuts;
    // Runs from the last cut down because paintEvent draws them in rising order: where handles
    // overlap, the one on top is the one found. Cuts count from 1.
    for (int k = cuts.Count(); k >= 1; --k) {
        const double cx = CutPointTable::XOfSample(cuts.At(k), scene_->geometry->Width(), scene_->totalSamples);
        const double left = cx - kHandleOffset;
        if (x >= left - 2 * kTpp && x <= left + kHandleSize + 2 * kTpp) {
            if (sample) *sample = cuts.At(k);
            if (overlay) *overlay = inOverlay(pos);
            return true;
        }
    }
    return false;
}

bool WaveformView::CursorHandleAt(QPoint pos) const {
    if (!scene_->fileOpen || !scene_->cursorVisible) return false;
    const int x = PixelX(scene_->geometry->CursorX());
    // The whole box around the triangle counts, one pixel wider on each side than what is drawn (x
    // - 7 to x + 8).
    return pos.y() >= 0 && pos.y() <= kCursorHandlePx && pos.x() >= x - 8 && pos.x() <= x + 9;
}

// Paints from back to front, so the order of the blocks decides what covers what: the overlay
// hides the markers and play cursor beneath it and draws its own copies. The whole view is redrawn
// whatever region Qt asks for.
void WaveformView::paintEvent(QPaintEvent*) {
    QPainter g(this);
    g.fillRect(rect(), Qt::black);
    const ViewGeometry& geo = *scene_->geometry;
    const double W = geo.Width();
    const int64_t T = scene_->totalSamples;
    const int leftPx = static_cast<int>(std::floor(geo.Left() / kTpp));
    const int viewW = width();
    const double H = kPictureHeight;
    const double axis = H / 2 + kAxisBelowMiddle;
    const int picRightPx = PixelX(W);

    // Zero axis.
    g.setPen(QColor(192, 192, 192));
    g.drawLine(0, Py(axis), std::min(viewW, picRightPx), Py(axis));

    // Peaks: the highest peak of each visible pixel column, as the one-pixel lines would show.
    const std::vector<int32_t>& peaks = *scene_->peaks;
    const std::size_t U = peaks.size() - 1;
    std::vector<int32_t> column;
    if (scene_->fileOpen && U > 0) {
        // The peaks are spread evenly from 0 to W, so U + 1 values make U gaps. With W = 15000 and
        // U = 1000 a gap is 15 twips; Left() at -3000 and a view of 400 pixels then cover twips
        // 3000 to 9000, and i runs from 199 to 601, one spare on each side for rounding.
        const double stepX = W / static_cast<double>(U);
        const double fromTwips = -geo.Left();
        const double toTwips = fromTwips + viewW * kTpp;
        std::size_t i0 = static_cast<std::size_t>(std::max(0.0, std::floor(fromTwips / stepX) - 1));
        std::size_t i1 = static_cast<std::size_t>(std::min<double>(static_cast<double>(U), std::ceil(toTwips / stepX) + 1));
        // -1 marks a column that no peak falls in, as happens when the zoom sets peaks more than a
        // pixel apart; such columns get no line. The extra entry is for px == viewW, which the
        // loops include.
        column.assign(static_cast<std::size_t>(viewW) + 1, -1);
        for (std::size_t i = i0; i <= i1; ++i) {
            const int px = PixelX(static_cast<double>(i) * stepX);
            if (px < 0 || px > viewW) continue;
            column[static_cast<std::size_t>(px)] = std::max(column[static_cast<std::size_t>(px)], peaks[i]);
        }
        g.setPen(QColor(120, 200, 160));
        for (int px = 0; px <= viewW; ++px) {
            const int32_t p = column[static_cast<std::size_t>(px)];
            if (p < 0) continue;
            g.drawLine(px, Py(axis - p / double(kPeakDivisor)), px, Py(axis + p / double(kPeakDivisor)));
        }
    }

    // Ruler tiles, over the peaks: a loud waveform reaches into the ruler band, and the tiles
    // are opaque like the block copies they stand for. Only those that meet the visible stretch.
    paintRuler(g, leftPx, viewW);

    // Part strip: left cap, body, right cap, a separator at each cut, the part numbers.
    const int stripRight = picRightPx;
    g.fillRect(QRect(leftPx, kStripTopPixel, std::max(0, stripRight - leftPx), kStripHeightPixels), QColor(44, 52, 84));
    g.setPen(QColor(90, 104, 150));
    g.drawLine(leftPx, kStripTopPixel, stripRight, kStripTopPixel);
    for (int x = leftPx + 2 + 44; x < stripRight; x += 44) g.drawLine(x, kStripTopPixel + 4, x, kStripTopPixel + 13);
    g.fillRect(QRect(leftPx, kStripTopPixel, 2, kStripHeightPixels), QColor(160, 170, 210));
    g.fillRect(QRect(stripRight - 4, kStripTopPixel, 2, kStripHeightPixels), QColor(160, 170, 210));
    if (scene_->fileOpen && scene_->cuts) {
        // Separators come in pixels from the picture's left edge and need only leftPx added; the
        // part numbers below come in twips and go through PixelX.
        for (int sep : StripSeparators(*scene_->cuts, W, T))
            g.fillRect(QRect(sep + leftPx, kStripTopPixel, 5, 50), QColor(230, 200, 90));
        g.setPen(QColor(235, 235, 235));
        for (const StripNumber& n : StripNumbers(*scene_->cuts, W, T))
            g.drawText(QPoint(PixelX(n.x), Py(kStripNumberY) + 11), QString::fromStdString(n.text));
    }

    // Needs scene_->cuts, so it is called only inside the blocks that have tested it.
    auto cutX = [&](int k) { return static_cast<double>(CutPointTable::XOfSample(scene_->cuts->At(k), W, T)); };
    auto drawHandle = [&](double cx, double topTwips) {
        const QRect r(PixelX(cx - kHandleOffset), Py(topTwips), 5, 5);
        g.fillRect(r, QColor(255, 170, 0));
        g.setPen(QColor(90, 40, 0));
        // The outline drawRect makes reaches one pixel past its rectangle, hence the -1 to stay
        // inside the 5 by 5 square.
        g.drawRect(r.adjusted(0, 0, -1, -1));
    };

    // Markers, play cursor and its handle.
    if (scene_->fileOpen && scene_->cuts) {
        QPen dotted(Qt::white, 1, Qt::DotLine);
        for (int k = 1; k <= scene_->cuts->Count(); ++k) {
            // Set again for each cut, as drawHandle leaves its own pen behind.
            g.setPen(dotted);
            const int x = PixelX(cutX(k));
            g.drawLine(x, Py(kMarkerLineTop), x, Py(kPartBandStart));
            drawHandle(cutX(k), kHandleTop);
        }
    }
    if (scene_->cursorVisible) {
        const int x = PixelX(geo.CursorX());
        g.setPen(QColor(192, 0, 0));
        g.drawLine(x, Py(kCursorTop), x, Py(kCursorBottom));
        QPolygon tri;
        tri << QPoint(x - 7, 0) << QPoint(x + 8, 0) << QPoint(x, kCursorHandlePx);
        g.setBrush(QColor(220, 30, 30));
        g.drawPolygon(tri);
        // Without this, the drawRect in drawHandle would fill the overlay's handles with the
        // cursor's red.
        g.setBrush(Qt::NoBrush);
    }

    // Selection overlay: a white band over the part with the same waveform in dark blue.
    if (geo.OverlayVisible()) {
        const int ox0 = PixelX(geo.OverlayLeft());
        const int ox1 = PixelX(geo.OverlayLeft() + geo.OverlayWidth());
        const QRect band(ox0, Py(kOverlayTop), std::max(1, ox1 - ox0), Py(kOverlayTop + kOverlayHeight) - Py(kOverlayTop));
        g.save();
        // Peaks and markers may run past the band; the clip cuts them off at its edge, and
        // restore() lifts it before the time tip is drawn.
        g.setClipRect(band);
        g.fillRect(band, Qt::white);
        g.setPen(QColor(47, 47, 127));
        // The columns gathered for the picture serve again here. There are none when no file is
        // open, and the bounds keep px within the viewW + 1 entries.
        for (int px = std::max(0, ox0); px <= std::min(viewW, ox1) && !column.empty(); ++px) {
            const int32_t p = column[static_cast<std::size_t>(px)];
            if (p < 0) continue;
            g.drawLine(px, Py(axis - p / double(kPeakDivisor)), px, Py(axis + p / double(kPeakDivisor)));
        }
        g.setPen(Qt::black);
        g.drawLine(band.left(), Py(axis), band.right(), Py(axis));
        if (scene_->fileOpen && scene_->cuts) {
            for (int k = 1; k <= scene_->cuts->Count(); ++k) {
                g.setPen(QPen(Qt::black, 1, Qt::DotLine));
                const int x = PixelX(cutX(k));
                g.drawLine(x, Py(kOverlayTop), x, Py(kOverlayTop + 2250));
                drawHandle(cutX(k), kOverlayTop);
            }
        }
        if (scene_->cursorCopyVisible) {
            g.setPen(QColor(192, 0, 0));
            const int x = PixelX(scene_->cursorCopyX);
            g.drawLine(x, band.top(), x, band.bottom());
        }
        g.restore();
    }

    // Time tip of a dragged cut point.
    if (scene_->tipVisible) {
        // At 15 twips to the pixel the box is 45 by 14 pixels, with its top at row 34.
        const QRect tip(PixelX(scene_->tipX), Py(520), 680 / kTwipsPerPixel, 220 / kTwipsPerPixel);
        g.fillRect(tip, QColor(255, 255, 192));
        g.setPen(Qt::black);
        g.drawText(tip, Qt::AlignCenter, QString::fromStdString(scene_->tipText));
    }

    // Past the picture's right end the frame shows its own colour.
    if (picRightPx < viewW) g.fillRect(QRect(picRightPx, 0, viewW - picRightPx, height()), palette().window());
}

void WaveformView::paintRuler(QPainter& g, int leftPx, int viewW) {
    QFont small = font();
    small.setPixelSize(11);
    g.save();
    g.setFont(small);
    const QFontMetrics fm(small);
    // The label's top sits 250 twips down the tile; the minor ticks stop short of it and the
    // long tick stands left of its first character, so no tick crosses the text.
    const int textTop = static_cast<int>(std::lround(250.0 / kTpp));
    // 250 / 15 rounds to 17, which leaves min(5, 14) = 5 for the ticks.
    const int tickEnd = std::min(5, textTop - 3);
    for (const RulerLabel& l : RulerLabels(scene_->geometry->Width(), scene_->totalSamples, scene_->sampleRate)) {
        const int x = l.pixelX + leftPx;
        if (x + kRulerTilePixels < 0 || x > viewW) continue;
        const QRect tile(x, -1, kRulerTilePixels, kRulerTileHeightPixels);
        g.fillRect(tile, QColor(28, 28, 36));
        g.setPen(QColor(150, 150, 160));
        g.drawLine(x, 0, x, kRulerTileHeightPixels - 3);
        for (int t = 1; t < 4; ++t) {
            const int tx = x + t * kRulerTilePixels / 4;
            g.drawLine(tx, 0, tx, tickEnd);
        }
        g.setClipRect(tile);
        g.setPen(QColor(210, 210, 210));
        g.drawText(QPoint(x + 3, textTop + fm.ascent()), QString::fromStdString(l.text));
        // The next tile's background lies outside this clip and would be cut off if it stayed on.
        g.setClipping(false);
    }
    g.restore();
}

// Tries the handles before the overlay and the picture, as mousePressEvent does, so the shape
// shown matches what a left press would take.
void WaveformView::applyCursor(QPoint pos) {
    int32_t s;
    bool ov;
    if (HandleAt(pos, &s, &ov) || CursorHandleAt(pos)) {
        setCursor(Qt::SizeHorCursor);
        return;
    }
    setCursor(CursorFor(inOverlay(pos) ? overlayPointer_ : picturePointer_));
}

void WaveformView::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    int32_t sample = 0;
    bool ov = false;
    if (HandleAt(pos, &sample, &ov)) {
        const double cx = CutPointTable::XOfSample(sample, scene_->geometry->Width(), scene_->totalSamples);
        // Remembers where on the handle it was taken: a press at 3030 on a cut at 3000 gives 30,
        // and a move to 3330 then reports 3300, so the cut does not jump to the pointer.
        grabOffset_ = TwipX(pos.x()) - cx;
        // Other buttons are reported as well but start no drag.
        dragging_ = e->button() == Qt::LeftButton;
        listener_->HandlePressed(e->button(), sample, ov);
        return;
    }
    if (e->button() == Qt::LeftButton && CursorHandleAt(pos)) {
        cursorGrab_ = TwipX(pos.x()) - scene_->geometry->CursorX();
        cursorDragging_ = true;
        listener_->CursorHandlePressed();
        return;
    }
    if (inOverlay(pos)) {
        listener_->OverlayPressed(e->button(), TwipX(pos.x()));
        return;
    }
    listener_->PicturePressed(e->button(), TwipX(pos.x()), pos.y() * kTpp);
}

void WaveformView::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (dragging_) {
        // The position is passed on without limits; it can lie outside the picture when the
        // pointer leaves the view during a drag.
        listener_->HandleMoved(TwipX(pos.x()) - grabOffset_);
        return;
    }
    if (cursorDragging_) {
        listener_->CursorHandleMoved(TwipX(pos.x()) - cursorGrab_);
        return;
    }
    if (!inOverlay(pos)) listener_->PictureMoved(pos.y() * kTpp);
    applyCursor(pos);
}

void WaveformView::mouseReleaseEvent(QMouseEvent* e) {
    // Whatever button, a drag ends with the release.
    if (dragging_) {
        // Cleared before the call, so the view is already out of the drag when the listener runs.
        dragging_ = false;
        listener_->HandleReleased();
    }
    if (cursorDragging_) {
        cursorDragging_ = false;
        listener_->CursorHandleReleased();
    }
    applyCursor(e->position().toPoint());
}

// Qt sends this in place of the second press, and since the base class is not called, that press
// grabs no handle.
void WaveformView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (!inOverlay(e->position().toPoint())) listener_->PictureDoubleClicked();
}

void WaveformView::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right) {
        listener_->ArrowKey(e->key());
        return;
    }
    QWidget::keyPressEvent(e);
}

// A cut point's handle tells what it is for; elsewhere the picture has no tooltip.
bool WaveformView::event(QEvent* e) {
    if (e->type() != QEvent::ToolTip) return QWidget::event(e);
    const auto* help = static_cast<QHelpEvent*>(e);
    int32_t sample = 0;
    bool overlay = false;
    if (HandleAt(help->pos(), &sample, &overlay)) {
        const QString& tip = overlay ? scene_->deleteTip : scene_->moveTip;
        if (!tip.isEmpty()) {
            QToolTip::showText(help->globalPos(), tip, this);
            return true;
        }
    }
    QToolTip::hideText();
    // Returning true keeps QWidget from showing a tooltip of its own; ignore() lets the event go
    // on to the parent.
    e->ignore();
    return true;
}

}  // namespace pl::cutter
