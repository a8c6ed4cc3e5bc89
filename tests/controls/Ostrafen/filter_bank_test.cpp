// The analysis filter bank against a direct evaluation of the standard's formulas (windowing of
// 512 samples, the 32 x 64 cosine matrix), in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "controls/Ostrafen/filter_bank.h"

using namespace pl::ostrafen;

namespace {

// Mirrored coefficients have opposite signs except at multiples of 64, which the loop leaves out.
// Index 256 shows why: it is its own mirror, so a sign change would force it to 0, yet its value
// is 0.0358.
TEST(OstrafenFilterBank, WindowHasItsKnownValuesAndSymmetry) {
    EXPECT_EQ(analysisWindow(0), 0.0f);
    EXPECT_NEAR(analysisWindow(1), -0.000000477, 1e-9);
    EXPECT_NEAR(analysisWindow(256), 0.035780907, 1e-9);
    for (int i = 1; i < 512; ++i)
        if (i % 64 != 0) { EXPECT_EQ(analysisWindow(512 - i), -analysisWindow(i)) << i; }
}

// x holds every input sample of one channel from time 0; the 480 before it are zero.
std::vector<double> direct(const std::vector<float>& x, size_t slot) {
    std::vector<double> y(64, 0.0), out(32, 0.0);
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 8; ++j) {
            // Each slot takes in 32 new samples. In slot 0 the newest is x[31], and the oldest
            // term (i = 63, j = 7, offset 511) falls at -480, before the signal starts, so it
            // counts as zero.
            const long at = long(32 * slot + 31) - long(i + 64 * j);  // X[0] is the newest
            y[i] += double(analysisWindow(i + 64 * j)) * (at >= 0 ? double(x[size_t(at)]) : 0.0);
        }
    for (int k = 0; k < 32; ++k)
        for (int i = 0; i < 64; ++i) out[k] += std::cos((2 * k + 1) * (i - 16) * M_PI / 64.0) * y[i];
    return out;
}

TEST(OstrafenFilterBank, EqualsTheDirectFormulaOverSeveralFrames) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-20000.0f, 20000.0f);
    const int frames = 3;
    std::vector<float> left(size_t(frames) * kFrameSamples), right(left.size());
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = u(rng);
        right[i] = 8000.0f * std::sin(0.05f * float(i));
    }
    AnalysisFilter filter;
    // Zero history matches the zeros that direct() assumes before time 0. The same filter then has
    // to see the frames in order, because its state carries the earlier samples over from one call
    // to the next.
    filter.prime(0.0f, 0.0f);
    auto pcm = std::make_unique<PcmWindow>();
    SubbandSamples out{};
    double worst = 0;
    for (int f = 0; f < frames; ++f) {
        std::copy_n(left.begin() + f * kFrameSamples, kFrameSamples, pcm->L + kLeadIn);
        std::copy_n(right.begin() + f * kFrameSamples, kFrameSamples, pcm->R + kLeadIn);
        filter.analyse(*pcm, out, 31);
        for (int t = 0; t < kSlots; ++t) {
            const auto dl = direct(left, size_t(f * kSlots + t));
            const auto dr = direct(right, size_t(f * kSlots + t));
            for (int k = 0; k < 32; ++k) {
                worst = std::max(worst, std::fabs(dl[k] - out.v[k][t]));
                // Both channels share a band's row: the left slots come first and the right ones
                // start at kSlots.
                worst = std::max(worst, std::fabs(dr[k] - out.v[k][kSlots + t]));
            }
        }
    }
    // Single-precision sums of 512 products of samples up to 20000.
    EXPECT_LT(worst, 0.05);
}

TEST(OstrafenFilterBank, BandsAboveTheHighestKeepTheirContents) {
    AnalysisFilter filter;
    auto pcm = std::make_unique<PcmWindow>();
    for (int i = 0; i < kWindowSamples; ++i) pcm->L[i] = pcm->R[i] = 1000.0f * std::sin(0.3f * float(i));
    // Filled below with a marker value, so that any write by analyse to a band above 10 shows up
    // as a change.
    SubbandSamples out;
    for (auto& band : out.v)
        for (float& v : band) v = 123.0f;
    filter.analyse(*pcm, out, 10);
    bool lowWritten = false;
    for (int k = 0; k <= 10; ++k)
        for (float v : out.v[k]) lowWritten |= v != 123.0f;
    EXPECT_TRUE(lowWritten);
    for (int k = 11; k < 32; ++k)
        for (float v : out.v[k]) EXPECT_EQ(v, 123.0f) << k;
}

// Every slot has to see 512 equal samples, including those before the first frame. With zero
// history, slot t would cover only 32 * t + 32 samples of the constant, so slots 0 to 14 would
// still be rising and only slot 15 would reach the full 512.
TEST(OstrafenFilterBank, PrimingMakesAConstantInputSteadyFromTheFirstSlot) {
    AnalysisFilter filter;
    filter.prime(700.0f, -300.0f);
    auto pcm = std::make_unique<PcmWindow>();
    std::fill(std::begin(pcm->L), std::end(pcm->L), 700.0f);
    std::fill(std::begin(pcm->R), std::end(pcm->R), -300.0f);
    SubbandSamples out{};
    filter.analyse(*pcm, out, 31);
    for (int k = 0; k < 32; ++k)
        for (int t = 1; t < kSlots; ++t) {
            EXPECT_NEAR(out.v[k][t], out.v[k][0], 1e-2) << k;
            EXPECT_NEAR(out.v[k][kSlots + t], out.v[k][kSlots], 1e-2) << k;
        }
    // Without this check an output of all zeros would pass as steady.
    EXPECT_GT(std::fabs(out.v[0][0]), 100.0f);  // the level shows in the lowest band
}

}  // namespace
