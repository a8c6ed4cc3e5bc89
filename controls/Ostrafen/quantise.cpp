/*
 * Turns subband samples into scalefactor indices and integer levels. Extraction picks an index for
 * each third of 12 samples, merges close ones and scales the samples in place towards 16-bit full
 * scale. The noise estimates and the quantiser work on those scaled samples, so extraction must
 * come first; the noise scalefactors need only the energies taken before scaling.
 */
#include "controls/Ostrafen/quantise.h"

#include <algorithm>
#include <cmath>

namespace pl::ostrafen {

namespace {

struct ScaleTable {
    float v[134];
    ScaleTable() {
        for (int p = 0; p < 134; ++p) v[p] = float(std::pow(10.0, (p - 7) / 12.6));
    }
};
const ScaleTable kScale;

constexpr float kNc[16] = {0,        0.884621f, 0.935711f, 0.970829f, 0.987941f, 0.994315f, 0.997826f, 0.999744f,
                           1.0f,     1.0f,      1.0f,      1.0f,      1.0f,      1.0f,      1.0f,      1.0f};

// The largest level is r up to 4, then 2^(r-2) - 1: 7 at resolution 5, 8191 at 15. Entry 0 stays
// zero and must not reach ratio(), which divides by NC.
struct Classes {
    ResolutionClass c[16];
    Classes() {
        for (int r = 1; r <= 15; ++r) {
            const int32_t d = r <= 4 ? r : (1 << (r - 2)) - 1;
            c[r] = {d, float(2 * d + 1) / 65536.0f, 65536.0f / float(2 * d + 1), kNc[r]};
        }
    }
};
const Classes kClasses;

// Penalty of replacing an index by one d steps smaller; anything else is never done.
inline int combinePenalty(int d) {
    static constexpr int p[12] = {0, 2, 5, 9, 15, 23, 36, 54, 79, 116, 169, 246};
    return d >= 0 && d < 12 ? p[d] : 255;
}

inline float roundEven(float x) { return std::nearbyint(x); }

// Tries one index for all three thirds first, then neighbouring pairs. With a threshold below 255
// an index can only go down, which lowers the gain and so cannot push samples past full scale. At
// threshold 8, {20, 22, 21} costs 5 + 2 = 7 and becomes 20 throughout.
void combine(int32_t s[3], int t) {
    const int s0 = s[0], s1 = s[1], s2 = s[2];
    auto P = combinePenalty;
    if (P(s1 - s0) + P(s2 - s0) <= t) {
        s[1] = s[2] = s0;
    } else if (P(s0 - s1) + P(s2 - s1) <= t) {
        s[0] = s[2] = s1;
    } else if (P(s1 - s2) + P(s0 - s2) <= t) {
        s[0] = s[1] = s2;
    } else if (P(s1 - s0) <= t) {
        s[1] = s0;
    } else if (P(s0 - s1) <= t) {
        s[0] = s1;
    } else if (P(s2 - s1) <= t) {
        s[2] = s1;
    } else if (P(s1 - s2) <= t) {
        s[1] = s2;
    }
}

float ratio(const float* x, int n, float comp, int res) {
    const ResolutionClass& k = kClasses.c[res];
    const float gain = k.A * k.NC, back = k.C / k.NC;
    // The tiny seeds avoid 0/0: an all-zero band gives a ratio of 1.
    float noise = 1e-30f, signal = 1e-30f;
    for (int i = 0; i < n; ++i) {
        const float v = roundEven(x[i] * gain);
        const float e = v * back - x[i];
        noise += e * e;
        signal += x[i] * x[i];
    }
    return noise < signal ? noise / (signal * comp) : noise / signal;
}

}  // namespace

float scaleFactor(int index) { return kScale.v[std::clamp(index + 6, 0, 133)]; }

const ResolutionClass& resolutionClass(int res) { return kClasses.c[std::clamp(res, 1, 15)]; }

int32_t scalefactorIndex(float peak) {
    // A peak of 1 gives index 57, a factor of about 27826. Within the index limits, the floor
    // leaves the scaled peak between about 27300 and 32767.
    const float s = std::floor(57.8945f - 12.6f * std::log10(peak));
    // Far outside the range only when peak is tiny or huge; never convert a non-finite value.
    if (!(s > -1000.0f)) return -1000;
    if (!(s < 1000.0f)) return 1000;
    return int32_t(s);
}

void extractScalefactors(SubbandSamples& sb, FrameCoding& frame, int maxBand, int combineThreshold,
                         float compensation[2][kBands], float thirdEnergies[2][kBands][3]) {
    for (int b = 0; b <= maxBand; ++b) {
        for (int ch = 0; ch < 2; ++ch) {
            float* x = &sb.v[b][ch * kSlots];
            int32_t* s = frame.scalefactor[ch][b];
            bool saturate = false;
            for (int g = 0; g < 3; ++g) {
                float peak = 0.0f, e = 0.0f;
                for (int i = 12 * g; i < 12 * g + 12; ++i) {
                    peak = std::max(peak, std::fabs(x[i]));
                    e += x[i] * x[i];
                }
                thirdEnergies[ch][b][g] = e;
                // A silent third has no logarithm, so it keeps the index the frame already held,
                // limited below.
                if (peak > 0.0f) s[g] = scalefactorIndex(peak);
                if (s[g] < -6 || s[g] > 121) {
                    s[g] = std::clamp(s[g], -6, 121);
                    saturate = true;
                }
            }
            const int32_t before[3] = {s[0], s[1], s[2]};
            combine(s, combineThreshold);
            if (before[0] == s[0] && before[1] == s[1] && before[2] == s[2]) {
                // Equals scaleFactor(0) squared, which is what the loop below would give for no
                // change.
                compensation[ch][b] = 0.69386f;
            } else {
                float sum = 0.0f;
                for (int g = 0; g < 3; ++g) {
                    const float f = scaleFactor(before[g] - s[g]);
                    sum += f * f;
                }
                // {20, 22, 21} merged to 20 gives (0.694 + 1.441 + 1) / 3, about 1.045.
                compensation[ch][b] = sum * (1.0f / 3.0f);
            }
            for (int g = 0; g < 3; ++g) {
                const float f = scaleFactor(s[g]);
                for (int i = 12 * g; i < 12 * g + 12; ++i) x[i] *= f;
            }
            // Raising an index to -6 leaves too much gain for a peak above about 117,800, so the
            // samples are cut to range.
            if (saturate)
                for (int i = 0; i < kSlots; ++i) x[i] = std::clamp(x[i], -32767.0f, 32767.0f);
        }
    }
}

float estimateNoiseRatio(const float* x, float compensation, int res) { return ratio(x, kSlots, compensation, res); }

float estimateNoiseRatioTransient(const float* x, float compensation, int res) {
    float worst = 0.0f;
    for (int g = 0; g < 3; ++g) worst = std::max(worst, ratio(x + 12 * g, 12, compensation, res));
    return worst;
}

void noiseScalefactors(int32_t scf[3], float e0, float e1, float e2) {
    // A third is kept apart only after a rise in energy of a quarter or more; falls are averaged
    // in, so 100, 10, 1 become 37 each.
    if (e0 >= 0.8f * e1) {
        if (e0 >= 0.8f * e2 && e1 > 0.8f * e2)
            e0 = e1 = e2 = (e0 + e1 + e2) / 3.0f;
        else
            e0 = e1 = (e0 + e1) / 2.0f;
    } else if (e1 >= 0.8f * e2) {
        e1 = e2 = (e1 + e2) / 2.0f;
    }
    const float e[3] = {e0, e1, e2};
    for (int g = 0; g < 3; ++g) {
        const float a = std::sqrt(e[g] / 12.0f * 4.0f / 1.2005080577484075f);
        // An energy of 12 gives a = 1.83 and index 54; zero energy takes 63, the top of the range.
        const int32_t s = a > 0.0f ? scalefactorIndex(a) : 63;
        scf[g] = std::clamp(s, 0, 63);
    }
}

// Refuses when a later third has over twice an earlier one's energy or under a quarter of it, and
// then leaves scf untouched: 100, 190, 95 passes, 100, 210, 150 does not.
bool noiseSubstitutionScalefactors(int32_t scf[3], float e0, float e1, float e2) {
    if (e1 * 0.5f > e0 || e1 < 0.5f * e2 || e0 < 0.5f * e2 || e1 < 0.25f * e0 || e2 < 0.25f * e1 || e2 < 0.25f * e0)
        return false;
    noiseScalefactors(scf, e0, e1, e2);
    return true;
}

void quantiseBand(int res, const float* x, uint16_t* q) {
    const ResolutionClass& k = kClasses.c[res];
    const float gain = k.A * k.NC;
    const float d = float(k.D);
    for (int i = 0; i < kSlots; ++i) {
        // At resolution 1 a sample of 20000 gives 0.81, rounds to 1 and is stored as 2. The clamp
        // keeps q within 0..2D, so the unsigned cast cannot wrap.
        const float v = std::clamp(roundEven(x[i] * gain), -d, d);
        q[i] = uint16_t(int32_t(v) + k.D);
    }
}

void quantiseFrame(const SubbandSamples& sb, FrameCoding& frame, int maxBand) {
    for (int b = 0; b <= maxBand; ++b)
        for (int ch = 0; ch < 2; ++ch) {
            const int r = frame.resolution[ch][b];
            // Bands at other resolutions keep whatever levels the frame already held.
            if (r >= 1 && r <= 15) quantiseBand(r, &sb.v[b][ch * kSlots], &frame.quantised[b][ch * kSlots]);
        }
}

}  // namespace pl::ostrafen
