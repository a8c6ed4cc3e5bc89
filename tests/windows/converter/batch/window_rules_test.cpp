// What the batch window's handlers decide, without widgets.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "windows/converter/batch/splitter_geometry.h"
#include "windows/converter/batch/window_rules.h"
#include "engine/road/defaults.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace pl::batch;

// The stored folder comes back unchanged when it exists on disk; an empty or vanished one gives
// way to the second argument.
TEST(AddFilesFolder, StoredFolderOnlyWhileItExistsAndTheNextOneFromTheChoice) {
    pl::test::ScratchDir d;
    fs::create_directories(d / "Music");
    EXPECT_EQ(AddFilesStartFolder((d / "Music").string(), "/home/u"), (d / "Music").string());
    EXPECT_EQ(AddFilesStartFolder("", "/home/u"), "/home/u");
    EXPECT_EQ(AddFilesStartFolder((d / "gone").string(), "/home/u"), "/home/u");
    // The ".." resolves to d/file.mp3, which was not created, so the fallback is returned although
    // d/Music itself exists.
    EXPECT_EQ(AddFilesStartFolder((d / "Music" / ".." / "file.mp3").string(), "/home/u"), "/home/u");

    struct Case { std::vector<std::string> chosen; const char* next; } cases[] = {
        {{"/m/Album/a.mp3"}, "/m/Album/"},                  // one file: its folder with "/"
        {{"/m/Album/a.mp3", "/m/Album/b.ogg"}, "/m/Album"},  // several: the folder without
        {{"/a.mp3", "/b.mp3"}, "/"},                         // the root keeps its "/"
        {{"/a.mp3"}, "/"},
        {{}, ""},
    };
    // An empty choice yields "", which AddFilesStartFolder treats as nothing stored, so the two
    // functions fit together without a special case.
    for (const auto& c : cases) EXPECT_EQ(AddFilesNextFolder(c.chosen), c.next) << c.chosen.size();
}

TEST(DropFilter, EndingsWithoutRegardToCaseMusepackAndAlacIncluded) {
    // Only the end of the text decides: "a.flac.txt" is refused for its last ending, and "a.mp4"
    // is refused although "a.m4a" is taken.
    struct Case { const char* path; bool taken; } cases[] = {
        {"/m/a.wav", true},  {"/m/a.WMA", true},  {"/m/a.Mp3", true},    {"/m/a.ogg", true},
        {"/m/a.aac", true},  {"/m/a.ape", true},  {"/m/a.apl", true},    {"/m/a.m4a", true},
        {"/m/a.FLAC", true}, {"/m/a.ac3", true},  {"/m/a.mpc", true},    {"/m/a.mp+", true},
        {"/m/Track.ALAC", true}, {"/m/nodotmp3", true},  // the ending alone counts
        {"/m/notes.txt", false}, {"/m/a.mp4", false}, {"/m/a.flac.txt", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(AcceptedByDrop(c.path), c.taken) << c.path;
}

TEST(NodeClick, DecisionTable) {
    // converting, scanning, right, root, folder, tag tab -> clear, file, tag, popup, open directory
    struct Case {
        // The rows are filled by position with plain bools, so reordering the fields of
        // NodeClickState or NodeClickAction would still compile and silently change what a row
        // means.
        NodeClickState s;
        NodeClickAction a;
        const char* what;
    } cases[] = {
        {{true, false, false, false, false, false}, {}, "any click while converting only remembers"},
        {{true, false, true, false, true, false}, {}, "right click while converting: no menu"},
        {{false, true, true, false, false, false}, {true, false, false, false, false}, "right click while scanning"},
        {{false, false, true, true, true, false}, {true, false, false, false, true}, "right click on the root: no menu"},
        {{false, false, true, false, true, false}, {true, false, false, true, true}, "right click on a folder"},
        {{false, false, true, false, false, false}, {true, true, false, true, false}, "right click on a file"},
        {{false, false, true, false, false, true}, {true, true, false, true, false}, "right click ignores the tag tab"},
        {{false, false, false, false, true, true}, {true, false, false, false, false}, "tag tab: a folder has no tag"},
        {{false, false, false, false, false, true}, {true, false, true, false, false}, "tag tab: no duration"},
        {{false, false, false, false, true, false}, {true, false, false, false, false}, "left click on a folder"},
        {{false, false, false, false, false, false}, {true, true, false, false, false}, "left click on a file"},
        {{false, true, false, false, false, false}, {true, true, false, false, false}, "left click during a scan"},
    };
    // A scan blocks the right click's file details and menu but not a left click on a file, which
    // still shows it. Converting blocks both buttons.
    for (const auto& c : cases) {
        const NodeClickAction a = DecideNodeClick(c.s);
        EXPECT_EQ(a.clearDetails, c.a.clearDetails) << c.what;
        EXPECT_EQ(a.showFile, c.a.showFile) << c.what;
        EXPECT_EQ(a.loadTag, c.a.loadTag) << c.what;
        EXPECT_EQ(a.popup, c.a.popup) << c.what;
        EXPECT_EQ(a.openDirectory, c.a.openDirectory) << c.what;
    }
}

TEST(FileDuration, FormatRoundsHalvesToEven) {
    // Rounding comes before the split into minutes and seconds: 59.6 becomes 60 and so "01:00",
    // not "00:60". A half goes to the even neighbour, so 0.5 gives 0, 2.5 gives 2 and 599.5 gives
    // 600. Minutes run on past 59 instead of turning into hours, and negative or non-finite input
    // reads as zero.
    struct Case { double seconds; const char* text; } cases[] = {
        {125, "02:05"}, {6000, "100:00"}, {59.6, "01:00"}, {119.4, "01:59"}, {0, "00:00"},
        {0.5, "00:00"}, {1.5, "00:02"}, {2.5, "00:02"}, {599.5, "10:00"}, {59999, "999:59"},
        {-3, "00:00"}, {NAN, "00:00"}, {INFINITY, "00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.seconds), c.text) << c.seconds;
}

namespace {

// Components answering durations by kind, counting who was asked.
struct DurationComponents : pl::road::UnavailableComponents {
    bool alac = false;    // isAlac answer
    // Answer of aacIsMp4, which sends a file to mp4AacDuration instead of aacDuration.
    bool mp4 = false;
    float aac = 0, mp4aac = 0, ac3 = 0;
    int32_t alacSeconds = 0, flac = 0, mpc = 0, ape = 0;
    // Counts duration calls only; the two yes/no questions leave it alone.
    int asked = 0;
    bool alacIsAlac(const std::string&) override { return alac; }
    // The comma operator counts the call first and then returns the prepared answer; the other
    // duration overrides work the same way.
    int32_t alacDuration(const std::string&) override { return ++asked, alacSeconds; }
    bool aacIsMp4(const std::string&) override { return mp4; }
    float aacDuration(const std::string&) override { return ++asked, aac; }
    float mp4AacDuration(const std::string&) override { return ++asked, mp4aac; }
    int32_t flacDuration(const std::string&) override { return ++asked, flac; }
    float ac3Duration(const std::string&) override { return ++asked, ac3; }
    int32_t mpcDuration(const std::string&) override { return ++asked, mpc; }
    int32_t apeDuration(const std::string&) override { return ++asked, ape; }
};

// A reader without samples: only the outcome of open and the length in milliseconds matter to the
// probe. A refused open is counted in opened too.
struct CountingReader : pl::road::PcmReader {
    bool opens = true;
    int64_t ms = 0;
    int opened = 0, closed = 0;
    bool open(const std::string&) override { return ++opened, opens; }
    int sampleRate() const override { return 44100; }
    int channels() const override { return 2; }
    int64_t length() const override { return 0; }
    int64_t durationMs() const override { return ms; }
    std::vector<int16_t> read(int64_t) override { return {}; }
    bool failed() const override { return false; }
    void close() override { ++closed; }
};

}  // namespace

// A file that starts as its kind does (the road checks the content against the name).
std::string fileStarting(const pl::test::ScratchDir& d, const char* name, const std::string& head) {
    const fs::path p = d / name;
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the caller probes the path. The zeros give the file a body after its head.
    std::ofstream(p, std::ios::binary) << head << std::string(64, '\0');
    return p.string();
}

TEST(FileDuration, EachKindAsksItsOwnSourceAndShortAacCountsAsUnknown) {
    pl::test::ScratchDir d;
    // The explicit lengths matter for mp4, which begins with zero bytes and would otherwise end up
    // empty. Its literal is split because "f" is a hex digit and would be swallowed by the \x20
    // escape.
    const std::string adts("\xFF\xF1\x50\x80", 4), mp4("\0\0\0\x20" "ftypM4A ", 12);
    DurationComponents c;
    CountingReader r;
    c.aac = 1.0f;
    EXPECT_EQ(ProbeDuration(fileStarting(d, "a.aac", adts), c, r), 0);  // 1 s or less: unknown
    c.aac = 1.25f;
    EXPECT_FLOAT_EQ(float(ProbeDuration(fileStarting(d, "b.AAC", adts), c, r)), 1.25f);
    // Answers stay set for the rest of the test. Here alac is still false, so the M4A goes to
    // mp4AacDuration; once alac is true, the next file goes to alacDuration.
    c.mp4 = true;
    c.mp4aac = 207.4f;
    EXPECT_FLOAT_EQ(float(ProbeDuration(fileStarting(d, "a.m4a", mp4), c, r)), 207.4f);
    c.alac = true;
    c.alacSeconds = 61;
    EXPECT_EQ(ProbeDuration(fileStarting(d, "Track.ALAC", mp4), c, r), 61);
    c.flac = 125;
    // The mp4 and alac answers are still true, yet the FLAC source is the one that is used.
    EXPECT_EQ(ProbeDuration(fileStarting(d, "a.flac", "fLaC"), c, r), 125);
    c.ac3 = 3.5f;
    EXPECT_FLOAT_EQ(float(ProbeDuration(fileStarting(d, "a.ac3", "\x0B\x77"), c, r)), 3.5f);
    c.mpc = 42;
    EXPECT_EQ(ProbeDuration(fileStarting(d, "a.mp+", "MP+"), c, r), 42);
    c.ape = 9;
    EXPECT_EQ(ProbeDuration(fileStarting(d, "a.apl", "[Monkey's Audio Image Link File]"), c, r), 9);
    EXPECT_EQ(r.opened, 0);  // decoder kinds never reach the reader
    // Eight files probed and eight questions, so no file was measured by two sources.
    EXPECT_EQ(c.asked, 8);

    r.ms = 125400;
    // The path need not exist, since the reader is a fake; 125400 ms become 125.4 s.
    EXPECT_DOUBLE_EQ(ProbeDuration("/m/a.mp3", c, r), 125.4);
    EXPECT_EQ(r.closed, 1);
    // A renamed file (an MP3 called .flac) is measured the way it will be read.
    EXPECT_DOUBLE_EQ(ProbeDuration(fileStarting(d, "renamed.flac", "ID3"), c, r), 125.4);
    r.opens = false;
    EXPECT_EQ(ProbeDuration("/m/gone.wav", c, r), 0);
    // Still the two closes of the successful opens: a reader that refused to open is not closed.
    EXPECT_EQ(r.closed, 2);
    EXPECT_EQ(c.asked, 8);  // other kinds never reach the components
}

TEST(SplitterGeometry, DesignNumbersClampsAndLimits) {
    SplitterGeometry g;
    g.setMinSize1(1500);
    g.setMinSize2(6000);
    g.setSplitterPos(4142);
    g.setRatioFromTop(0.37f);
    g.resize(11295, 7215);
    EXPECT_EQ(g.currentPos(), 4142);  // round(11295 x 0.37 - 37)
    EXPECT_EQ(g.childRect(1, false)->width, 4142);
    // The bar is 75 wide: 4142 + 75 = 4217, and 11295 - 4217 leaves 7078 for the second pane.
    EXPECT_EQ(g.childRect(2, false)->left, 4217);
    EXPECT_EQ(g.childRect(2, false)->width, 7078);

    struct Case { int extent, drag, pos; const char* what; } drags[] = {
        {11295, 9000, 11295 - 6000 - 75, "the second pane keeps its minimum"},
        {11295, 100, 1500, "the first pane keeps its minimum"},
        {11295, -50, 1500, "a negative place counts as 0"},
        {7575, 3000, 1500, "too narrow: the bar stays at the first minimum"},
        {40000, 30000, 30000, "beyond 32767 twips"},
        {70000, 68000, 70000 - 6000 - 75, "a very wide screen"},
    };
    for (const auto& c : drags) {
        // The limits depend on the extent, so it is set before the drag. At 7575 the two minimums
        // and the bar (1500 + 6000 + 75) fill the width exactly, leaving a single place.
        g.resize(c.extent, 7215);
        g.moveBar(c.drag);
        EXPECT_EQ(g.currentPos(), c.pos) << c.what;
    }
    g.resize(7000, 7215);
    // With the bar at 1500 only 7000 - 1575 = 5425 would be left, but the pane keeps its minimum
    // width.
    EXPECT_EQ(g.childRect(2, false)->width, 6000);  // even past the edge

    // Released, the reached place is the wanted one; the ratio keeps it on the next resize.
    g.resize(11295, 7215);
    g.moveBar(5000);
    g.release();
    EXPECT_EQ(g.splitterPos(), 5000);
    // The ratio is taken near the middle of the bar, so the 37 subtracted when placing it is added
    // back here: 5000 + 37 over 11295.
    EXPECT_FLOAT_EQ(g.ratioFromTop(), float(5037) / 11295);
    g.resize(22590, 7215);
    // The width doubled, so the bar goes to 2 x 5037 - 37 = 10037 and not to 10000.
    EXPECT_EQ(g.currentPos(), int(std::nearbyint(22590 * (5037.0f / 11295) - 37)));
    g.setKeep(SplitterGeometry::Keep::Position);
    g.resize(30000, 7215);
    // Resizing moved the bar to 10037 but left the wanted place at 5000, and keeping the position
    // returns to that one.
    EXPECT_EQ(g.currentPos(), 5000);

    // A maximum for the first pane stops the bar; one below that pane's minimum is raised to it.
    g.setMaxFor(SplitterGeometry::MaxFor::Child1);
    g.setMaxSize(2000);
    g.moveBar(8000);
    EXPECT_EQ(g.currentPos(), 2000);
    g.setMaxSize(1000);
    EXPECT_EQ(g.maxSize(), 1500);
    // Zero lifts the maximum and is not raised to the first pane's minimum, or the bar would stop
    // at 1500.
    g.setMaxSize(0);
    g.moveBar(8000);
    EXPECT_EQ(g.currentPos(), 8000);
}
