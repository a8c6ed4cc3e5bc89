#include "audio_fixtures.h"
#include "test_support.h"

#include "platform/audio/audio_file_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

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

}  // namespace
