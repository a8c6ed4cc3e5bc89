/*
 * Draws the pieces of a framed panel and a progress bar in code, and lays them out to any
 * requested size. The Default functions build each set on first use and hand out the same set from
 * then on. PaintFrame() and PaintBar() clear the target area, clip to the requested size and lay
 * overlapping pieces from left to right, with the right end last. BarRightEnd() turns a percentage
 * into the position of the bar's last piece.
 */
#include "windows/converter/batch/skin.h"

#include <QLinearGradient>
#include <QPainter>

namespace pl::skin {

namespace {

// Frame pieces are 4 pixels larger each way than the 14 x 27 step, so neighbours overlap by 4
// pixels.
constexpr int kFrameW = 18, kFrameH = 31;
constexpr int kTrackW = 18, kTrackH = 20;
constexpr int kBarW = 6, kBarH = 16;

const QColor kBorder(0x8a, 0x9b, 0xb4);
const QColor kFill(0xf7, 0xf9, 0xfc);
const QColor kBandTop(0xea, 0xf0, 0xf8);
const QColor kBandBottom(0xcf, 0xdb, 0xeb);

QImage blank(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be filled before anything is blended onto
    // it.
    img.fill(Qt::transparent);
    return img;
}

// A piece filled with a vertical band (top and bottom rows) or the plain filling, with the
// border on the sides that face outwards. A right piece is seen only up to column 13 and a
// bottom piece up to row 26, since they are laid 4 pixels past the edge.
QImage framePiece(int row, int column) {
    QImage img = blank(kFrameW, kFrameH);
    QPainter p(&img);
    if (row == 1) {
        p.fillRect(img.rect(), kFill);
    } else {
        // The gradient ends at row 27, the vertical step; the rows below it repeat the last
        // colour. The bottom row runs the two colours in the opposite order to the top one.
        QLinearGradient g(0, 0, 0, 27);
        g.setColorAt(0, row == 0 ? kBandTop : kBandBottom);
        g.setColorAt(1, row == 0 ? kBandBottom : kBandTop);
        p.fillRect(img.rect(), g);
    }
    // The last column and row that stay visible, 13 and 26. A border drawn at the piece's real
    // edge, 17 or 30, would fall outside the clip.
    const int right = kPieceStepX - 1, bottom = kPieceStepY - 1;
    p.setPen(kBorder);
    if (column == 0) p.drawLine(0, 0, 0, kFrameH - 1);
    if (column == 2) p.drawLine(right, 0, right, kFrameH - 1);
    if (row == 0) p.drawLine(0, 0, kFrameW - 1, 0);
    if (row == 2) p.drawLine(0, bottom, kFrameW - 1, bottom);
    if (row == 0) p.drawLine(0, kPieceStepY - 1, kFrameW - 1, kPieceStepY - 1);  // under the band
    // Rounded outer corners.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // Writes the pixel directly, after the border lines, because blending a transparent colour
    // over them would change nothing.
    const auto clear = [&](int x, int y) { img.setPixel(x, y, qRgba(0, 0, 0, 0)); };
    if (row == 0 && column == 0) clear(0, 0);
    if (row == 0 && column == 2) clear(right, 0);
    if (row == 2 && column == 0) clear(0, bottom);
    if (row == 2 && column == 2) clear(right, bottom);
    return img;
}

QImage trackPiece(int column) {
    QImage img = blank(kTrackW, kTrackH);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, kTrackH);
    g.setColorAt(0, QColor(0xe4, 0xe8, 0xee));
    g.setColorAt(1, QColor(0xfb, 0xfc, 0xfd));
    p.fillRect(img.rect(), g);
    p.setPen(kBorder);
    p.drawLine(0, 0, kTrackW - 1, 0);
    p.drawLine(0, kTrackH - 1, kTrackW - 1, kTrackH - 1);
    const int right = kPieceStepX - 1;  // a right end is laid 4 pixels past the edge
    if (column == 0) p.drawLine(0, 0, 0, kTrackH - 1);
    if (column == 2) p.drawLine(right, 0, right, kTrackH - 1);
    return img;
}

QImage barPiece(int column) {
    QImage img = blank(kBarW, kBarH);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, kBarH);
    g.setColorAt(0, QColor(0x7f, 0xc8, 0x6a));
    g.setColorAt(0.5, QColor(0x3e, 0xa0, 0x35));
    g.setColorAt(1, QColor(0x2b, 0x7d, 0x26));
    p.fillRect(img.rect(), g);
    p.setPen(QColor(0x24, 0x66, 0x20));
    // Unlike the frame and track, the bar's right border sits on the piece's own last column, 5.
    if (column == 0) p.drawLine(0, 0, 0, kBarH - 1);
    if (column == 2) p.drawLine(kBarW - 1, 0, kBarW - 1, kBarH - 1);
    return img;
}

}  // namespace

const FramePieces& DefaultFramePieces() {
    static const FramePieces pieces = [] {
        FramePieces f;
        // Row-major order: i = 5 gives row 1, column 2, the right edge of the middle row.
        for (int i = 0; i < 9; ++i) f.piece[std::size_t(i)] = framePiece(i / 3, i % 3);
        return f;
    }();
    return pieces;
}

const BarPieces& DefaultBarPieces() {
    static const BarPieces pieces = [] {
        BarPieces b;
        for (int i = 0; i < 3; ++i) {
            b.track[std::size_t(i)] = trackPiece(i);
            b.bar[std::size_t(i)] = barPiece(i);
        }
        return b;
    }();
    return pieces;
}

void PaintFrame(QImage& target, int w, int h, const FramePieces& f) {
    QPainter p(&target);
    // Source mode replaces pixels, so filling with transparent really erases; the pieces then need
    // SourceOver to blend.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(QRect(0, 0, w, h), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setClipRect(QRect(0, 0, w, h));
    // `first` is the index of the row's left piece. With w = 40 the middle pieces go to 14 and 28
    // and the right one to 26, so its border in column 13 lands on x = 39, the last pixel.
    const auto row = [&](int y, int first) {
        p.drawImage(0, y, f.piece[std::size_t(first)]);
        for (int x = kPieceStepX; x < w; x += kPieceStepX) p.drawImage(x, y, f.piece[std::size_t(first + 1)]);
        p.drawImage(w - kPieceStepX, y, f.piece[std::size_t(first + 2)]);
    };
    row(0, 0);
    for (int y = kPieceStepY; y < h; y += kPieceStepY) row(y, 3);
    row(h - kPieceStepY, 6);
}

// Steps x by 2 from 4 until it reaches the value's share of the width less 3. For w = 200 and
// value 50 the limit is 97, x stops at 98 and the result is 97. Small values give 3, the least end
// of a drawn bar.
int BarRightEnd(int w, int value) {
    if (value == 0) return -1;
    int x = 4;
    while (x < double(w) * value / 100.0 - 3) x += 2;
    return x - 1;
}

void PaintBar(QImage& target, int w, int value, const BarPieces& b) {
    QPainter p(&target);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(QRect(0, 0, w, target.height()), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setClipRect(QRect(0, 0, w, target.height()));
    p.drawImage(0, 0, b.track[0]);
    for (int x = kPieceStepX; x < w; x += kPieceStepX) p.drawImage(x, 0, b.track[1]);
    p.drawImage(w - kPieceStepX, 0, b.track[2]);
    const int end = BarRightEnd(w, value);
    if (end < 0) return;
    p.drawImage(2, 2, b.bar[0]);
    // The bound end + 1 is the x at which BarRightEnd() stopped. For end = 97 the middle pieces
    // run from 4 to 96; for end = 3 there are none, and the right piece overlaps the left one.
    for (int x = 4; x < end + 1; x += 2) p.drawImage(x, 2, b.bar[1]);
    p.drawImage(end, 2, b.bar[2]);
}

}  // namespace pl::skin
