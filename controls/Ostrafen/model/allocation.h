#pragma once

#include <cstdint>

// Bit allocation: per band the coarsest resolution whose noise stays under the mask, noise
// substitution for weak noisy bands, and coarser scalefactors where the band has room to spare;
// plus the quantiser path that feeds its errors back through a band's shaping filter.

namespace pl::ostrafen::psy {

// One coded channel of a frame. Samples of band b start at samples + b * stride (36 floats,
// normalised by the band's scalefactors).
struct ChannelAllocation {
    int32_t (*scalefactors)[3];
    int32_t* resolution;  // 32 entries, 0 on entry
    float* samples;
    int stride;
    const float* compensation;
    const float* smr;
    const float (*thirdEnergies)[3];
};

void allocateBits(const ChannelAllocation& ch, const int* transientFlags, float pnsStrength, int maxBand);

// 36 samples at resolution 1..15 to levels 0..2D, each sample's input lowered by the band's
// filter a[0..5] applied to the quantisation errors of the samples before it.
void quantiseBandShaped(int res, const float* x, const float* a, uint16_t* out);

}  // namespace pl::ostrafen::psy
