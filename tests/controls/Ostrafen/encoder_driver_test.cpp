// The encode driver on real files: what it accepts and refuses, how it reads every input
// width and layout, its events, cancel, write failures and the caller's floating-point state.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <csignal>
#include <fstream>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "controls/Ostrafen/encoder.h"
#include "controls/Ostrafen/pcm_input.h"
#include "controls/Ostrafen/simple_analyser.h"
#include "ostrafen_test_util.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace pl::ostrafen;
using namespace pl::ostrafen::test;

namespace {

struct Events {
    std::vector<std::pair<int32_t, int32_t>> list;
};

EncodeResult run(const fs::path& in, const fs::path& out, Events* ev = nullptr, std::atomic<uint8_t>* cancel = nullptr,
                 int cancelAtEvent = -1, int quality = 0) {
    auto a = makeSimpleAnalyser();
    EncodeRequest rq;
    rq.inFile = in.string();
    rq.outFile = out.string();
    rq.quality = quality;
    rq.analyser = a.get();
    rq.cancel = cancel;
    int count = 0;
    rq.progress = [&](int32_t total, int32_t done) {
        if (ev) ev->list.emplace_back(total, done);
        if (cancel && ++count == cancelAtEvent) *cancel = 1;
    };
    return encode(rq);
}

std::vector<float> stereoTones(uint32_t n, uint32_t rate = 44100) {
    return interleave(tones(n, rate, {{440.0, 6000.0}, {5000.0, 1500.0}}, 1, 300.0f),
                      tones(n, rate, {{880.0, 5000.0}}, 2, 300.0f));
}

TEST(OstrafenDriver, RefusalsLeaveNoOutput) {
    pl::test::ScratchDir dir;
    const auto s = stereoTones(3000);
    writeWav(dir / "ok.wav", {}, s);
    writeWav(dir / "22k.wav", {.rate = 22050}, s);
    writeWav(dir / "96k.wav", {.rate = 96000}, s);
    writeWav(dir / "4bit.wav", {.bits = 4}, s);
    writeWav(dir / "float.wav", {.bits = 32, .formatTag = 3}, s);
    writeWav(dir / "nine.wav", {.channels = 9}, tones(9 * 300, 44100, {{440.0, 1000.0}}));
    writeWav(dir / "none.wav", {.channels = 0}, {});
    std::ofstream(dir / "text.wav") << "not a wave file at all";
    std::ofstream(dir / "song.mp3") << "ID3 stuff";
    fs::create_directory(dir / "folder.wav");
    fs::create_directory(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const bool root = ::geteuid() == 0;  // root writes anywhere
    struct Case {
        const char* in;
        std::string out;
        EncodeStatus want;
    };
    const Case cases[] = {
        {"22k.wav", "o.mpc", EncodeStatus::UnsupportedRate},
        {"96k.wav", "o.mpc", EncodeStatus::UnsupportedRate},
        {"4bit.wav", "o.mpc", EncodeStatus::UnsupportedBits},
        {"nine.wav", "o.mpc", EncodeStatus::UnsupportedChannels},
        {"none.wav", "o.mpc", EncodeStatus::UnsupportedChannels},
        {"float.wav", "o.mpc", EncodeStatus::NotPcmWav},
        {"text.wav", "o.mpc", EncodeStatus::NotPcmWav},
        {"song.mp3", "o.mpc", EncodeStatus::NotPcmWav},
        {"missing.wav", "o.mpc", EncodeStatus::CannotOpenInput},
        {"folder.wav", "o.mpc", EncodeStatus::CannotOpenInput},
        {"ok.wav", "ok.wav", EncodeStatus::OutputIsInput},
        {"ok.wav", "./../" + dir.path().filename().string() + "/ok.wav", EncodeStatus::OutputIsInput},
        {"ok.wav", "no/such/folder/o.mpc", EncodeStatus::CannotOpenOutput},
        {"ok.wav", "folder.wav", EncodeStatus::CannotOpenOutput},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " -> " + c.out);
        const auto before = fs::file_size(dir / "ok.wav");
        EXPECT_EQ(run(dir / c.in, dir / c.out).status, c.want);
        EXPECT_FALSE(fs::exists(dir / "o.mpc"));
        EXPECT_EQ(fs::file_size(dir / "ok.wav"), before);
    }
    if (!root) {
        EXPECT_EQ(run(dir / "ok.wav", dir / "locked" / "o.mpc").status, EncodeStatus::CannotOpenOutput);
        EXPECT_FALSE(fs::exists(dir / "locked" / "o.mpc"));
    }
    // A pipe cannot take the header's rewrite.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(run(dir / "ok.wav", dir / "pipe").status, EncodeStatus::OutputNotSeekable);
}

TEST(OstrafenDriver, EveryWidthAndLayoutDecodesToTheSameMusic) {
    pl::test::ScratchDir dir;
    const uint32_t n = 6000;
    const auto l = tones(n, 44100, {{440.0, 6000.0}, {3000.0, 2000.0}});
    const auto r = tones(n, 44100, {{660.0, 5000.0}});
    struct Case {
        const char* name;
        uint16_t bits, channels;
        double minSnr;
    };
    const Case cases[] = {{"8-bit", 8, 2, 20.0},   {"16-bit", 16, 2, 20.0}, {"24-bit", 24, 2, 20.0},
                          {"32-bit", 32, 2, 20.0}, {"mono", 16, 1, 20.0},   {"6 channels", 16, 6, 20.0},
                          {"6 channels, 24-bit", 24, 6, 20.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> v, wantL, wantR;
        for (uint32_t i = 0; i < n; ++i) {
            if (c.channels == 1) {
                v.push_back(l[i]);
                wantL.push_back(l[i]);
                wantR.push_back(l[i]);
            } else if (c.channels == 2) {
                v.insert(v.end(), {l[i], r[i]});
                wantL.push_back(l[i]);
                wantR.push_back(r[i]);
            } else {
                // FL FR FC LFE BL BR: the centre goes to both sides, each back mostly to its own.
                const float fc = 0.5f * l[i], bl = 0.25f * r[i], br = 0.5f * l[i], lfe = 9000.0f;
                v.insert(v.end(), {l[i], r[i], fc, lfe, bl, br});
                wantL.push_back(0.4142f * l[i] + 0.2928f * fc + 0.2928f * bl - 0.1464f * br);
                wantR.push_back(0.4142f * r[i] + 0.2928f * fc + 0.2928f * br - 0.1464f * bl);
            }
        }
        writeWav(dir / "in.wav", {.channels = c.channels, .bits = c.bits}, v);
        ASSERT_EQ(run(dir / "in.wav", dir / "o.mpc").status, EncodeStatus::Finished);
        const Decoded d = decodeMpc(dir / "o.mpc");
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.channels, c.channels == 1 ? 1u : 2u);
        ASSERT_EQ(d.left.size(), n);
        EXPECT_GT(snrDb(wantL, d.left, 0, n), c.minSnr);
        if (c.channels > 1) { EXPECT_GT(snrDb(wantR, d.right, 0, n), c.minSnr); }
    }
}

// WAVE_FORMAT_EXTENSIBLE (what packers write for more than two channels or more than 16 bits)
// is a PCM WAV when its sub-format is PCM: the same samples give the same stream as a plain header.
TEST(OstrafenDriver, ExtensibleHeadersOfPcmAreReadAsPcm) {
    pl::test::ScratchDir dir;
    const uint32_t n = 5000;
    const auto l = tones(n, 44100, {{440.0, 6000.0}}, 1, 200.0f), r = tones(n, 44100, {{660.0, 5000.0}}, 2, 200.0f);
    std::vector<float> six;
    for (uint32_t i = 0; i < n; ++i) six.insert(six.end(), {l[i], r[i], 0.5f * l[i], 3000.0f, 0.25f * r[i], 0.5f * l[i]});
    const auto two = interleave(l, r);
    auto badGuid = extensibleFmt(1, 16, 3);
    badGuid.back() ^= 1;
    struct Case {
        const char* name;
        WavSpec plain, extensible;
        const std::vector<float>* samples;
        const char* refusal;  // nullptr: it encodes like the plain header
    };
    const Case cases[] = {
        {"5.1, 16 bits", {.channels = 6}, {.channels = 6, .formatTag = 0xFFFE, .fmtExtension = extensibleFmt(1, 16, 0x3F)},
         &six, nullptr},
        {"stereo, 24 valid bits of 32",
         {.bits = 32},
         {.bits = 32, .formatTag = 0xFFFE, .fmtExtension = extensibleFmt(1, 24, 3)},
         &two, nullptr},
        {"floating point", {}, {.bits = 32, .formatTag = 0xFFFE, .fmtExtension = extensibleFmt(3, 32, 3)}, &two,
         "floating-point samples"},
        {"a GUID of no standard format", {}, {.formatTag = 0xFFFE, .fmtExtension = badGuid}, &two, "unknown sub-format"},
        {"no extension", {}, {.formatTag = 0xFFFE}, &two, "unknown sub-format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeWav(dir / "ext.wav", c.extensible, *c.samples);
        fs::remove(dir / "ext.mpc");
        const EncodeResult r = run(dir / "ext.wav", dir / "ext.mpc");
        if (c.refusal) {
            EXPECT_EQ(r.status, EncodeStatus::NotPcmWav);
            EXPECT_NE(r.reason.find(c.refusal), std::string::npos) << r.reason;
            EXPECT_FALSE(fs::exists(dir / "ext.mpc"));
            continue;
        }
        ASSERT_EQ(r.status, EncodeStatus::Finished) << describe(r);
        writeWav(dir / "plain.wav", c.plain, *c.samples);
        ASSERT_EQ(run(dir / "plain.wav", dir / "plain.mpc").status, EncodeStatus::Finished);
        const Decoded e = decodeMpc(dir / "ext.mpc"), p = decodeMpc(dir / "plain.mpc");
        ASSERT_TRUE(e.ok);
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(e.channels, 2u);
        EXPECT_EQ(e.samples, n);
        EXPECT_EQ(e.left, p.left);
        EXPECT_EQ(e.right, p.right);
    }
}

// A WAV file is told by its content; headerless PCM (44.1 kHz, 16-bit stereo) only by its name.
TEST(OstrafenDriver, InputKindByContentAndName) {
    pl::test::ScratchDir dir;
    const uint32_t n = 4000;
    const auto s = stereoTones(n);
    fs::create_directories(dir / "my.music");
    writeWav(dir / "LOUD.WAV", {.rate = 48000}, s);
    writeWav(dir / "wave-named.raw", {.rate = 48000}, s);
    writeWav(dir / "my.music" / "song", {.rate = 48000}, s);
    {
        std::ofstream raw(dir / "plain.raw", std::ios::binary);
        for (float v : s) {
            const int16_t x = int16_t(std::lround(v));
            raw.write(reinterpret_cast<const char*>(&x), 2);
        }
    }
    fs::copy_file(dir / "plain.raw", dir / "plain.pcm");
    fs::copy_file(dir / "plain.raw", dir / "plain.dat");
    struct Case {
        const char* name;
        EncodeStatus want;
        uint32_t rate;
    };
    const Case cases[] = {
        {"LOUD.WAV", EncodeStatus::Finished, 48000},       {"wave-named.raw", EncodeStatus::Finished, 48000},
        {"my.music/song", EncodeStatus::Finished, 48000},  {"plain.raw", EncodeStatus::Finished, 44100},
        {"plain.pcm", EncodeStatus::Finished, 44100},      {"plain.dat", EncodeStatus::NotPcmWav, 0},
    };
    std::vector<float> l;
    for (size_t i = 0; i < s.size(); i += 2) l.push_back(s[i]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run(dir / c.name, dir / "o.mpc").status, c.want);
        if (c.want != EncodeStatus::Finished) continue;
        const Decoded d = decodeMpc(dir / "o.mpc");
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.rate, c.rate);
        ASSERT_EQ(d.left.size(), n);
        EXPECT_GT(snrDb(l, d.left, 0, n), 20.0);
    }
}

TEST(OstrafenDriver, ChunksAroundTheAudioAreNeverEncoded) {
    pl::test::ScratchDir dir;
    const uint32_t n = 5000;
    const auto s = stereoTones(n);
    // Loud bytes that would be heard if read as samples.
    const std::vector<uint8_t> junk(3001, 0x7F);
    struct Case {
        const char* name;
        WavSpec spec;
        size_t keepValues;  // of s written as data
        uint64_t wantSamples;
    };
    const Case cases[] = {
        {"JUNK before fmt", {.before = chunk("JUNK", junk)}, s.size(), n},
        {"LIST between", {.between = chunk("LIST", junk)}, s.size(), n},
        {"LIST after data", {.after = chunk("LIST", junk)}, s.size(), n},
        {"odd data size", {.after = chunk("LIST", junk), .dataSizeOverride = int64_t(s.size() * 2 - 3)}, s.size(),
         n - 1},
        {"size past the end", {.dataSizeOverride = int64_t(s.size() * 2 + 40000)}, s.size(), n},
        {"size 0, streamed", {.dataSizeOverride = 0}, s.size(), n},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeWav(dir / "in.wav", c.spec, std::vector<float>(s.begin(), s.begin() + c.keepValues));
        ASSERT_EQ(run(dir / "in.wav", dir / "o.mpc").status, EncodeStatus::Finished);
        const Decoded d = decodeMpc(dir / "o.mpc");
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.samples, c.wantSamples);
        ASSERT_EQ(d.left.size(), c.wantSamples);
        std::vector<float> l;
        for (size_t i = 0; i < s.size(); i += 2) l.push_back(s[i]);
        EXPECT_GT(snrDb(l, d.left, 0, c.wantSamples), 20.0);
    }
}

TEST(OstrafenDriver, FrameCountsEventsAndShortInputs) {
    pl::test::ScratchDir dir;
    struct Case {
        uint32_t samples;
        uint64_t frames;
    };
    // Frames cover the samples and the filter bank's delay of 481.
    const Case cases[] = {{0, 1}, {500, 1}, {671, 1}, {672, 2}, {1152, 2}, {10000, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        writeWav(dir / "in.wav", {}, stereoTones(c.samples));
        Events ev;
        const EncodeResult r = run(dir / "in.wav", dir / "o.mpc", &ev);
        ASSERT_EQ(r.status, EncodeStatus::Finished);
        EXPECT_EQ(r.frames, c.frames);
        ASSERT_EQ(ev.list.size(), c.frames + 1);
        const int32_t total = int32_t(c.samples);
        for (size_t k = 0; k < c.frames; ++k)
            EXPECT_EQ(ev.list[k], std::make_pair(total, std::min<int32_t>(total, int32_t(1152 * (k + 1)))));
        EXPECT_EQ(ev.list.back(), std::make_pair(total, total));
        const Decoded d = decodeMpc(dir / "o.mpc");
        EXPECT_EQ(d.samples, c.samples);
        if (c.samples == 0) continue;  // libmpcdec reports an error on decoding an empty stream
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.left.size(), c.samples);
    }
}

// Digital silence skips the analysis: those frames code no band, decode as silence, and the
// music after them comes back whole.
TEST(OstrafenDriver, SilenceCostsNothingAndMusicAfterItIsIntact) {
    pl::test::ScratchDir dir;
    const uint32_t quiet = 40 * 1152, n = quiet + 20000;
    auto l = tones(n, 44100, {{440.0, 6000.0}}, 1, 200.0f), r = tones(n, 44100, {{660.0, 5000.0}}, 2, 200.0f);
    std::fill(l.begin(), l.begin() + quiet, 0.0f);
    std::fill(r.begin(), r.begin() + quiet, 0.0f);
    writeWav(dir / "in.wav", {}, interleave(l, r));
    writeWav(dir / "quiet.wav", {}, std::vector<float>(size_t(quiet) * 2, 0.0f));
    ASSERT_EQ(run(dir / "in.wav", dir / "o.mpc").status, EncodeStatus::Finished);
    ASSERT_EQ(run(dir / "quiet.wav", dir / "q.mpc").status, EncodeStatus::Finished);
    // 40 frames of silence: little more than the headers and a band count per frame.
    EXPECT_LT(fs::file_size(dir / "q.mpc"), 200u);
    const Decoded d = decodeMpc(dir / "o.mpc");
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.left.size(), n);
    float loudest = 0;
    for (uint32_t i = 0; i + 1152 < quiet; ++i) loudest = std::max(loudest, std::fabs(d.left[i]));
    EXPECT_LT(loudest, 1.0f);
    EXPECT_GT(snrDb(l, d.left, quiet, n), 20.0);
}

TEST(OstrafenDriver, CancelLeavesAPlayableStreamOfWhatWasCoded) {
    pl::test::ScratchDir dir;
    const uint32_t n = 100 * 1152;
    const auto s = stereoTones(n);
    writeWav(dir / "in.wav", {}, s);
    std::vector<float> l;
    for (size_t i = 0; i < s.size(); i += 2) l.push_back(s[i]);
    for (int at : {1, 70}) {
        SCOPED_TRACE(at);
        std::atomic<uint8_t> cancel{0};
        Events ev;
        const EncodeResult r = run(dir / "in.wav", dir / "o.mpc", &ev, &cancel, at);
        ASSERT_EQ(r.status, EncodeStatus::Cancelled);
        EXPECT_EQ(r.frames, uint64_t(at));
        const uint64_t want = uint64_t(at) * 1152 - 481;
        EXPECT_EQ(r.samples, want);
        EXPECT_EQ(ev.list.back(), std::make_pair(int32_t(want), int32_t(want)));
        const Decoded d = decodeMpc(dir / "o.mpc");
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.samples, want);
        ASSERT_EQ(d.left.size(), want);
        EXPECT_GT(snrDb(l, d.left, 0, want), 20.0);
    }
}

TEST(OstrafenDriver, SeeksToEveryPacketTheTableNames) {
    pl::test::ScratchDir dir;
    const uint32_t n = 64 * 1152 * 5;
    const auto s = stereoTones(n);
    writeWav(dir / "in.wav", {}, s);
    ASSERT_EQ(run(dir / "in.wav", dir / "o.mpc").status, EncodeStatus::Finished);
    std::vector<float> l;
    for (size_t i = 0; i < s.size(); i += 2) l.push_back(s[i]);
    for (uint64_t at : {uint64_t(1000), uint64_t(2 * 64 * 1152), uint64_t(2 * 64 * 1152 + 77), uint64_t(4 * 64 * 1152 + 5)}) {
        SCOPED_TRACE(at);
        const Decoded d = decodeMpc(dir / "o.mpc", at, 4000);
        ASSERT_TRUE(d.ok);
        ASSERT_GE(d.left.size(), 4000u);
        const std::vector<float> want(l.begin() + at, l.begin() + at + 4000);
        EXPECT_GT(snrDb(want, d.left, 0, 4000), 20.0);
    }
}

TEST(OstrafenDriver, FullDiskRemovesThePartialStream) {
    pl::test::ScratchDir dir;
    writeWav(dir / "in.wav", {}, stereoTones(200000));
    // The file-size limit fails writes past 20,000 bytes, as a full disk does.
    struct rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 20000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const EncodeResult r = run(dir / "in.wav", dir / "o.mpc");
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(r.status, EncodeStatus::WriteFailed);
    EXPECT_FALSE(fs::exists(dir / "o.mpc"));
}

TEST(OstrafenDriver, CallersFloatingPointStateIsKept) {
    pl::test::ScratchDir dir;
    writeWav(dir / "in.wav", {}, stereoTones(20000));
    ASSERT_EQ(run(dir / "in.wav", dir / "a.mpc").status, EncodeStatus::Finished);
    ASSERT_EQ(std::fesetround(FE_DOWNWARD), 0);
    const EncodeResult r = run(dir / "in.wav", dir / "b.mpc");
    EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
    std::fesetround(FE_TONEAREST);
    ASSERT_EQ(r.status, EncodeStatus::Finished);
    // The encode itself is not changed by the caller's rounding.
    EXPECT_EQ(readBytes(dir / "a.mpc"), readBytes(dir / "b.mpc"));
    // A refused input leaves the state as well.
    std::fesetround(FE_UPWARD);
    EXPECT_EQ(run(dir / "missing.wav", dir / "c.mpc").status, EncodeStatus::CannotOpenInput);
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    std::fesetround(FE_TONEAREST);
}

}  // namespace
