// Streams of the encoder decoded by libmpcdec: lengths, header fields, quality per resolution,
// seeking.
#include <gtest/gtest.h>

#include <cmath>

#include "controls/Ostrafen/encoder.h"
#include "controls/Ostrafen/simple_analyser.h"
#include "ostrafen_test_util.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace pl::ostrafen;
using namespace pl::ostrafen::test;

namespace {

// The request gets only the analyser's address, so the caller has to keep the analyser alive until
// encode returns; both calls below hold it in a local.
EncodeResult encodeWith(const fs::path& in, const fs::path& out, FrameAnalyser& a, int32_t quality = 0) {
    EncodeRequest rq;
    rq.inFile = in.string();
    rq.outFile = out.string();
    rq.quality = quality;
    rq.analyser = &a;
    return encode(rq);
}

// The input is written once and encoded again for each case with a new analyser, since the
// resolution is given when the analyser is made. An ASSERT inside the loop ends the whole test, so
// a class that fails to decode also keeps the later ones from running.
TEST(OstrafenRoundTrip, EveryForcedResolutionDecodesWithItsQuality) {
    pl::test::ScratchDir dir;
    const uint32_t n = 20000;
    const auto l = tones(n, 44100, {{440.0, 8000.0}, {3150.0, 3000.0}}, 1, 500.0f);
    const auto r = tones(n, 44100, {{660.0, 6000.0}, {9000.0, 2000.0}}, 2, 500.0f);
    writeWav(dir / "in.wav", {}, interleave(l, r));
    struct Case {
        int res;
        double minSnr;
    };
    // Floors a few dB under what each class gives: about 6 dB per bit of its level count.
    const Case cases[] = {{1, 8.0},   {2, 12.0},  {3, 15.0},  {4, 17.0},  {5, 20.0},  {6, 27.0},  {7, 33.0}, {8, 39.0},
                          {9, 45.0},  {10, 51.0}, {11, 57.0}, {12, 63.0}, {13, 68.0}, {14, 72.0}, {15, 75.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("resolution " + std::to_string(c.res));
        auto a = makeSimpleAnalyser({.forcedResolution = c.res, .maxBand = 31});
        const fs::path out = dir / ("r" + std::to_string(c.res) + ".mpc");
        const EncodeResult res = encodeWith(dir / "in.wav", out, *a);
        ASSERT_EQ(res.status, EncodeStatus::Finished) << statusText(res.status);
        const Decoded d = decodeMpc(out);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.samples, n);
        ASSERT_EQ(d.left.size(), n);
        // The weaker channel decides, so a loss in one can't hide behind the other.
        const double snr = std::min(snrDb(l, d.left, 0, n), snrDb(r, d.right, 0, n));
        EXPECT_GT(snr, c.minSnr);
    }
    // Noise bands carry no samples, only the level: the decoded energy follows the input's.
    auto noise = makeSimpleAnalyser({.forcedResolution = -1, .maxBand = 31});
    const EncodeResult res = encodeWith(dir / "in.wav", dir / "noise.mpc", *noise);
    ASSERT_EQ(res.status, EncodeStatus::Finished);
    const Decoded d = decodeMpc(dir / "noise.mpc");
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.left.size(), n);
    double ein = 0, eout = 0;
    for (uint32_t i = 0; i < n; ++i) {
        ein += double(l[i]) * l[i];
        eout += double(d.left[i]) * d.left[i];
    }
    // The tolerance of 3 dB accepts an energy ratio from about 0.5 to 2. A sample-by-sample SNR
    // would say nothing here, because substituted noise has the input's level but not its
    // waveform.
    EXPECT_NEAR(10 * std::log10(eout / ein), 0.0, 3.0);
}

}  // namespace
