#include "engine/cutter/join_files.h"
#include "platform/audio/audio_file_reader.h"
#include "platform/audio/audio_file_writer.h"
#include "platform/wav/wav_header.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using pl::cutter::JoinStatus;

void writeWav(const fs::path& path, unsigned rate, unsigned channels, unsigned frames, double hz) {
    std::ofstream out(path, std::ios::binary);
    const auto h = pl::wav::makeHeader({uint16_t(channels), rate, 16}, uint64_t(frames) * channels * 2);
    out.write(reinterpret_cast<const char*>(h.data()), std::streamsize(h.size()));
    for (unsigned i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels; ++c) {
            const int16_t v = int16_t(8000 * std::sin(2 * M_PI * hz * i / rate));
            out.write(reinterpret_cast<const char*>(&v), 2);
        }
}

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

class JoinFiles : public ::testing::Test {
protected:
    void SetUp() override {
        writeWav(first, 44100, 2, 44100, 440);    // 1 s, 44.1 kHz stereo
        writeWav(second, 22050, 1, 11025, 660);   // 0.5 s, 22.05 kHz mono
        writeWav(third, 44100, 2, 4410, 880);     // 0.1 s
    }
    pl::cutter::RowPath rows(std::vector<fs::path> paths) {
        return [paths](int i) { return paths[size_t(i)].string(); };
    }
    pl::test::ScratchDir dir;
    const fs::path first = dir / "first.wav", second = dir / "second.wav", third = dir / "third.wav";
    pl::CancelFlag cancel{0};
};

// Mixed rates and channel counts: the output takes the first file's and holds every file whole,
// also in a folder that gives every new file an owner of its own (a shared folder, a FAT mount
// with uid=).
TEST_F(JoinFiles, EachFormatHoldsEveryFileAtTheFirstFilesFormat) {
    pl::test::ForcedOwnerFolder forced(dir / "backing", dir / "shared");
    std::vector<fs::path> folders{dir.path()};
    if (forced.why.empty()) folders.push_back(dir / "shared");
    struct Case {
        const char* ext;
        std::function<bool(pl::audio::AudioFileWriter&)> format;
        int64_t tolerance;  // samples, for the lossy codecs' framing
    } cases[] = {
        {"wav", [](auto& w) { return w.SetFormatPCM(44100, 2, 16); }, 0},
        {"mp3", [](auto& w) { return w.SetFormatMP3(44100, 128, 2); }, 1152},
        {"ogg", [](auto& w) { return w.SetFormatOggVorbis(44100, 2, 128, 0, 0, 500); }, 1024},
        {"wma", [](auto& w) { w.WMASupport(true); return w.SetFormatWMA(39); }, 4096},
    };
    for (const fs::path& folder : folders)
    for (const auto& c : cases) {
        SCOPED_TRACE(folder.filename().string() + " " + c.ext);
        pl::audio::AudioFileWriter writer;
        ASSERT_TRUE(c.format(writer));
        const fs::path out = folder / (std::string("joined.") + c.ext);
        double lastPercent = 0;
        bool over100 = false;
        const auto r = pl::cutter::joinFiles(3, rows({first, second, third}), out.string(), writer, cancel,
                                             [&](const pl::cutter::JoinProgress& p) {
                                                 over100 |= p.percent > 100;
                                                 lastPercent = p.percent;
                                             });
        ASSERT_TRUE(r.ok()) << r.message();
        EXPECT_EQ(r.samples, 44100 + 22050 + 4410);
        EXPECT_FALSE(over100);
        EXPECT_EQ(lastPercent, 100);
        pl::audio::AudioFileReader check;
        check.WMASupport(true);
        ASSERT_TRUE(check.OpenRead(out.string(), 0, 1));
        EXPECT_EQ(check.PCMSampleRate(), 44100);
        EXPECT_EQ(check.ChannelCount(), 2);
        EXPECT_NEAR(double(check.Length()), 44100 + 22050 + 4410, double(c.tolerance));
    }
}

// Nothing is written for a join that would come out short or overwrite a source.
TEST_F(JoinFiles, RefusesBeforeWritingAnything) {
    const fs::path out = dir / "out.wav";
    const fs::path missing = dir / "gone.wav", garbage = dir / "garbage.wav";
    std::ofstream(garbage) << "this is not audio at all, only text that happens to end in .wav";
    struct Case {
        std::vector<fs::path> paths;
        fs::path output;
        JoinStatus want;
        std::string detailHas;  // the file, and for an unreadable one what the reader said
    } cases[] = {
        {{first}, out, JoinStatus::TooFewFiles, ""},
        {{missing, dir / "also-gone.wav"}, out, JoinStatus::MissingFile, ""},
        {{first, dir.path()}, out, JoinStatus::UnreadableFile, dir.path().string() + ": "},
        {{first, garbage}, out, JoinStatus::UnreadableFile, garbage.string() + ": "},
        {{first, second}, second, JoinStatus::OutputIsAnInput, second.string()},
        {{first, second}, dir / "." / "first.wav", JoinStatus::OutputIsAnInput, ""},
        {{first, second}, dir / "no-such-folder" / "out.wav", JoinStatus::CannotWrite, ""},
    };
    const std::string secondBytes = slurp(second), firstBytes = slurp(first);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output.string());
        pl::audio::AudioFileWriter writer;
        ASSERT_TRUE(writer.SetFormatPCM(44100, 2, 16));
        const auto r = pl::cutter::joinFiles(int(c.paths.size()), rows(c.paths), c.output.string(), writer, cancel);
        EXPECT_EQ(r.status, c.want) << r.message();
        EXPECT_FALSE(r.message().empty());
        EXPECT_NE(r.detail.find(c.detailHas), std::string::npos) << r.detail;
        if (c.want == JoinStatus::UnreadableFile) { EXPECT_GT(r.detail.size(), c.detailHas.size()) << r.detail; }
        EXPECT_FALSE(fs::exists(out));
    }
    EXPECT_EQ(slurp(second), secondBytes);
    EXPECT_EQ(slurp(first), firstBytes);
}

// Cancel during the second file: the output keeps the first file and the blocks of the second
// written so far, closed and readable.
TEST_F(JoinFiles, CancelKeepsWhatWasWrittenInAClosedFile) {
    const fs::path out = dir / "out.wav";
    pl::audio::AudioFileWriter writer;
    ASSERT_TRUE(writer.SetFormatPCM(44100, 2, 16));
    const auto r = pl::cutter::joinFiles(3, rows({first, second, third}), out.string(), writer, cancel,
                                         [&](const pl::cutter::JoinProgress& p) {
                                             if (p.file == 1) cancel = true;
                                         });
    EXPECT_EQ(r.status, JoinStatus::Cancelled);
    EXPECT_EQ(r.message(), "The join was cancelled");
    pl::audio::AudioFileReader check;
    ASSERT_TRUE(check.OpenRead(out.string(), 0, 1));
    EXPECT_EQ(check.Length(), r.samples);
    EXPECT_EQ(r.samples, 44100 + 22050);  // the second file is one block; the third never started
    // No partial file beside it under another name: the three sources and the output.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 4);
}

// A row whose file was deleted is skipped, before the join or while it runs, and the result
// names it; the first file that is there decides the output's format.
TEST_F(JoinFiles, DeletedRowsAreSkippedAndNamed) {
    const fs::path gone = dir / "gone.wav", late = dir / "late.wav";
    writeWav(late, 44100, 2, 4410, 220);
    pl::audio::AudioFileWriter writer;
    ASSERT_TRUE(writer.SetFormatPCM(22050, 1, 16));
    const fs::path out = dir / "out.wav";
    const auto r = pl::cutter::joinFiles(4, rows({gone, second, late, third}), out.string(), writer, cancel,
                                         [&](const pl::cutter::JoinProgress& p) {
                                             if (p.file == 1) fs::remove(late);  // deleted mid-join
                                         });
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r.status, JoinStatus::SkippedMissing);
    EXPECT_EQ(r.message(), "Joined without the listed files that no longer exist: " + gone.string() + ", " +
                               late.string());
    pl::audio::AudioFileReader check;
    ASSERT_TRUE(check.OpenRead(out.string(), 0, 1));
    EXPECT_EQ(check.ChannelCount(), 1);
    EXPECT_NEAR(double(check.Length()), 11025 + 2205, 2);  // the third file resampled
}

// Rows are taken when the join reaches them: a move of a row still ahead changes the order.
TEST_F(JoinFiles, RowsAreReadWhenReached) {
    std::vector<fs::path> list{first, second, third};
    pl::audio::AudioFileWriter writer;
    ASSERT_TRUE(writer.SetFormatPCM(44100, 2, 16));
    const fs::path out = dir / "out.wav";
    bool moved = false;
    const auto r = pl::cutter::joinFiles(3, [&](int i) { return list[size_t(i)].string(); }, out.string(), writer,
                                         cancel, [&](const pl::cutter::JoinProgress& p) {
                                             if (p.file == 0 && !moved) {
                                                 std::swap(list[1], list[2]);
                                                 moved = true;
                                             }
                                         });
    ASSERT_TRUE(r.ok()) << r.message();
    // first (44100) then third (4410) then second: third's 880 Hz starts right after the first second.
    pl::audio::AudioFileReader check;
    ASSERT_TRUE(check.OpenRead(out.string(), 0, 1));
    ASSERT_EQ(check.Seek(44100, 3), 44100);
    const auto block = check.ReadArray(10);
    ASSERT_EQ(block.size(), 20u);
    EXPECT_EQ(block[2], int16_t(8000 * std::sin(2 * M_PI * 880 * 1 / 44100)));
}

}  // namespace

namespace {

// A file that stands at the chosen name when the join starts is replaced, as the save dialog
// asked; one that takes the name while the join runs is left as it is, the join going under the
// next free name, which the result names.
TEST_F(JoinFiles, OnlyAFileTheDialogConfirmedIsReplaced) {
    for (const bool there : {true, false}) {
        SCOPED_TRACE(there ? "there before" : "written meanwhile");
        const fs::path out = dir / "joined.wav";
        fs::remove(out);
        fs::remove(dir / "joined(1).wav");
        if (there) std::ofstream(out) << "confirmed";
        pl::audio::AudioFileWriter writer;
        ASSERT_TRUE(writer.SetFormatPCM(44100, 2, 16));
        bool meddled = false;
        const auto r = pl::cutter::joinFiles(2, rows({first, third}), out.string(), writer, cancel,
                                             [&](const pl::cutter::JoinProgress&) {
                                                 if (!there && !meddled) std::ofstream(out) << "someone else's";
                                                 meddled = true;
                                             });
        ASSERT_TRUE(r.ok()) << r.message();
        const fs::path written = there ? out : dir / "joined(1).wav";
        EXPECT_EQ(r.written, written.string());
        if (!there) { EXPECT_EQ(slurp(out), "someone else's"); }
        pl::audio::AudioFileReader check;
        ASSERT_TRUE(check.OpenRead(written.string(), 0, 1));
        EXPECT_EQ(check.Length(), 44100 + 4410);
    }
}

}  // namespace
