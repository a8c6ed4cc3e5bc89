#pragma once

// Scalefactors, noise estimates and plain quantisation of the subband samples.

#include <cstdint>

#include "controls/Ostrafen/encoder_seam.h"

namespace pl::ostrafen {

// 10^((index - 1) / 12.6) for index -6..127: the factor that normalises a band's samples.
float scaleFactor(int index);

struct ResolutionClass {
    int32_t D;  // largest magnitude
    float A;    // (2D + 1) / 65536
    float C;    // 65536 / (2D + 1)
    float NC;   // compensation
};
// Resolutions 1..15.
const ResolutionClass& resolutionClass(int res);

// Scalefactor index of a third whose largest magnitude is peak (> 0), before limiting.
int32_t scalefactorIndex(float peak);

// For bands 0..maxBand of both channels: indices per third (limited, combined), the band's
// compensation, the thirds' energies before normalisation, and the samples normalised in place.
void extractScalefactors(SubbandSamples& sb, FrameCoding& frame, int maxBand, int combineThreshold,
                         float compensation[2][kBands], float thirdEnergies[2][kBands][3]);

// Noise-to-signal ratio of quantising 36 normalised samples at res.
float estimateNoiseRatio(const float* x, float compensation, int res);
// The largest of the three thirds' ratios.
float estimateNoiseRatioTransient(const float* x, float compensation, int res);

// Scalefactors of a noise band from its thirds' energies; false when the energies are too
// uneven for noise to stand in for the band.
bool noiseSubstitutionScalefactors(int32_t scf[3], float e0, float e1, float e2);
// The same without the refusal.
void noiseScalefactors(int32_t scf[3], float e0, float e1, float e2);

// Level q = v + D of 36 samples at res (1..15), rounding to nearest, ties to even.
void quantiseBand(int res, const float* x, uint16_t* q);
// Every band 0..maxBand and channel whose resolution is 1..15.
void quantiseFrame(const SubbandSamples& sb, FrameCoding& frame, int maxBand);

}  // namespace pl::ostrafen
