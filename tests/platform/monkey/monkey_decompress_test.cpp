/*
 * Runs DecompressFile on FLAC, APE and APE link files and compares the WAV it writes with the
 * samples that went in. The fixture builds one signal, keeps it in memory and leaves it on disk
 * only as in.flac, so each test starts from the same lossless input in its own scratch folder.
 * Results come back through AudioFileReader, which the tests thereby exercise too. The fixture's
 * tests share one kill flag, cleared before each of them. The damage test stands apart: it passes
 * no flag and judges the output by loudness and missing time.
 */
#include "audio_fixtures.h"
#include "test_support.h"

#include "platform/audio/audio_file_reader.h"
#include "platform/monkey/monkey_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace pl::monkey;

namespace {
// The kill flag these tests hand the calls, as the road hands its own.
pl::CancelFlag MonkeyKillFlag{0};
}  // namespace

namespace {

// Returns the samples interleaved, read in blocks until an empty one marks the end. A failed open
// is only recorded as a test failure and reading goes on, because ASSERT macros need a function
// returning void.
std::vector<int16_t> readWav(const fs::path& p, int* rate = nullptr, int* channels = nullptr) {
    pl::audio::AudioFileReader r;
    EXPECT_TRUE(r.OpenRead(p.string()));
    if (rate) *rate = r.PCMSampleRate();
    if (channels) *channels = r.ChannelCount();
    std::vector<int16_t> all;
    for (auto v = r.ReadArray(50000); !v.empty(); v = r.ReadArray(50000)) all.insert(all.end(), v.begin(), v.end());
    return all;
}

// Bare file names, sorted because directory iteration has no fixed order. Comparing the complete
// list exposes a leftover file under any name.
std::vector<fs::path> listing(const fs::path& dir) {
    std::vector<fs::path> v;
    for (auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename());
    std::sort(v.begin(), v.end());
    return v;
}

class MonkeyDecompress : public ::testing::Test {
protected:
    void SetUp() override {
        // The flag outlives each test, and the kill test leaves it at 1, which would stop the next
        // test's decode.
        MonkeyKillFlag = 0;
        signal_ = pl::test::makeSignal(44100, 2, frames_, true);
        pl::test::writeWav(dir_ / "src.wav", 44100, 2, signal_);
        // A lossless input stands in for an APE file: the same decoding road, bit-exact output.
        ASSERT_TRUE(pl::test::ffmpegEncode(dir_ / "src.wav", "-c:a flac", dir_ / "in.flac"));
        // From here the folder holds in.flac alone, which the exact listings in the kill test rely
        // on. A test that needs the WAV must write it again.
        fs::remove(dir_ / "src.wav");
    }
    pl::test::ScratchDir dir_;
    // Frames, not values: with two channels signal_ holds 600000 samples.
    const int64_t frames_ = 300000;
    std::vector<int16_t> signal_;
};

TEST_F(MonkeyDecompress, WritesTheWholeFileWithProgressOnTheCallersThread) {
    // Starts outside the progress range, so the final 100000 must have been written by the call.
    int32_t percentage = -1;
    std::vector<int32_t> seen;
    const auto caller = std::this_thread::get_id();
    const int32_t rc = DecompressFile((dir_ / "in.flac").string(), (dir_ / "out.wav").string(), &percentage,
                                      [&](int32_t p) {
                                          // The callback fills seen without a lock, which is sound
                                          // only while it runs on the calling thread.
                                          EXPECT_EQ(std::this_thread::get_id(), caller);
                                          seen.push_back(p);
                                          return 0;
                                      },
                                      &MonkeyKillFlag);
    ASSERT_EQ(rc, kSuccess) << resultText(rc);
    EXPECT_EQ(percentage, 100000);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 100000);
    // Progress may repeat a value but must not go back. The scale is thousandths of a percent, so
    // 100000 is the finished job.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    int rate = 0, channels = 0;
    EXPECT_EQ(readWav(dir_ / "out.wav", &rate, &channels), signal_);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(GetDurationTrack((dir_ / "in.flac").string()), 6);   // 300000 / 44100 = 6.8
}

// The Cancel command arrives while the callback pumps messages; the job stops, leaves no output
// (not even a partial one under another name) and keeps an older file of that name intact.
TEST_F(MonkeyDecompress, KillFlagSetInsideTheCallbackStopsAndLeavesNoOutput) {
    const fs::path out = dir_ / "out.wav";
    // The order matters: the pass with an older file leaves out.wav behind, which would break the
    // other pass's listing of in.flac alone.
    for (bool existing : {false, true}) {
        if (existing) std::ofstream(out) << "older file";
        // The previous pass ended with the flag at 1.
        MonkeyKillFlag = 0;
        int calls = 0;
        int32_t percentage = 0;
        const int32_t rc = DecompressFile((dir_ / "in.flac").string(), out.string(), &percentage,
                                          [&](int32_t p) {
                                              ++calls;
                                              // Raised past 20 percent, so the stop hits a job
                                              // already under way. The callback still returns 0,
                                              // leaving the flag as the only request to stop.
                                              if (p > 20000) MonkeyKillFlag = 1;
                                              return 0;
                                          },
                                          &MonkeyKillFlag);
        EXPECT_EQ(rc, kErrorStopped);
        EXPECT_LT(percentage, 100000);
        EXPECT_GT(calls, 1);
        if (existing) {
            std::ifstream in(out);
            std::string text((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(text, "older file");
            EXPECT_EQ(listing(dir_.path()), (std::vector<fs::path>{"in.flac", "out.wav"}));
        } else {
            EXPECT_EQ(listing(dir_.path()), (std::vector<fs::path>{"in.flac"}));
        }
    }
}

TEST_F(MonkeyDecompress, BadInputsGiveAnErrorAndNoOutput) {
    std::ofstream(dir_ / "garbage.ape") << std::string(5000, 'x');
    struct Bad { std::string in, out; int32_t expected; };
    // A missing file and an unreadable one share one error code. The third case has a good input
    // but an output folder that does not exist, and an empty input name counts as a bad argument.
    for (const Bad& b : {Bad{(dir_ / "missing.ape").string(), (dir_ / "o.wav").string(), kErrorCannotOpenInput},
                         Bad{(dir_ / "garbage.ape").string(), (dir_ / "o.wav").string(), kErrorCannotOpenInput},
                         Bad{(dir_ / "in.flac").string(), (dir_ / "no" / "such" / "o.wav").string(),
                             kErrorCannotWriteOutput},
                         Bad{"", (dir_ / "o.wav").string(), kErrorBadArgument}}) {
        EXPECT_EQ(DecompressFile(b.in, b.out, nullptr, nullptr, &MonkeyKillFlag), b.expected) << b.in;
        EXPECT_FALSE(fs::exists(dir_ / "o.wav"));
    }
    // Naming the input as the output must be refused before the file is opened for writing, since
    // truncating it would destroy the source. The size taken here shows whether that happened.
    const auto size = fs::file_size(dir_ / "in.flac");
    EXPECT_EQ(DecompressFile((dir_ / "in.flac").string(), (dir_ / "in.flac").string(), nullptr, nullptr,
                             &MonkeyKillFlag),
              kErrorCannotWriteOutput);
    EXPECT_EQ(fs::file_size(dir_ / "in.flac"), size) << "the input must survive";
    EXPECT_EQ(GetDurationTrack((dir_ / "garbage.ape").string()), 0);
    EXPECT_EQ(GetDurationTrack((dir_ / "missing.ape").string()), 0);
}

// A link file names its image and a range of samples; only that range is decoded.
TEST_F(MonkeyDecompress, LinkFileDecodesItsRangeOfTheImage) {
    fs::create_directory(dir_ / "sub");
    fs::rename(dir_ / "in.flac", dir_ / "sub" / "image.flac");
    // The image path names a Windows folder that does not exist here, so the image must be found
    // by its file name beside the link. The finish block is exclusive: 188200 - 100000 = 88200
    // frames, exactly 2 seconds at 44100.
    std::ofstream(dir_ / "sub" / "track.apl") << "[Monkey's Audio Image Link File]\r\n"
                                                 "Image File=C:\\CD\\image.flac\r\n"
                                                 "Start Block=100000\r\n"
                                                 "Finish Block=188200\r\n";
    EXPECT_EQ(GetDurationTrack((dir_ / "sub" / "track.apl").string()), 2);
    ASSERT_EQ(DecompressFile((dir_ / "sub" / "track.apl").string(), (dir_ / "t.wav").string(), nullptr, nullptr,
                             &MonkeyKillFlag),
              kSuccess);
    const auto got = readWav(dir_ / "t.wav");
    ASSERT_EQ(got.size(), 88200u * 2);
    // Start block 100000 times two channels gives offset 200000 in the interleaved signal.
    EXPECT_TRUE(std::equal(got.begin(), got.end(), signal_.begin() + 200000));

    // Each bad link file says what exactly is wrong with it.
    struct BadLink {
        const char* text;
        // A fragment to look for in the reported text, which may say more around it.
        const char* detail;
    };
    for (const BadLink& bad :
         {BadLink{"[Monkey's Audio Image Link File]\nImage File=image.flac\nStart Block=9\nFinish Block=3\n",
                  "the link file has no valid block range"},
          BadLink{"[Monkey's Audio Image Link File]\nImage File=nothere.flac\nStart Block=0\nFinish Block=3\n",
                  "the image file nothere.flac is missing"},
          BadLink{"[Something else]\nImage File=image.flac\nStart Block=0\nFinish Block=3\n", "not an APE link file"},
          BadLink{"[Monkey's Audio Image Link File]\nImage File=image.flac\nStart Block=-1\nFinish Block=3\n",
                  "the link file has no valid block range"},
          BadLink{"[Monkey's Audio Image Link File]\nImage File=image.flac\nStart Block=90000000\nFinish "
                  "Block=90000003\n",
                  "past the end of"}}) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the decode reads it.
        std::ofstream(dir_ / "sub" / "bad.apl") << bad.text;
        std::string detail;
        EXPECT_EQ(DecompressFile((dir_ / "sub" / "bad.apl").string(), (dir_ / "b.wav").string(), nullptr, nullptr,
                                 &MonkeyKillFlag, &detail),
                  kErrorBadLinkFile)
            << bad.text;
        EXPECT_NE(detail.find(bad.detail), std::string::npos) << detail;
        EXPECT_EQ(GetDurationTrack((dir_ / "sub" / "bad.apl").string()), 0) << bad.text;
        EXPECT_FALSE(fs::exists(dir_ / "b.wav"));
    }
}

// APE files (made by our own compressor) read back exactly through the reader, and cut ones fail
// cleanly in both the reader and DecompressFile.
TEST_F(MonkeyDecompress, ApeFilesReadExactlyAndTruncatedOnesFailCleanly) {
    // SetUp removed this file after encoding it, and the compressor needs it as input.
    pl::test::writeWav(dir_ / "src.wav", 44100, 2, signal_);
    const fs::path ape = dir_ / "song.ape";
    ASSERT_EQ(CompressFile((dir_ / "src.wav").string(), ape.string(), 2000, nullptr, nullptr, &MonkeyKillFlag),
              kSuccess);
    {
        pl::audio::AudioFileReader r;
        ASSERT_TRUE(r.OpenRead(ape.string())) << r.ErrorText();
        EXPECT_EQ(r.SamplesPerSec(), 44100);
        EXPECT_EQ(r.ChannelCount(), 2);
        EXPECT_EQ(r.Length(), frames_);
    }
    EXPECT_EQ(readWav(ape), signal_);
    EXPECT_EQ(GetDurationTrack(ape.string()), 6);

    const auto size = fs::file_size(ape);
    // Cuts after 40 bytes, at a third of the file and 5 bytes before its end.
    for (std::size_t keep : {std::size_t{40}, std::size_t{size / 3}, std::size_t{size - 5}}) {
        const fs::path cut = dir_ / ("cut" + std::to_string(keep) + ".ape");
        pl::test::truncateCopy(ape, cut, keep);
        pl::audio::AudioFileReader r;
        // Either outcome is accepted: the reader opens the cut file and yields no more frames than
        // the source had, or it refuses with a negative status.
        if (r.OpenRead(cut.string())) {
            int64_t got = 0;
            // Two interleaved values make one frame, the unit of frames_.
            for (auto v = r.ReadArray(50000); !v.empty(); v = r.ReadArray(50000)) got += int64_t(v.size()) / 2;
            EXPECT_LE(got, frames_) << keep;
        } else {
            EXPECT_LT(r.Status(), 0);
        }
        const fs::path out = dir_ / "cut.wav";
        const int32_t rc = DecompressFile(cut.string(), out.string(), nullptr, nullptr, &MonkeyKillFlag);
        // A cut file may still decode successfully; only a reported failure must leave no output
        // behind.
        if (rc != kSuccess) {
            EXPECT_FALSE(fs::exists(out)) << keep << ": " << resultText(rc);
        }
        // Clears a successful pass's output, which would otherwise fail the next pass's check.
        // Removing a file that is absent is no error.
        fs::remove(out);
    }
}

}  // namespace

// APE frames carry a checksum over their decoded audio: a frame that fails it, or that the
// decoder cannot finish, is left out (never written as noise or silence) and counted, so what is
// said to be lost is what the output misses of the source. Level 1000 damage decodes as loud
// noise when unchecked; level 4000 damage stops the decoder inside the frame.
TEST(MonkeyDamage, DamagedFramesAreLeftOutAndCounted) {
    pl::test::ScratchDir dir;
    const fs::path wav = dir / "music.wav", ape = dir / "whole.ape";
    pl::test::writeWav(wav, 44100, 2, pl::test::makeMusic(44100, 2, 44100 * 40));
    const pl::test::Pcm source = pl::test::readPcmWav(wav);
    // The source's own peak sets the limit for the decoded copies, measured with the same window
    // length.
    const double loudest = pl::test::loudestWindow(source, 2205);
    for (int level : {1000, 4000}) {
        ASSERT_EQ(CompressFile(wav.string(), ape.string(), level, nullptr, {}, nullptr), kSuccess);
        for (const pl::test::Damage& damage : {pl::test::kZeroed, pl::test::kGarbage}) {
            SCOPED_TRACE(std::to_string(level) + " " + damage.name);
            const fs::path in = dir / "damaged.ape", out = dir / "out.wav";
            pl::test::damagedCopy(ape, in, damage);
            pl::audio::AudioLoss lost;
            std::string why;
            ASSERT_EQ(DecompressFile(in.string(), out.string(), nullptr, {}, nullptr, &why, &lost), kSuccess) << why;
            const pl::test::Pcm got = pl::test::readPcmWav(out);
            // Allows a tenth above the source's loudest window; damage decoded as noise would
            // exceed that.
            EXPECT_LE(pl::test::loudestWindow(got, 2205), loudest * 1.1);
            EXPECT_GT(lost.seconds, 0.5);
            // The reported loss must match the time really missing: if 3 seconds are reported, the
            // 40 second source must come out about 37 seconds long, within 0.1. Silence written in
            // place of a lost frame would keep the length and fail here.
            EXPECT_NEAR(lost.seconds, source.seconds() - got.seconds(), 0.1);
            EXPECT_GT(lost.from, 5.0);
            EXPECT_FALSE(lost.cut);
        }
    }
}
