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

// Frames are counted per channel: kRate * kSeconds is 352800 sample pairs, so music() returns
// 705600 interleaved values, or 1411200 bytes as 16-bit PCM.
constexpr unsigned kRate = 44100;
constexpr unsigned kSeconds = 8;  // room for several APE frames and Musepack packets

// Chords with a little noise, stereo: something each encoder has work to do on.
std::vector<int16_t> music() {
    // The generator is seeded anew with the same number on each call, so encoders fed from the WAV
    // and those fed through AudioFileWriter get the same samples.
    std::vector<int16_t> v;
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 300);
    for (unsigned i = 0; i < kRate * kSeconds; ++i) {
        const double t = double(i) / kRate;
        // The three amplitudes add up to at most 11000, which leaves the noise ample room before
        // the int16_t casts below could go out of range. The third tone's pitch drifts with t, so
        // the signal does not simply repeat.
        const double s = 6000 * std::sin(2 * M_PI * 220 * t) + 3000 * std::sin(2 * M_PI * 331 * t) +
                         2000 * std::sin(2 * M_PI * 1760 * t * (1 + 0.1 * std::sin(t)));
        v.push_back(int16_t(s + noise(rng)));
        // The right channel is quieter and draws its own noise value, so the two channels are
        // never plain copies of each other for a stereo encoder to fold into one.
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
    // The second argument is the length of the sample data in bytes, two for each value. It has to
    // match what is appended below.
    const auto h = pl::wav::makeHeader({2, kRate, 16}, samples.size() * 2);
    std::vector<uint8_t> bytes(h.begin(), h.end());
    const auto* raw = reinterpret_cast<const uint8_t*>(samples.data());
    bytes.insert(bytes.end(), raw, raw + samples.size() * 2);
    writeBytes(p, bytes);
    return true;
}

// Encodes music() straight from memory, without the source WAV. The format is chosen first, then
// the file is opened, then the input format is given; the first step to fail ends the chain and
// yields false.
bool writeThroughWriter(const fs::path& out, const std::function<bool(pl::audio::AudioFileWriter&)>& format) {
    pl::audio::AudioFileWriter w;
    w.WMASupport(true);
    if (!format(w) || !w.OpenWrite(out.string()) || !w.SetInputFormat(kRate, 2)) return false;
    if (!w.WriteArray(music())) return false;
    // The result of Close counts too, so an output that could not be finished is reported as a
    // failed encode.
    return w.Close();
}

// Tags as the converter writes them: the simple APE tag call for APE, FLAC and Musepack, ID3v1
// and ID3v2 through the tag library for the rest.
void tagLikeTheConverter(const fs::path& p, bool simple) {
    if (simple) {
        (void)pl::monkey::TagFileSimple(p.string(), "Artist", "Album", "Title", "Comment", "Rock", "2001", "3", 1, 1);
        return;
    }
    // One tag per pass, each from a fresh AudioTag: version 1 first, then version 2. A file can
    // thus carry a tag at either end, which the walker has to tell apart from audio.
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

// Measures playing time by decoding to the end. A file that cannot be opened gives nullopt; one
// whose decode ends in an error gives 0.0, so that a walk calling it whole with any real length
// fails in expectNoLonger.
std::optional<double> decodedSeconds(const fs::path& p) {
    pl::audio::AudioFileReader r;
    r.WMASupport(true);
    if (!r.OpenRead(p.string())) return std::nullopt;
    int64_t values = 0;
    for (;;) {
        const auto block = r.ReadArray(kRate * 4);
        // An empty block ends the loop both at the end of the file and after an error; the Status
        // check below tells the two apart.
        if (block.empty()) break;
        values += int64_t(block.size());
    }
    if (r.Status() < 0 || r.ChannelCount() <= 0) return 0.0;
    // The values are counted across channels, so both divisions are needed: 705600 values / 2
    // channels / 44100 Hz = 8 seconds.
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
            // A position below zero means the demuxer does not know it. Packets that share a
            // position, or go back, are skipped, so the list rises strictly and two neighbours
            // always enclose at least one byte.
            if (pkt->pos >= 0 && (offsets.empty() || pkt->pos > offsets.back())) offsets.push_back(pkt->pos);
            // av_read_frame hands over a new reference each time, so it is released before the
            // packet is used again.
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
    }
    avformat_close_input(&ctx);
    return offsets;
}

// The APE frame table: where each frame starts.
std::vector<int64_t> apeFrames(const std::vector<uint8_t>& b) {
    // The fields are little-endian. The top byte is widened to unsigned before the shift, so a
    // value with its highest bit set stays positive in the int64_t.
    auto le32 = [&](size_t at) { return int64_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24); };
    std::vector<int64_t> offsets;
    // The table follows the descriptor and the header, whose sizes stand at bytes 8 and 12; byte
    // 16 holds the table's size in bytes. With 52, 24 and 20, the table starts at 76 and has 5
    // entries.
    const int64_t table = le32(8) + le32(12), count = le32(16) / 4;
    for (int64_t i = 0; i < count; ++i) offsets.push_back(le32(size_t(table + 4 * i)));
    return offsets;
}

// Ogg packets share pages: the pages are its frames.
std::vector<int64_t> oggPages(const std::vector<uint8_t>& b) {
    std::vector<int64_t> offsets;
    // Looks for the capture pattern at each byte instead of following page lengths. Writing the
    // bound as i + 4 <= size keeps it right for inputs shorter than four bytes, where size - 4
    // would wrap around.
    for (size_t i = 0; i + 4 <= b.size(); ++i)
        if (std::memcmp(b.data() + i, "OggS", 4) == 0) offsets.push_back(int64_t(i));
    return offsets;
}

// Rejected means the status must be exactly Damaged; NotWalkable does not satisfy it.
enum class Expect { Rejected, NoLonger };  // NoLonger: may pass, but never longer than its decode

struct Case {
    // Also the format name expected from the walk when `format` is null, and the source of the
    // test's name. Names must therefore still differ once everything but letters and digits is
    // dropped.
    const char* name;
    // Decides how the test finds the frames to damage: .ogg by pages, .ape by its own table, the
    // others through the demuxer.
    const char* ext;
    // Gets the path of the source WAV and that of the output. Encoders that go through
    // writeThroughWriter ignore the first, since they take the same samples from music().
    std::function<bool(const fs::path& wav, const fs::path& out)> encode;
    bool simpleTags;
    // What a walk must say of a copy with one bit flipped inside a frame, and of one with a whole
    // frame taken out. The other two kinds of damage have the same expectation for each encoder.
    Expect flipped, removed;
    WalkStatus good = WalkStatus::Whole;  // AAC, Musepack: gaps are found, only a decode proves the audio
    const char* format = nullptr;         // what the walk calls it, when not the name
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of Case. Without it
// a failing parameter would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// `change` edits a default LameSettings, so each case names only the settings it differs in.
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
             // The writer is still fed 44100 Hz stereo; only the output is 22050 Hz mono. The
             // playing time stays 8 seconds, so the same length checks apply.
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
             // With no Info frame the walk is expected to end as NotWalkable, so a flipped byte or
             // a lost frame need not be reported. The copy cut short must still come back as
             // Damaged.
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
             // The two calls signal success differently: faacInit with a value above zero,
             // faacConfig with exactly 1. The result of convert is not looked at; the output's
             // existence stands for it.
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
    // A file that is not called whole makes no claim about its length, so there is nothing to
    // compare and no decode is spent on it.
    if (!w.whole()) return;
    const auto decoded = decodedSeconds(p);
    // A failed ASSERT leaves only this helper; the calling test goes on with its next check.
    ASSERT_TRUE(decoded) << what;
    // One-sided on purpose: a decode may give more than was claimed, but not less beyond 0.03 s. A
    // walk claiming 8.00 s needs at least 7.97 s decoded.
    EXPECT_GE(*decoded, w.seconds() - 0.03) << what << ": walked " << w.seconds() << " s";
}

// The file is read through a window that moves along it: a file several windows long walks as
// it does held whole in memory.
void expectSameWalkWhateverTheWindow(const fs::path& p, const pl::verify::Walk& w, const std::string& what) {
    const auto bytes = readBytes(p);
    // The caller's walk is compared with one through the smallest window and one over the bytes in
    // memory. Even `detail` must match, so a message must not depend on where the window happened
    // to stand.
    for (const auto& other : {pl::verify::walkAudioFile(p.string(), pl::verify::kMinWindow),
                              pl::verify::walkAudio({bytes.data(), bytes.size()})}) {
        EXPECT_EQ(other.status, w.status) << what;
        EXPECT_EQ(other.frames, w.frames) << what;
        EXPECT_EQ(other.detail, w.detail) << what;
    }
}

// The good output is walked first and checked against a real decode; only then are damaged copies
// made from it. The tags go on before either, so the damage also meets tagged files.
TEST_P(OutputWalk, ProvesGoodOutputsAndRejectsDamagedOnes) {
    const Case& c = GetParam();
    pl::test::ScratchDir dir;
    const fs::path wav = dir / "in.wav", out = dir / (std::string("out") + c.ext);
    ASSERT_TRUE(writeSourceWav(wav));
    ASSERT_TRUE(c.encode(wav.string(), out.string())) << c.name;
    tagLikeTheConverter(out, c.simpleTags);

    const auto good = pl::verify::walkAudioFile(out.string());
    ASSERT_EQ(good.status, c.good) << c.name << ": " << good.detail;
    // An output that fits into one window would never make it move, and the comparison below would
    // prove nothing.
    if (std::string(c.ext) != ".wav") {
        EXPECT_GT(fs::file_size(out), pl::verify::kMinWindow) << c.name << ": too short to cross the window";
    }
    expectSameWalkWhateverTheWindow(out, good, c.name);
    EXPECT_STREQ(good.format, c.format ? c.format : c.name);
    if (good.whole()) {
        const auto decoded = decodedSeconds(out);
        ASSERT_TRUE(decoded);
        // Unlike expectNoLonger this bounds both sides, so a walk that claims too little fails as
        // well. The wider 0.1 s against the source length leaves room for padding an encoder adds.
        EXPECT_NEAR(good.seconds(), *decoded, 0.06) << c.name;
        EXPECT_NEAR(good.seconds(), double(kSeconds), 0.1) << c.name;
    }

    const auto bytes = readBytes(out);
    const std::string ext = c.ext;
    const std::vector<int64_t> frames = ext == ".ogg" ? oggPages(bytes) : ext == ".ape" ? apeFrames(bytes) : packetOffsets(out);
    // Keeps mid + 1 inside the list and the damaged frame away from both ends: with four frames,
    // mid is 2 and the next start is at index 3.
    ASSERT_GE(frames.size(), 4u) << c.name;
    const size_t mid = frames.size() / 2;
    // A frame ends where the next one starts, so frameEnd is exclusive.
    const auto frameStart = size_t(frames[mid]), frameEnd = size_t(frames[mid + 1]);

    struct Damage {
        const char* what;
        std::vector<uint8_t> bytes;
        Expect expect;
    };
    std::vector<Damage> damages;
    damages.push_back({"cut short", {bytes.begin(), bytes.begin() + long(bytes.size() * 2 / 3)}, Expect::Rejected});
    // The last byte may belong to a tag and not to the audio, so the copy may still pass as whole,
    // provided its claimed length holds.
    damages.push_back({"last byte gone", {bytes.begin(), bytes.end() - 1}, Expect::NoLonger});
    auto flipped = bytes;
    // XOR with a non-zero mask always changes the byte, here by a single bit. The middle of the
    // frame is chosen to stay clear of its header: for a frame from 1000 to 1400 it is byte 1200.
    flipped[(frameStart + frameEnd) / 2] ^= 0x10;
    damages.push_back({"byte flipped", flipped, c.flipped});
    auto removed = bytes;
    // The cut falls exactly on frame borders, so the frames left are intact in themselves. Only a
    // check across frames, such as numbering, position or total length, can show the loss.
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
        // Holds for damage marked NoLonger too: whenever the walk reports damage, it must say what
        // it found.
        if (w.status == WalkStatus::Damaged) {
            EXPECT_FALSE(w.detail.empty()) << what;
        }
        expectNoLonger(p, w, what);
    }
}

// GoogleTest accepts only letters, digits and underscores in a parameter's name, so the rest is
// dropped: "Ogg Vorbis" runs as OggVorbis.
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
    // The name says FLAC but the content does not, so the walk must go by content. Content it does
    // not recognise is NotWalkable, not Damaged.
    writeBytes(text, {'h', 'e', 'l', 'l', 'o'});
    EXPECT_EQ(pl::verify::walkAudioFile(text.string()).status, WalkStatus::NotWalkable);
    // A folder and a missing file have no bytes to judge, which is a status of its own and not a
    // verdict on the audio.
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
    // Adds the 400 bytes of silence the header announces, 100 frames of 4 bytes, so the unchanged
    // file is whole and each change below is the only thing wrong.
    good.resize(good.size() + 4 * 100, 0);
    EXPECT_EQ(pl::verify::walkAudio(good).status, WalkStatus::Whole);
    for (const size_t at : {22u, 34u}) {  // the channel count, the bits per sample
        auto bad = good;
        // Turns 2 channels into 18, or 16 bits into 0, while the stored frame size stays 4.
        // Neither 18 * 2 nor 2 * 0 gives 4.
        bad[at] ^= 0x10;
        EXPECT_EQ(pl::verify::walkAudio(bad).status, WalkStatus::Damaged) << at;
    }
}

}  // namespace

namespace {

// A FLAC metadata block whose layout our reader refuses, or the format forbids, makes the file
// damaged however whole its frames are; well-formed blocks of the same kinds leave it whole.
TEST(OutputWalkOthers, AFlacMetadataBlockThatContradictsItselfIsDamaged) {
    pl::test::ScratchDir dir;
    const fs::path wav = dir / "in.wav", flac = dir / "out.flac";
    ASSERT_TRUE(writeSourceWav(wav));
    ASSERT_TRUE(pl::flacenc::encodeWavToFlac(wav.string(), flac.string(), 5).ok);
    const auto original = readBytes(flac);
    // The blocks as (type, body), and the frames after them.
    std::vector<std::pair<unsigned, std::vector<uint8_t>>> blocks;
    // Skips the four-byte "fLaC" marker that stands before the first block.
    size_t pos = 4;
    for (bool last = false; !last;) {
        // A block header is four bytes: the top bit of the first marks the last block, its other
        // seven bits are the type, and the next three hold the body's length, big-endian. 84 00 00
        // 28 is a last block of type 4 with 40 bytes.
        last = original[pos] & 0x80;
        const size_t len = size_t(original[pos + 1]) << 16 | size_t(original[pos + 2]) << 8 | original[pos + 3];
        blocks.push_back({original[pos] & 0x7Fu, {original.begin() + long(pos + 4), original.begin() + long(pos + 4 + len)}});
        pos += 4 + len;
    }
    // The edits below rely on STREAMINFO, type 0, being the first block.
    ASSERT_EQ(blocks.front().first, 0u);
    const std::vector<uint8_t> frames(original.begin() + long(pos), original.end());
    using Blocks = decltype(blocks);
    // Writes each length and the last-block bit afresh from the list, so an added, swapped or
    // lengthened block leaves the chain of headers consistent and only the intended contradiction
    // remains.
    auto build = [&](const Blocks& bl) {
        std::vector<uint8_t> out{'f', 'L', 'a', 'C'};
        for (size_t i = 0; i < bl.size(); ++i) {
            const size_t len = bl[i].second.size();
            out.push_back(uint8_t(bl[i].first | (i + 1 == bl.size() ? 0x80 : 0)));
            for (const int shift : {16, 8, 0}) out.push_back(uint8_t(len >> shift));
            out.insert(out.end(), bl[i].second.begin(), bl[i].second.end());
        }
        out.insert(out.end(), frames.begin(), frames.end());
        return out;
    };
    // A block added after STREAMINFO.
    auto with = [&](unsigned type, std::vector<uint8_t> body) {
        // Works on a copy, so each case starts from the blocks as encoded.
        Blocks bl = blocks;
        bl.insert(bl.begin() + 1, {type, std::move(body)});
        return bl;
    };
    // Picture fields are big-endian, unlike the lengths in a comment block, which the cases below
    // spell out low byte first.
    auto be32 = [](uint32_t v) { return std::vector<uint8_t>{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; };
    auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // A cue sheet: 395 bytes of disc data, then tracks of 36 bytes whose last byte counts their
    // 12-byte indices.
    auto cueSheet = [&](std::initializer_list<uint8_t> indices) {
        std::vector<uint8_t> body(395, 0);
        // The track count follows the disc data, so the tracks start at byte 396. cueSheet({1, 0})
        // comes to 396 + 48 + 36 = 480 bytes.
        body.push_back(uint8_t(indices.size()));
        for (const uint8_t n : indices) {
            std::vector<uint8_t> track(36, 0);
            // Byte 8 is the track number. A track without indices gets 170, the number of a CD's
            // lead-out, which is the one track allowed to have none.
            track[8] = n ? 1 : 170;
            track[35] = n;
            body.insert(body.end(), track.begin(), track.end());
            body.resize(body.size() + 12 * size_t(n), 0);
        }
        return body;
    };
    // Type, MIME length and text, an empty description, 16 bytes of dimensions and colour data,
    // then the data length and three bytes of data. Dropping the last byte leaves a length of 3
    // with only 2 bytes behind it.
    const auto picture = cat({be32(3), be32(9), {'i', 'm', 'a', 'g', 'e', '/', 'p', 'n', 'g'}, be32(0),
                              std::vector<uint8_t>(16, 0), be32(3), {1, 2, 3}});
    Blocks twoInfos = blocks;
    twoInfos.insert(twoInfos.begin() + 1, blocks.front());
    Blocks infoSecond = blocks;
    // Needs a second block in the encoder's output to swap with.
    std::swap(infoSecond[0], infoSecond[1]);
    Blocks longInfo = blocks;
    // STREAMINFO is 34 bytes long by the format. build() will announce 35, so the header agrees
    // with the body and only the size itself is wrong.
    longInfo[0].second.push_back(0);

    // "as encoded" is the control: if build() did not reproduce a sound file, the Damaged results
    // would prove nothing. Each well-formed block is likewise the counterpart of broken ones of
    // its type.
    const struct {
        const char* what;
        Blocks blocks;
        WalkStatus expect;
    } cases[] = {
        {"as encoded", blocks, WalkStatus::Whole},
        {"a cue sheet of two tracks", with(5, cueSheet({1, 0})), WalkStatus::Whole},
        {"a picture", with(6, picture), WalkStatus::Whole},
        {"an application block", with(2, {'t', 'e', 's', 't'}), WalkStatus::Whole},
        {"a cue sheet of 40 bytes", with(5, std::vector<uint8_t>(40, 0)), WalkStatus::Damaged},
        {"a cue sheet with only the lead-out", with(5, cueSheet({0})), WalkStatus::Damaged},
        {"a cue sheet's track without an index", with(5, cueSheet({0, 0})), WalkStatus::Damaged},
        {"a cue sheet's track past its block", with(5, cueSheet({1, 0, 0})), WalkStatus::Damaged},
        {"a second STREAMINFO", twoInfos, WalkStatus::Damaged},
        {"STREAMINFO not first", infoSecond, WalkStatus::Damaged},
        {"STREAMINFO of 35 bytes", longInfo, WalkStatus::Damaged},
        {"a comment vendor past its block", with(4, {200, 0, 0, 0, 'v'}), WalkStatus::Damaged},
        {"more comments than the block holds", with(4, {1, 0, 0, 0, 'v', 9, 0, 0, 0, 2, 0, 0, 0, 'a', '='}), WalkStatus::Damaged},
        {"a picture's data past its block", with(6, std::vector<uint8_t>(picture.begin(), picture.end() - 1)), WalkStatus::Damaged},
        {"an application block without its identifier", with(2, {}), WalkStatus::Damaged},
        {"a seek table of 17 bytes", with(3, std::vector<uint8_t>(17, 0)), WalkStatus::Damaged},
        {"a block of type 127", with(127, std::vector<uint8_t>(8, 0)), WalkStatus::Damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path p = dir / "case.flac";
        writeBytes(p, build(c.blocks));
        const auto w = pl::verify::walkAudioFile(p.string());
        EXPECT_EQ(w.status, c.expect) << w.detail;
        // Changed metadata must not lead the walk to claim more audio than the decoder returns, so
        // the cases expected to be whole are decoded as well.
        expectNoLonger(p, w, c.what);
        expectSameWalkWhateverTheWindow(p, w, c.what);
    }
}

}  // namespace
