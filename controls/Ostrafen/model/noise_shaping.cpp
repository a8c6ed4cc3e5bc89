/*
 * Looks for a short prediction filter per low band that moves quantisation noise to where the
 * masking threshold is high. analyseNoiseShaping picks each coded channel's thresholds and ratios,
 * findShapingFilters tries the orders a band allows, and noiseShapingGain scores each one with
 * coefficients from levinsonDurbin. The winners land in PsyState, and their gain multiplies the
 * band's compensation, so this must run before bits are allocated.
 */
#include "controls/Ostrafen/model/noise_shaping.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pl::ostrafen::psy {
namespace {

// Weights of the inverse threshold's autocorrelation and the filter's response points; built
// once, on first use (thread-safe), and never changed after.
struct NsTables {
    float weight[7][16];
    float responseCos[16][7];
    float responseSin[16][7];
    NsTables() {
        for (int c = 0; c <= 6; ++c)
            for (int m = 0; m < 16; ++m) weight[c][m] = static_cast<float>(std::cos(c * 2 * m * 0.09817477042468103) / 16.0);
        for (int m = 0; m < 16; ++m)
            for (int c = 0; c < 7; ++c) {
                // Response points lie at odd multiples of pi/32, from pi/32 to 31pi/32.
                const double angle = (c + 1) * (2 * m + 1) * 0.09817477042468103;
                responseCos[m][c] = static_cast<float>(std::cos(angle));
                responseSin[m][c] = static_cast<float>(-std::sin(angle));
            }
    }
};

const NsTables& nsTables() {
    static const NsTables tables;
    return tables;
}

}  // namespace

int nsMaxOrder(int band) {
    static constexpr int kOrder[16] = {6, 5, 4, 3, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1};
    return band >= 0 && band < 16 ? kOrder[band] : 0;
}

void levinsonDurbin(const float* r, int order, float* a) {
    float e = r[0];
    for (int i = 0; i < order; ++i) a[i] = 0.0f;
    for (int i = 1; i <= order; ++i) {
        if (!(e > 0.0f)) {
            // A singular autocorrelation: the remaining coefficients stay 0.
            break;
        }
        // Each round raises the order by one: with r = {1, 0.5} the first gives k = 0.5 and a[0] =
        // 0.5, and leaves e at 0.75.
        float acc = r[i];
        for (int j = 1; j < i; ++j) acc -= a[j - 1] * r[i - j];
        const float k = acc / e;
        float old[kNsMaxOrderAll];
        // The update reads the old coefficients from both ends, so it needs a copy.
        std::copy(a, a + i, old);
        a[i - 1] = k;
        for (int j = 1; j < i; ++j) a[j - 1] = old[j - 1] - k * old[i - j - 1];
        e *= 1.0f - k * k;
    }
}

float noiseShapingGain(const float* thresholds, bool reversed, int order, float* a, float* sumHOut) {
    const NsTables& t = nsTables();
    float s[16], inv[16];
    float sum = 1e-30f;
    for (int m = 0; m < 16; ++m) {
        s[m] = thresholds[reversed ? 15 - m : m];
        sum += s[m];
    }
    float minS = 1e12f;
    for (int m = 0; m < 16; ++m) {
        // Scaled to a mean of 1, so the shape of the threshold counts and not its level.
        s[m] = s[m] * 16.0f / sum;
        minS = std::min(minS, s[m]);
        inv[m] = 1.0f / s[m];
    }
    float ac[7];
    for (int c = 0; c <= order; ++c) {
        float acc = 0.0f;
        for (int m = 0; m < 16; ++m) acc += t.weight[c][m] * inv[m];
        ac[c] = acc;
    }
    levinsonDurbin(ac, order, a);
    float sumH = 1e-30f, h[16];
    for (int m = 0; m < 16; ++m) {
        float re = 1.0f, im = 0.0f;
        for (int j = 0; j < order; ++j) {
            re -= a[j] * t.responseCos[m][j];
            im += a[j] * t.responseSin[m][j];
        }
        h[m] = re * re + im * im;
        sumH += h[m];
    }
    // q is the highest noise level that stays under the threshold at all 16 points after the
    // filter has shaped it.
    float q = 1e12f;
    for (int m = 0; m < 16; ++m)
        if (s[m] < h[m] * q) q = s[m] / h[m];
    if (sumHOut) *sumHOut = sumH;
    // q / minS compares that level with what unshaped noise may reach; dividing by the mean
    // response sumH / 16 charges the filter for its own power.
    return q * 16.0f / (sumH * minS);
}

void findShapingFilters(const float (*thresholds)[16], const float* ratio, const int (*scalefactors)[3],
                        const int* transientFlags, int maxBand, int order[kBands],
                        float coefficients[kBands][6], float compensation[kBands]) {
    std::fill(order, order + kBands, 0);
    std::fill(&coefficients[0][0], &coefficients[0][0] + kBands * 6, 0.0f);
    for (int b = 0; b <= std::min(maxBand, kBands - 1); ++b) {
        const int maxOrder = nsMaxOrder(b);
        if (maxOrder == 0) break;
        const float r = ratio[b];
        // One filter serves all 36 samples, so the three scalefactors must agree and the band must
        // hold no transient. Written as !(r >= 1), the test also skips a NaN ratio.
        if (scalefactors[b][0] != scalefactors[b][1] || scalefactors[b][1] != scalefactors[b][2] ||
            transientFlags[b] != 0 || !(r >= 1.0f))
            continue;
        float best = 1.0f;
        for (int k = 1; k <= maxOrder; ++k) {
            float a[kNsMaxOrderAll];
            float sumH = 0.0f;
            const float gain = noiseShapingGain(thresholds[b], (b & 1) != 0, k, a, &sumH);
            if (gain > best && sumH < r) {
                order[b] = k;
                std::fill(coefficients[b], coefficients[b] + 6, 0.0f);
                std::copy(a, a + k, coefficients[b]);
                best = gain;
            }
        }
        if (best > 1.0f) compensation[b] *= best;
    }
}

void analyseNoiseShaping(PsyState& s, int maxBand, const int msFlags[kBands], const float smr[4][kBands],
                         const int* transientFlags, const int (*scfFirst)[3], const int (*scfSecond)[3]) {
    const int (*scf[2])[3] = {scfFirst, scfSecond};
    for (int ch = 0; ch < 2; ++ch) {
        float thresholds[kBands][16];
        float ratio[kBands];
        for (int b = 0; b < kBands; ++b) {
            // Rows 2 and 3 are mid and side. decideMidSide moves ratios but not ansThreshold, so a
            // mid/side band must switch rows here.
            const int row = msFlags[b] ? 2 + ch : ch;
            std::memcpy(thresholds[b], s.ansThreshold[row][b], sizeof thresholds[b]);
            ratio[b] = smr[row][b];
        }
        findShapingFilters(thresholds, ratio, scf[ch], transientFlags, maxBand, s.nsOrder[ch],
                           s.nsCoefficients[ch], s.scfCompensation[ch]);
    }
}

}  // namespace pl::ostrafen::psy
