#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "controls/Ostrafen/model/allocation.h"
#include "controls/Ostrafen/quantise.h"

using namespace pl::ostrafen;
using pl::ostrafen::psy::allocateBits;
using pl::ostrafen::psy::ChannelAllocation;
using pl::ostrafen::psy::quantiseBandShaped;

namespace {

constexpr float kComp = 0.69386f;

void randomBand(float* x, float amp, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-amp, amp);
    for (int i = 0; i < 36; ++i) x[i] = d(rng);
}

TEST(NoiseEstimate, SilentBandIsExactlyOneAtEveryResolution) {
    float zero[36] = {};
    for (int res = 1; res <= 15; ++res) {
        EXPECT_EQ(estimateNoiseRatio(zero, kComp, res), 1.0f) << res;
        EXPECT_EQ(estimateNoiseRatioTransient(zero, kComp, res), 1.0f) << res;
    }
}

TEST(NoiseEstimate, FallsAboutSixDecibelsPerBitAndTransientTakesTheWorstThird) {
    float x[36];
    randomBand(x, 30000, 1);
    float previous = 10;
    for (int res = 1; res <= 15; ++res) {
        const float r = estimateNoiseRatio(x, 1.0f, res);
        EXPECT_LT(r, previous) << res;
        previous = r;
    }
    EXPECT_NEAR(10 * std::log10(estimateNoiseRatio(x, 1, 8) / estimateNoiseRatio(x, 1, 12)), 24.0, 3.0);
    // A quiet last third: its own noise-to-signal ratio is much worse than the band's.
    for (int i = 24; i < 36; ++i) x[i] *= 0.001f;
    EXPECT_GT(estimateNoiseRatioTransient(x, 1, 8), 50 * estimateNoiseRatio(x, 1, 8));
    // The compensation only counts where noise stays below the signal.
    EXPECT_FLOAT_EQ(estimateNoiseRatio(x, 0.5f, 8), 2 * estimateNoiseRatio(x, 1, 8));
}

TEST(NoiseSubstitution, RefusesUnevenThirds) {
    struct Case {
        float e0, e1, e2;
        bool accepted;
    } cases[] = {
        {1, 1, 1, true},
        {1, 2.1f, 1, false},   // e1 / 2 > e0
        {1, 1, 2.1f, false},   // e1 < e2 / 2
        {1, 0.24f, 0.2f, false},  // e1 < e0 / 4
        {1, 1, 0.24f, false},  // e2 < e1 / 4
        {1, 0.9f, 0.3f, true},
    };
    for (const Case& c : cases) {
        int32_t scf[3] = {-9, -9, -9};
        EXPECT_EQ(noiseSubstitutionScalefactors(scf, c.e0, c.e1, c.e2), c.accepted) << c.e0 << " " << c.e1 << " " << c.e2;
        if (!c.accepted) {
            EXPECT_EQ(scf[0], -9);
        }
    }
}

TEST(NoiseSubstitution, ScalefactorsFromSmoothedEnergies) {
    int32_t scf[3];
    // Amplitude sqrt(E / 12 * 4 / 1.2005) = 1000 for E = 3,601,524.
    ASSERT_TRUE(noiseSubstitutionScalefactors(scf, 3601524.0f, 3601524.0f, 3601524.0f));
    // 1000 lies 37.8 steps of 10^(1/12.6) above 1: 57.89 - 37.8 = 20.09, floored to 20.
    for (int s : scf) EXPECT_EQ(s, 20);
    // All zero: index 63; huge: limited to 0.
    ASSERT_TRUE(noiseSubstitutionScalefactors(scf, 0, 0, 0));
    for (int s : scf) EXPECT_EQ(s, 63);
    ASSERT_TRUE(noiseSubstitutionScalefactors(scf, 1e30f, 1e30f, 1e30f));
    for (int s : scf) EXPECT_EQ(s, 0);
    // The first two thirds close, the third weaker: the first two are averaged.
    ASSERT_TRUE(noiseSubstitutionScalefactors(scf, 1000, 950, 1800));
    EXPECT_EQ(scf[0], scf[1]);
    EXPECT_LT(scf[2], scf[1]);
}

struct Channel {
    int32_t scf[32][3];
    int32_t res[32] = {};
    float samples[32][36];
    float comp[32];
    float smr[32];
    float third[32][3];
    int transient[32] = {};
    Channel() {
        for (int b = 0; b < 32; ++b) {
            randomBand(samples[b], 20000, 100 + b);
            scf[b][0] = scf[b][1] = scf[b][2] = 30;
            comp[b] = kComp;
            smr[b] = 0.5f;
            third[b][0] = third[b][1] = third[b][2] = 1e6f;
        }
    }
    ChannelAllocation view() { return {scf, res, &samples[0][0], 36, comp, smr, third}; }
};

TEST(Allocation, ResolutionFollowsTheRatioAndStopsAtFifteen) {
    Channel ch;
    ch.smr[0] = 0.9f;   // masked: not coded
    ch.smr[1] = 1e12f;  // never satisfied: stops at 15
    ch.smr[2] = 100.0f;
    ch.smr[3] = 1e5f;
    allocateBits(ch.view(), ch.transient, 0.0f, 3);
    EXPECT_EQ(ch.res[0], 0);
    EXPECT_EQ(ch.res[1], 15);
    EXPECT_GE(ch.res[2], 1);
    EXPECT_GT(ch.res[3], ch.res[2]);
    // The chosen class is the first whose estimate brings the ratio under 1.
    const float c = estimateNoiseRatio(ch.samples[3], kComp, ch.res[3]) * 1e5f;
    EXPECT_LE(c, 1.0f);
    EXPECT_GT(estimateNoiseRatio(ch.samples[3], kComp, ch.res[3] - 1) * 1e5f, 1.0f);
    EXPECT_EQ(ch.res[4], 0);  // above maxBand
}

TEST(Allocation, NoiseSubstitutionNeverInBandZeroAndAllowedAfterASubstitutedBand) {
    Channel ch;
    for (int b = 0; b < 4; ++b) ch.smr[b] = 2.0f;
    allocateBits(ch.view(), ch.transient, 1.09f, 3);
    // pns * i: 0 (band 0), 1.09 (band 1, 2 >= it), 2.18 (band 2), 3.27 (band 3)
    EXPECT_GT(ch.res[0], 0);
    EXPECT_GT(ch.res[1], 0);
    EXPECT_EQ(ch.res[2], -1);  // previous resolution below 3, ratio under 2.18
    EXPECT_EQ(ch.res[3], -1);  // after a substituted band (-1 < 3)
    // Thirds of energy 1e6: amplitude sqrt(1e6 / 12 * 4 / 1.2005) = 526.9, which lies 34.29 steps of
    // 10^(1/12.6) above 1 (12.6 * 2.7218), so the index is 57.89 - 34.29 = 23.6, floored to 23.
    EXPECT_EQ(ch.scf[2][0], 23);
    // Strength 0 turns it off.
    Channel off;
    for (int b = 0; b < 4; ++b) off.smr[b] = 2.0f;
    allocateBits(off.view(), off.transient, 0.0f, 3);
    for (int b = 0; b < 4; ++b) EXPECT_GT(off.res[b], 0);
}

TEST(Allocation, CoarserScalefactorsWhileTheMaskAllows) {
    // Samples exactly on the first class's level: no noise at first, and each step down of the
    // scalefactor moves them off it (0.833, 0.694, 0.578 of the level still round to 1; 0.48
    // rounds to 0, a noise as large as the signal, and is taken back).
    const ResolutionClass& q = resolutionClass(1);
    const float level = q.C / q.NC;
    Channel ch;
    for (int b = 0; b < 3; ++b) {
        for (int i = 0; i < 36; ++i) ch.samples[b][i] = (i & 1) ? level : -level;
        ch.smr[b] = 1.05f;
    }
    ch.scf[1][0] = ch.scf[1][1] = ch.scf[1][2] = 1;
    ch.transient[2] = 1;
    allocateBits(ch.view(), ch.transient, 0.0f, 2);
    ASSERT_EQ(ch.res[0], 1);
    for (int g = 0; g < 3; ++g) EXPECT_EQ(ch.scf[0][g], 27);
    EXPECT_NEAR(ch.samples[0][1], level * std::pow(0.8329806923866272, 3), 1.0);
    EXPECT_LE(estimateNoiseRatio(ch.samples[0], kComp, 1) * 1.05f, 1.0f);
    // Indices stop at 0; transient bands keep theirs.
    for (int g = 0; g < 3; ++g) EXPECT_EQ(ch.scf[1][g], 0);
    EXPECT_EQ(ch.res[2], 1);
    EXPECT_EQ(ch.scf[2][0], 30);
    EXPECT_EQ(ch.samples[2][1], level);
}

TEST(Quantise, ValuesStayInRangeAndPlainMatchesZeroFilter) {
    float x[36];
    randomBand(x, 32767, 9);
    x[0] = 32767;
    x[1] = -32767;
    const float wild[6] = {1.9f, -1.5f, 1.2f, -0.9f, 0.7f, -0.5f};
    const float none[6] = {};
    for (int res = 1; res <= 15; ++res) {
        uint16_t plain[36], shaped[36], zero[36];
        quantiseBand(res, x, plain);
        quantiseBandShaped(res, x, wild, shaped);
        quantiseBandShaped(res, x, none, zero);
        const int d = resolutionClass(res).D;
        for (int k = 0; k < 36; ++k) {
            EXPECT_LE(plain[k], 2 * d);
            EXPECT_LE(shaped[k], 2 * d);
            EXPECT_EQ(zero[k], plain[k]) << res << " " << k;
        }
        EXPECT_EQ(plain[0], 2 * d);
        EXPECT_EQ(plain[1], 0);
    }
}

TEST(Quantise, ShapedErrorFollowsTheFilter) {
    // A first-order filter a1 = 0.9 shapes the error by 1 - 0.9/z, towards high frequencies:
    // the sum of neighbouring errors (a low-pass view) is smaller than plain rounding's.
    float x[36];
    randomBand(x, 30000, 4);
    const float a[6] = {0.9f, 0, 0, 0, 0, 0};
    uint16_t out[36];
    quantiseBandShaped(8, x, a, out);
    const ResolutionClass& q = resolutionClass(8);
    double lowShaped = 0, lowPlain = 0;
    uint16_t plain[36];
    quantiseBand(8, x, plain);
    for (int k = 1; k < 36; ++k) {
        auto err = [&](const uint16_t* o, int i) { return (o[i] - q.D) * q.C / q.NC - x[i]; };
        lowShaped += std::pow(err(out, k) + err(out, k - 1), 2);
        lowPlain += std::pow(err(plain, k) + err(plain, k - 1), 2);
    }
    EXPECT_LT(lowShaped, lowPlain);
}

}  // namespace
