#pragma once

// One frame in the SV8 audio-frame syntax: band count, resolutions, mid/side flags,
// scalefactors and samples. The first frame of each audio packet is a key frame.

#include <cstdint>

#include "controls/Ostrafen/bit_writer.h"
#include "controls/Ostrafen/encoder_seam.h"

namespace pl::ostrafen {

// What the coder remembers from one frame to the next.
struct CoderMemory {
    int32_t lastScalefactor[2][kBands] = {};
    uint8_t scfAbsolute[2][kBands] = {};
    int32_t prevBandCount = 0;
};

void encodeFrame(const FrameCoding& frame, CoderMemory& memory, BitWriter& w, int maxBand, bool midSide,
                 bool keyFrame);

// Value 0..n-1 in the truncated binary code (nothing for n = 1).
void putTruncatedBinary(BitWriter& w, uint32_t value, uint32_t n);

// The marked positions among the n low bits of mask, as their rank among all sets of that size.
void putEnumerative(BitWriter& w, uint32_t mask, int n);

}  // namespace pl::ostrafen
