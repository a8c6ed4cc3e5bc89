// The progress callbacks as the Monkey's Audio calls use them: the bar follows the job, and a
// Cancel that arrives while the callback pumps events stops it.
#include "platform/monkey/monkey_audio.h"
#include "platform/wav/wav_header.h"
#include "engine/shell/monkey_progress.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The kill flag these tests hand the calls, as the road hands its own.
pl::CancelFlag killFlag{0};

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "shell_monkey_progress_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication a(argc, argv);
    return a;
}

struct RecordingBar : pl::BatchProgressBar {
    std::vector<int> values;
    void SetValue(int p) override { values.push_back(p); }
};

// Ten seconds of a stereo tone with some noise, 16-bit 44100 Hz.
fs::path writeWav(const fs::path& path) {
    const pl::wav::PcmFormat fmt{2, 44100, 16};
    const uint32_t frames = 441000;
    std::vector<int16_t> pcm(std::size_t(frames) * 2);
    uint32_t seed = 1;
    for (uint32_t i = 0; i < frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        double noise = (int32_t(seed >> 16) % 2000) - 1000;
        pcm[2 * i] = int16_t(8000 * std::sin(i * 0.031) + noise);
        pcm[2 * i + 1] = int16_t(6000 * std::sin(i * 0.017) - noise);
    }
    auto header = pl::wav::makeHeader(fmt, pcm.size() * 2);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(header.data(), 1, header.size(), f);
    std::fwrite(pcm.data(), 2, pcm.size(), f);
    std::fclose(f);
    return path;
}

}  // namespace

TEST(MonkeyProgressBatch, BarFollowsACompressionAndACancelFromThePumpStopsIt) {
    app();
    pl::test::ScratchDir dir;
    fs::path wav = writeWav(dir / "song.wav");
    RecordingBar bar;
    pl::SetBatchProgressBar(&bar);

    int32_t percentage = 0;
    killFlag = 0;
    int32_t result = pl::monkey::CompressFile(wav, dir / "song.ape", 2000, &percentage, pl::MonkeyProgressBatch,
                                              &killFlag);
    ASSERT_EQ(result, pl::monkey::kSuccess) << pl::monkey::resultText(result);
    ASSERT_FALSE(bar.values.empty());
    for (std::size_t i = 1; i < bar.values.size(); ++i) EXPECT_LE(bar.values[i - 1], bar.values[i]);
    EXPECT_EQ(bar.values.back(), 100);
    EXPECT_TRUE(fs::exists(dir / "song.ape"));

    // The Cancel click is an event that only the callback's pumping delivers.
    bar.values.clear();
    killFlag = 0;
    QTimer::singleShot(0, [] { killFlag = 1; });
    result = pl::monkey::DecompressFile(dir / "song.ape", dir / "back.wav", &percentage, pl::MonkeyProgressBatch,
                                        &killFlag);
    pl::SetBatchProgressBar(nullptr);
    EXPECT_NE(result, pl::monkey::kSuccess);
    EXPECT_FALSE(bar.values.empty());
    EXPECT_LT(bar.values.back(), 100);
    EXPECT_FALSE(fs::exists(dir / "back.wav"));
    killFlag = 0;
}
