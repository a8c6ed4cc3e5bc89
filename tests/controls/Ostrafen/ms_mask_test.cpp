// Mid/side masks through libmpcdec: every count of flagged bands, including half of 32 bands,
// whose rank the decoders read as a plain 30-bit number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "controls/Ostrafen/encoder.h"
#include "ostrafen_test_util.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace pl::ostrafen;
using namespace pl::ostrafen::test;

namespace {

// Every band coded at resolution 2 with all levels at zero, so the decoded stream is silent
// unless the decoder lost its place; `flagged` of the 32 bands are mid/side, a different
// choice of bands each frame.
class MaskAnalyser final : public FrameAnalyser {
public:
    explicit MaskAnalyser(int flagged) : flagged_(flagged) {}
    void start(const StreamFormat&, float, EncoderSettings& s) override {
        s.maxBand = 31;
        s.msEnabled = true;
    }
    void analyse(const PcmWindow&, SubbandSamples&, FrameCoding& f) override {
        for (int b = 0; b < kBands; ++b)
            for (int ch = 0; ch < 2; ++ch) {
                f.resolution[ch][b] = 2;
                for (int g = 0; g < 3; ++g) f.scalefactor[ch][b][g] = 10;
                for (int k = 0; k < kSlots; ++k) f.quantised[b][ch * kSlots + k] = 2;
            }
        std::memset(f.msFlags, 0, sizeof f.msFlags);
        for (int i = 0; i < flagged_; ++i) f.msFlags[(i * 7 + frame_) % kBands] = 1;
        ++frame_;
    }

private:
    int flagged_;
    int frame_ = 0;
};

TEST(OstrafenMidSideMask, EveryFlagCountDecodesInStep) {
    pl::test::ScratchDir dir;
    const uint32_t n = 6 * 1152;
    const auto x = tones(n, 44100, {{1000.0, 3000.0}});
    writeWav(dir / "in.wav", {}, interleave(x, x));
    for (int flagged : {0, 1, 9, 15, 16, 17, 31, 32}) {
        SCOPED_TRACE(flagged);
        MaskAnalyser analyser(flagged);
        EncodeRequest rq;
        rq.inFile = (dir / "in.wav").string();
        rq.outFile = (dir / "out.mpc").string();
        rq.analyser = &analyser;
        ASSERT_EQ(encode(rq).status, EncodeStatus::Finished);
        const Decoded d = decodeMpc(dir / "out.mpc");
        ASSERT_TRUE(d.ok);
        ASSERT_EQ(d.left.size(), n);
        float peak = 0;
        for (size_t i = 0; i < n; ++i) peak = std::max({peak, std::fabs(d.left[i]), std::fabs(d.right[i])});
        EXPECT_EQ(peak, 0.0f);
    }
}

}  // namespace
