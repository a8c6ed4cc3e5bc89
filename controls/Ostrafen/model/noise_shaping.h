#pragma once

#include "controls/Ostrafen/model/psy_state.h"

// Noise shaping in the lowest 16 subbands: per band and coded channel a short prediction filter
// chosen from the masking threshold across the band, through which the quantiser feeds back its
// own errors; the gain it brings is credited to the band's noise estimate.

namespace pl::ostrafen::psy {

inline constexpr int kNsMaxOrderAll = 6;

int nsMaxOrder(int band);

// Prediction coefficients a[1..order] (stored from a[0]) from the autocorrelation r[0..order].
void levinsonDurbin(const float* r, int order, float* a);

// Gain of the order-`order` filter for one band's 16 line thresholds (taken in reverse for an
// odd, spectrally inverted band); writes its coefficients and the sum of its noise response.
float noiseShapingGain(const float* thresholds, bool reversed, int order, float* a, float* sumH);

// One channel's band search. `thresholds` gives each band's 16 line thresholds (already the
// mid or side ones where the band is coded mid/side), `ratio` each band's signal-to-mask ratio.
// Writes order[32] and coefficients[32][6] and raises compensation[b] by the gain chosen.
void findShapingFilters(const float (*thresholds)[16], const float* ratio, const int (*scalefactors)[3],
                        const int* transientFlags, int maxBand, int order[kBands],
                        float coefficients[kBands][6], float compensation[kBands]);

// Both coded channels of a frame. smr is the frame's ratio table as the model left it (before
// the mid/side decision moved rows); scalefactors of the first and second channel.
void analyseNoiseShaping(PsyState& s, int maxBand, const int msFlags[kBands], const float smr[4][kBands],
                         const int* transientFlags, const int (*scfFirst)[3], const int (*scfSecond)[3]);

}  // namespace pl::ostrafen::psy
