#include "audio_fixtures.h"
#include "test_support.h"

#include "platform/audio/audio_file_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

using pl::audio::AudioFileReader;
namespace fs = std::filesystem;

namespace {

struct Read {
    double seconds = 0;
    pl::audio::AudioLoss loss;
};

Read readAll(const fs::path& path) {
    AudioFileReader r;
    Read out;
    if (!r.OpenRead(path.string())) return out;
    int64_t frames = 0;
    for (;;) {
        const auto v = r.ReadArray(44100);
        if (v.empty()) break;
        frames += static_cast<int64_t>(v.size()) / r.ChannelCount();
    }
    out.seconds = double(frames) / r.PCMSampleRate();
    out.loss = r.Loss();
    return out;
}

std::vector<char> bytesOf(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

void writeBytes(const fs::path& p, const std::vector<char>& b) {
    std::ofstream(p, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
}

enum class Damage { Zeroed, Garbage };

// 8 % of the bytes from 46 % of the file on, zeroed or overwritten with noise.
fs::path damaged(const fs::path& whole, Damage how, const fs::path& to) {
    auto b = bytesOf(whole);
    const std::size_t from = b.size() * 46 / 100, length = b.size() * 8 / 100;
    uint32_t x = 12345;
    for (std::size_t i = from; i < from + length; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = how == Damage::Zeroed ? 0 : static_cast<char>(x >> 24);
    }
    writeBytes(to, b);
    return to;
}

class ReaderLoss : public ::testing::Test {
protected:
    void SetUp() override {
        source = dir / "tone.wav";
        pl::test::writeWav(source, 44100, 2, pl::test::makeSignal(44100, 2, 44100 * 10));
    }
    pl::test::ScratchDir dir;
    fs::path source;
};

// Bytes lost in the middle of a compressed file are reported by the reader: how much (about
// what the damaged bytes held) and where it starts (about 46 % into the 10 s: headers, and pages
// that hold a second of audio, move it); the same files whole report nothing.
TEST_F(ReaderLoss, DamageInsideAFileIsCountedAndCleanFilesAreNot) {
    const struct {
        const char* file;
        const char* args;
    } kinds[] = {
        {"a.mp3", "-c:a libmp3lame -b:a 128k"},
        {"vbr.mp3", "-c:a libmp3lame -q:a 4 -write_xing 0"},  // no header: a rough length
        {"a.aac", "-c:a aac -b:a 128k -f adts"},
        {"a.m4a", "-c:a aac -b:a 128k -movflags +faststart"},
        {"a.ogg", "-c:a libvorbis -q:a 4"},
        {"a.ac3", "-c:a ac3 -b:a 192k"},
        {"a.wma", "-c:a wmav2 -b:a 128k"},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.file);
        const fs::path whole = dir / k.file;
        ASSERT_TRUE(pl::test::ffmpegEncode(source, k.args, whole));
        const Read clean = readAll(whole);
        EXPECT_NEAR(clean.seconds, 10.0, 0.1);
        EXPECT_FALSE(clean.loss.any()) << clean.loss.seconds << " s from " << clean.loss.from;
        for (const Damage how : {Damage::Zeroed, Damage::Garbage}) {
            SCOPED_TRACE(how == Damage::Zeroed ? "zeroed" : "garbage");
            const Read r = readAll(damaged(whole, how, dir / (std::string("d-") + k.file)));
            ASSERT_GT(r.seconds, 5.0);
            EXPECT_TRUE(r.loss.any()) << r.seconds;
            EXPECT_FALSE(r.loss.cut);
            EXPECT_GT(r.loss.from, 2.5);
            EXPECT_LT(r.loss.from, 5.0);
            // What was given and what was lost make up the file, give or take a frame or two.
            EXPECT_NEAR(r.seconds + r.loss.seconds, 10.0, 0.5) << r.seconds << " + " << r.loss.seconds;
        }
    }
}

// The ffmpeg tool's packet that holds the sample at `second`: its first sample, length, place
// and size.
struct Packet {
    long pts = -1, duration = 0, pos = 0, size = 0;
};
Packet packetAt(const fs::path& file, double second, const fs::path& scratch) {
    const std::string cmd = "ffprobe -v quiet -select_streams a -show_entries packet=pts,duration,pos,size -of "
                            "default=nw=1 \"" + file.string() + "\" > \"" + scratch.string() + "\"";
    Packet found;
    if (std::system(cmd.c_str()) != 0) return found;
    std::ifstream f(scratch);
    std::map<std::string, long> fields;
    for (std::string line; std::getline(f, line) && found.pts < 0;) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        fields[line.substr(0, eq)] = std::stol(line.substr(eq + 1));
        if (fields.size() < 4) continue;
        if (double(fields["pts"] + fields["duration"]) / 44100 > second)
            found = {fields["pts"], fields["duration"], fields["pos"], fields["size"]};
        fields.clear();
    }
    return found;
}

// FLAC through the reader (the cutter opens it so, and the converter a FLAC file under another
// name): a damaged frame costs that frame alone, silence next to it stays, and what is lost is
// said; a stream that states no length (written to a pipe) and whose last frame fails, cut short
// or damaged, is told as one whose end is missing. Zeros or a tag after its last frame are not.
// 5 s of tone, 10 s of digital silence, 5 s of tone.
TEST_F(ReaderLoss, FlacDamageCostsItsFrameAndAMissingEndIsTold) {
    constexpr int kRate = 44100;
    std::vector<int16_t> pcm = pl::test::makeSignal(kRate, 2, 20 * kRate);
    std::fill(pcm.begin() + 2 * 5 * kRate, pcm.begin() + 2 * 15 * kRate, 0);
    const fs::path wav = dir / "tss.wav", stated = dir / "stated.flac", piped = dir / "piped.flac";
    pl::test::writeWav(wav, kRate, 2, pcm);
    ASSERT_TRUE(pl::test::ffmpegEncode(wav, "-c:a flac", stated));
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -i \"" + wav.string() + "\" -c:a flac -f flac - > \"" +
                           piped.string() + "\"").c_str()),
              0);
    const Packet frame = packetAt(stated, 5.0, dir / "packets.txt");
    ASSERT_GT(frame.pts, 0);
    const double frameSeconds = double(frame.duration) / kRate;
    auto damagedFrame = bytesOf(stated);
    for (long i = frame.pos + frame.size / 2; i < frame.pos + frame.size / 2 + 8; ++i) damagedFrame[std::size_t(i)] ^= 0x5A;
    const auto whole = bytesOf(piped);
    auto cut = whole, zeroedEnd = whole, padded = whole, tagged = whole;
    cut.resize(whole.size() * 7 / 10);
    std::fill(zeroedEnd.end() - std::ptrdiff_t(whole.size() * 3 / 100), zeroedEnd.end(), 0);
    padded.resize(whole.size() + 4096, 0);
    const std::string id3v1 = "TAG" + std::string(125, ' ');
    tagged.insert(tagged.end(), id3v1.begin(), id3v1.end());
    const struct {
        const char* name;
        std::vector<char> bytes;
        double lost;  // seconds lost inside
        bool endMissing;
    } cases[] = {
        {"whole", whole, 0, false},
        {"damaged frame before the silence", damagedFrame, frameSeconds, false},
        {"cut at 70 %", cut, 0, true},
        {"last 3 % zeroed", zeroedEnd, 0, true},
        {"zeros after the last frame", padded, 0, false},
        {"a tag after the last frame", tagged, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path in = dir / "case.flac";
        writeBytes(in, c.bytes);
        const Read r = readAll(in);
        EXPECT_NEAR(r.seconds, pl::test::ffmpegDecode(in, dir / "ffmpeg.wav").seconds(), 1e-6);
        EXPECT_NEAR(r.loss.seconds, c.lost, 1e-6);
        EXPECT_FALSE(r.loss.cut);
        EXPECT_EQ(r.loss.endMissing, c.endMissing);
        if (c.lost > 0) {
            EXPECT_NEAR(r.loss.from, double(frame.pts) / kRate, 1e-6);
            EXPECT_NEAR(r.seconds, 20 - c.lost, 1e-6);
            // The silence is all there: the second tone starts where it did, less the frame lost.
            AudioFileReader reader;
            ASSERT_TRUE(reader.OpenRead(in.string()));
            ASSERT_EQ(reader.Seek(6 * kRate), 6 * kRate);
            int64_t at = 6 * kRate;
            for (bool quiet = true; quiet;) {
                const auto v = reader.ReadArray(1);
                ASSERT_EQ(v.size(), 2u);
                quiet = v[0] == 0 && v[1] == 0;
                at += quiet ? 1 : 0;
            }
            EXPECT_NEAR(double(at) / kRate, 15 - c.lost, 1.0 / kRate);
        }
    }
}

}  // namespace
