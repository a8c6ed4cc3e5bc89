// Streams encoded with the psychoacoustic model, decoded by libmpcdec: what each quality
// setting does to the header, the bandwidth, the bitrate and the sound.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "controls/Ostrafen/encoder.h"
#include "controls/Ostrafen/model/psy_analyser.h"
#include "ostrafen_test_util.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace pl::ostrafen;
using namespace pl::ostrafen::test;

namespace {

// A new analyser is made for each call, so nothing can carry over in it from one encode to the
// next. The request takes a raw pointer, so the local owner has to outlive the call to encode.
EncodeResult encodeAt(const fs::path& in, const fs::path& out, int quality) {
    auto analyser = makePsyAnalyser();
    EncodeRequest rq;
    rq.inFile = in.string();
    rq.outFile = out.string();
    rq.quality = quality;
    rq.analyser = analyser.get();
    return encode(rq);
}

// Uses the size of the whole file, header included, over the playing time. For example 37,500
// bytes for 132,300 frames at 44100 Hz are 300,000 bits in 3 seconds, or 100 kbps.
double kbps(const fs::path& p, uint32_t frames, uint32_t rate) {
    return double(fs::file_size(p)) * 8.0 / (double(frames) / rate) / 1000.0;
}

// Music-like: a few partials with vibrato, a decaying note every half second, a little noise,
// different in the two channels.
std::vector<float> musicLike(uint32_t frames, uint32_t rate, int channel) {
    std::vector<float> x(frames);
    // A fixed seed for each channel repeats the noise from run to run while keeping left and right
    // uncorrelated.
    std::mt19937 rng(17 + channel);
    std::normal_distribution<float> noise(0.0f, 150.0f);
    const double base[4] = {220.0, 330.0, 495.0, 1320.0};
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double note = std::fmod(t, 0.5);
        double v = 0;
        for (int k = 0; k < 4; ++k) {
            const double f = base[k] * (1 + 0.003 * std::sin(2 * M_PI * 5 * t)) * (channel ? 1.01 : 1.0);
            // Amplitudes fall with both the harmonic h and the partial k. Their sum can reach at
            // most 2500 * 2.45 * 2.083, about 12,760, before the noise is added.
            for (int h = 1; h <= 6; ++h) v += 2500.0 / (h * (k + 1)) * std::sin(2 * M_PI * f * h * t + k);
        }
        // The envelope falls from 1.0 to about 0.43 over half a second and then jumps back, which
        // gives the encoder a repeated attack to handle.
        v *= 0.4 + 0.6 * std::exp(-6 * note);
        x[i] = float(v) + noise(rng);
    }
    return x;
}

class PsyEncode : public ::testing::Test {
protected:
    // Runs once for the suite. The tests share this input file, and l_ and r_ stay in memory as
    // the reference that decoded audio is measured against.
    static void SetUpTestSuite() {
        dir_ = new pl::test::ScratchDir;
        l_ = musicLike(kFrames, 44100, 0);
        r_ = musicLike(kFrames, 44100, 1);
        writeWav(*dir_ / "music.wav", {}, interleave(l_, r_));
    }
    static void TearDownTestSuite() {
        // The directory is held by pointer so that it is destroyed here, at the end of the suite,
        // and not during static destruction.
        delete dir_;
        dir_ = nullptr;
    }
    static constexpr uint32_t kFrames = 3 * 44100;
    static inline pl::test::ScratchDir* dir_ = nullptr;
    static inline std::vector<float> l_, r_;
};

TEST_F(PsyEncode, HeaderCarriesTheProfileBandwidthStereoAndNoiseSubstitution) {
    // The profile in the header is the clamped quality plus 5, so -3 reads as 5 and 14 as 15.
    // Noise substitution is flagged up to quality 4 and off from 5, and maxBand stops at 31.
    struct Case {
        int quality;
        float profile;
        uint32_t maxBand;
        int pns;
    } cases[] = {
        {-3, 5, 6, 1}, {0, 5, 6, 1}, {3, 8, 18, 1}, {4, 9, 22, 1}, {5, 10, 28, 0}, {7, 12, 31, 0}, {10, 15, 31, 0}, {14, 15, 31, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("quality " + std::to_string(c.quality));
        const fs::path out = *dir_ / ("h" + std::to_string(c.quality) + ".mpc");
        ASSERT_EQ(encodeAt(*dir_ / "music.wav", out, c.quality).status, EncodeStatus::Finished);
        const Decoded d = decodeMpc(out, 0, 0);
        ASSERT_TRUE(d.ok);
        EXPECT_FLOAT_EQ(d.profile, c.profile);
        EXPECT_EQ(d.maxBand, c.maxBand);
        EXPECT_EQ(d.pns, c.pns);
        EXPECT_EQ(d.ms, 1u);
    }
}

TEST_F(PsyEncode, BitrateRisesWithQualityAndQualityFiveSoundsClean) {
    double previous = 0;
    for (int q : {0, 2, 4, 5, 6, 8, 10}) {
        const fs::path out = *dir_ / ("q" + std::to_string(q) + ".mpc");
        ASSERT_EQ(encodeAt(*dir_ / "music.wav", out, q).status, EncodeStatus::Finished);
        const double rate = kbps(out, kFrames, 44100);
        RecordProperty("kbps_q" + std::to_string(q), std::to_string(rate));
        // Starts from 0 and must grow strictly at each step, so two settings that produced equal
        // sizes would fail too.
        EXPECT_GT(rate, previous) << "quality " << q;
        previous = rate;
        const Decoded d = decodeMpc(out);
        ASSERT_TRUE(d.ok);
        // The length must match exactly, without padding left at either end, because the
        // comparison below pairs samples by index.
        ASSERT_EQ(d.left.size(), kFrames);
        if (q == 5) {
            // Takes the worse of the two channels, so a good left cannot hide a bad right.
            EXPECT_GT(std::min(snrDb(l_, d.left, 0, kFrames), snrDb(r_, d.right, 0, kFrames)), 12.0);
            EXPECT_GT(rate, 60.0);
            EXPECT_LT(rate, 260.0);
        }
    }
}

TEST_F(PsyEncode, SameInputTwiceGivesTheSameBytes) {
    ASSERT_EQ(encodeAt(*dir_ / "music.wav", *dir_ / "a.mpc", 7).status, EncodeStatus::Finished);
    // An encode at another quality is placed between the two equal ones. Tables or history left
    // behind by it would change the bytes of the third file.
    ASSERT_EQ(encodeAt(*dir_ / "music.wav", *dir_ / "other.mpc", 2).status, EncodeStatus::Finished);
    ASSERT_EQ(encodeAt(*dir_ / "music.wav", *dir_ / "b.mpc", 7).status, EncodeStatus::Finished);
    EXPECT_EQ(readBytes(*dir_ / "a.mpc"), readBytes(*dir_ / "b.mpc"));
}

TEST(PsyEncodeSignals, ToneKeepsItsQualityAndBandwidthFollowsTheProfile) {
    pl::test::ScratchDir dir;
    const uint32_t n = 44100;
    // 1 kHz loud and 10 kHz softer: quality 0 codes up to about 4.8 kHz only.
    const auto l = tones(n, 44100, {{1000.0, 10000.0}, {10000.0, 3000.0}});
    writeWav(dir / "t.wav", {}, interleave(l, l));
    // The two partials are also built separately: low is what should survive when the upper one is
    // cut, and high is the pattern to search for in the output.
    const auto low = tones(n, 44100, {{1000.0, 10000.0}});
    const auto high = tones(n, 44100, {{10000.0, 3000.0}});
    struct Case {
        int quality;
        bool keepsHigh;
        double minSnrLow;
    } cases[] = {{0, false, 10.0}, {5, true, 25.0}, {10, true, 35.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("quality " + std::to_string(c.quality));
        const fs::path out = dir / ("t" + std::to_string(c.quality) + ".mpc");
        ASSERT_EQ(encodeAt(dir / "t.wav", out, c.quality).status, EncodeStatus::Finished);
        const Decoded d = decodeMpc(out);
        ASSERT_EQ(d.left.size(), n);
        // Project the output on the 10 kHz partial: present or cut.
        double dot = 0, e = 0;
        // Gain is the dot product with the reference over the reference's own energy: about 1 if
        // the partial came through unchanged, about 0 if it was removed. The 1 kHz partial barely
        // contributes, being nearly orthogonal over this many samples. The first and last 2,000
        // samples are left out to avoid edge effects.
        for (uint32_t i = 2000; i < n - 2000; ++i) {
            dot += double(d.left[i]) * high[i];
            e += double(high[i]) * high[i];
        }
        const double gain = dot / e;
        if (c.keepsHigh) EXPECT_NEAR(gain, 1.0, 0.1);
        else EXPECT_LT(std::fabs(gain), 0.05);
        // At quality 0 the comparison is with low alone. Measured against l, the missing partial
        // would count as error and hold the ratio near 10.8 dB however well 1 kHz was coded.
        if (c.quality > 0) EXPECT_GT(snrDb(l, d.left, 2000, n - 2000), c.minSnrLow);
        else EXPECT_GT(snrDb(low, d.left, 2000, n - 2000), c.minSnrLow);
    }
}

TEST(PsyEncodeSignals, SilenceCostsUnderOneKilobitPerSecond) {
    pl::test::ScratchDir dir;
    // Over 10 seconds, 1 kbps amounts to 1,250 bytes for the complete file, so the fixed header
    // cost has to fit in that as well.
    const uint32_t n = 10 * 44100;
    const std::vector<float> zero(n, 0.0f);
    writeWav(dir / "s.wav", {}, interleave(zero, zero));
    for (int q : {0, 5, 10}) {
        // The same name serves each quality, so an encode has to replace the previous file
        // completely.
        const fs::path out = dir / "s.mpc";
        ASSERT_EQ(encodeAt(dir / "s.wav", out, q).status, EncodeStatus::Finished);
        EXPECT_LT(kbps(out, n, 44100), 1.0) << q;
        const Decoded d = decodeMpc(out);
        ASSERT_EQ(d.left.size(), n);
        for (float v : d.left) ASSERT_EQ(v, 0.0f);
    }
}

TEST(PsyEncodeSignals, MonoAndOtherRatesEncode) {
    pl::test::ScratchDir dir;
    for (uint32_t rate : {32000u, 48000u, 37800u}) {
        // One second of audio at whichever rate is being tested. Both partials, 700 and 5000 Hz,
        // lie well inside the quality 5 bandwidth.
        const uint32_t n = rate;
        const auto x = tones(n, rate, {{700.0, 6000.0}, {5000.0, 1000.0}});
        WavSpec spec;
        spec.rate = rate;
        spec.channels = 1;
        writeWav(dir / "m.wav", spec, x);
        ASSERT_EQ(encodeAt(dir / "m.wav", dir / "m.mpc", 5).status, EncodeStatus::Finished) << rate;
        const Decoded d = decodeMpc(dir / "m.mpc");
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.rate, rate);
        EXPECT_EQ(d.channels, 1u);
        ASSERT_EQ(d.left.size(), n);
        EXPECT_GT(snrDb(x, d.left, 2000, n - 2000), 20.0) << rate;
    }
}

}  // namespace
