/*
 * Tests the numeric building blocks under the psychoacoustic model against slower, exact
 * references: phase and cosine lookups, the real FFT, the analysis windows, a fast logarithm and
 * the clear-voice detector. The references are the standard library, a direct Fourier sum or
 * closed formulas. The voice tests chain several pieces, since powerSpectrum2048 supplies the
 * spectrum that detectClearVoice searches for a cepstral peak and whose harmonics it then flags.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "controls/Ostrafen/model/fast_math.h"
#include "controls/Ostrafen/model/real_fft.h"
#include "controls/Ostrafen/model/spectral.h"

using namespace pl::ostrafen::psy;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Results lie between -3 pi / 2 and pi / 2, unlike atan2. For y = 0.5 and x = -1 the value is
// -3.605, where atan2 gives 2.678; the two differ by exactly one full turn.
TEST(PhaseAngle, AxesAndOrigin) {
    struct Case {
        float y, x, expected;
    } cases[] = {
        {0, -1, -kPi}, {1, 0, kPi / 2}, {-1, 0, -kPi / 2}, {0, 0, 0}, {-0.0f, -0.0f, 0},
        {0, 1, 0},
        // The left half-plane is reached by subtracting pi, whatever the sign of y.
        {0.5f, -1, std::atan(-0.5f) - kPi}, {-0.5f, -1, std::atan(0.5f) - kPi},
        {1, 1, kPi / 4}, {-2, 1, -kPi / 2 - std::atan(-0.5f)},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(phaseAngle(c.y, c.x), c.expected, 2e-5f) << "y=" << c.y << " x=" << c.x;
}

TEST(PhaseAngle, SecondDifferenceCosineMatchesLibrary) {
    // What the model actually uses: cos of phi0 - 2 phi1 + phi2 from three lookups.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (int i = 0; i < 2000; ++i) {
        float p[3];
        double exact[3];
        for (int j = 0; j < 3; ++j) {
            const float y = d(rng), x = d(rng);
            p[j] = phaseAngle(y, x);
            exact[j] = std::atan2(y, x);
        }
        // Whole turns drop out of the cosine, so the differing angle ranges do not matter here.
        // With angles from -3 pi / 2 to pi / 2 the extreme is pi / 2 + 3 pi + pi / 2 = 4 pi, the
        // range cosLookup has to cover.
        const float diff = p[0] - 2 * p[1] + p[2];
        EXPECT_LE(std::fabs(diff), 4 * kPi + 1e-4f);
        EXPECT_NEAR(cosLookup(diff), std::cos(exact[0] - 2 * exact[1] + exact[2]), 2e-4);
    }
}

TEST(RealFft, MatchesDirectTransformAtEverySize) {
    std::mt19937 rng(3);
    std::normal_distribution<double> d(0.0, 1000.0);
    for (int n : {256, 1024, 2048}) {
        std::vector<double> x(n);
        std::vector<float> a(n);
        for (int j = 0; j < n; ++j) a[j] = static_cast<float>(x[j] = d(rng));
        RealFft fft(n);
        fft.transform(a.data());
        // The sum of magnitudes is the largest value a bin could reach, so the error allowed grows
        // with the input and the size.
        double scale = 0;
        for (double v : x) scale += std::fabs(v);
        // Output is packed in pairs: a[2k] is the cosine sum and a[2k + 1] the sine sum, with a
        // positive sign. The sine sum for k = 0 is zero by definition, so a[1] holds the Nyquist
        // bin instead and is checked separately below.
        for (int k = 0; k < n / 2; ++k) {
            double c = 0, s = 0;
            for (int j = 0; j < n; ++j) {
                const double w = 2 * std::numbers::pi * static_cast<double>(j) * k / n;
                c += x[j] * std::cos(w);
                s += x[j] * std::sin(w);
            }
            EXPECT_NEAR(a[2 * k], c, 1e-5 * scale) << "n=" << n << " k=" << k;
            if (k > 0) {
                EXPECT_NEAR(a[2 * k + 1], s, 1e-5 * scale) << "n=" << n << " k=" << k;
            }
        }
        double nyquist = 0;
        for (int j = 0; j < n; ++j) nyquist += (j & 1) ? -x[j] : x[j];
        EXPECT_NEAR(a[1], nyquist, 1e-5 * scale) << "n=" << n;
    }
}

TEST(Windows, CumulativeKaiserRisesFromItsEdgeValues) {
    EXPECT_EQ(modifiedBesselZero(0.0), 1.0);
    EXPECT_NEAR(modifiedBesselZero(1.0), 1.2660658777520082, 1e-9);
    EXPECT_NEAR(modifiedBesselZero(2.0 * std::numbers::pi), 87.10851065548, 1e-6);
    float w[256];
    cumulativeKaiserWindow(256, 2.0, w);
    double total = 0;
    // Adds up the 129 Kaiser terms with t running from -1 to 1. The end terms are
    // modifiedBesselZero(0) = 1, which explains the edges: w[0] holds the first term alone, and
    // w[127] everything but the last.
    for (int m = 0; m <= 128; ++m) {
        const double t = 4.0 * m / 256 - 1.0;
        total += modifiedBesselZero(2.0 * std::numbers::pi * std::sqrt(1 - t * t));
    }
    const double scale = 0.25 / 16;
    EXPECT_NEAR(w[0], scale / total, 1e-9);
    EXPECT_FLOAT_EQ(w[255], w[0]);
    EXPECT_NEAR(w[127], scale * (total - 1) / total, 1e-7);
    EXPECT_FLOAT_EQ(w[128], w[127]);
    for (int i = 1; i < 128; ++i) EXPECT_GT(w[i], w[i - 1]);
}

TEST(Windows, SineSquaredEdges) {
    float w[1024];
    sineSquaredWindow(1024, w);
    // The window is sampled at half steps, so it starts slightly above zero, and samples 511 and
    // 512 straddle the peak.
    const double s = std::sin(std::numbers::pi * 0.5 / 1024);
    EXPECT_NEAR(w[0], 0.25 / 32 * s * s, 1e-12);
    EXPECT_FLOAT_EQ(w[1023], w[0]);
    EXPECT_NEAR(w[511], 0.25 / 32, 1e-7);
}

TEST(FastLn, TracksTheLogarithmAndStaysFiniteAtZero) {
    // Silence produces zero power, and a finite result there keeps infinities out of the log
    // spectrum.
    EXPECT_NEAR(fastLn(0.0f), -88.63f, 0.01f);
    for (float p : {1e-6f, 0.01f, 1.0f, 3.7f, 1e4f, 1e9f})
        EXPECT_NEAR(fastLn(p), std::log(p), 0.02f) << p;
}

// A periodic pulse train (a "voice") has a cepstral peak at its period.
TEST(ClearVoice, FindsThePeriodOfAPulseTrain) {
    SpectralAnalysis sa;
    std::vector<float> x(1600, 0.0f);
    const int period = 100;  // 441 Hz at 44.1 kHz; cepstrum peak at 2048-point quefrency ~100
    for (int i = 0; i < 1600; ++i) {
        const double ph = 2 * std::numbers::pi * i / period;
        // The harmonics are cosines in phase, so they add up to one sharp pulse every 100 samples.
        for (int h = 1; h <= 30; ++h) x[i] += static_cast<float>(1000.0 / h * std::cos(h * ph));
    }
    float power[1024];
    sa.powerSpectrum2048(x.data(), power);
    int flags[kVoiceFlagLines] = {};
    ASSERT_EQ(sa.detectClearVoice(power, flags, 1), 1);
    // Harmonic h of a 100-sample period sits at line 1024 h / 100 of the 1,024-line spectrum.
    int marked = 0;
    for (int i = 0; i < kVoiceFlagLines; ++i) marked += flags[i] != 0;
    EXPECT_GT(marked, 0);
    // The first harmonic falls at 10.24 and the second at 20.48, so either neighbouring line may
    // carry the mark.
    EXPECT_TRUE(flags[10] == 100 || flags[11] == 100);
    EXPECT_TRUE(flags[20] == 100 || flags[21] == 100);
    for (int i = 302; i < kVoiceFlagLines; ++i) EXPECT_EQ(flags[i], 0);
}

TEST(ClearVoice, NoiseAndSilenceMarkNothing) {
    SpectralAnalysis sa;
    std::mt19937 rng(11);
    std::normal_distribution<float> d(0.0f, 3000.0f);
    std::vector<float> noise(1600), silence(1600, 0.0f);
    for (float& v : noise) v = d(rng);
    for (const auto* x : {&noise, &silence}) {
        float power[1024];
        sa.powerSpectrum2048(x->data(), power);
        int flags[kVoiceFlagLines] = {};
        EXPECT_EQ(sa.detectClearVoice(power, flags, 2), 0);
        for (int f : flags) EXPECT_EQ(f, 0);
    }
}

TEST(ClearVoice, PeakSearchReadsPastPositionNineHundred) {
    // A peak near the top of the search range reads C up to 906; those stay zero.
    float c[907] = {};
    // A symmetric triangle, 1.0 at the centre and 0.4 three steps away, so refining the position
    // must land on 898 itself.
    for (int m = -3; m <= 3; ++m) c[898 + m] = 1.0f - 0.2f * std::abs(m);
    float p1 = -1, p2 = -1;
    SpectralAnalysis::findCepstrumPeaks(c, 1, p1, p2);
    EXPECT_NEAR(p1, 898.0f, 0.01f);
    EXPECT_EQ(p2, 0.0f);
    float none[907] = {};
    // The outputs still hold the previous results, so the search must reset p1 from 898 to 0, the
    // value for no peak.
    SpectralAnalysis::findCepstrumPeaks(none, 2, p1, p2);
    EXPECT_EQ(p1, 0.0f);
    EXPECT_EQ(p2, 0.0f);
}

}  // namespace
