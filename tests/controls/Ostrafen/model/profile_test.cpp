/*
 * Checks the values the psychoacoustic model prepares before any audio arrives: profile parameters
 * picked by quality, thresholds in quiet, masking offsets, spreading and loudness weights. Most
 * tests get a PsyState from stateFor, which takes it through rate, profile and tables in that
 * order, and then read the finished fields. Others call the small curve functions directly or
 * leave the state at its defaults to pin down the zeroed case. Expected numbers are worked out in
 * the tests by hand, so a change to a table or a rounding rule shows up here first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "controls/Ostrafen/model/psy_state.h"

using namespace pl::ostrafen::psy;

namespace {

// The rate and the profile must be in place before initPartitionTables, which derives maxBand and
// the thresholds from them. With the order reversed the tables would be built from zeroed
// parameters, as the tests on a bare PsyState show.
std::unique_ptr<PsyState> stateFor(float quality, float rate) {
    auto s = std::make_unique<PsyState>();
    s->sampleRate = rate;
    applyQualityProfile(*s, quality);
    initPartitionTables(*s);
    return s;
}

TEST(QualityProfile, ClampsAndInterpolates) {
    // Rows cover clamping at both ends and blending between whole qualities. Quality 5.5 gives
    // profileValue 10.5, while profileNumber truncates to 10. At 2.5 the shortBlock value is the
    // midpoint of 1e9 and 50, hence 0.5 * 1e9 + 25.
    struct Case {
        float quality;
        int profile;
        float value, tone, noise, smrOffset, bandwidth, quietOffset, pns, shortBlock;
        int msEnabled, maskingMode;
    } cases[] = {
        {-3, 5, 5, 3, -1, 0, 4820, 30, 1.09f, 1e9f, 3, 1},
        {12, 15, 15, 33, 14, 6, 30000, -30, 0, 2.4f, 15, 2},
        {5.5f, 10, 10.5f, 19.5f, 7.25f, 1, 20990, -3, 0, 4.5f, 11, 2},
        {2.5f, 7, 7.5f, 10.5f, 2.75f, 0, 11695, 15, 0.47f, 0.5f * 1e9f + 25, 4, 1},
        {10, 15, 15, 33, 14, 6, 30000, -30, 0, 2.4f, 15, 2},
        {0, 5, 5, 3, -1, 0, 4820, 30, 1.09f, 1e9f, 3, 1},
    };
    for (const Case& c : cases) {
        PsyState s;
        applyQualityProfile(s, c.quality);
        SCOPED_TRACE(c.quality);
        EXPECT_EQ(s.profileNumber, c.profile);
        EXPECT_FLOAT_EQ(s.profileValue, c.value);
        EXPECT_FLOAT_EQ(s.toneMaskingDb, c.tone);
        EXPECT_FLOAT_EQ(s.noiseMaskingDb, c.noise);
        EXPECT_FLOAT_EQ(s.smrOffset, c.smrOffset);
        EXPECT_FLOAT_EQ(s.bandwidthHz, c.bandwidth);
        EXPECT_FLOAT_EQ(s.quietThresholdOffset, c.quietOffset);
        // An absolute tolerance, because several rows expect exactly 0, where a relative
        // comparison leaves no room for rounding.
        EXPECT_NEAR(s.pnsStrength, c.pns, 1e-6f);
        EXPECT_FLOAT_EQ(s.shortBlockFactor, c.shortBlock);
        EXPECT_EQ(s.msEnabled, c.msEnabled);
        EXPECT_EQ(s.maskingOffsetMode, c.maskingMode);
    }
}

TEST(QualityProfile, MaxBandFromBandwidthAndRate) {
    // maxBand is the bandwidth divided by the subband width, rate / 64, then truncated and limited
    // to 31. For quality 5 at 44100 Hz that is 19980 * 64 / 44100 = 28.996, so 28 and not 29.
    struct Case {
        float quality, rate;
        int maxBand;
    } cases[] = {
        {5, 32000, 31},   // 39.96 is limited to 31
        {0, 44100, 6},    // 6.995 truncates
        {3, 44100, 18},   // 13090 Hz
        {5, 44100, 28},   // 19980 Hz
        {10, 48000, 31},
        {0, 48000, 6},    // 6.43
    };
    for (const Case& c : cases)
        EXPECT_EQ(stateFor(c.quality, c.rate)->maxBand, c.maxBand) << c.quality << " @ " << c.rate;
    // Before the rate is known the band count is the smallest, not a NaN cast.
    PsyState s;
    initPartitionTables(s);
    EXPECT_EQ(s.maxBand, 1);
}

TEST(QuietThreshold, ClampsBothEndsAndInterpolates) {
    // The curve has 40 entries per decade starting at 10 Hz, so lower, and even negative,
    // frequencies return the first entry. The top entry is 139, since 10 * 10^(139/40) is about
    // 29853 Hz.
    EXPECT_FLOAT_EQ(quietThresholdDb(10), 96.69f);
    EXPECT_FLOAT_EQ(quietThresholdDb(1), 96.69f);
    EXPECT_FLOAT_EQ(quietThresholdDb(-5), 96.69f);
    EXPECT_FLOAT_EQ(quietThresholdDb(40000), quietThresholdDb(29853));
    EXPECT_NEAR(quietThresholdDb(29853), 99.99f, 0.01f);
    // 1 kHz is entry 80 exactly (10 * 10^(80/40)).
    EXPECT_NEAR(quietThresholdDb(1000), 3.12f, 1e-3f);
    // Half-way between entries 80 and 81 in the log domain.
    EXPECT_NEAR(quietThresholdDb(1000 * std::pow(10.0f, 0.5f / 40)), 0.5f * (3.12f + 3.01f), 1e-3f);
}

TEST(QuietThreshold, ZeroedParametersGiveTheSeedEverywhere) {
    // With rate and profile zeroed, the result is 0 dB lowered by 23 dB: 10^-2.3 = 0.00501. The
    // same 23 appears in the decibel sums of the next test.
    PsyState s;
    initPartitionTables(s);
    for (float v : s.lineQuietThreshold) EXPECT_NEAR(v, 0.0050118723f, 1e-9f);
    for (float v : s.partitionQuietMin) EXPECT_NEAR(v, 0.0050118723f, 1e-9f);
}

TEST(QuietThreshold, OffsetAndCeilingAreWholeDecibels) {
    auto a = stateFor(5.5f, 44100);  // offset -3
    auto b = stateFor(5.0f, 44100);  // offset 0
    // The ratio cancels the quiet curve and the 23 dB shift common to both states, which leaves
    // the difference between the two offsets.
    EXPECT_NEAR(10 * std::log10(a->lineQuietThreshold[100] / b->lineQuietThreshold[100]), -3.0, 1e-3);
    // Quality 10: the lowest line (about 47.5 dB at 43 Hz) is cut to the 46 dB ceiling, then
    // offset by -30 dB.
    auto c = stateFor(10, 44100);
    EXPECT_NEAR(10 * std::log10(c->lineQuietThreshold[0]), 46 - 30 - 23, 1e-3);
    // Quality 9.7: offset -28.2 truncates to -28 and ceiling 47.8 to 47, which now cuts the
    // lowest line too.
    auto d = stateFor(9.7f, 44100);
    // Truncation goes towards zero: 47 - 28 - 23 = -4 dB. Rounding the offset down to -29 would
    // give -5 dB and fail.
    EXPECT_NEAR(10 * std::log10(d->lineQuietThreshold[0]), 47 - 28 - 23, 1e-3);
}

TEST(MaskingOffsets, RegionsByLineAt44k) {
    const float tone = 20, noise = 8, k = 0.1f;
    auto at = [](int line) { return line * 44100.0f / 1024.0f; };
    struct Case {
        int line;
        float expected;
    } cases[] = {
        {0, tone + 120 * k}, {10, tone + 5 * k}, {11, tone}, {18, tone},
        {19, 0.75f * tone + 0.25f * noise}, {23, 0.5f * (tone + noise)},
        {26, 0.25f * tone + 0.75f * noise}, {27, noise}, {400, noise},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(maskingOffsetDb(at(c.line), tone, noise, k), c.expected) << c.line;
    // Mode 1 sets k to 0: line 0 keeps the tone offset unchanged.
    auto s = stateFor(0, 44100);
    EXPECT_NEAR(s->maskingOffsetLimit[0], std::pow(10.0f, -0.3f), 1e-6f);
}

TEST(MaskingOffsets, MixedFactorMeetsBothEnds) {
    for (float q : {0.0f, 5.0f, 10.0f}) {
        // mixFactor * x^maskingSlope is a power law in x that must pass through toneFactor at the
        // lower x and noiseFactor at the upper one. A mismatch would make the threshold jump where
        // the formulas hand over.
        auto s = stateFor(q, 44100);
        EXPECT_NEAR(std::pow(0.057375405f, s->maskingSlope) * s->mixFactor / s->toneFactor, 1.0f, 1e-3f) << q;
        EXPECT_NEAR(std::pow(0.58710116f, s->maskingSlope) * s->mixFactor / s->noiseFactor, 1.0f, 1e-3f) << q;
    }
}

TEST(Spreading, ColumnsSumToOneAndFallAwayFromTheMasker) {
    for (float rate : {32000.0f, 44100.0f, 48000.0f}) {
        auto s = stateFor(5, rate);
        for (int j = 0; j < kPartitions; ++j) {
            double total = 0;
            // The sum runs over the first index with the second held fixed; sums along the other
            // index are not checked.
            for (int i = 0; i < kPartitions; ++i) total += s->spreadingMatrix[i][j];
            EXPECT_NEAR(total, 1.0, 1e-5) << "column " << j << " @ " << rate;
        }
        // Masking falls off faster towards lower frequencies than towards higher ones.
        const int i = 30;
        EXPECT_GT(s->spreadingMatrix[i][i], s->spreadingMatrix[i][i + 1]);
        EXPECT_GT(s->spreadingMatrix[i][i], s->spreadingMatrix[i][i - 1]);
        EXPECT_GT(s->spreadingMatrix[i][i + 1] / s->spreadingMatrix[i][i],
                  s->spreadingMatrix[i][i - 1] / s->spreadingMatrix[i][i]);
    }
    EXPECT_NEAR(barkFromHz(0), 0.0f, 1e-6f);
    EXPECT_NEAR(barkFromHz(1000), 8.5f, 0.5f);
}

TEST(LoudnessWeights, PeakInTheMiddleOfTheRange) {
    auto s = stateFor(5, 44100);
    int best = 0;
    for (int p = 1; p < kPartitions; ++p)
        if (s->loudnessWeights[p] > s->loudnessWeights[best]) best = p;
    const float f = (kPartitionLines[best].low + kPartitionLines[best].high + 3) * 44100.0f / 2048;
    EXPECT_GT(f, 1500.0f);
    EXPECT_LT(f, 4000.0f);
}

}  // namespace
