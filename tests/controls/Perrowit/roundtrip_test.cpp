// ALAC fixtures made by an independent encoder from PCM we generated must decode to exactly
// that PCM, behind a header that describes it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "controls/Perrowit/alac_file.h"
#include "platform/wav/wav_header.h"
#include "test_support.h"

namespace {

using namespace pl::perrowit;

// Gives an empty vector when the file can't be opened, so a missing file shows up as size 0 in the
// checks of the caller.
std::vector<uint8_t> slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// One fixture: `m4a` is decoded and compared with the WAV `reference`. `frames` counts samples per
// channel, so 10000 frames of 2 channels at 16 bits are 40000 bytes of PCM.
struct Case {
    const char* m4a;
    const char* reference;
    uint16_t channels;
    uint16_t bits;
    uint32_t frames;
};

// googletest finds this by argument-dependent lookup and prints the file name instead of the raw
// bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.m4a; }

class RoundTrip : public testing::TestWithParam<Case> {};

TEST_P(RoundTrip, DecodesToTheOriginalPcm) {
    const Case& c = GetParam();
    const auto dir = pl::test::dataDir() / "alac";
    pl::test::ScratchDir scratch;
    const auto out = scratch / "out.wav";

    std::vector<std::pair<int32_t, int32_t>> events;
    DecodeHooks hooks;
    hooks.progression = [&](int32_t a, int32_t b) { events.emplace_back(a, b); };
    ASSERT_EQ(DecodeAlacFile((dir / c.m4a).string(), out.string(), hooks), 1);

    const std::vector<uint8_t> want = slurp(dir / c.reference);
    const std::vector<uint8_t> got = slurp(out);
    // The code below subtracts 44 from this size; with a shorter file the unsigned difference
    // would wrap and the iterators would run past the end.
    ASSERT_GE(got.size(), 44u);
    // The cast widens the whole product to size_t. For 7001 mono frames at 24 bits it is 7001 * 1
    // * 3 = 21003.
    const std::size_t pcmBytes = std::size_t(c.frames) * c.channels * (c.bits / 8);
    ASSERT_EQ(want.size(), 44 + pcmBytes);
    // Stops at the expected length, which keeps a pad byte out of the comparison. A short output
    // gives a short vector, caught by the size check before the loop indexes it.
    const std::vector<uint8_t> gotPcm(got.begin() + 44, got.begin() + 44 + std::min(pcmBytes, got.size() - 44));
    const std::vector<uint8_t> wantPcm(want.begin() + 44, want.end());
    ASSERT_EQ(gotPcm.size(), wantPcm.size());
    for (std::size_t i = 0; i < wantPcm.size(); ++i)
        ASSERT_EQ(gotPcm[i], wantPcm[i]) << "first difference at PCM byte " << i;

    auto info = pl::wav::readInfo(out.string());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->format, (pl::wav::PcmFormat{c.channels, 44100, c.bits}));
    // The declared size leaves the pad byte out: 21003 for the 24-bit mono fixture, whose file is
    // 44 + 21003 + 1 = 21048 bytes long.
    EXPECT_EQ(info->declaredBytes, pcmBytes);
    EXPECT_EQ(info->dataOffset, 44u);
    EXPECT_EQ(got.size(), 44 + pcmBytes + (pcmBytes % 2));  // pad byte after odd data

    // (0, 0) first, then bytes written so far against the total, ending at the total.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front(), std::make_pair(0, 0));
    EXPECT_EQ(events.back(), std::make_pair(int32_t(pcmBytes), int32_t(pcmBytes)));
    // Starts at 2 because the step from the opening (0, 0) to the second event is not compared, so
    // that event may also report 0 bytes. After it the count must grow each time; a repeated final
    // event would fail.
    for (std::size_t i = 2; i < events.size(); ++i) EXPECT_GT(events[i].first, events[i - 1].first);

    StreamInfo si;
    ASSERT_TRUE(GetAlacInfo((dir / c.m4a).string(), si));
    EXPECT_EQ(si.sampleRate, 44100);
    EXPECT_EQ(si.sampleSize, c.bits);
    EXPECT_EQ(si.channels, c.channels);
    // Whole seconds, rounded down: the longest fixture has 10000 frames, fewer than 44100, so the
    // expected value is 0 throughout.
    EXPECT_EQ(si.durationSeconds, int32_t(c.frames / 44100));
    EXPECT_EQ(IsAlacFile((dir / c.m4a).string()), kIsAlac);
}

// Four of the files share one reference WAV and so must decode to the same bytes. `frames` has to
// match the reference exactly, or its size check fails before any PCM is compared.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, RoundTrip,
    testing::Values(
        Case{"s16_stereo_sine.m4a", "s16_stereo_sine.wav", 2, 16, 10000},
        Case{"s16_stereo_sine_faststart.m4a", "s16_stereo_sine.wav", 2, 16, 10000},
        Case{"s16_stereo_sine_order2.m4a", "s16_stereo_sine.wav", 2, 16, 10000},
        Case{"s16_stereo_sine_order30.m4a", "s16_stereo_sine.wav", 2, 16, 10000},
        Case{"s16_mono_noise.m4a", "s16_mono_noise.wav", 1, 16, 5000},
        Case{"s16_stereo_gaps.m4a", "s16_stereo_gaps.wav", 2, 16, 9000},
        Case{"s24_stereo_sine.m4a", "s24_stereo_sine.wav", 2, 24, 6000},
        Case{"s24_mono_gaps.m4a", "s24_mono_gaps.wav", 1, 24, 7001},
        Case{"s24_stereo_loud.m4a", "s24_stereo_loud.wav", 2, 24, 4096},
        Case{"s24_stereo_noise.m4a", "s24_stereo_noise.wav", 2, 24, 2000}),
    [](const testing::TestParamInfo<Case>& i) {
        // googletest allows only letters, digits and underscores in these names, so the extension
        // goes: "s16_mono_noise.m4a" becomes "s16_mono_noise".
        std::string n = i.param.m4a;
        return n.substr(0, n.find('.'));
    });

TEST(AlacFile, FailuresToWriteAreReportedAndTheInputIsNeverTheOutput) {
    pl::test::ScratchDir scratch;
    const auto src = pl::test::dataDir() / "alac" / "s16_stereo_gaps.m4a";
    // Works on a copy, so that a decoder which did write over its input would not destroy the
    // shared fixture.
    const auto copy = scratch / "song.m4a";
    std::filesystem::copy_file(src, copy);
    const auto before = slurp(copy);
    DecodeHooks hooks;
    hooks.messages = [](const std::string&) {};

    EXPECT_EQ(DecodeAlacFile(copy.string(), copy.string(), hooks), 0);
    // The same file spelled with an extra "." component: comparing the two path strings is not
    // enough to refuse it.
    EXPECT_EQ(DecodeAlacFile(copy.string(), (scratch / "." / "song.m4a").string(), hooks), 0);
    EXPECT_EQ(slurp(copy), before);

    // This device opens for writing but fails each write with ENOSPC, so the failure comes after
    // the open. In the missing directory below, the open itself fails.
    EXPECT_EQ(DecodeAlacFile(copy.string(), "/dev/full", hooks), 0);  // a full disk
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));     // a failed output that is no file stays
    EXPECT_EQ(DecodeAlacFile(copy.string(), (scratch / "no" / "such" / "dir.wav").string(), hooks), 0);
    EXPECT_EQ(DecodeAlacFile((scratch / "missing.m4a").string(), (scratch / "out.wav").string(), hooks), 0);
    EXPECT_FALSE(std::filesystem::exists(scratch / "out.wav"));
}

// A file cut before its packets can be found fails cleanly; one whose media data ends early
// (the movie atom first) keeps every packet that is there, says the rest of the track is lost
// from where it ends, and writes a header that describes what it holds.
TEST(AlacFile, TruncatedFixturesKeepWhatIsThere) {
    pl::test::ScratchDir scratch;
    const struct {
        const char* name;
        bool movieFirst;
    } fixtures[] = {{"s16_stereo_sine.m4a", false}, {"s16_stereo_sine_faststart.m4a", true}};
    for (const auto& f : fixtures) {
        const auto whole = slurp(pl::test::dataDir() / "alac" / f.name);
        const auto out = scratch / "out.wav";
        pl::audio::AudioLoss wholeLoss;
        DecodeHooks hooks;
        std::string why;
        // Keeps the latest message, which the assertion on each cut prints when the result is
        // wrong.
        hooks.messages = [&why](const std::string& m) { why = m; };
        hooks.lost = &wholeLoss;
        ASSERT_EQ(DecodeAlacFile((pl::test::dataDir() / "alac" / f.name).string(), out.string(), hooks), 1);
        EXPECT_FALSE(wholeLoss.any());
        const auto wholeInfo = pl::wav::readInfo(out.string());
        ASSERT_TRUE(wholeInfo);
        // Bytes over bytes per frame over frames per second: 40000 / 4 / 44100 is about 0.227 s.
        const double wholeSeconds = double(wholeInfo->dataBytes) / wholeInfo->format.blockAlign() / wholeInfo->format.sampleRate;
        // The complete output must go before the cuts are tried, or the existence check would find
        // it after a failed decode.
        std::filesystem::remove(out);
        // Cut inside the file type, inside the movie atom or the media data, and in the middle.
        for (std::size_t keep : {std::size_t(20), std::size_t(300), whole.size() / 2}) {
            SCOPED_TRACE(std::string(f.name) + " cut at " + std::to_string(keep));
            const auto cut = scratch / "cut.m4a";
            // The temporary stream is closed at the end of this statement, so the cut file is
            // flushed before the decoder opens it.
            std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(whole.data()), std::streamsize(keep));
            pl::audio::AudioLoss lost;
            // The hook is only a pointer; aiming it at a fresh object keeps the loss of one cut
            // out of the next.
            hooks.lost = &lost;
            const bool kept = f.movieFirst && keep == whole.size() / 2;
            ASSERT_EQ(DecodeAlacFile(cut.string(), out.string(), hooks), kept ? 1 : 0) << why;
            EXPECT_EQ(std::filesystem::exists(out), kept);
            if (!kept) continue;
            const auto info = pl::wav::readInfo(out.string());
            ASSERT_TRUE(info);
            EXPECT_EQ(std::filesystem::file_size(out), info->dataOffset + info->dataBytes + (info->dataBytes & 1));
            const double written = double(info->dataBytes) / info->format.blockAlign() / info->format.sampleRate;
            EXPECT_GT(written, 0.0);
            EXPECT_TRUE(lost.cut);
            EXPECT_NEAR(lost.from, written, 1e-6);
            // Kept and lost time must add up to the full duration, so no packet is counted twice
            // or forgotten.
            EXPECT_NEAR(written + lost.seconds, wholeSeconds, 1e-6);
        }
    }
}

}  // namespace
