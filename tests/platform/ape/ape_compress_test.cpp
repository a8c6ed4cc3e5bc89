/*
 * Tests the APE compressor from end to end: synthetic signals are wrapped as WAV files,
 * compressed, and decoded again by decoders other than the code under test, and the result is
 * compared byte for byte with what went in. Further tests stop or refuse a compression and look at
 * what is left in the output folder, and check progress reports and the number of workers. Some
 * calls go through pl::monkey, which returns its own codes, others straight to
 * pl::ape::compressFile, which returns a Status. The kill flag is shared between tests, so it is
 * set to 0 before each call that uses it.
 */
#include "platform/ape/ape_compress.h"
#include "platform/ape/ape_frame_encoder.h"
#include "platform/ape/frame_pipeline.h"
#include "platform/monkey/monkey_audio.h"
#include "platform/wav/wav_header.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The kill flag these tests hand the compressor.
pl::CancelFlag killFlag{0};
using pl::ape::Status;

constexpr int32_t kLevels[] = {1000, 2000, 3000, 4000};

// A file that cannot be opened gives an empty vector, not an error, so comparing two results
// proves something only if one is known to hold bytes.
std::vector<uint8_t> readAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Output of a shell command (stdout only); empty on failure.
std::vector<uint8_t> run(const std::string& command, int* status = nullptr) {
    std::vector<uint8_t> out;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
        // pclose waits for the command to end and gives its raw wait status; 0 means that it
        // exited with code 0. Output read before a failing exit is still returned.
        const int rc = ::pclose(p);
        if (status) *status = rc;
    } else if (status) {
        *status = -1;
    }
    return out;
}

// Single quotes keep spaces and shell characters literal; the path itself must hold no single
// quote.
std::string quote(const fs::path& p) { return "'" + p.string() + "'"; }

// A test signal: interleaved integer samples, the WAV file around them and how to make it.
struct Signal {
    const char* name;
    uint16_t bits;
    uint16_t channels;
    // A block is one sample for each channel, so the signal has blocks * channels samples.
    uint32_t blocks;
    int kind;            // see makeSamples
    bool trailingChunk;  // a LIST chunk after the samples
};

std::ostream& operator<<(std::ostream& os, const Signal& s) { return os << s.name; }

enum Kind { kMusic, kNoise, kSilence, kSameChannels, kExtremes, kClicks };

// The generator has a fixed seed for each kind, so repeated calls build the same signal and a
// failure can be reproduced.
std::vector<int32_t> makeSamples(const Signal& s) {
    // For 16 bits the range is -32768 to 32767. The shift needs bits below 32; the 32-bit case
    // further down passes its bytes to makeWav directly and does not come here.
    const int32_t maxValue = (1 << (s.bits - 1)) - 1;
    const int32_t minValue = -maxValue - 1;
    std::mt19937 rng(1234 + s.kind);
    std::uniform_int_distribution<int32_t> full(minValue, maxValue);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<int32_t> v(static_cast<std::size_t>(s.blocks) * s.channels);
    for (uint32_t i = 0; i < s.blocks; ++i) {
        for (uint16_t c = 0; c < s.channels; ++c) {
            double x = 0;
            int32_t sample = 0;
            switch (s.kind) {
            case kMusic: {
                const double t = i / 44100.0;
                // The loudness swings between 0 and 1 at 0.7 Hz. The first channel has a 220 Hz
                // tone and the second 330 Hz, so the two are related but not equal.
                const double env = 0.5 + 0.5 * std::sin(2 * M_PI * 0.7 * t);
                x = env * (0.45 * std::sin(2 * M_PI * (220.0 + 110 * c) * t) + 0.25 * std::sin(2 * M_PI * 1318.5 * t)) +
                    0.05 * gauss(rng);
                sample = static_cast<int32_t>(std::lround(x * maxValue));
                break;
            }
            case kNoise: sample = full(rng); break;
            case kSilence: sample = 0; break;
            // The second channel copies the first one's sample of the same block, which is already
            // stored because the inner loop runs channel 0 first.
            case kSameChannels:
                if (c == 0) sample = static_cast<int32_t>(std::lround(0.8 * maxValue * std::sin(2 * M_PI * 440.0 * i / 44100.0)));
                else sample = v[static_cast<std::size_t>(i) * s.channels];
                break;
            // Jumps between the two ends of the range every three blocks: on channel 0, blocks 0
            // to 2 are minValue and 3 to 5 are maxValue. A second channel would be the opposite.
            case kExtremes: sample = ((i / 3 + c) % 2) ? maxValue : minValue; break;
            // One full-scale sample in the last block of each 5000, with silence between: 30000
            // blocks hold six, the first at block 4999. The channels go opposite ways.
            case kClicks: sample = (i % 5000 == 4999) ? (c ? minValue : maxValue) : 0; break;
            }
            v[static_cast<std::size_t>(i) * s.channels + c] = std::clamp(sample, minValue, maxValue);
        }
    }
    return v;
}

// The samples as WAV data bytes (8-bit unsigned, 16/24-bit little-endian signed).
std::vector<uint8_t> pcmBytes(const Signal& s, const std::vector<int32_t>& samples) {
    std::vector<uint8_t> out;
    for (int32_t v : samples) {
        if (s.bits == 8) {
            // Moves the signed range to unsigned: -128 becomes 0 and silence becomes 128.
            out.push_back(static_cast<uint8_t>(v + 128));
        } else {
            // The lowest byte goes first: -2 at 16 bits is written as FE FF.
            for (int b = 0; b < s.bits / 8; ++b) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * b)));
        }
    }
    return out;
}

// Writes the WAV file: header, samples, pad byte when odd, optional LIST chunk.
std::vector<uint8_t> makeWav(const Signal& s, const std::vector<uint8_t>& pcm) {
    const pl::wav::PcmFormat fmt{s.channels, 44100, s.bits};
    // The data size in the header is that of the samples alone; the pad byte is not counted.
    const auto header = pl::wav::makeHeader(fmt, pcm.size());
    // The chunk size 14 counts what follows the first eight bytes: "INFO", "ISFT", a four-byte
    // length of 2 and two bytes of text.
    static const uint8_t list[22] = {'L', 'I', 'S', 'T', 14, 0, 0, 0, 'I', 'N', 'F',
                                     'O', 'I', 'S', 'F', 'T', 2,  0, 0, 0, 'x', 0};
    // RIFF chunks start at even offsets: 12345 bytes of 8-bit mono take 12346, so the LIST chunk
    // lands where a reader looks for it.
    const std::size_t padded = pcm.size() + pcm.size() % 2;
    std::vector<uint8_t> file(header.size() + padded + (s.trailingChunk ? sizeof list : 0), 0);
    std::copy(header.begin(), header.end(), file.begin());
    std::copy(pcm.begin(), pcm.end(), file.begin() + static_cast<std::ptrdiff_t>(header.size()));
    if (s.trailingChunk) {
        std::copy(std::begin(list), std::end(list), file.end() - static_cast<std::ptrdiff_t>(sizeof list));
        // makeHeader was told only the sample size, so the RIFF size in bytes 4 to 7 is rewritten
        // to take in the pad byte and the LIST chunk. It counts the file without its first eight
        // bytes.
        const uint32_t riff = static_cast<uint32_t>(file.size() - 8);
        for (int b = 0; b < 4; ++b) file[4 + b] = static_cast<uint8_t>(riff >> (8 * b));
    }
    return file;
}

const Signal kSignals[] = {
    {"music16stereo", 16, 2, 300000, kMusic, false},  // several frames at every level
    {"noise16stereo", 16, 2, 20000, kNoise, false},
    {"silence16stereo", 16, 2, 80000, kSilence, false},
    {"samechannels16", 16, 2, 30000, kSameChannels, false},
    {"extremes16mono", 16, 1, 20000, kExtremes, false},
    {"music24stereo", 24, 2, 50000, kMusic, false},
    {"noise24mono", 24, 1, 20000, kNoise, false},
    {"clicks24stereo", 24, 2, 30000, kClicks, false},
    {"music8mono_odd_list", 8, 1, 12345, kMusic, true},
    {"short8stereo", 8, 2, 1000, kMusic, false},
    {"oneblock16mono", 16, 1, 1, kNoise, false},
};

// SetUp builds the signal's WAV file once for each test and keeps both the bare samples and the
// whole file in memory as the reference for the decoded output.
class ApeRoundTrip : public ::testing::TestWithParam<Signal> {
protected:
    void SetUp() override {
        const Signal& s = GetParam();
        pcm_ = pcmBytes(s, makeSamples(s));
        wavBytes_ = makeWav(s, pcm_);
        wav_ = dir_ / (std::string(s.name) + ".wav");
        writeAll(wav_, wavBytes_);
    }

    // Through the Monkey's Audio call the converter makes.
    fs::path compress(int32_t level) {
        // The name depends only on signal and level, so compressing again at the same level
        // replaces the earlier file.
        const fs::path ape = dir_ / (std::string(GetParam().name) + "-" + std::to_string(level) + ".ape");
        int32_t percentage = 0;
        killFlag = 0;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(pl::monkey::CompressFile(wav_.string(), ape.string(), level, &percentage, nullptr,
                                           &killFlag),
                  pl::monkey::kSuccess);
        return ape;
    }

    pl::test::ScratchDir dir_;
    fs::path wav_;
    std::vector<uint8_t> pcm_, wavBytes_;
};

// FFmpeg's APE decoder gives back the samples bit for bit at every level: through
// DecompressFile, which writes 16-bit WAV files, for 16-bit input (the whole WAV file comes back);
// at their own depth through the ffmpeg tool for 8- and 24-bit input.
TEST_P(ApeRoundTrip, FfmpegDecoderRestoresSamples) {
    const Signal& s = GetParam();
    const std::string format = s.bits == 8 ? "u8" : (s.bits == 16 ? "s16le" : "s24le");
    for (int32_t level : kLevels) {
        SCOPED_TRACE(level);
        const fs::path ape = compress(level);
        // No 16-bit signal has a trailing chunk, so header and samples are the whole file to get
        // back.
        if (s.bits == 16) {
            const fs::path restored = dir_ / "restored.wav";
            killFlag = 0;
            ASSERT_EQ(pl::monkey::DecompressFile(ape.string(), restored.string(), nullptr, nullptr,
                                                 &killFlag),
                      pl::monkey::kSuccess);
            EXPECT_TRUE(readAll(restored) == wavBytes_);
            continue;
        }
        int status = 0;
        // Error text is merged into the output, so a complaint from ffmpeg also upsets the size
        // and byte comparison. The raw format has no header, which lets the bytes be compared with
        // pcm_ directly.
        const auto decoded =
            run("ffmpeg -v error -i " + quote(ape) + " -c:a pcm_" + format + " -f " + format + " - 2>&1", &status);
        EXPECT_EQ(status, 0);
        ASSERT_EQ(decoded.size(), pcm_.size());
        EXPECT_TRUE(decoded == pcm_);
    }
}

// A second, independent decoder restores the whole WAV file (header, samples and trailing
// chunks) byte for byte, and its verifier accepts the file's MD5.
TEST_P(ApeRoundTrip, JavaDecoderRestoresWavFile) {
    // Without java the test is skipped, but with java present a missing jar counts as a failure.
    if (std::system("command -v java >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "java is not installed (scripts/setup.sh installs default-jre-headless); second decoder not run";
    const fs::path jar = "/usr/share/java/jmac.jar";
    ASSERT_TRUE(fs::exists(jar)) << "libjmac-java is missing; run scripts/setup.sh";
    for (int32_t level : kLevels) {
        SCOPED_TRACE(level);
        const fs::path ape = compress(level);
        const fs::path restored = dir_ / "restored.wav";
        // Removes the file of the previous level; otherwise a decoder that wrote nothing would
        // pass on the old bytes.
        fs::remove(restored);
        int status = 0;
        run("java -jar " + quote(jar) + " d " + quote(ape) + " " + quote(restored) + " 2>&1", &status);
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(readAll(restored) == wavBytes_);
        const auto verify = run("java -jar " + quote(jar) + " v " + quote(ape) + " 2>&1", &status);
        const std::string text(verify.begin(), verify.end());
        // The output is searched as well as the exit status checked, so an exception that is only
        // printed fails the test too.
        EXPECT_EQ(text.find("Exception"), std::string::npos) << text;
        EXPECT_EQ(status, 0);
    }
}

// The baseline kernels (SSE2 filters, scalar predictor) write the very bytes the AVX2 ones do.
TEST_P(ApeRoundTrip, BaselineKernelsWriteTheSameFile) {
    for (int32_t level : kLevels) {
        SCOPED_TRACE(level);
        // The bytes are read before the second compress call, which writes to the same path.
        const auto fast = readAll(compress(level));
        pl::ape::detail::allowAvx2(false);
        const auto baseline = readAll(compress(level));
        // The switch outlives this test, so it is turned on again before anything is compared.
        pl::ape::detail::allowAvx2(true);
        // Two unreadable files would compare as equal, so the first must hold something.
        EXPECT_FALSE(fast.empty());
        EXPECT_TRUE(fast == baseline);
    }
}

// Names the test instances after their signals, so a signal's name must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Signals, ApeRoundTrip, ::testing::ValuesIn(kSignals),
                         [](const auto& info) { return std::string(info.param.name); });

// Everything but a finished file leaves the output folder as it was.
class ApeCompressFailure : public ::testing::Test {
protected:
    void writeMusicWav(const fs::path& p, uint32_t blocks) {
        const Signal s{"m", 16, 2, blocks, kMusic, false};
        writeAll(p, makeWav(s, pcmBytes(s, makeSamples(s))));
    }
    std::vector<fs::path> entries() const {
        std::vector<fs::path> v;
        for (const auto& e : fs::directory_iterator(out_.path())) v.push_back(e.path().filename());
        return v;
    }
    // Input and output folders are separate, so entries() lists just what the compressor left
    // behind.
    pl::test::ScratchDir in_, out_;
};

TEST_F(ApeCompressFailure, KillInFirstCallbackLeavesNothing) {
    const fs::path wav = in_ / "in.wav";
    writeMusicWav(wav, 200000);
    int32_t percentage = -1, calls = 0;
    // As the converter's Cancel does, from inside the callback's message pumping.
    const auto callback = [&](int32_t) {
        // The callback returns 0 as in a normal run, so only the flag can cause the stop. One call
        // in total shows that no further progress is reported once it is set.
        ++calls;
        killFlag = 1;
        return 0;
    };
    killFlag = 0;
    EXPECT_EQ(pl::monkey::CompressFile(wav.string(), (out_ / "out.ape").string(), 2000, &percentage, callback,
                                       &killFlag),
              pl::monkey::kErrorStopped);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(entries().empty());
}

TEST_F(ApeCompressFailure, KillMidwayRemovesPartialOutputAndKeepsExistingFile) {
    const fs::path wav = in_ / "in.wav";
    writeMusicWav(wav, 400000);  // six frames
    const fs::path ape = out_ / "out.ape";
    writeAll(ape, {'o', 'l', 'd'});
    pl::CancelFlag kill{0};
    int32_t percentage = 0;
    const auto callback = [&](int32_t p) {
        // 30000 is 30 %, so the stop comes when part of the output has been made.
        if (p >= 30000) kill = 1;
        return 0;
    };
    EXPECT_EQ(pl::ape::compressFile(wav.string(), ape.string(), 1000, &percentage, callback, &kill), Status::Stopped);
    // A single entry shows that no partial file stays under another name, and the old bytes below
    // show that the existing file was not overwritten.
    EXPECT_EQ(entries(), std::vector<fs::path>{"out.ape"});
    EXPECT_TRUE(readAll(ape) == (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST_F(ApeCompressFailure, BadInputsAreRefusedWithoutOutput) {
    const Signal float32{"f", 32, 2, 100, kSilence, false};
    // 100 blocks of two 4-byte samples make the 800 bytes; three channels of 2 bytes make 600
    // below.
    auto floatWav = makeWav(float32, std::vector<uint8_t>(800, 0));
    // The format tag lies at byte 20, after the 12-byte RIFF header and the 8-byte head of the fmt
    // chunk.
    floatWav[20] = 3;  // IEEE float
    const Signal threeChannels{"c", 16, 3, 100, kSilence, false};
    const Signal empty{"e", 16, 2, 0, kSilence, false};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        Status expected;
    };
    const std::vector<Case> cases = {
        {"text", {'h', 'e', 'l', 'l', 'o'}, Status::CannotOpenInput},
        {"float", floatWav, Status::UnsupportedInput},
        {"threechannels", makeWav(threeChannels, std::vector<uint8_t>(600, 0)), Status::UnsupportedInput},
        {"empty", makeWav(empty, {}), Status::NoAudio},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path in = in_ / (std::string(c.name) + ".wav");
        writeAll(in, c.bytes);
        std::string error;
        EXPECT_EQ(pl::ape::compressFile(in.string(), (out_ / "out.ape").string(), 2000, nullptr, nullptr, nullptr, &error),
                  c.expected);
        // Each refusal must also give a text in the optional error argument.
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(entries().empty());
    }
    EXPECT_EQ(pl::ape::compressFile((in_ / "missing.wav").string(), (out_ / "out.ape").string(), 2000, nullptr,
                                    nullptr, nullptr),
              Status::CannotOpenInput);
    // Input and output are both unusable here, and the input's status is the one returned. With a
    // good input the same output path gives CannotWriteOutput.
    EXPECT_EQ(pl::ape::compressFile((in_ / "text.wav").string(), (out_ / "no" / "such" / "out.ape").string(), 2000,
                                    nullptr, nullptr, nullptr),
              Status::CannotOpenInput);
    writeMusicWav(in_ / "ok.wav", 1000);
    EXPECT_EQ(pl::ape::compressFile((in_ / "ok.wav").string(), (out_ / "no" / "such" / "out.ape").string(), 2000,
                                    nullptr, nullptr, nullptr),
              Status::CannotWriteOutput);
    // 2500 lies between two levels and is refused, not rounded to one of them.
    EXPECT_EQ(pl::ape::compressFile((in_ / "ok.wav").string(), (out_ / "out.ape").string(), 2500, nullptr, nullptr,
                                    nullptr),
              Status::BadArgument);
    // Input and output may not be the same file.
    EXPECT_EQ(pl::ape::compressFile((in_ / "ok.wav").string(), (in_ / "ok.wav").string(), 2000, nullptr, nullptr,
                                    nullptr),
              Status::BadArgument);
    EXPECT_TRUE(entries().empty());
}

// Progress runs from 0 to 100000 on the caller's thread, never backwards.
TEST(ApeCompressProgress, ReportsRisingPercentagesOnCallersThread) {
    pl::test::ScratchDir dir;
    const Signal s{"m", 16, 2, 300000, kMusic, false};
    writeAll(dir / "in.wav", makeWav(s, pcmBytes(s, makeSamples(s))));
    std::vector<int32_t> seen;
    bool sameThread = true;
    const auto caller = std::this_thread::get_id();
    int32_t percentage = -1;
    const auto callback = [&](int32_t p) {
        seen.push_back(p);
        // Stays false after one call from another thread, so a single stray report is enough to
        // fail.
        sameThread = sameThread && std::this_thread::get_id() == caller;
        return 0;
    };
    ASSERT_EQ(pl::ape::compressFile((dir / "in.wav").string(), (dir / "out.ape").string(), 3000, &percentage, callback,
                                    nullptr),
              Status::Ok);
    // At least one report must come between the opening 0 and the closing 100000. Equal neighbours
    // are allowed by the sort check.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 100000);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(percentage, 100000);
    EXPECT_TRUE(sameThread);
}

}  // namespace

// Pinned to one CPU (taskset, a cpuset), the compressor starts no workers: they would only take
// turns with the thread that reads and writes.
TEST(ApeCompressWorkers, FollowTheCpusTheProcessMayUse) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    // CPU 0 may be outside the allowed set, so the lowest allowed one is looked up. A successful
    // sched_getaffinity gives at least one, which ends the loop.
    int first = 0;
    while (!CPU_ISSET(first, &saved)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned pinned = pl::ape::detail::FramePipeline::defaultWorkers(100);
    // The old mask is put back before the result is checked, so a wrong count does not leave the
    // thread pinned for later tests.
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(pinned, 0u);
    // With a single allowed CPU the restored mask is no different from the pinned one. Otherwise
    // there is a worker for each CPU up to eight: 4 CPUs give 4, 16 give 8.
    if (CPU_COUNT(&saved) > 1) {
        EXPECT_EQ(pl::ape::detail::FramePipeline::defaultWorkers(100), unsigned(std::min(CPU_COUNT(&saved), 8)));
    }
}
