// The decoder control on streams of our own encoder: full, mono, cancelled and long enough for
// several audio packets. The WAV it writes holds exactly what libmpcdec decodes from them.
#include <gtest/gtest.h>

#include <cmath>

#include "controls/Lindquar/lindquar_job.h"
#include "controls/Ostrafen/encoder.h"
#include "controls/Ostrafen/simple_analyser.h"
#include "ostrafen_test_util.h"
#include "platform/wav/wav_header.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace pl::ostrafen::test;

namespace {

// Joins each little-endian byte pair and casts through uint16_t to int16_t, so the sign is
// restored. The values stay on the 16-bit scale, unnormalised and still interleaved by channel.
std::vector<float> wavSamples(const fs::path& p, const pl::wav::DataInfo& info) {
    const auto bytes = readBytes(p);
    std::vector<float> v;
    for (size_t i = info.dataOffset; i + 1 < info.dataOffset + info.dataBytes; i += 2)
        v.push_back(float(int16_t(uint16_t(bytes[i] | bytes[i + 1] << 8))));
    return v;
}

TEST(LindquarRoundTrip, DecodesOurStreamsToTheirExactLength) {
    pl::test::ScratchDir dir;
    struct Case {
        const char* name;
        uint16_t channels;
        uint32_t samples, rate;
        int cancelAfter;  // frames, 0: none
    };
    // An audio packet holds 64 frames of 1152 samples, 73728 in all, so 200000 samples span three
    // packets while the 30000 of the mono case fit in one.
    const Case cases[] = {
        {"stereo", 2, 200000, 44100, 0},
        {"mono", 1, 30000, 48000, 0},
        {"cancelled", 2, 200000, 32000, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto l = tones(c.samples, c.rate, {{440.0, 7000.0}, {2500.0, 2000.0}}, 1, 100.0f);
        const auto r = tones(c.samples, c.rate, {{330.0, 7000.0}}, 2, 100.0f);
        writeWav(dir / "in.wav", {.rate = c.rate, .channels = c.channels}, c.channels == 1 ? l : interleave(l, r));
        auto analyser = pl::ostrafen::makeSimpleAnalyser();
        // Declared afresh for each case, so a cancelled encode cannot stop the next one; the
        // request only points to it.
        std::atomic<uint8_t> cancel{0};
        int frames = 0;
        pl::ostrafen::EncodeRequest rq{.inFile = (dir / "in.wav").string(), .outFile = (dir / "s.mpc").string()};
        rq.analyser = analyser.get();
        rq.cancel = &cancel;
        rq.progress = [&](int32_t, int32_t) {
            // The count is raised before the comparison, so it starts at 1 and a cancelAfter of 0
            // never matches.
            if (++frames == c.cancelAfter) cancel = 1;
        };
        const auto enc = pl::ostrafen::encode(rq);
        // The cancelled case must pass here too: its stream ends early but is still decoded below.
        ASSERT_TRUE(pl::ostrafen::wroteStream(enc.status));

        std::vector<std::pair<int32_t, int32_t>> events;
        ASSERT_EQ(pl::lindquar::DecodeJob().decodeFile((dir / "s.mpc").string(), (dir / "out.wav").string(),
                                           [&](int32_t t, int32_t d) { events.emplace_back(t, d); }),
                  1);
        const auto info = pl::wav::readInfo((dir / "out.wav").string());
        ASSERT_TRUE(info);
        EXPECT_EQ(info->format, (pl::wav::PcmFormat{c.channels, c.rate, 16}));
        // A cancelled stream holds whole frames less the decoder's delay of 481 samples: 7 * 1152
        // - 481 = 7583 per channel, or 30332 bytes in stereo.
        const uint64_t want = c.cancelAfter ? uint64_t(c.cancelAfter) * 1152 - 481 : c.samples;
        EXPECT_EQ(info->dataBytes, want * 2 * c.channels);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), std::make_pair(int32_t(want), int32_t(want)));
        // Integer division drops the part second: 200000 / 44100 gives 4, and 7583 / 32000 gives
        // 0.
        EXPECT_EQ(pl::lindquar::getDuration((dir / "s.mpc").string()), int32_t(want / c.rate));

        // The same samples libmpcdec gives, to the 16-bit step, and close to the input.
        const auto pcm = wavSamples(dir / "out.wav", *info);
        const Decoded d = decodeMpc(dir / "s.mpc");
        ASSERT_TRUE(d.ok);
        ASSERT_EQ(pcm.size(), d.left.size() * c.channels);
        std::vector<float> left;
        // Stepping by the channel count picks the left channel out of the interleaved samples; for
        // mono it takes every value.
        for (size_t i = 0; i < pcm.size(); i += c.channels) left.push_back(pcm[i]);
        for (size_t i = 0; i < left.size(); ++i) ASSERT_NEAR(left[i], d.left[i], 1.01) << i;
        // The range ends at the decoded length because a cancelled stream covers only the start of
        // the input.
        EXPECT_GT(snrDb(l, left, 0, left.size()), 20.0);
    }
}

}  // namespace
