// The walker on real outputs of our own encoders, tagged as the converter tags them, and on
// damaged copies of each: cut short, one byte flipped inside a frame, one frame taken out. A
// walker may only call a file whole when a full decode gives back at least what it claims.

#include "platform/verify/output_walk.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <ostream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "controls/Gorsemont/gorsemont_job.h"
#include "controls/Ostrafen/ostrafen_job.h"
#include "platform/ape/ape_compress.h"
#include "platform/audio/audio_file_reader.h"
#include "platform/audio/audio_file_writer.h"
#include "platform/audio/lame_settings.h"
#include "controls/Wendsley_Encoder/flac_encode_job.h"
#include "platform/monkey/monkey_audio.h"
#include "platform/tags/audio_tag.h"
#include "platform/wav/wav_header.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using pl::verify::WalkStatus;

namespace {

constexpr unsigned kRate = 44100;
constexpr unsigned kSeconds = 8;  // room for several APE frames and Musepack packets

// Chords with a little noise, stereo: something each encoder has work to do on.
std::vector<int16_t> music() {
    std::vector<int16_t> v;
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 300);
    for (unsigned i = 0; i < kRate * kSeconds; ++i) {
        const double t = double(i) / kRate;
        const double s = 6000 * std::sin(2 * M_PI * 220 * t) + 3000 * std::sin(2 * M_PI * 331 * t) +
                         2000 * std::sin(2 * M_PI * 1760 * t * (1 + 0.1 * std::sin(t)));
        v.push_back(int16_t(s + noise(rng)));
        v.push_back(int16_t(0.7 * s + noise(rng)));
    }
    return v;
}

void writeBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> readBytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

bool writeSourceWav(const fs::path& p) {
    const auto samples = music();
    const auto h = pl::wav::makeHeader({2, kRate, 16}, samples.size() * 2);
    std::vector<uint8_t> bytes(h.begin(), h.end());
    const auto* raw = reinterpret_cast<const uint8_t*>(samples.data());
    bytes.insert(bytes.end(), raw, raw + samples.size() * 2);
    writeBytes(p, bytes);
    return true;
}

bool writeThroughWriter(const fs::path& out, const std::function<bool(pl::audio::AudioFileWriter&)>& format) {
    pl::audio::AudioFileWriter w;
    w.WMASupport(true);
    if (!format(w) || !w.OpenWrite(out.string()) || !w.SetInputFormat(kRate, 2)) return false;
    if (!w.WriteArray(music())) return false;
    return w.Close();
}

// Tags as the converter writes them: the simple APE tag call for APE, FLAC and Musepack, ID3v1
// and ID3v2 through the tag library for the rest.
void tagLikeTheConverter(const fs::path& p, bool simple) {
    if (simple) {
        (void)pl::monkey::TagFileSimple(p.string(), "Artist", "Album", "Title", "Comment", "Rock", "2001", "3", 1, 1);
        return;
    }
    for (int version = 1; version <= 2; ++version) {
        pl::tags::AudioTag t;
        t.TagVersion = version;
        t.Title = "Title";
        t.Artist = "Artist";
        t.Album = "Album";
        t.Year = 2001;
        t.TrackNumber = 3;
        (void)t.WriteTag(p.string());
    }
}

std::optional<double> decodedSeconds(const fs::path& p) {
    pl::audio::AudioFileReader r;
    r.WMASupport(true);
    if (!r.OpenRead(p.string())) return std::nullopt;
    int64_t values = 0;
    for (;;) {
        const auto block = r.ReadArray(kRate * 4);
        if (block.empty()) break;
        values += int64_t(block.size());
    }
    if (r.Status() < 0 || r.ChannelCount() <= 0) return 0.0;
    return double(values) / r.ChannelCount() / r.PCMSampleRate();
}

// Where the demuxer finds each packet (frame) of a file: the frames the damage is aimed at.
std::vector<int64_t> packetOffsets(const fs::path& p) {
    std::vector<int64_t> offsets;
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, p.c_str(), nullptr, nullptr) < 0) return offsets;
    if (avformat_find_stream_info(ctx, nullptr) >= 0) {
        AVPacket* pkt = av_packet_alloc();
        while (pkt && av_read_frame(ctx, pkt) >= 0) {
            if (pkt->pos >= 0 && (offsets.empty() || pkt->pos > offsets.back())) offsets.push_back(pkt->pos);
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
    }
    avformat_close_input(&ctx);
    return offsets;
}

// The APE frame table: where each frame starts.
std::vector<int64_t> apeFrames(const std::vector<uint8_t>& b) {
    auto le32 = [&](size_t at) { return int64_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24); };
    std::vector<int64_t> offsets;
    const int64_t table = le32(8) + le32(12), count = le32(16) / 4;
    for (int64_t i = 0; i < count; ++i) offsets.push_back(le32(size_t(table + 4 * i)));
    return offsets;
}

// Ogg packets share pages: the pages are its frames.
std::vector<int64_t> oggPages(const std::vector<uint8_t>& b) {
    std::vector<int64_t> offsets;
    for (size_t i = 0; i + 4 <= b.size(); ++i)
        if (std::memcmp(b.data() + i, "OggS", 4) == 0) offsets.push_back(int64_t(i));
    return offsets;
}

enum class Expect { Rejected, NoLonger };  // NoLonger: may pass, but never longer than its decode

struct Case {
    const char* name;
    const char* ext;
    std::function<bool(const fs::path& wav, const fs::path& out)> encode;
    bool simpleTags;
    Expect flipped, removed;
    WalkStatus good = WalkStatus::Whole;  // AAC, Musepack: gaps are found, only a decode proves the audio
    const char* format = nullptr;         // what the walk calls it, when not the name
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

bool mp3With(const fs::path& out, const std::function<void(pl::audio::LameSettings&)>& change) {
    return writeThroughWriter(out, [&](auto& w) {
        pl::audio::LameSettings s;
        change(s);
        return w.SetFormatMP3Ex(s);
    });
}

std::vector<Case> cases() {
    return {
        {"FLAC", ".flac", [](auto& in, auto& out) { return pl::flacenc::encodeWavToFlac(in, out, 5).ok; }, true,
         Expect::Rejected, Expect::Rejected},
        {"MP3", ".mp3", [](auto&, auto& out) { return writeThroughWriter(out, [](auto& w) { return w.SetFormatMP3(kRate, 128, 2); }); },
         false, Expect::Rejected, Expect::Rejected},
        {"MP3 VBR", ".mp3", [](auto&, auto& out) { return mp3With(out, [](auto& s) { s.VbrCodingMethod = 3; }); },
         false, Expect::Rejected, Expect::Rejected, WalkStatus::Whole, "MP3"},
        {"MP3 22050 Hz mono with CRCs", ".mp3",
         [](auto&, auto& out) {
             return mp3With(out, [](auto& s) {
                 s.SamplingFrequency = 22050;
                 s.ChannelCount = 1;
                 s.Mp3Bitrate = 64;
                 s.ErrorProtection = true;
             });
         },
         false, Expect::Rejected, Expect::Rejected, WalkStatus::Whole, "MP3"},
        {"MP3 VBR without its Info frame", ".mp3",
         [](auto&, auto& out) {
             return mp3With(out, [](auto& s) {
                 s.VbrCodingMethod = 3;
                 s.WriteVbrHeader = false;
             });
         },
         false, Expect::NoLonger, Expect::NoLonger, WalkStatus::NotWalkable, "MP3"},
        {"Ogg Vorbis", ".ogg",
         [](auto&, auto& out) { return writeThroughWriter(out, [](auto& w) { return w.SetFormatOggVorbis(kRate, 2, 128, 0, 0, -1); }); },
         false, Expect::Rejected, Expect::Rejected},
        {"APE", ".ape",
         [](auto& in, auto& out) {
             return pl::ape::compressFile(in, out, pl::ape::kLevelNormal, nullptr, {}, nullptr) == pl::ape::Status::Ok;
         },
         true, Expect::Rejected, Expect::Rejected},
        {"Musepack", ".mpc",
         [](auto& in, auto& out) {
             pl::ostrafen::setQuality(5);
             return pl::ostrafen::EncodeJob().encodeFile(in, out, {}) == 1;
         },
         true, Expect::NoLonger, Expect::Rejected, WalkStatus::NotWalkable},
        {"AAC", ".aac",
         [](auto& in, auto& out) {
             pl::gorsemont::EncodeJob job;
             job.setSourceFile(in);
             job.setDestFile(out);
             if (job.faacInit(kRate, 2) <= 0) return false;
             if (job.faacConfig(true, false, 1, 0, 1, 16000, 128, false, 100) != 1) return false;
             job.convert({});
             return fs::exists(out);
         },
         false, Expect::NoLonger, Expect::NoLonger, WalkStatus::NotWalkable},
        {"WAV", ".wav", [](auto&, auto& out) { return writeThroughWriter(out, [](auto& w) { return w.SetFormatPCM(kRate, 2, 16); }); },
         false, Expect::NoLonger, Expect::Rejected},
    };
}

class OutputWalk : public ::testing::TestWithParam<Case> {};

// A walk that calls the file whole must not claim more than the decode gives back.
void expectNoLonger(const fs::path& p, const pl::verify::Walk& w, const std::string& what) {
    if (!w.whole()) return;
    const auto decoded = decodedSeconds(p);
    ASSERT_TRUE(decoded) << what;
    EXPECT_GE(*decoded, w.seconds() - 0.03) << what << ": walked " << w.seconds() << " s";
}

// The file is read through a window that moves along it: a file several windows long walks as
// it does held whole in memory.
void expectSameWalkWhateverTheWindow(const fs::path& p, const pl::verify::Walk& w, const std::string& what) {
    const auto bytes = readBytes(p);
    for (const auto& other : {pl::verify::walkAudioFile(p.string(), pl::verify::kMinWindow),
                              pl::verify::walkAudio({bytes.data(), bytes.size()})}) {
        EXPECT_EQ(other.status, w.status) << what;
        EXPECT_EQ(other.frames, w.frames) << what;
        EXPECT_EQ(other.detail, w.detail) << what;
    }
}

TEST_P(OutputWalk, ProvesGoodOutputsAndRejectsDamagedOnes) {
    const Case& c = GetParam();
    pl::test::ScratchDir dir;
    const fs::path wav = dir / "in.wav", out = dir / (std::string("out") + c.ext);
    ASSERT_TRUE(writeSourceWav(wav));
    ASSERT_TRUE(c.encode(wav.string(), out.string())) << c.name;
    tagLikeTheConverter(out, c.simpleTags);

    const auto good = pl::verify::walkAudioFile(out.string());
    ASSERT_EQ(good.status, c.good) << c.name << ": " << good.detail;
    if (std::string(c.ext) != ".wav") {
        EXPECT_GT(fs::file_size(out), pl::verify::kMinWindow) << c.name << ": too short to cross the window";
    }
    expectSameWalkWhateverTheWindow(out, good, c.name);
    EXPECT_STREQ(good.format, c.format ? c.format : c.name);
    if (good.whole()) {
        const auto decoded = decodedSeconds(out);
        ASSERT_TRUE(decoded);
        EXPECT_NEAR(good.seconds(), *decoded, 0.06) << c.name;
        EXPECT_NEAR(good.seconds(), double(kSeconds), 0.1) << c.name;
    }

    const auto bytes = readBytes(out);
    const std::string ext = c.ext;
    const std::vector<int64_t> frames = ext == ".ogg" ? oggPages(bytes) : ext == ".ape" ? apeFrames(bytes) : packetOffsets(out);
    ASSERT_GE(frames.size(), 4u) << c.name;
    const size_t mid = frames.size() / 2;
    const auto frameStart = size_t(frames[mid]), frameEnd = size_t(frames[mid + 1]);

    struct Damage {
        const char* what;
        std::vector<uint8_t> bytes;
        Expect expect;
    };
    std::vector<Damage> damages;
    damages.push_back({"cut short", {bytes.begin(), bytes.begin() + long(bytes.size() * 2 / 3)}, Expect::Rejected});
    damages.push_back({"last byte gone", {bytes.begin(), bytes.end() - 1}, Expect::NoLonger});
    auto flipped = bytes;
    flipped[(frameStart + frameEnd) / 2] ^= 0x10;
    damages.push_back({"byte flipped", flipped, c.flipped});
    auto removed = bytes;
    removed.erase(removed.begin() + long(frameStart), removed.begin() + long(frameEnd));
    damages.push_back({"frame removed", removed, c.removed});

    for (const auto& d : damages) {
        const fs::path p = dir / (std::string("damaged") + c.ext);
        writeBytes(p, d.bytes);
        const auto w = pl::verify::walkAudioFile(p.string());
        const std::string what = std::string(c.name) + ", " + d.what;
        expectSameWalkWhateverTheWindow(p, w, what);
        if (d.expect == Expect::Rejected) {
            EXPECT_EQ(w.status, WalkStatus::Damaged) << what;
        }
        if (w.status == WalkStatus::Damaged) {
            EXPECT_FALSE(w.detail.empty()) << what;
        }
        expectNoLonger(p, w, what);
    }
}

INSTANTIATE_TEST_SUITE_P(EachEncoder, OutputWalk, ::testing::ValuesIn(cases()),
                         [](const auto& info) {
                             std::string n;
                             for (const char ch : std::string(info.param.name))
                                 if (std::isalnum(static_cast<unsigned char>(ch))) n += ch;
                             return n;
                         });

TEST(OutputWalkOthers, LeavesWmaAndUnknownContentToTheDecoder) {
    pl::test::ScratchDir dir;
    const fs::path wma = dir / "out.wma";
    ASSERT_TRUE(writeThroughWriter(wma, [](auto& w) { return w.SetFormatWMA(1); }));
    EXPECT_EQ(pl::verify::walkAudioFile(wma.string()).status, WalkStatus::NotWalkable);
    const fs::path text = dir / "notes.flac";
    writeBytes(text, {'h', 'e', 'l', 'l', 'o'});
    EXPECT_EQ(pl::verify::walkAudioFile(text.string()).status, WalkStatus::NotWalkable);
    EXPECT_EQ(pl::verify::walkAudioFile(dir.path().string()).status, WalkStatus::Unreadable);
    EXPECT_EQ(pl::verify::walkAudioFile((dir / "missing.mp3").string()).status, WalkStatus::Unreadable);
}

}  // namespace

namespace {

// A WAV format chunk whose frame size does not follow from its channels and sample size is one
// a decoder refuses: the walk does not call it whole.
TEST(OutputWalkOthers, AWavFormatThatDisagreesWithItselfIsDamaged) {
    const auto h = pl::wav::makeHeader({2, kRate, 16}, 4 * 100);
    std::vector<uint8_t> good(h.begin(), h.end());
    good.resize(good.size() + 4 * 100, 0);
    EXPECT_EQ(pl::verify::walkAudio(good).status, WalkStatus::Whole);
    for (const size_t at : {22u, 34u}) {  // the channel count, the bits per sample
        auto bad = good;
        bad[at] ^= 0x10;
        EXPECT_EQ(pl::verify::walkAudio(bad).status, WalkStatus::Damaged) << at;
    }
}

}  // namespace
