#pragma once

#include <QImage>
#include <array>

// The picture pieces of the batch window's drawn panels and progress bar, and how they are laid
// down. Pieces overlap: each later one covers the edge of the one before, and the right column
// and bottom row come last, so any size gets clean ends.
namespace pl::skin {

// Nine frame pieces, 18 x 31 pixels each, by row: top (corner, edge, corner), middle (edge,
// filling, edge), bottom. Across they repeat every 14 pixels, down every 27.
struct FramePieces {
    std::array<QImage, 9> piece;  // row-major: 0..2 top, 3..5 middle, 6..8 bottom
};

// Progress bar pieces: the track (left end, middle, right end; 18 x 20) and the bar (6 x 16).
struct BarPieces {
    std::array<QImage, 3> track;
    std::array<QImage, 3> bar;
};

inline constexpr int kPieceStepX = 14;
inline constexpr int kPieceStepY = 27;

// Our own skin, painted once.
const FramePieces& DefaultFramePieces();
const BarPieces& DefaultBarPieces();

// Paints a w x h frame into `target` from its top-left corner (cleared first).
void PaintFrame(QImage& target, int w, int h, const FramePieces& pieces);

// Paints the bar's track and, for a value other than 0, the bar grown to the value; the caller
// writes the percentage over it.
void PaintBar(QImage& target, int w, int value, const BarPieces& pieces);

// The x of the bar's right end for a width and a value; -1 when no bar is drawn.
int BarRightEnd(int w, int value);

}  // namespace pl::skin
