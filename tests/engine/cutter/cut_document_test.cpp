/*
 * Checks how a sound file becomes an open cutter document: WAV files with known samples are
 * written to a scratch folder, opened, and compared with what the document then reports. Opening
 * decodes block by block into a temporary copy, while a scanner thins the samples into peaks and
 * an observer hears the percentage; that observer can lower the shared run flag to stop the
 * decoding. Expected peak counts follow from the scan step, which depends on the source's length
 * in samples.
 */
#include "engine/cutter/cut_document.h"

#include "platform/wav/wav_header.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace pl::cutter {
namespace {

namespace fs = std::filesystem;

// A 16-bit WAV of `frames` samples; value(frame, channel) gives each value.
template <class F>
void WriteWav(const fs::path& path, int rate, int channels, int64_t frames, F value) {
    wav::PcmFormat fmt{static_cast<uint16_t>(channels), static_cast<uint32_t>(rate), 16};
    std::vector<int16_t> data;
    data.reserve(static_cast<std::size_t>(frames * channels));
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) data.push_back(value(i, c));
    const auto header = wav::makeHeader(fmt, data.size() * 2);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), header.size());
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size() * 2));
}

// The channels differ in phase, so swapped channels would show in a comparison. Values stay within
// 8000 either way, well below the 30000 planted by hand at a place the scan must skip.
int16_t Tone(int64_t i, int c) { return static_cast<int16_t>(8000 * std::sin(0.01 * i + c)); }

// Reads from the reader's present position until an empty block marks the end, so it gives the
// whole file only on a reader that stands at its start.
std::vector<int16_t> ReadAll(audio::AudioFileReader& r) {
    std::vector<int16_t> all;
    for (;;) {
        auto b = r.ReadArray(65536);
        if (b.empty()) break;
        all.insert(all.end(), b.begin(), b.end());
    }
    return all;
}

// `flag` must be set before a percentage reaches `cancelAt`; the default of 1000 lies far above
// 100 percent, for runs without a cancel.
struct Recorder : OpenObserver {
    KeepRunningFlag* flag = nullptr;
    int cancelAt = 1000;
    std::vector<int> seen;
    void Progress(int percent) override {
        seen.push_back(percent);
        if (percent >= cancelAt) *flag = false;  // as the Cancel button does while events pump
    }
};

TEST(PeakScan, StepAndCounts) {
    // The steps fit length / 8000 rounded half to even, and at least 1: 12000 gives 1.5 and so 2,
    // 20000 gives 2.5 and also 2, 28000 gives 3.5 and so 4.
    const struct {
        int64_t length;
        int64_t step;
    } steps[] = {{132300, 17}, {4000, 1}, {3999, 1}, {12000, 2}, {20000, 2}, {28000, 4}, {0, 1}};
    for (const auto& s : steps) EXPECT_EQ(PeakScanner::StepFor(s.length), s.step) << s.length;

    // Stereo: one count per sample; mono: one per two samples.
    std::vector<int16_t> stereo(88200, 5), mono(44100, 5);
    PeakScanner a(17), b(17);
    std::vector<int32_t> pa, pb;
    // The scanner carries its place in the step from one block to the next: 132,300 / 17 rounds up
    // to 7783. Starting afresh in each of the three blocks would give 3 * 2595 = 7785.
    for (int i = 0; i < 3; ++i) {
        a.Scan(stereo, pa);
        b.Scan(mono, pb);
    }
    EXPECT_EQ(pa.size(), 7783u);  // 132,300 counts
    EXPECT_EQ(pb.size(), 3892u);  // 66,150 counts
}

TEST(CutDocument, OpensStereoIntoAPrivateCopyWithItsPeaks) {
    test::ScratchDir dir;
    const auto src = dir / "three.wav";
    WriteWav(src, 44100, 2, 132300, [](int64_t i, int c) -> int16_t {
        if (i == 0 && c == 0) return -32768;  // the first scanned value
        if (i == 17 && c == 0) return -1200;
        if (i == 17 * 2595 && c == 0) return -777;  // in the second block, which starts off the step
        if (i == 17 * 2595 + 1 && c == 0) return -30000;  // not a scanned place
        return Tone(i, c);
    });
    KeepRunningFlag keep{false};
    CutDocument doc(keep);
    Recorder progress;
    progress.flag = &keep;
    ASSERT_EQ(doc.Open(src.string(), &progress), OpenStatus::Opened) << doc.LastError();
    EXPECT_TRUE(doc.IsOpen());
    EXPECT_FALSE(keep.load());
    EXPECT_EQ(doc.CurrentFile(), src.string());
    EXPECT_EQ(doc.TotalSamples(), 132300);
    EXPECT_EQ(doc.FileSampleRate(), 44100);
    EXPECT_EQ(doc.DurationSeconds(), 3);
    ASSERT_EQ(doc.Peaks().size(), 7783u);
    EXPECT_EQ(doc.Peaks()[0], 32665);
    EXPECT_EQ(doc.Peaks()[1], 1200);
    // Sample 44115 is the first multiple of 17 after the block boundary at 44100, so finding it
    // here shows that the step runs on across blocks.
    EXPECT_EQ(doc.Peaks()[2595], 777);
    EXPECT_NE(doc.Peaks()[2596], 30000);
    EXPECT_EQ(progress.seen, (std::vector<int>{33, 67, 100}));

    // The copy is private, not beside the source, and holds exactly the source's samples.
    const fs::path copy = doc.TempWavFile();
    EXPECT_NE(copy.parent_path(), dir.path());
    EXPECT_EQ(fs::status(copy.parent_path()).permissions() & fs::perms::others_all, fs::perms::none);
    audio::AudioFileReader original;
    ASSERT_TRUE(original.OpenRead(src.string()));
    // Both readers are read from where they stand, so this also needs Open to leave the document's
    // reader at the first sample.
    EXPECT_EQ(ReadAll(doc.Reader()), ReadAll(original));

    doc.Close();
    EXPECT_FALSE(doc.IsOpen());
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(doc.Peaks(), (std::vector<int32_t>{0}));
    EXPECT_EQ(doc.TotalSamples(), 0);
}

TEST(CutDocument, MonoCountsAtHalfSpeed) {
    test::ScratchDir dir;
    WriteWav(dir / "mono.wav", 44100, 1, 132300, Tone);
    KeepRunningFlag keep{false};
    CutDocument doc(keep);
    ASSERT_EQ(doc.Open((dir / "mono.wav").string(), nullptr), OpenStatus::Opened);
    // The step comes from the 132,300 samples, as for stereo, but one count takes two mono
    // samples: 66,150 / 17 rounds up to 3892.
    EXPECT_EQ(doc.Peaks().size(), 3892u);
    EXPECT_EQ(doc.ChannelCount(), 1);
}

TEST(CutDocument, CancelAtFortyPercentKeepsTheDecodedBeginning) {
    test::ScratchDir dir;
    WriteWav(dir / "ten.wav", 22050, 2, 220500, Tone);
    KeepRunningFlag keep{false};
    CutDocument doc(keep);
    Recorder progress;
    progress.flag = &keep;
    progress.cancelAt = 40;
    ASSERT_EQ(doc.Open((dir / "ten.wav").string(), &progress), OpenStatus::Opened) << doc.LastError();
    // The loop stopped after the block in hand: no further block was read.
    EXPECT_EQ(progress.seen, (std::vector<int>{10, 20, 30, 40}));
    EXPECT_FALSE(keep.load());
    // The document is the four decoded blocks, with their own length, duration and peaks.
    EXPECT_TRUE(doc.IsOpen());
    EXPECT_EQ(doc.CurrentFile(), (dir / "ten.wav").string());
    EXPECT_EQ(doc.TotalSamples(), 88200);
    EXPECT_EQ(doc.DurationSeconds(), 4);
    // 28 is the step for the source's full 220,500 samples; the 88,200 samples kept after the
    // cancel would by themselves give 11.
    EXPECT_EQ(doc.Peaks().size(), 3150u);  // step 28 over 88,200 counts
    // The copy holds exactly those samples, the source's first ones.
    audio::AudioFileReader original;
    ASSERT_TRUE(original.OpenRead((dir / "ten.wav").string()));
    std::vector<int16_t> head = ReadAll(original);
    head.resize(88200 * 2);
    EXPECT_EQ(ReadAll(doc.Reader()), head);
}

TEST(CutDocument, UnreadableFileClosesTheOldDocument) {
    test::ScratchDir dir;
    WriteWav(dir / "good.wav", 8000, 1, 8000, Tone);
    { std::ofstream(dir / "renamed.mp3") << "this is not audio at all, only text pretending"; }
    { std::ofstream(dir / "empty.wav"); }
    KeepRunningFlag keep{false};
    CutDocument doc(keep);
    ASSERT_EQ(doc.Open((dir / "good.wav").string(), nullptr), OpenStatus::Opened);
    // Noted while the document is open, because the failed opens below leave no document to ask
    // for it.
    const fs::path oldCopy = doc.TempWavFile();
    for (const char* bad : {"renamed.mp3", "empty.wav", "missing.ogg"}) {
        EXPECT_EQ(doc.Open((dir / bad).string(), nullptr), OpenStatus::Unreadable) << bad;
        EXPECT_FALSE(doc.IsOpen()) << bad;
        EXPECT_TRUE(doc.CurrentFile().empty()) << bad;
        EXPECT_FALSE(doc.LastError().empty()) << bad;
        EXPECT_EQ(doc.Peaks().size(), 1u);
    }
    EXPECT_FALSE(fs::exists(oldCopy));
}

TEST(CutDocument, RecordingIsScannedInPlaceAndKept) {
    test::ScratchDir dir;
    const auto rec = dir / "Recorded File.wav";
    WriteWav(rec, 44100, 2, 44100, Tone);
    KeepRunningFlag keep{false};
    CutDocument doc(keep);
    ASSERT_EQ(doc.OpenRecording(rec.string(), nullptr), OpenStatus::Opened);
    // Unlike Open, this makes no copy: the document works on the recording itself.
    EXPECT_EQ(doc.TempWavFile(), rec.string());
    EXPECT_EQ(doc.TotalSamples(), 44100);
    EXPECT_EQ(doc.Peaks().size(), 7350u);  // step 6 over 44,100 counts
    doc.Close();
    EXPECT_TRUE(fs::exists(rec));  // the recording is the user's, not ours to delete
}

}  // namespace
}  // namespace pl::cutter
