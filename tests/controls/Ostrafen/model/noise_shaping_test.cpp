/*
 * Checks the search for noise shaping filters from the single filter up to the whole set of bands.
 * One test calls noiseShapingGain directly at rising orders, and the last one feeds levinsonDurbin
 * an autocorrelation with a known answer. The tests between them fill a Band with inputs that
 * favour shaping, change a few bands, call run() and then read the order, coefficients and
 * compensation that findShapingFilters left in the same object.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "controls/Ostrafen/model/noise_shaping.h"

using namespace pl::ostrafen::psy;

namespace {

TEST(NoiseShaping, FlatThresholdGainsLessThanOneAtEveryOrder) {
    float flat[16];
    std::fill(flat, flat + 16, 3.0f);
    // Starts above any gain accepted below, so order 1 passes the comparison with its predecessor.
    float previous = 2.0f;
    for (int k = 1; k <= 6; ++k) {
        float a[6];
        const float gain = noiseShapingGain(flat, false, k, a, nullptr);
        EXPECT_LT(gain, 1.0f) << k;
        EXPECT_LE(gain, previous + 1e-6f) << k;
        previous = gain;
        if (k == 1) {
            EXPECT_NEAR(gain, 0.883f, 0.002f);
        }
        if (k == 6) {
            EXPECT_NEAR(gain, 0.665f, 0.002f);
        }
    }
}

// The defaults let bands 0 to 15 be shaped: thresholds fall 2 dB per line, from 1 to 0.001, and
// the ratio is far above 1. The value 0.5 in comp doubles as a marker, since a band without a
// filter has to keep it. order and coef start uninitialised, so they may be read only after run().
struct Band {
    float thresholds[kBands][16];
    float ratio[kBands];
    int scf[kBands][3];
    int transient[kBands] = {};
    int order[kBands];
    float coef[kBands][6];
    float comp[kBands];
    Band() {
        for (int b = 0; b < kBands; ++b) {
            // A threshold falling steeply across the band: noise is best pushed to its low end.
            for (int m = 0; m < 16; ++m) thresholds[b][m] = std::pow(10.0f, -m / 5.0f);
            ratio[b] = 1e6f;
            scf[b][0] = scf[b][1] = scf[b][2] = 20;
            comp[b] = 0.5f;
        }
    }
    void run(int maxBand) { findShapingFilters(thresholds, ratio, scf, transient, maxBand, order, coef, comp); }
};

TEST(NoiseShaping, ShapedBandsStopAtSixteenAndAtMaxBand) {
    struct Case {
        int maxBand, lastShaped;
    } cases[] = {{20, 15}, {31, 15}, {3, 3}, {0, 0}};
    for (const Case& c : cases) {
        Band band;
        band.run(c.maxBand);
        for (int b = 0; b < kBands; ++b) {
            const bool shaped = b <= c.lastShaped;
            EXPECT_EQ(band.order[b] > 0, shaped) << "maxBand " << c.maxBand << " band " << b;
            EXPECT_LE(band.order[b], nsMaxOrder(b));
            if (shaped) {
                EXPECT_GT(band.comp[b], 0.5f);
            } else {
                EXPECT_EQ(band.comp[b], 0.5f);
            }
            // Coefficients past the chosen order have to be zero, also in bands without a filter,
            // where order is 0 and all six are checked.
            for (int j = band.order[b]; j < 6; ++j) EXPECT_EQ(band.coef[b][j], 0.0f);
        }
    }
}

TEST(NoiseShaping, SkipConditions) {
    Band band;
    // The indices are now 20, 20 and 21, so a single differing third is enough to rule out a
    // filter.
    band.scf[1][2] = 21;     // three different-ish indices
    band.transient[2] = 1;   // transient
    band.ratio[3] = 0.99f;   // needs no bits
    band.ratio[4] = 1.5f;    // the response's sum must stay under the ratio
    band.run(8);
    EXPECT_GT(band.order[0], 0);
    for (int b : {1, 2, 3}) {
        EXPECT_EQ(band.order[b], 0) << b;
        EXPECT_EQ(band.comp[b], 0.5f) << b;
    }
    EXPECT_EQ(band.order[4], 0);
    EXPECT_GT(band.order[5], 0);
}

TEST(NoiseShaping, OddBandsAreSpectrallyInverted) {
    Band band;
    for (int m = 0; m < 16; ++m) band.thresholds[5][m] = band.thresholds[4][15 - m];
    band.run(5);
    EXPECT_EQ(band.order[5], band.order[4]);
    for (int j = 0; j < 6; ++j) EXPECT_EQ(band.coef[5][j], band.coef[4][j]);
    EXPECT_EQ(band.comp[5], band.comp[4]);
}

TEST(NoiseShaping, LevinsonDurbinSolvesAKnownProcess) {
    // Autocorrelation of an AR(2) process x[n] = 0.5 x[n-1] - 0.3 x[n-2] + e.
    const double a1 = 0.5, a2 = -0.3;
    // With r0 = 1 the recursion gives r1 = 0.5 / 1.3 = 0.385, r2 = -0.108 and r3 = -0.169. Solving
    // for order 3 is one more than the process has, so the third coefficient has to vanish.
    double r1 = a1 / (1 - a2);
    double r2 = a1 * r1 + a2;
    double r3 = a1 * r2 + a2 * r1;
    const float r[4] = {1.0f, static_cast<float>(r1), static_cast<float>(r2), static_cast<float>(r3)};
    float a[3];
    levinsonDurbin(r, 3, a);
    EXPECT_NEAR(a[0], a1, 1e-5);
    EXPECT_NEAR(a[1], a2, 1e-5);
    EXPECT_NEAR(a[2], 0.0, 1e-5);
    // A singular input leaves the coefficients finite.
    const float zero[3] = {0, 0, 0};
    // The array still holds 0.5 and -0.3 from the first call, so the zeros below show that the
    // coefficients are really overwritten.
    levinsonDurbin(zero, 2, a);
    EXPECT_EQ(a[0], 0.0f);
    EXPECT_EQ(a[1], 0.0f);
}

}  // namespace
