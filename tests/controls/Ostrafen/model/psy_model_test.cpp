/*
 * Drives the psychoacoustic model frame by frame and checks the signal-to-mask ratios it returns,
 * along with the steps applied to them afterwards. ModelRun owns one model state and the four
 * sliding windows, left, right, mid and side, and feeds them from a generator function. Since the
 * state carries history, frames must go in order and a new run needs a new ModelRun. The later
 * tests call the smaller stages directly with hand-made ratios: the ratio offset, the mid/side
 * decision, the mid/side thresholds and the transient map.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "controls/Ostrafen/model/psy_model.h"

using namespace pl::ostrafen::psy;

namespace {

// Runs the model over consecutive frames of a stereo signal, as the encoder slides its window.
class ModelRun {
public:
    // The rate and profile are written after initPsychoModel and before initPartitionTables, which
    // reads them both. The windows start as zeros, so the first frame sees 448 samples of silence
    // before the signal begins.
    ModelRun(float quality, float rate = 44100) : s_(std::make_unique<PsyState>()) {
        initPsychoModel(*s_);
        s_->sampleRate = rate;
        applyQualityProfile(*s_, quality);
        initPartitionTables(*s_);
        for (auto& b : buf_) b.assign(pl::ostrafen::kWindowSamples, 0.0f);
    }
    PsyState& state() { return *s_; }

    // Feeds the next 1,152 samples from gen(sample index, channel) and runs one frame.
    void frame(const std::function<float(long, int)>& gen, float smr[4][kBands]) {
        // Carries the last 448 samples of the previous window to the front, then the 1,152 new
        // ones follow from index 448. Consecutive windows therefore overlap by 448 samples.
        for (auto& b : buf_) std::memmove(b.data(), b.data() + 1152, 448 * sizeof(float));
        for (int i = 0; i < 1152; ++i) {
            const float l = gen(pos_ + i, 0), r = gen(pos_ + i, 1);
            buf_[0][448 + i] = l;
            buf_[1][448 + i] = r;
            // Mid and side use half the sum and half the difference. Identical channels thus give
            // a mid equal to the left and a side of exactly 0, which several tests rely on.
            buf_[2][448 + i] = 0.5f * (l + r);
            buf_[3][448 + i] = 0.5f * (l - r);
        }
        // The generator receives an absolute sample index, so a tone keeps its phase across frame
        // borders. Restarting at 0 in each frame would add a click that looks like a transient.
        pos_ += 1152;
        // The pointer order is left, right, mid, side and matches the rows of smr.
        psychoModelFrame(*s_, {buf_[0].data(), buf_[1].data(), buf_[2].data(), buf_[3].data()}, smr);
    }

private:
    std::unique_ptr<PsyState> s_;
    std::vector<float> buf_[4];
    long pos_ = 0;
};

// The rate is fixed at 44100 here, so hz holds just for runs that keep ModelRun's default rate.
float tone(long i, double hz, double amp) { return static_cast<float>(amp * std::sin(2 * std::numbers::pi * hz * i / 44100.0)); }

TEST(PsyModel, SilenceGivesFiniteRatiosAndNoTransients) {
    ModelRun run(5);
    float smr[4][kBands];
    for (int f = 0; f < 3; ++f) {
        run.frame([](long, int) { return 0.0f; }, smr);
        for (auto& row : smr)
            for (float v : row) {
                EXPECT_TRUE(std::isfinite(v));
                // Silence must give exactly 0, not merely a finite value: the energy is zero and
                // the threshold it is divided by stays positive.
                EXPECT_EQ(v, 0.0f);
            }
    }
    for (auto& ch : run.state().shortBandTransients)
        for (int f : ch) EXPECT_EQ(f, 0);
}

TEST(PsyModel, ToneDemandsBitsOnlyAroundItsBand) {
    ModelRun run(5);
    float smr[4][kBands];
    // 3 kHz lies in subband 4 (689 Hz per subband at 44.1 kHz).
    for (int f = 0; f < 6; ++f) run.frame([](long i, int) { return tone(i, 3000, 10000); }, smr);
    const int band = 4;
    EXPECT_GT(smr[kRowLeft][band], 1000.0f);
    EXPECT_FLOAT_EQ(smr[kRowLeft][band], smr[kRowRight][band]);
    // Band 12 begins near 8.3 kHz, far above the tone. A ratio under 1 means the signal there lies
    // below its masking threshold.
    for (int b = 12; b < kBands; ++b) EXPECT_LT(smr[kRowLeft][b], 1.0f) << b;
    // Identical channels: the side signal is silent, so its ratio is zero.
    EXPECT_EQ(smr[kRowSide][band], 0.0f);
    EXPECT_GT(smr[kRowMid][band], 1000.0f);
}

TEST(PsyModel, NoiseNeedsLessThanATone) {
    // Same power, one a tone and one white noise: noise masks itself, the tone does not.
    std::mt19937 rng(5);
    // The power of a sine with amplitude 10000 is 10000^2 / 2 = 5e7, and a deviation of 7071 gives
    // the noise the same power.
    std::normal_distribution<float> d(0.0f, 7071.0f);
    // Eight frames of noise are prepared and six are used, so the index passed to the generator
    // stays inside the vector.
    std::vector<float> noise(1152 * 8);
    for (float& v : noise) v = d(rng);
    ModelRun a(5), b(5);
    float smrTone[4][kBands], smrNoise[4][kBands];
    for (int f = 0; f < 6; ++f) {
        a.frame([](long i, int) { return tone(i, 3000, 10000); }, smrTone);
        b.frame([&](long i, int) { return noise[i]; }, smrNoise);
    }
    float sumTone = 0, sumNoise = 0;
    // The first 20 subbands reach up to about 13.8 kHz, within the quality 5 bandwidth.
    for (int k = 0; k < 20; ++k) {
        sumTone += smrTone[0][k];
        sumNoise += smrNoise[0][k];
    }
    EXPECT_GT(sumTone, 10 * sumNoise);
}

TEST(PsyModel, ClickSetsTransientFlags) {
    ModelRun run(5);
    float smr[4][kBands];
    auto quietThenClick = [](long i, int) {
        const float base = tone(i, 440, 200);
        // The click lasts 10 samples from sample 4156. It occupies positions 1148 to 1157 of the
        // window of frame 3, and its last six samples open the window of frame 4.
        return (i >= 3 * 1152 + 700 && i < 3 * 1152 + 710) ? base + 20000.0f : base;
    };
    int flags[kBands] = {};
    bool any = false;
    for (int f = 0; f < 5; ++f) {
        run.frame(quietThenClick, smr);
        // Each call rewrites the whole flag array, so the count below belongs to the current frame
        // alone.
        mapTransientFlags(run.state().shortBandTransients[0], run.state().shortBandTransients[1], flags);
        const int count = static_cast<int>(std::count(flags, flags + kBands, 1));
        // Frame 1 is the first with a steady tone throughout its window. Frame 0 still contains
        // the step from the initial zeros to the tone.
        if (f == 1) {
            EXPECT_EQ(count, 0);  // steady tone
        }
        any = any || count > 10;
    }
    EXPECT_TRUE(any);
}

TEST(PsyModel, SecondEncodeInOneProcessRepeatsTheFirst) {
    auto gen = [](long i, int c) { return tone(i, 1000 + 500 * c, 8000) + tone(i, 7000, 3000); };
    float first[4][kBands], second[4][kBands];
    // Each pass overwrites its output, leaving the ratios of the fourth frame, which depend on the
    // history of the three before. A table or seed kept outside the state and altered by the first
    // run would show up in the byte comparison.
    for (auto* out : {first, second}) {
        ModelRun run(7);
        for (int f = 0; f < 4; ++f) run.frame(gen, out);
    }
    EXPECT_EQ(std::memcmp(first, second, sizeof first), 0);
}

TEST(PsyModel, FirstGranuleIsCappedByTheSeedAndThresholdsStayPositive) {
    ModelRun run(5);
    float smr[4][kBands];
    run.frame([](long i, int) { return tone(i, 5000, 20000); }, smr);
    // The pre-echo limit caps every partition at 10 x 10^-2.3 in the first granule; the seed
    // leaves ratios large but finite.
    for (auto& row : smr)
        for (float v : row) EXPECT_TRUE(std::isfinite(v));
    // The side row is included: its signal is zero here, as both channels are equal, yet its
    // thresholds must still be above zero.
    for (int r = 0; r < 4; ++r)
        for (int b = 0; b < kBands; ++b)
            for (int j = 0; j < 16; ++j) EXPECT_GT(run.state().ansThreshold[r][b][j], 0.0f);
}

TEST(SmrOffset, RaisesRatiosTowardsTheLargestAboveButNotPastTheLimit) {
    PsyState s;
    s.smrOffset = 3;  // v = 1.995
    float smr[4][kBands] = {};
    // A band is raised to the largest ratio above it, capped at v, and is not lowered. Band 0 sees
    // 5.0 above and stops at v = 1.995; band 2 sees 1.5 and takes it; band 4 sees 0 and keeps 0.3.
    // The side row uses half the cap, 0.998.
    const float row[6] = {0.1f, 5.0f, 0.2f, 1.5f, 0.3f, 0.0f};
    for (int r = 0; r < 4; ++r) std::copy(row, row + 6, smr[r]);
    smr[0][10] = 100;  // above maxBand: ignored
    // The limit of 5 is inclusive. If the 100 in band 10 counted, bands 3 to 5 of row 0 would be
    // lifted to v.
    applySmrOffset(s, smr, 5);
    const float v = std::pow(10.0f, 0.3f);
    const float expectLR[6] = {v, 5.0f, 1.5f, 1.5f, 0.3f, 0.0f};
    const float expectS[6] = {0.5f * v, 5.0f, 0.5f * v, 1.5f, 0.3f, 0.0f};
    for (int b = 0; b < 6; ++b) {
        for (int r = 0; r < 3; ++r) EXPECT_FLOAT_EQ(smr[r][b], expectLR[b]) << r << "," << b;
        EXPECT_FLOAT_EQ(smr[kRowSide][b], expectS[b]) << b;
    }
    EXPECT_EQ(smr[0][10], 100.0f);
    EXPECT_EQ(smr[0][6], 0.0f);
}

TEST(MidSide, DecisionTable) {
    // The outcomes fit comparing the product of the mid and side ratios with that of left and
    // right, each ratio taken as at least 1. So 99.9 * 1 against 10 * 10 picks mid/side, while 20
    // * 1 against 10 * 1 does not. Without that floor the second row would switch, as 0 is less
    // than 0.1.
    struct Case {
        float l, r, m, s;
        int expected;
    } cases[] = {
        {1, 1, 1, 1, 0},          // all at or below 1: stays left/right
        {0.5f, 0.2f, 0.1f, 0, 0},
        {100, 100, 100, 0.5f, 1},  // silent side: mid/side wins
        {100, 100, 100, 100, 0},   // equal cost: not strictly less
        {10, 0.1f, 20, 1, 0},
        {10, 10, 99.9f, 1, 1},
    };
    for (const Case& c : cases) {
        float smr[4][kBands] = {};
        smr[0][0] = c.l;
        smr[1][0] = c.r;
        smr[2][0] = c.m;
        smr[3][0] = c.s;
        float samples[kBands][72];
        // A band holds 36 left samples followed by 36 right ones. Converting 3 and 1 gives mid (3
        // + 1) / 2 = 2 and side (3 - 1) / 2 = 1, written over the originals.
        for (int i = 0; i < 36; ++i) {
            samples[0][i] = 3.0f;
            samples[0][36 + i] = 1.0f;
        }
        // Starts at 7 so that a decision for left/right must store its 0 explicitly.
        int flags[kBands] = {7};
        decideMidSide(smr, &samples[0][0], 72, 0, flags);
        EXPECT_EQ(flags[0], c.expected) << c.l << " " << c.r << " " << c.m << " " << c.s;
        if (c.expected) {
            EXPECT_EQ(samples[0][5], 2.0f);
            EXPECT_EQ(samples[0][41], 1.0f);
            EXPECT_EQ(smr[0][0], c.m);
            EXPECT_EQ(smr[1][0], c.s);
        } else {
            EXPECT_EQ(samples[0][5], 3.0f);
            EXPECT_EQ(smr[0][0], c.l);
        }
    }
}

TEST(MidSide, OnlyBandsUpToMaxBand) {
    float smr[4][kBands] = {};
    for (int b = 0; b < kBands; ++b) {
        // Left and right cost 50 * 50 against 50 for mid/side, so every band would switch if the
        // limit did not stop it. A maxBand of 1 includes band 1; from band 2 on, flags, samples
        // and ratios must stay untouched.
        smr[0][b] = smr[1][b] = 50;
        smr[2][b] = 50;
        smr[3][b] = 0;
    }
    float samples[kBands][72];
    for (auto& band : samples) std::fill(band, band + 72, 1.0f);
    int flags[kBands];
    std::fill(flags, flags + kBands, -1);
    decideMidSide(smr, &samples[0][0], 72, 1, flags);
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 1);
    for (int b = 2; b < kBands; ++b) {
        EXPECT_EQ(flags[b], -1);
        EXPECT_EQ(samples[b][0], 1.0f);
        EXPECT_EQ(smr[1][b], 50.0f);
    }
}

TEST(MidSide, ThresholdRules) {
    const float w5 = 1.0f;          // partition 5 holds one line
    // The weight is one over the number of lines in the partition, and it scales the factor K in
    // modes 11 to 15.
    const float w40 = 1.0f / 10;    // partition 40: lines 124..133
    // Inputs come first, then the expected mid and side thresholds. In the mode 13 row F = 10 * 1
    // / 10 = 1 and K * eM = 0.501 * 1.5 = 0.752, so the mid gets 0.0625 + 0.9375 * 0.752 = 0.767
    // and the side keeps F.
    struct Case {
        int mode, p;
        float eL, eR, eM, eS, tL, tR;
        float tM, tS;
    } cases[] = {
        // F = max(eM, eS) * min(tL, tR) / max(eL, eR) = 10 * 1 / 10 = 1.
        {3, 5, 10, 8, 10, 2, 1, 2, 1, 1e18f},     // rLR 0.8 > rMS 0.2: the weaker (side) gets 1e18
        {3, 5, 10, 1, 10, 8, 1, 2, 1e18f, 1e18f},  // rLR 0.1 < rMS 0.8: both
        {3, 0, 10, 1, 10, 8, 1, 2, 1, 1},          // partition 0 keeps F
        {4, 5, 10, 8, 10, 2, 1, 2, 1, 1e18f},
        {4, 5, 10, 1, 10, 8, 1, 2, 1, 1},
        {4, 0, 10, 8, 10, 2, 1, 2, 1, 1},
        {5, 5, 10, 8, 10, 2, 1, 2, 1, 2},
        {6, 5, 10, 8, 10, 2, 1, 2, 1, 1},
        // 11: K = 0.631 * w; side weaker, K * eS = 0.631 * 0.5 < F = 1: a F + (1 - a) K eS.
        {11, 5, 10, 8, 10, 0.5f, 1, 2, 1, 0.25f + 0.75f * 0.63095737f * w5 * 0.5f},
        {15, 40, 10, 8, 10, 2, 1, 2, 1, 0.50118721f * w40 * 2},
        {13, 5, 10, 8, 1.5f, 10, 1, 2, 0.0625f + 0.9375f * 0.50118721f * 1.5f, 1},  // mid weaker
        {12, 5, 10, 2, 10, 2, 1, 2, 1, 1},         // eL >= 4 eR: unchanged
        {12, 5, 10, 8, 5, 5, 0.5f, 2, 0.25f, 0.25f},  // no strictly weaker channel
        {11, 5, 10, 8, 10, 9, 1, 2, 1, 1},         // K eS = 5.7 >= F: unchanged
        // Silent on both sides: the stereo threshold, no NaN.
        {3, 5, 0, 0, 0, 0, 0.3f, 0.4f, 1e18f, 1e18f},
        {11, 5, 0, 0, 0, 0, 0.3f, 0.4f, 0.3f, 0.3f},
    };
    for (const Case& c : cases) {
        // Neither output can legitimately be -1, so a branch that forgets to write one is caught.
        float tM = -1, tS = -1;
        midSideThresholds(c.mode, c.p, c.eL, c.eR, c.eM, c.eS, c.tL, c.tR, tM, tS);
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " p " << c.p << " eM " << c.eM << " eS " << c.eS);
        EXPECT_FLOAT_EQ(tM, c.tM);
        EXPECT_FLOAT_EQ(tS, c.tS);
    }
}

TEST(TransientMap, ShortBandsToSubbands) {
    struct Case {
        int shortBand;
        int first, last;
    } cases[] = {{0, 0, 0}, {3, 0, 0}, {4, 1, 1}, {8, 2, 3}, {12, 5, 7}, {16, 14, 18}, {18, 24, 31}};
    for (const Case& c : cases) {
        // Odd short bands go into the right channel and even ones into the left, which shows that
        // a transient in either channel sets the shared flags.
        int left[kShortBands] = {}, right[kShortBands] = {};
        (c.shortBand % 2 ? right : left)[c.shortBand] = 1;
        int flags[kBands];
        // The 9 forces the mapping to write each subband, clearing those without a transient as
        // well as setting the others.
        std::fill(flags, flags + kBands, 9);
        mapTransientFlags(left, right, flags);
        for (int b = 0; b < kBands; ++b)
            EXPECT_EQ(flags[b], b >= c.first && b <= c.last ? 1 : 0) << "short band " << c.shortBand << " subband " << b;
    }
}

}  // namespace
