#pragma once

#include "controls/Ostrafen/model/psy_state.h"

// The psychoacoustic model: per frame of 1,152 samples, a signal-to-mask ratio per subband for
// the left, right, mid and side signals, transient flags and, with noise shaping, the masking
// threshold at every spectral line.

namespace pl::ostrafen::psy {

// Four 1,600-sample windows: 0..447 the previous frame's tail, 448..1599 the current frame.
struct PcmWindowView {
    const float* left;
    const float* right;
    const float* mid;
    const float* side;
};

enum SmrRow { kRowLeft = 0, kRowRight = 1, kRowMid = 2, kRowSide = 3 };

// Fresh state for an encode (the loudness average included, so an encode never depends on the
// ones before it in the same process).
void initPsychoModel(PsyState& s);

// One frame; fills smr[4][32] and the state's short-band transient flags.
void psychoModelFrame(PsyState& s, const PcmWindowView& pcm, float smr[4][kBands]);

// Raises each ratio towards the largest one at or above it, never beyond the profile's offset.
void applySmrOffset(const PsyState& s, float smr[4][kBands], int maxBand);

// Per band 0..maxBand: mid/side where it needs fewer bits; turns the band's 36 + 36 samples
// (left then right, `stride` floats from one band to the next) into mid and side and moves the
// mid and side ratios into the left and right rows.
void decideMidSide(float smr[4][kBands], float* subbandSamples, int stride, int maxBand, int msFlags[kBands]);

void mapTransientFlags(const int left[kShortBands], const int right[kShortBands], int flags[kBands]);

// Mid and side thresholds of one partition from the four energies and the left/right
// thresholds, by stereo rule `mode`.
void midSideThresholds(int mode, int p, float eL, float eR, float eM, float eS, float tL, float tR,
                       float& tM, float& tS);

}  // namespace pl::ostrafen::psy
