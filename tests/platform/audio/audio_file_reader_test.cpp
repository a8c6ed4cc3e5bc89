/*
 * Runs the audio reader on real files: WAVs written by the test and encodings of them made by
 * ffmpeg. The usual path is OpenRead, optionally SetInputFormat or Seek, then ReadArray until it
 * returns an empty block. Lengths and positions count samples per channel, while the returned
 * vectors hold interleaved 16-bit values, so a stereo block has two values per sample. The tests
 * compare format, length, seek position and signal level, and pin down what a reader reports after
 * a refused file.
 */
#include "audio_fixtures.h"
#include "test_support.h"

#include "platform/audio/audio_file_reader.h"
#include "platform/wav/wav_header.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>

using pl::audio::AudioFileReader;
namespace fs = std::filesystem;

namespace {

struct Decoded {
    std::vector<int16_t> values;
    int64_t frames = 0;
};

// Reads to the end and gathers the values. An empty block ends the loop after a failure as well as
// at the end of the audio, so callers that need to tell them apart look at Status. The default
// block is only a request size; the total does not depend on it.
Decoded readAll(AudioFileReader& r, int64_t block = 0) {
    Decoded d;
    if (block <= 0) block = static_cast<int64_t>(r.PCMSampleRate()) * r.ChannelCount();
    for (;;) {
        auto v = r.ReadArray(block);
        if (v.empty()) break;
        // A block must end on a whole sample, or the frame count would round down and the channels
        // would swap places in the next block.
        EXPECT_EQ(v.size() % r.ValuesPerSample(), 0u);
        d.frames += static_cast<int64_t>(v.size()) / r.ValuesPerSample();
        d.values.insert(d.values.end(), v.begin(), v.end());
    }
    return d;
}

// Signal level, used to tell a decoded tone from silence of the right length. Summing in double
// avoids integer overflow, as one full-scale square is already about 1.07e9. No values give 0,
// which fails the callers' level checks instead of dividing by zero.
double rms(const std::vector<int16_t>& v) {
    double sum = 0;
    for (int16_t s : v) sum += double(s) * s;
    return v.empty() ? 0 : std::sqrt(sum / v.size());
}

struct Case {
    const char* name;
    const char* file;
    const char* ffmpegArgs;   // nullptr: the WAV written by the test itself
    int rate;                 // of the source signal
    int channels;             // of the source signal
    int expectRate;
    int expectChannels;       // after the mix-down to stereo
    int64_t tolerance;        // samples of codec delay and padding allowed
};

// GoogleTest finds this overload by the argument's type and prints the case name in reports, in
// place of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ReaderFormats : public ::testing::TestWithParam<Case> {};

// Every input kind the converter hands to the reader decodes with the right format and length,
// and the length announced before decoding matches what comes out.
TEST_P(ReaderFormats, DecodesWithFormatAndLength) {
    const Case& c = GetParam();
    pl::test::ScratchDir dir;
    // The extra 123 samples keep the length off a whole number of seconds, so the last block is a
    // short one. At 44100 Hz this makes 88323 samples.
    const int64_t frames = 2 * c.rate + 123;
    const fs::path wav = dir / "source.wav";
    pl::test::writeWav(wav, c.rate, c.channels, pl::test::makeSignal(c.rate, c.channels, frames));
    fs::path input = wav;
    if (c.ffmpegArgs) {
        input = dir / c.file;
        ASSERT_TRUE(pl::test::ffmpegEncode(wav, c.ffmpegArgs, input)) << c.name;
    }

    AudioFileReader r;
    ASSERT_TRUE(r.OpenRead(input.string(), 0, 1)) << r.ErrorText();
    EXPECT_EQ(r.Status(), 0);
    EXPECT_EQ(r.SamplesPerSec(), c.expectRate);
    EXPECT_EQ(r.PCMSampleRate(), c.expectRate);
    EXPECT_EQ(r.ChannelCount(), c.expectChannels);
    EXPECT_EQ(r.ValuesPerSample(), c.expectChannels);
    EXPECT_FALSE(r.FormatString().empty());
    EXPECT_NEAR(double(r.Length()), double(frames), double(c.tolerance));
    // The sample tolerance is turned into milliseconds, with one more for rounding. For the AVI
    // case 8820 samples at 44100 Hz are 200 ms, so 201 ms are allowed.
    EXPECT_NEAR(double(r.DurationMs()), 1000.0 * frames / c.rate, 1000.0 * c.tolerance / c.rate + 1);

    const Decoded d = readAll(r);
    EXPECT_NEAR(double(d.frames), double(frames), double(c.tolerance));
    EXPECT_GT(rms(d.values), 3000.0) << "the tone did not survive";
    EXPECT_EQ(r.Status(), 0);
    EXPECT_TRUE(r.ReadArray(1000).empty()) << "reading past the end stays empty";
}

// A tolerance of 0 demands the exact length, for MP3 and Ogg Vorbis too, so encoder delay and
// padding must not show up there. The AVI's 8820 samples are one video frame at 5 frames per
// second (44100 / 5). The 5.1 cases start from a stereo source that ffmpeg spreads to six
// channels, and the reader has to mix them down to two. GoogleTest accepts only letters, digits
// and underscores in the names returned by the lambda.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ReaderFormats,
    ::testing::Values(
        Case{"wav", "source.wav", nullptr, 44100, 2, 44100, 2, 0},
        Case{"wav_mono_22k", "source.wav", nullptr, 22050, 1, 22050, 1, 0},
        Case{"mp3", "a.mp3", "-c:a libmp3lame -b:a 128k", 44100, 2, 44100, 2, 0},
        Case{"ogg", "a.ogg", "-c:a libvorbis -q:a 4", 48000, 1, 48000, 1, 0},
        Case{"flac", "a.flac", "-c:a flac", 44100, 2, 44100, 2, 0},
        Case{"wma", "a.wma", "-c:a wmav2 -b:a 128k", 44100, 2, 44100, 2, 4096},
        Case{"aac_adts", "a.aac", "-c:a aac -b:a 128k", 44100, 2, 44100, 2, 4096},
        Case{"m4a_aac", "a.m4a", "-c:a aac -b:a 128k", 44100, 2, 44100, 2, 2048},
        Case{"ac3_5_1", "a.ac3", "-af aformat=channel_layouts=5.1 -c:a ac3 -b:a 384k", 48000, 2, 48000, 2, 1536},
        Case{"wav_float_5_1", "b.wav", "-af aformat=channel_layouts=5.1 -c:a pcm_f32le", 44100, 2, 44100, 2, 0},
        Case{"avi_sound_track", "a.avi",
             "-f lavfi -i color=c=black:s=32x24:r=5 -map 1:v -map 0:a -c:v mjpeg -c:a pcm_s16le -shortest", 44100,
             2, 44100, 2, 8820}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(AudioFileReader, WavBitDepthsDecodeToSixteenBits) {
    pl::test::ScratchDir dir;
    const auto signal = pl::test::makeSignal(8000, 2, 800);
    for (int bits : {8, 16, 24}) {
        const fs::path p = dir / ("b" + std::to_string(bits) + ".wav");
        pl::test::writeWav(p, 8000, 2, signal, bits);
        AudioFileReader r;
        ASSERT_TRUE(r.OpenRead(p.string()));
        const Decoded d = readAll(r);
        ASSERT_EQ(d.values.size(), signal.size()) << bits;
        for (std::size_t i = 0; i < signal.size(); ++i) {
            // Eight bits keep only the upper byte of a value: 1000 >> 8 is 3, which comes back as
            // 768. At 16 and 24 bits the original value must return unchanged.
            const int expected = bits == 8 ? (signal[i] >> 8) * 256 : signal[i];
            ASSERT_EQ(d.values[i], expected) << bits << " bit, value " << i;
        }
    }
}

// The cutter seeks in its temporary WAV to a part's first sample and copies exactly its length.
TEST(AudioFileReader, SeekIsExactOnWav) {
    pl::test::ScratchDir dir;
    const int64_t frames = 100000;
    const fs::path p = dir / "ramp.wav";
    // In this ramp sample n holds n % 30000 in both channels, so a decoded value shows where it
    // came from: 45000 gives 15000 and 99999 gives 9999.
    pl::test::writeWav(p, 44100, 2, pl::test::makeSignal(44100, 2, frames, true));
    AudioFileReader r;
    ASSERT_TRUE(r.OpenRead(p.string()));
    ASSERT_EQ(r.Length(), frames);

    (void)r.ReadArray(5000);
    // The targets go forward, back to the start, to the last sample and back again, after 5000
    // samples have been read. Anything still buffered from the old position would show up as a
    // wrong ramp value.
    for (int64_t target : {int64_t{12345}, int64_t{0}, int64_t{99999}, int64_t{45000}}) {
        ASSERT_EQ(r.Seek(target, 3), target);
        auto v = r.ReadArray(3);
        // Sample 99999 is the last of 100000, so of the three samples asked for only one is left,
        // which is two values.
        ASSERT_EQ(v.size(), target == 99999 ? 2u : 6u);
        EXPECT_EQ(v[0], target % 30000);
        EXPECT_EQ(v[1], target % 30000);
    }
    EXPECT_EQ(r.Seek(frames + 500, 3), frames) << "a seek past the end stops at the end";
    EXPECT_TRUE(r.ReadArray(10).empty());
    // On an open file a negative target is moved to 0; -1 is what a reader without a file returns.
    EXPECT_EQ(r.Seek(-5, 3), 0);

    // A part from 30000 to 80000 copied in blocks of at most 20000 samples.
    ASSERT_EQ(r.Seek(30000, 3), 30000);
    int64_t done = 0;
    std::vector<int16_t> part;
    while (done < 50000) {
        // The limit shrinks to what is still missing, giving 20000, 20000 and 10000 when blocks
        // come back full. The loop counts the samples received, so shorter blocks are fine, but
        // without the limit the copy would run past the end of the part.
        auto v = r.ReadArray(std::min<int64_t>(20000, 50000 - done));
        ASSERT_FALSE(v.empty());
        done += static_cast<int64_t>(v.size()) / 2;
        part.insert(part.end(), v.begin(), v.end());
    }
    ASSERT_EQ(done, 50000);
    EXPECT_EQ(part.front(), 0);                 // sample 30000
    EXPECT_EQ(part.back(), (79999) % 30000);
}

// Decoders with priming samples must land on the same sample as a straight decode does.
TEST(AudioFileReader, SeekOnCompressedInputMatchesStraightDecode) {
    pl::test::ScratchDir dir;
    const fs::path wav = dir / "s.wav";
    pl::test::writeWav(wav, 44100, 2, pl::test::makeSignal(44100, 2, 60000));
    const fs::path mp3 = dir / "s.mp3";
    ASSERT_TRUE(pl::test::ffmpegEncode(wav, "-c:a libmp3lame -b:a 128k", mp3));

    AudioFileReader straight;
    ASSERT_TRUE(straight.OpenRead(mp3.string()));
    const Decoded all = readAll(straight);
    // The comparison below reaches sample 35001 + 100, so the reference must be longer than that
    // for its indexing to stay in range.
    ASSERT_GT(all.frames, 40000);

    AudioFileReader r;
    ASSERT_TRUE(r.OpenRead(mp3.string()));
    (void)r.ReadArray(30000);
    // The seeks go back, forward and then almost to the start. None of the targets is a multiple
    // of the 1152 samples in an MP3 frame, so landing on a frame start is not enough.
    for (int64_t target : {int64_t{20000}, int64_t{35001}, int64_t{1}}) {
        ASSERT_EQ(r.Seek(target, 3), target);
        auto v = r.ReadArray(100);
        ASSERT_EQ(v.size(), 200u);
        // The reference is interleaved stereo, so sample 20000 begins at value 40000.
        for (std::size_t i = 0; i < v.size(); ++i)
            ASSERT_EQ(v[i], all.values[static_cast<std::size_t>(target * 2) + i]) << target;
    }
}

// The joiner asks a reader for the first file's rate and channels.
TEST(AudioFileReader, SetInputFormatConvertsRateAndChannels) {
    pl::test::ScratchDir dir;
    const fs::path p = dir / "s.wav";
    const int64_t frames = 44100;
    pl::test::writeWav(p, 44100, 2, pl::test::makeSignal(44100, 2, frames));

    struct Want { int rate, channels; };
    for (Want w : {Want{22050, 1}, Want{48000, 2}, Want{44100, 1}, Want{8000, 2}}) {
        AudioFileReader r;
        ASSERT_TRUE(r.OpenRead(p.string()));
        // The conversion is set after opening and before the first read. From then on
        // PCMSampleRate, ChannelCount and Length describe the converted output, while
        // SamplesPerSec keeps the file's own rate.
        ASSERT_TRUE(r.SetInputFormat(w.rate, w.channels));
        EXPECT_EQ(r.PCMSampleRate(), w.rate);
        EXPECT_EQ(r.ChannelCount(), w.channels);
        EXPECT_EQ(r.SamplesPerSec(), 44100);
        // Integer arithmetic: 44100 samples become 22050 at 22050 Hz and 8000 at 8000 Hz.
        EXPECT_EQ(r.Length(), frames * w.rate / 44100);
        // Small blocks make the rate conversion cross many block borders; samples lost at each
        // would add up beyond the two allowed below.
        const Decoded d = readAll(r, 1000);
        EXPECT_NEAR(double(d.frames), double(r.Length()), 2.0) << w.rate << "/" << w.channels;
        EXPECT_GT(rms(d.values), 3000.0);
    }
    AudioFileReader r;
    ASSERT_TRUE(r.OpenRead(p.string()));
    EXPECT_FALSE(r.SetInputFormat(0, 2));
    EXPECT_FALSE(r.SetInputFormat(44100, 0));
}

TEST(AudioFileReader, WmaSupportOffRefusesWmaOnly) {
    pl::test::ScratchDir dir;
    const fs::path wav = dir / "s.wav";
    pl::test::writeWav(wav, 44100, 2, pl::test::makeSignal(44100, 2, 44100));
    const fs::path wma = dir / "s.wma";
    ASSERT_TRUE(pl::test::ffmpegEncode(wav, "-c:a wmav2 -b:a 128k", wma));
    // One reader serves all three opens, so a refused file must not keep it from opening the next
    // one.
    AudioFileReader r;
    r.WMASupport(false);
    EXPECT_FALSE(r.OpenRead(wma.string()));
    EXPECT_LT(r.Status(), 0);
    EXPECT_TRUE(r.OpenRead(wav.string()));
    r.WMASupport(true);
    EXPECT_TRUE(r.OpenRead(wma.string()));
}

// Unreadable, truncated and hostile files fail without a crash and deliver nothing, or a clean
// beginning of the audio when the cut leaves decodable frames.
// An AAC stream of a few milliseconds is a handful of ADTS frames, too few for FFmpeg's guess
// at the kind of file: it is still read, by its content.
TEST(AudioFileReader, AdtsStreamOfAFewFramesIsRead) {
    pl::test::ScratchDir dir;
    // 88 and 485 samples are about 2 and 11 ms at 44100 Hz, both less than the 1024 samples of one
    // AAC frame.
    for (int64_t frames : {88, 485}) {
        SCOPED_TRACE(frames);
        const fs::path wav = dir / "s.wav", aac = dir / "s.aac";
        pl::test::writeWav(wav, 44100, 2, pl::test::makeSignal(44100, 2, frames));
        ASSERT_TRUE(pl::test::ffmpegEncode(wav, "-c:a aac -f adts", aac));
        AudioFileReader r;
        ASSERT_TRUE(r.OpenRead(aac.string())) << r.ErrorText();
        EXPECT_GE(readAll(r).frames, frames);  // with the codec's delay and padding
        EXPECT_GE(r.Status(), 0);
    }
}

TEST(AudioFileReader, BadFilesFailCleanly) {
    pl::test::ScratchDir dir;
    const fs::path wav = dir / "s.wav";
    const int64_t frames = 44100;
    pl::test::writeWav(wav, 44100, 2, pl::test::makeSignal(44100, 2, frames));

    // The state after a refusal: negative Status, length 0, no data and -1 from Seek. Callers can
    // therefore go on calling a reader that failed to open without getting stale results.
    auto expectRefused = [](const fs::path& p) {
        AudioFileReader r;
        EXPECT_FALSE(r.OpenRead(p.string())) << p;
        EXPECT_LT(r.Status(), 0);
        EXPECT_EQ(r.Length(), 0);
        EXPECT_TRUE(r.ReadArray(1000).empty());
        EXPECT_EQ(r.Seek(10, 3), -1);
    };
    expectRefused(dir / "missing.mp3");
    expectRefused(dir.path());
    std::ofstream(dir / "empty.wav").close();
    expectRefused(dir / "empty.wav");
    {
        // A fixed seed gives the same bytes on each run, so a failure can be repeated.
        std::mt19937 rng(7);
        std::ofstream g(dir / "garbage.mp3", std::ios::binary);
        for (int i = 0; i < 20000; ++i) g.put(static_cast<char>(rng() & 0xFF));
    }
    expectRefused(dir / "garbage.mp3");
    {
        // A RIFF header with nothing behind it.
        std::ofstream g(dir / "header_only.wav", std::ios::binary);
        // The length is given explicitly because the text contains zero bytes, at which a plain
        // string write would stop.
        g.write("RIFF\x24\0\0\0WAVEfmt ", 16);
    }
    expectRefused(dir / "header_only.wav");
    {
        // A sampling rate no converter can take.
        auto header = pl::wav::makeHeader({2, 100684988u, 16}, 400);
        std::ofstream g(dir / "absurd_rate.wav", std::ios::binary);
        g.write(reinterpret_cast<const char*>(header.data()), 44);
        g << std::string(400, '\x01');
    }
    expectRefused(dir / "absurd_rate.wav");

    // A WAV whose header announces more data than the file holds reads what is there.
    pl::test::truncateCopy(wav, dir / "short.wav", 44 + 4000);
    {
        AudioFileReader r;
        ASSERT_TRUE(r.OpenRead((dir / "short.wav").string()));
        EXPECT_EQ(r.Length(), 1000);
        EXPECT_EQ(readAll(r).frames, 1000);
    }

    for (const char* ext : {"mp3", "ogg", "m4a", "aac", "ac3", "wma", "flac"}) {
        const fs::path full = dir / (std::string("full.") + ext);
        const std::string args = std::string(ext) == "mp3" ? "-c:a libmp3lame" : std::string(ext) == "ogg" ? "-c:a libvorbis" : std::string(ext) == "wma" ? "-c:a wmav2" : "";
        ASSERT_TRUE(pl::test::ffmpegEncode(wav, args, full)) << ext;
        const auto size = fs::file_size(full);
        // The cuts leave a bare beginning, a third of the file, and all but the last seven bytes.
        // Being refused and decoding a part are both accepted; a refusal must set a negative
        // Status, and a decoded part may exceed the source only by codec padding.
        for (std::size_t keep : {std::size_t{60}, std::size_t{size / 3}, std::size_t{size - 7}}) {
            const fs::path cut = dir / ("cut" + std::to_string(keep) + "." + ext);
            pl::test::truncateCopy(full, cut, keep);
            AudioFileReader r;
            if (!r.OpenRead(cut.string())) {
                EXPECT_LT(r.Status(), 0);
                continue;
            }
            const Decoded d = readAll(r);
            EXPECT_LE(d.frames, frames + 4096) << ext << " cut at " << keep;
        }
        // Bytes flipped in the middle of the stream.
        std::string data;
        {
            std::ifstream in(full, std::ios::binary);
            data.assign(std::istreambuf_iterator<char>(in), {});
        }
        std::mt19937 rng(11);
        // The first quarter stays intact, so the file can often still be recognised and the damage
        // reaches the decoder. From there one byte in 97 is replaced.
        for (std::size_t i = data.size() / 4; i < data.size(); i += 97) data[i] = static_cast<char>(rng());
        const fs::path bad = dir / (std::string("flipped.") + ext);
        std::ofstream(bad, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        AudioFileReader r;
        if (r.OpenRead(bad.string())) {
            // Damaged data has no predictable length. The wide bound of four times the source
            // catches output that runs away, and finishing the loop shows that decoding ends.
            EXPECT_LE(readAll(r).frames, 4 * frames) << ext;
        }
    }
}

}  // namespace
