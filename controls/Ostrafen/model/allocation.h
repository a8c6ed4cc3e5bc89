#pragma once

#include <cstdint>

// Bit allocation: per band the coarsest resolution whose noise stays under the mask, noise
// substitution for weak noisy bands, and coarser scalefactors where the band has room to spare;
// plus the quantiser path that feeds its errors back through a band's shaping filter.

namespace pl::ostrafen::psy {

struct ResolutionClass {
    int d;     // largest magnitude
    float a;   // (2d + 1) / 65536
    float c;   // 65536 / (2d + 1)
    float nc;  // compensation of the quantiser's loss
};

// Classes 1..15.
const ResolutionClass& resolutionClass(int res);

// Round to nearest, ties to even.
int roundToInt(float v);

// Noise-to-signal ratio of 36 normalised samples quantised at `res`; the transient form takes
// the worst of the three thirds.
float estimateNoiseRatio(const float* x, float compensation, int res);
float estimateNoiseRatioTransient(const float* x, float compensation, int res);

// Scalefactors for a noise-substituted band from its three third energies; false when the
// energies are too uneven for noise to stand in.
bool noiseSubstitutionScalefactors(int scf[3], float e0, float e1, float e2);

// One coded channel of a frame. Samples of band b start at samples + b * stride (36 floats,
// normalised by the band's scalefactors).
struct ChannelAllocation {
    int (*scalefactors)[3];
    int* resolution;  // 32 entries, 0 on entry
    float* samples;
    int stride;
    const float* compensation;
    const float* smr;
    const float (*thirdEnergies)[3];
};

void allocateBits(const ChannelAllocation& ch, const int* transientFlags, float pnsStrength, int maxBand);

// 36 samples to offset form 0..2D; with order > 0 the errors are fed back through a[0..5].
void quantiseBand(int res, const float* x, uint16_t* out);
void quantiseBandShaped(int res, const float* x, const float* a, uint16_t* out);

}  // namespace pl::ostrafen::psy
