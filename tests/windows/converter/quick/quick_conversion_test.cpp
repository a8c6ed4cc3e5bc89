// The quick window's conversion walk on the shared road with fake components: rows in order,
// skipped and failed rows, output names, cancel from inside a progress event, the strip and
// row-bar display rule, and what is left on disk.
#include <gtest/gtest.h>

#include "platform/temp/leftovers.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <sys/stat.h>

#include "windows/converter/quick/quick_conversion.h"
#include "windows/converter/quick/quick_list.h"
#include "tests/engine/road/road_fakes.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace pl::road;
using namespace pl::road::test;
using pl::quick::RowEnd;

namespace {

// Regular files below a folder, not counting a live temp folder's owner marker.
int regularFiles(const fs::path& dir) {
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        n += e.is_regular_file() && e.path().filename() != pl::temp::kOwnerMarker ? 1 : 0;
    return n;
}

// The window as the walk sees it, recording what it was told.
struct FakeView : pl::quick::QuickView {
    std::vector<std::string> keys;
    std::map<int, std::vector<double>> bars;  // row -> every value
    std::map<int, std::string> outputs;
    std::map<int, RowEnd> ends;
    std::map<int, RoadStatus> reasons;
    std::vector<int> strip;
    std::vector<bool> convertingCalls;
    std::vector<int> shown;  // rows made current
    std::string fileLabel, positionLabel;
    std::vector<std::string> positions;
    bool beside = true;
    std::string folder;
    std::string format = "Mp3";
    int pumps = 0;
    std::function<void()> onPump;

    int rowCount() const override { return int(keys.size()); }
    std::string rowKey(int row) const override { return keys.at(std::size_t(row - 1)); }
    std::string rowFileName(int row) const override { return fs::path(rowKey(row)).filename().string(); }
    void setFileLabel(const std::string& t) override { fileLabel = t; }
    void setPositionLabel(const std::string& t) override {
        positionLabel = t;
        if (!t.empty()) positions.push_back(t);
    }
    std::string fileLabelText() const override { return "File : "; }
    void showCurrentRow(int row) override { shown.push_back(row); }
    void setConverting(bool on) override { convertingCalls.push_back(on); }
    void setRowBar(int row, double v) override { bars[row].push_back(v); }
    void setRowOutput(int row, const std::string& p) override { outputs[row] = p; }
    void rowEnded(int row, RowEnd e, const RoadResult& why) override {
        ends[row] = e;
        reasons[row] = why.status;
    }
    void setStrip(int p) override { strip.push_back(p); }
    bool saveBesideSource() const override { return beside; }
    std::string outputFolder() const override { return folder; }
    void setOutputFolder(const std::string& f) override { folder = f; }
    std::string formatText() const override { return format; }
    void pumpEvents() override {
        ++pumps;
        if (onPump) onPump();
    }
    double lastBar(int row) const { return bars.count(row) ? bars.at(row).back() : -1; }
};

struct QuickComponents : FakeComponents {
    std::vector<std::string> decodedTo;  // the temporary paths handed to decoders
    bool alacFails = false;
    bool alacIsAlac(const std::string&) override { return true; }
    int32_t alacDuration(const std::string&) override { return 3; }
    bool alacDecodeFile(const std::string&, const std::string& out) override {
        decodedTo.push_back(out);
        if (alacFails) return false;
        writeWav(out, 44100 * 3);
        return true;
    }
    // Reports (read, total) and stops after its cancel, its output written.
    bool aacEncode(const std::string& in, const std::string& out, const AacEncoderSettings&) override {
        encoded(in, out);
        cancelled = false;
        for (int i = 1; i <= events && !cancelled; ++i) progress(Component::AacEncoder, 11520 / events * i, 11520);
        return true;
    }
    // Reports (percent x 1000, 0); a raised kill flag fails the job.
    bool apeCompress(const std::string& in, const std::string& out, int32_t, const pl::CancelFlag* kill) override {
        encoded(in, out);
        for (int i = 1; i <= events; ++i) {
            if (kill && kill->load() != 0) return false;
            progress(Component::Monkey, 100000 / events * i, 0);
        }
        return true;
    }
    bool flacInitialisation(const std::string&) override { return true; }
    int32_t flacDuration(const std::string&) override { return 3; }
    bool flacDecode(const std::string& out) override {
        decodedTo.push_back(out);
        writeWav(out, 44100 * 3);
        return true;
    }
};

class QuickWalk : public ::testing::Test {
protected:
    pl::test::ScratchDir tmp;
    pl::test::ScratchDir work;
    TempFolderOverride tempOverride{tmp.path()};
    FakeReader reader;
    FakeWriter writer;
    FakeTags tags;
    QuickComponents components;
    CancelFlags cancel;
    FakeView view;
    std::unique_ptr<ConversionRoad> road;
    std::unique_ptr<pl::quick::QuickConversion> walk;

    void SetUp() override {
        RoadSettings s;
        s.reader = &reader;
        s.writer = &writer;
        s.tags = &tags;
        s.components = &components;
        s.measureOutput = [](const std::string& p) { return fakeDisk().measure(p); };
        road = std::make_unique<ConversionRoad>(RoadPolicy::quick(), cancel, s);
        walk = std::make_unique<pl::quick::QuickConversion>(view, *road, cancel);
    }
    // A source on disk whose first bytes are those of its kind, which the fake reader hands out.
    std::string source(const std::string& name, int64_t frames = 44100 * 3) {
        const std::string p = (work / name).string();
        writeContent(p, frames);
        reader.files[p] = frames;
        return p;
    }
};

TEST_F(QuickWalk, RowsConvertInOrderAMissingOneIsLeftUntouched) {
    view.keys = {source("a.wav"), (work / "gone.wav").string(), source("c.ogg")};
    walk->convertAll();

    EXPECT_EQ(view.outputs[1], (work / "a.mp3").string());
    EXPECT_EQ(view.outputs[3], (work / "c.mp3").string());
    EXPECT_EQ(view.outputs[2], "");  // no output for the missing row
    EXPECT_EQ(view.bars.count(2), 0u);  // and no bar
    EXPECT_EQ(view.ends[2], RowEnd::Missing);
    EXPECT_EQ(view.ends[1], RowEnd::Converted);
    EXPECT_EQ(view.bars[1].front(), pl::quick::kStartBar);
    EXPECT_EQ(view.lastBar(1), 100);
    EXPECT_EQ(view.shown, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(view.positions, (std::vector<std::string>{"1 / 3", "2 / 3", "3 / 3"}));
    // Idle -> converting once, back to idle at the end; the labels are reset.
    EXPECT_EQ(view.convertingCalls, (std::vector<bool>{true, false}));
    EXPECT_EQ(view.fileLabel, "File : ");
    EXPECT_EQ(view.positionLabel, "");
    EXPECT_FALSE(walk->converting());
    EXPECT_EQ(regularFiles(tmp.path()), 0);
}

// A row whose file went after an earlier run no longer tells that run's output (tools read the
// row's hidden output path); the rows around it keep theirs.
TEST_F(QuickWalk, ARowWhoseFileWentSinceTheLastRunTellsNoOutput) {
    const std::string gone = source("b.wav");
    view.keys = {source("a.wav"), gone, source("c.ogg")};
    walk->convertAll();
    ASSERT_EQ(view.outputs[2], (work / "b.mp3").string());
    fs::remove(gone);
    for (const bool one : {false, true}) {
        SCOPED_TRACE(one ? "the row alone" : "every row");
        view.outputs[2] = (work / "b.mp3").string();
        if (one)
            walk->convertOneRow(2);
        else
            walk->convertAll();
        EXPECT_EQ(view.ends[2], RowEnd::Missing);
        EXPECT_EQ(view.outputs[2], "");
        if (!one) {
            EXPECT_EQ(view.outputs[3], (work / "c(1).mp3").string());
        }
    }
}

// Rows that cannot be converted each say their own reason; a named pipe is never opened.
TEST_F(QuickWalk, AMissingFileAPipeAndANameWithoutADotEachSayWhy) {
    const fs::path pipe = work / "zz.wav";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    view.keys = {(work / "gone.wav").string(), pipe.string(), source("songwav"), source("b.wav")};
    walk->convertAll();
    EXPECT_EQ(view.ends[1], RowEnd::Missing);
    EXPECT_EQ(view.reasons[1], RoadStatus::FileMissing);
    EXPECT_EQ(view.ends[2], RowEnd::Missing);
    EXPECT_EQ(view.reasons[2], RoadStatus::CannotRead);
    EXPECT_EQ(view.ends[3], RowEnd::Failed);
    EXPECT_EQ(view.reasons[3], RoadStatus::NoExtension);
    EXPECT_EQ(view.ends[4], RowEnd::Converted);
    EXPECT_EQ(regularFiles(tmp.path()), 0);
}

TEST_F(QuickWalk, OutputNamesFollowTheFolderRuleAndNeverOverwrite) {
    const std::string song = source("song.wav");
    view.keys = {song};
    view.format = "Wav";
    walk->convertAll();
    EXPECT_EQ(view.outputs[1], (work / "song(1).wav").string());  // beside itself

    // Another folder, given without its final "/": the window's text gets it.
    fs::create_directories(work / "Music");
    view.beside = false;
    view.folder = (work / "Music").string();
    view.format = "Mp3";
    writeBytes((work / "Music" / "song.mp3").string(), 1);
    writeBytes((work / "Music" / "song(1).mp3").string(), 1);
    walk->convertAll();
    EXPECT_EQ(view.folder, (work / "Music").string() + "/");
    EXPECT_EQ(view.outputs[1], (work / "Music" / "song(2).mp3").string());
}

TEST_F(QuickWalk, DecodedInputsAreNamedAfterTheirSourceAndLeaveNothing) {
    const std::string flac = source("my.song.flac");
    const std::string alac = source("song.alac");
    view.keys = {flac, alac};
    walk->convertAll();
    ASSERT_EQ(components.decodedTo.size(), 2u);
    // The temporary files are named after the source less its kind's ending (all four letters
    // of "alac"), in the road's private folder below the system temp folder.
    const auto named = [](const std::string& p, const std::string& stem) {
        const std::string name = fs::path(p).filename().string();
        return name.rfind(stem + "-", 0) == 0 && fs::path(p).extension() == ".wav";
    };
    EXPECT_TRUE(named(components.decodedTo[0], "my.song")) << components.decodedTo[0];
    EXPECT_TRUE(named(components.decodedTo[1], "song")) << components.decodedTo[1];
    EXPECT_EQ(fs::path(components.decodedTo[0]).parent_path().parent_path(), tmp.path());
    // The output sits beside the source and takes the source's base name.
    EXPECT_EQ(view.outputs[1], (work / "my.song.mp3").string());
    EXPECT_EQ(view.outputs[2], (work / "song.mp3").string());
    EXPECT_EQ(view.ends[1], RowEnd::Converted);
    EXPECT_EQ(regularFiles(tmp.path()), 0);
}

TEST_F(QuickWalk, AFailedDecodeGoesOnWithTheNextRowAndConvertNowStopsThere) {
    components.alacFails = true;
    view.keys = {source("x.m4a"), source("b.wav")};
    walk->convertAll();
    EXPECT_EQ(view.ends[1], RowEnd::Failed);
    EXPECT_EQ(view.reasons[1], RoadStatus::DecoderFailed);
    EXPECT_EQ(view.lastBar(1), pl::quick::kStartBar);  // never shown as done
    EXPECT_EQ(view.outputs[1], "");  // no output shown
    EXPECT_EQ(view.ends[2], RowEnd::Converted);

    view.ends.clear();
    view.positions.clear();
    walk->convertOneRow(1);
    EXPECT_EQ(view.ends.size(), 1u);
    EXPECT_EQ(view.positions, (std::vector<std::string>{"1 / 2"}));
}

TEST_F(QuickWalk, UnreadableAndUntaggedInputsGetNoTaggedEmptyOutputNorInventedTags) {
    const std::string bad = (work / "bad.mp3").string();
    writeBytes(bad, 64);  // not audio: the reader refuses it
    view.keys = {bad, source("a.wav")};
    walk->convertAll();
    EXPECT_EQ(view.ends[1], RowEnd::Failed);
    EXPECT_FALSE(fs::exists(work / "bad(1).mp3"));
    EXPECT_FALSE(fs::exists(work / "bad.mp3.mp3"));
    ASSERT_FALSE(tags.written.empty());
    for (const auto& [path, v] : tags.written) {
        EXPECT_NE(path, (work / "bad.mp3").string());
        EXPECT_EQ(v.encodedBy, "Brandlow");
        EXPECT_EQ(v.title, "");
        EXPECT_LE(v.track, 0);  // nothing invented for an untagged WAV
    }
}

TEST_F(QuickWalk, CancelInsideAnEncodersEventStopsTheRunAndRemovesThePartialOutput) {
    view.keys = {source("a.wav"), source("b.wav"), source("c.wav")};
    view.format = "Mpc (Musepack)";
    int events = 0;
    components.onEncode = [&](Component, const std::string&) {
        view.onPump = [&] {
            if (++events == 3) walk->cancel();  // the user presses Cancel while the encoder reports
        };
    };
    walk->convertAll();
    EXPECT_EQ(view.ends[1], RowEnd::Cancelled);
    EXPECT_EQ(view.reasons[1], RoadStatus::Cancelled);
    EXPECT_EQ(view.ends.count(2), 0u);  // no further row started
    EXPECT_FALSE(fs::exists(work / "a.mpc"));
    EXPECT_EQ(view.outputs[1], "");  // no output shown
    EXPECT_TRUE(walk->cancelled());
    EXPECT_FALSE(walk->converting());
    EXPECT_EQ(components.cancels, RoadPolicy::quick().cancelOrder);
    // The bar stays where the cancel found it, short of full.
    EXPECT_LT(view.lastBar(1), 100);
}

// How each row's bar and ConvertedPath end: a copy that ran to its end fills the bar, also when
// the input stopped before its announced length; a cancelled row keeps its bar where it stopped
// and no output of an earlier run.
TEST_F(QuickWalk, RowBarsAndOutputsSayHowEachRowEnded) {
    view.keys = {source("short.wav"), source("long.wav", 44100 * 10)};
    reader.delivered[view.keys[0]] = 44100 * 2;  // two seconds of three announced
    walk->convertAll();
    EXPECT_EQ(view.ends[1], RowEnd::Partial);
    EXPECT_EQ(view.outputs[1], (work / "short.mp3").string());
    EXPECT_EQ(view.lastBar(1), 100);
    EXPECT_EQ(view.ends[2], RowEnd::Converted);
    EXPECT_EQ(view.lastBar(2), 100);
    ASSERT_EQ(view.outputs[2], (work / "long.mp3").string());

    // Again in another format, cancelled half-way through the second row.
    view.format = "Ogg";
    view.onPump = [&] {
        if (walk->convertingRow() == 2 && view.lastBar(2) >= 50) walk->cancel();
    };
    walk->convertAll();
    EXPECT_EQ(view.ends[2], RowEnd::Cancelled);
    EXPECT_EQ(view.outputs[2], "");
    EXPECT_GE(view.lastBar(2), 50);
    EXPECT_LT(view.lastBar(2), 100);
    EXPECT_FALSE(fs::exists(work / "long.ogg"));
    EXPECT_TRUE(fs::exists(work / "long.mp3"));  // the earlier run's output stays on disk
}

// A cancelled row keeps the bar it had when Cancel was pressed, in every format, also when the
// encoder's last event (the end of the stream it closes) comes after the cancel.
TEST_F(QuickWalk, ACancelledRowKeepsItsBarWhateverComesAfterTheCancel) {
    struct Case {
        const char* format;
        std::optional<Component> late;  // the encoder that reports its end after the cancel
        int32_t first, second;
    };
    const Case cases[] = {
        {"Mpc (Musepack)", Component::MpcEncoder, 11520, 11520},
        {"AAC", Component::AacEncoder, 11520, 11520},
        {"FLAC (Free Lossless Audio Codec)", Component::FlacEncoder, 100, 0},
        {"APE (MonKey's audio)", Component::Monkey, 100000, 0},
        {"Mp3", std::nullopt, 0, 0},
        {"Wav", std::nullopt, 0, 0},
        {"Ogg", std::nullopt, 0, 0},
        {"Wma", std::nullopt, 0, 0},
    };
    const std::string song = source("song.wav", 44100 * 10);
    view.keys = {song};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        view.format = c.format;
        view.bars.clear();
        components.events = 50;
        double atCancel = -1;
        view.onPump = [&] {
            if (atCancel >= 0 || view.lastBar(1) < 20) return;
            atCancel = view.lastBar(1);
            walk->cancel();
            if (c.late) components.fire(*c.late, c.first, c.second);
        };
        walk->convertAll();
        view.onPump = nullptr;
        ASSERT_GE(atCancel, 20) << "the row never got under way";
        EXPECT_EQ(view.ends[1], RowEnd::Cancelled);
        EXPECT_EQ(view.lastBar(1), atCancel);
    }
}

TEST_F(QuickWalk, CancelDuringOneRowOfConvertNowEndsIt) {
    view.keys = {source("a.wav", 44100 * 10)};
    view.onPump = [&] { walk->cancel(); };
    walk->convertOneRow(1);
    EXPECT_EQ(view.ends[1], RowEnd::Cancelled);
    EXPECT_FALSE(fs::exists(work / "a.mp3"));
    EXPECT_EQ(view.convertingCalls.back(), false);
}

// Percentage reports as the window shows them: rounded halves to even, 0 shown as 1 on the row's
// bar, nothing redrawn for a repeat, a (0, 0) or zero-total report changing nothing.
TEST_F(QuickWalk, ProgressReportsFollowTheDisplayRule) {
    view.keys = {source("a.wav")};
    view.format = "FLAC (Free Lossless Audio Codec)";
    struct Report {
        Component c;
        int32_t first, second;
        int strip;   // -1: the strip is not redrawn
        double bar;  // the row's bar after it
        bool pumps;
    };
    const Report reports[] = {
        {Component::AacEncoder, 25, 1000, 2, 2, true},    // 2.5 % -> 2
        {Component::AacEncoder, 35, 1000, 4, 4, true},    // 3.5 % -> 4
        {Component::AacEncoder, 36, 1000, -1, 4, true},   // still 4: pumped, not redrawn
        {Component::AacEncoder, 5, 0, -1, 4, true},       // no total: pumped only
        {Component::AlacDecoder, 0, 0, -1, 4, false},     // first report of the ALAC decoder
        {Component::FlacDecoder, 0, 0, 0, 1, true},       // 0 % shows the bar at 1
        {Component::MpcEncoder, 11520, 11520, 100, 100, true},
        {Component::Monkey, 50500, 0, 50, 50, true},
    };
    std::vector<std::string> problems;
    components.onEncode = [&](Component, const std::string&) {
        for (const Report& r : reports) {
            const auto strips = view.strip.size();
            const int pumps = view.pumps;
            components.fire(r.c, r.first, r.second);
            const bool redrawn = view.strip.size() != strips;
            if (redrawn != (r.strip >= 0) || (redrawn && view.strip.back() != r.strip) || view.lastBar(1) != r.bar ||
                (view.pumps != pumps) != r.pumps)
                problems.push_back(std::to_string(int(r.c)) + ":" + std::to_string(r.first) + "/" +
                                   std::to_string(r.second));
        }
    };
    walk->convertAll();
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    EXPECT_EQ(view.ends[1], RowEnd::Converted);
    // The step's end empties the strip and leaves the row's bar as it was.
    EXPECT_EQ(view.strip.back(), 0);
    EXPECT_GT(view.lastBar(1), 1);
}

TEST_F(QuickWalk, AnEmptyListGoesStraightToTheIdleState) {
    walk->convertAll();
    EXPECT_EQ(view.convertingCalls, (std::vector<bool>{false}));
    walk->cancel();  // nothing runs: nothing is told
    EXPECT_TRUE(components.cancels.empty());
}

}  // namespace
