#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

#include "windows/converter/batch/batch_driver.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace pl::batch;
using pl::road::CancelFlags;
using pl::road::ConversionRoad;
using pl::road::FileJob;
using pl::road::RowView;

namespace {

void touch(const fs::path& p, const std::string& content = "data") {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << content;
}

struct Row : RowView {
    std::string track, name, progress = "0 %", tag = " ";
    RowIcon icon = RowIcon::Conversion;
    std::function<void()>* onPump = nullptr;
    void setProgressText(const std::string& t) override { progress = t; }
    void setTagText(const std::string& t) override { tag = t; }
    void setPercent(int) override {}
    void pumpEvents() override {
        if (onPump && *onPump) (*onPump)();
    }
};

struct FakeView : BatchView {
    std::vector<std::unique_ptr<Row>> rows;
    std::vector<std::string> counters;
    std::vector<bool> enabled;
    std::string directory, fileName = "?";
    std::string folder;
    bool beside = false, removeSource = false;
    std::string format = "Mp3";
    std::function<void()> onPump;  // what the user does while the road pumps events
    bool converting = false;

    void clearRows() override { rows.clear(); }
    RowView& addRow(const std::string& track, const std::string& name) override {
        rows.push_back(std::make_unique<Row>());
        rows.back()->track = track;
        rows.back()->name = name;
        rows.back()->onPump = &onPump;
        return *rows.back();
    }
    void setRowIcon(RowIcon icon) override { rows.back()->icon = icon; }
    void setCounter(const std::string& t) override { counters.push_back(t); }
    void setDirectory(const std::string& t) override { directory = t; }
    void setFileName(const std::string& t) override { fileName = t; }
    void setDuration(const std::string&) override {}
    void enableBatchControls(bool e) override { enabled.push_back(e); }
    std::string outputFolder() const override { return folder; }
    void setOutputFolder(const std::string& t) override { folder = t; }
    bool saveBesideSource() const override { return beside; }
    bool removeOriginal() const override { return removeSource; }
    std::string formatText() const override { return format; }
    void convertingChanged(bool c) override { converting = c; }
    std::vector<std::pair<std::string, pl::road::RoadStatus>> reasons;  // row name, why
    std::vector<std::string> details;  // the reasons' details, in the same order
    void showReason(const pl::road::RoadResult& r) override {
        reasons.emplace_back(rows.back()->name, r.status);
        details.push_back(r.detail);
    }
};

// A road that decides each file's fate by its name and writes outputs as the real one does
// (first free name, nothing left behind on failure). Temporary files go to `temp`.
struct FakeRoad : FileRoad {
    CancelFlags& cancel;
    fs::path temp;
    int finished = 0, cancels = 0;
    std::vector<std::string> encoded;  // output bases handed to encode
    explicit FakeRoad(CancelFlags& c, fs::path t) : cancel(c), temp(std::move(t)) {}

    static bool has(const FileJob& j, const char* what) { return j.sourcePath.find(what) != std::string::npos; }
    void resetTags(FileJob& job) override { job.tags = {}; }
    bool checkInput(FileJob& job, RowView& row) override {
        if (!has(job, "refused")) return true;
        job.rowFailed = true;
        row.setProgressText("Error ! (can't proceed)");
        return false;
    }
    ConversionRoad::Prepared prepareInput(FileJob& job, RowView& row) override {
        if (has(job, "cancelwhiledecoding")) row.pumpEvents();
        if (has(job, "baddecode")) {
            job.rowFailed = true;
            row.setProgressText("Error !");
            return ConversionRoad::Prepared::Failed;
        }
        if (has(job, "nofile")) {
            job.decoded = true;
            job.inputPath = (temp / "gone.wav").string();
            return ConversionRoad::Prepared::Decoded;
        }
        if (job.sourcePath.ends_with(".flac")) {
            job.decoded = true;
            job.inputPath = (temp / "decoded.wav").string();
            touch(job.inputPath);
            return ConversionRoad::Prepared::Decoded;
        }
        return ConversionRoad::Prepared::Nothing;
    }
    void encode(FileJob& job, const std::string& format, RowView& row) override {
        encoded.push_back(job.outputBase);
        const std::string out = pl::road::freeOutputName(job.outputBase, pl::road::extensionForFormat(format));
        touch(out);
        row.pumpEvents();
        if (has(job, "encodefail") || cancel.all || cancel.current) {
            fs::remove(out);
            job.rowFailed = true;
            row.setProgressText("Error !");
            return;
        }
        row.setProgressText("100 %");
        job.outputPath = out;
        if (has(job, "replaced")) {  // something else took the source's name: a folder no unlink removes
            fs::remove(job.sourcePath);
            touch(fs::path(job.sourcePath) / "inside.txt");
        }
        if (has(job, "partial")) {  // the input ended early: the output stays, marked
            job.partial = true;
            job.result = {pl::road::RoadStatus::InputTruncated, "1.6 s / 40.0 s"};
        }
    }
    void cancelComponents() override { ++cancels; }
    void finishFile(FileJob&) override {
        ++finished;
        fs::remove(temp / "decoded.wav");
    }
};

class Driver : public ::testing::Test {
protected:
    pl::test::ScratchDir d;
    SourceRecords records;
    FakeView view;
    CancelFlags cancel;
    FakeRoad road{cancel, d / "tmp"};
    BatchDriver driver{records, view, road, cancel};
    TreeSink sink;

    void SetUp() override {
        fs::create_directories(d / "tmp");
        fs::create_directories(d / "out");
        view.folder = (d / "out").string();
    }
    void add(const fs::path& folder) {
        const pl::CancelFlag stop{0};
        ASSERT_TRUE(records.addFolder(folder.string(), sink, stop));
    }
    std::vector<RowIcon> icons() const {
        std::vector<RowIcon> out;
        for (const auto& r : view.rows) out.push_back(r->icon);
        return out;
    }
    std::string out(const std::string& rel) const { return (d / "out" / rel).string(); }
};

}  // namespace

TEST(OutputPaths, Table) {
    struct Case { bool beside; const char* src; const char* outFolder; const char* rel; const char* want; } cases[] = {
        {true, "/m/Rock/", "/out", "Music/Rock", "/m/Rock/a"},
        {false, "/m/Rock/", "/out", "Music/Rock", "/out/Music/Rock/a"},
        {false, "/m/Rock/", "/out/", "Music/Rock/", "/out/Music/Rock/a"},
        {false, "/m/", "/out", "", "/out/a"},  // a file added alone, or inside an added root
        {false, "/m/Rock/", "/out", "Rock", "/out/Rock/a"},  // selected sub-folder
    };
    for (const auto& c : cases) EXPECT_EQ(outputBaseFor(c.beside, c.src, c.outFolder, c.rel, "a"), c.want);
    EXPECT_EQ(trackText(4), "004.");
    EXPECT_EQ(trackText(1000), "1000.");
}

TEST_F(Driver, ConvertAllMirrorsAddedFoldersAndPlacesLoneFilesInTheOutputFolder) {
    touch(d / "Music" / "Rock" / "a.mp3");
    touch(d / "Music" / "b.flac");
    touch(d / "alone" / "c.wav");
    add(d / "Music");
    ASSERT_TRUE(records.addFile((d / "alone" / "c.wav").string(), sink));

    ASSERT_TRUE(driver.convertAll());
    EXPECT_TRUE(fs::exists(out("Music/Rock/a.mp3")));
    EXPECT_TRUE(fs::exists(out("Music/b.mp3")));  // from its decoded WAV, named after the source
    EXPECT_TRUE(fs::exists(out("c.mp3")));
    EXPECT_EQ(view.folder, (d / "out").string() + "/");  // the box shows the "/" from now on
    EXPECT_EQ(icons(), std::vector<RowIcon>(3, RowIcon::Converted));
    EXPECT_EQ(view.counters.front(), "0 / 3");
    EXPECT_EQ(view.counters.back(), "3 / 3");
    EXPECT_EQ(road.finished, 3);
    EXPECT_EQ(view.enabled, (std::vector<bool>{false, true}));
    EXPECT_FALSE(view.converting);

    // Beside the source: the source's folder, never the decoded file's; free names go on.
    view.beside = true;
    touch(d / "Music" / "b.mp3");
    touch(d / "Music" / "b(1).mp3");
    ASSERT_TRUE(driver.convertAll());
    EXPECT_TRUE(fs::exists(d / "Music" / "Rock" / "a(1).mp3"));  // the source holds a.mp3
    EXPECT_TRUE(fs::exists(d / "Music" / "b(2).mp3"));
    EXPECT_TRUE(fs::exists(d / "alone" / "c.mp3"));
    EXPECT_TRUE(fs::is_empty(d / "tmp"));
}

TEST_F(Driver, EachFileEndsOnItsOwnAndTheWalkGoesOn) {
    // Table of fates in one folder; names sort the records in the order the scan found them.
    touch(d / "src" / "x.wav");
    add(d / "src");
    for (const char* n : {"1_refused.wav", "2_baddecode.wav", "3_encodefail.wav", "4_ok.wav", "5_missing.wav",
                          "6_partial.wav"})
        ASSERT_TRUE(records.addFile((d / "src" / n).string(), sink));
    for (const char* n : {"1_refused.wav", "2_baddecode.wav", "3_encodefail.wav", "4_ok.wav", "6_partial.wav"})
        touch(d / "src" / n);
    // A named pipe is never handed to the road: opening it would hold the window.
    ASSERT_EQ(::mkfifo((d / "src" / "7_fifo.wav").c_str(), 0600), 0);
    ASSERT_TRUE(records.addFile((d / "src" / "7_fifo.wav").string(), sink));
    view.removeSource = true;

    ASSERT_TRUE(driver.convertAll());
    ASSERT_EQ(view.rows.size(), 8u);  // the missing file and the pipe too have their rows, saying why
    EXPECT_EQ(view.rows[3]->track, "004.");
    EXPECT_EQ(view.rows[3]->name, "3_encodefail.wav");
    EXPECT_EQ(icons(), (std::vector<RowIcon>{RowIcon::Converted, RowIcon::Error, RowIcon::Error, RowIcon::Error,
                                             RowIcon::Converted, RowIcon::Error, RowIcon::Error, RowIcon::Error}));
    EXPECT_EQ(view.rows[1]->progress, "Error ! (can't proceed)");
    EXPECT_EQ(view.rows[2]->progress, "Error !");
    EXPECT_EQ(view.rows[6]->progress, "100 %");  // the row's text stays; the reason goes to its tooltip
    EXPECT_EQ(view.counters.back(), "8 / 8");
    // Sources go only after a verified success; a cut input's output stays, and so does its source.
    EXPECT_FALSE(fs::exists(d / "src" / "x.wav"));
    EXPECT_FALSE(fs::exists(d / "src" / "4_ok.wav"));
    for (const char* n : {"1_refused.wav", "2_baddecode.wav", "3_encodefail.wav", "6_partial.wav"})
        EXPECT_TRUE(fs::exists(d / "src" / n)) << n;
    EXPECT_FALSE(fs::exists(out("3_encodefail.mp3")));
    EXPECT_TRUE(fs::exists(out("6_partial.mp3")));
    EXPECT_EQ(road.finished, 6);  // every file the road took
    // Every failed or marked row has a reason; converted ones none.
    ASSERT_EQ(view.reasons.size(), 6u);
    EXPECT_EQ(view.reasons[3], std::make_pair(std::string("5_missing.wav"), pl::road::RoadStatus::FileMissing));
    EXPECT_EQ(view.reasons[4], std::make_pair(std::string("6_partial.wav"), pl::road::RoadStatus::InputTruncated));
    EXPECT_EQ(view.reasons[5], std::make_pair(std::string("7_fifo.wav"), pl::road::RoadStatus::CannotRead));
    EXPECT_TRUE(fs::exists(d / "src" / "7_fifo.wav"));
}

// "Remove original" that cannot remove the source (here a folder took its name during the
// conversion; unlink refuses that even to root): the output stays, the row stays converted and
// says why, and the walk goes on removing the next source.
TEST_F(Driver, AnOriginalThatCannotBeRemovedIsSaidOnItsConvertedRow) {
    for (const char* n : {"1_replaced.wav", "2_ok.wav"}) {
        touch(d / "src" / n);
        ASSERT_TRUE(records.addFile((d / "src" / n).string(), sink));
    }
    view.removeSource = true;
    ASSERT_TRUE(driver.convertAll());
    EXPECT_EQ(icons(), (std::vector<RowIcon>{RowIcon::Converted, RowIcon::Converted}));
    EXPECT_TRUE(fs::exists(out("1_replaced.mp3")));
    EXPECT_EQ(view.rows[0]->progress, "100 %");
    EXPECT_TRUE(fs::exists(d / "src" / "1_replaced.wav" / "inside.txt"));
    EXPECT_FALSE(fs::exists(d / "src" / "2_ok.wav"));
    ASSERT_EQ(view.reasons.size(), 1u);
    EXPECT_EQ(view.reasons[0],
              std::make_pair(std::string("1_replaced.wav"), pl::road::RoadStatus::OriginalNotRemoved));
    EXPECT_EQ(view.details[0], (d / "src" / "1_replaced.wav").string() + ": " + std::strerror(EISDIR));
    EXPECT_EQ(pl::road::RoadResult({pl::road::RoadStatus::OriginalNotRemoved, "x"}).text(),
              "Converted, but the original could not be removed: x");
}

TEST_F(Driver, EmptyTreeAndADecoderThatWroteNothing) {
    ASSERT_TRUE(driver.convertAll());
    EXPECT_TRUE(view.rows.empty());
    EXPECT_EQ(view.counters, std::vector<std::string>{"0 / 0"});
    EXPECT_EQ(view.enabled.back(), true);

    for (const char* n : {"a_nofile.wav", "b.wav"}) {
        touch(d / "src" / n);
        ASSERT_TRUE(records.addFile((d / "src" / n).string(), sink));
    }
    ASSERT_TRUE(driver.convertAll());
    // The walk stops at the file: its row stays as it was, later files are not visited.
    ASSERT_EQ(view.rows.size(), 1u);
    EXPECT_EQ(view.rows[0]->icon, RowIcon::Conversion);
    ASSERT_EQ(view.reasons.size(), 1u);  // but it says why
    EXPECT_EQ(view.reasons[0].second, pl::road::RoadStatus::DecoderFailed);
    EXPECT_EQ(road.finished, 1);
    EXPECT_TRUE(view.enabled.back());
    EXPECT_FALSE(driver.busy());
}

TEST_F(Driver, PerFileCancelGoesOnAndWholeBatchCancelStops) {
    for (const char* n : {"a.wav", "b.wav", "c.wav"}) touch(d / "src" / n);
    for (const char* n : {"a.wav", "b.wav", "c.wav"}) ASSERT_TRUE(records.addFile((d / "src" / n).string(), sink));
    view.removeSource = true;
    int pumps = 0;
    view.onPump = [&] {
        if (++pumps == 1) driver.cancelCurrentFile();
    };
    ASSERT_TRUE(driver.convertAll());
    EXPECT_EQ(icons(), (std::vector<RowIcon>{RowIcon::Error, RowIcon::Converted, RowIcon::Converted}));
    EXPECT_TRUE(fs::exists(d / "src" / "a.wav"));
    EXPECT_FALSE(fs::exists(out("a.mp3")));
    EXPECT_EQ(road.cancels, 1);

    for (const char* n : {"b.wav", "c.wav"}) touch(d / "src" / n);
    pumps = 0;
    view.onPump = [&] {
        if (++pumps == 1) driver.cancelAll();
    };
    fs::remove_all(d / "out");
    fs::create_directories(d / "out");
    ASSERT_TRUE(driver.convertAll());
    EXPECT_EQ(icons(), std::vector<RowIcon>{RowIcon::Error});
    EXPECT_TRUE(cancel.all);
    EXPECT_TRUE(fs::is_empty(d / "out"));
    for (const char* n : {"a.wav", "b.wav", "c.wav"}) EXPECT_TRUE(fs::exists(d / "src" / n));
    EXPECT_TRUE(view.enabled.back());

    // With nothing converting, Cancel only stops a scan and calls no component.
    const int before = road.cancels;
    driver.cancelAll();
    driver.cancelCurrentFile();
    EXPECT_EQ(road.cancels, before);
    EXPECT_TRUE(driver.stopScan());
}

TEST_F(Driver, CommandsThatChangeTheRecordsAreRefusedWhileAWalkOrAScanRuns) {
    touch(d / "src" / "a.wav");
    ASSERT_TRUE(records.addFile((d / "src" / "a.wav").string(), sink));
    std::vector<bool> answers;
    view.onPump = [&] {
        answers.push_back(driver.busy());
        answers.push_back(driver.convertAll());
        const std::string key = (d / "src" / "a.wav").string();
        answers.push_back(driver.convertSelection(&key));
        answers.push_back(driver.beginScan());
    };
    ASSERT_TRUE(driver.convertAll());
    EXPECT_EQ(answers, (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(view.rows.size(), 1u);

    ASSERT_TRUE(driver.beginScan());
    EXPECT_FALSE(driver.convertAll());
    EXPECT_FALSE(driver.beginScan());
    driver.endScan();
    EXPECT_FALSE(driver.busy());
}

TEST_F(Driver, ConvertSelection) {
    touch(d / "Music" / "Rock" / "a.mp3");
    touch(d / "Music" / "Rock" / "Deep" / "b.mp3");
    touch(d / "Music" / "c.mp3");
    add(d / "Music");
    const std::string rock = (d / "Music" / "Rock").string();
    const std::string c = (d / "Music" / "c.mp3").string();
    const std::string rootKey = kRootKey;

    // No node clicked, or the root: nothing.
    EXPECT_TRUE(driver.convertSelection(nullptr));
    EXPECT_TRUE(driver.convertSelection(&rootKey));
    EXPECT_TRUE(view.rows.empty());
    EXPECT_TRUE(road.encoded.empty());

    // One file: straight into the output folder, counter 0 / 1 then 1 / 1.
    view.counters.clear();
    ASSERT_TRUE(driver.convertSelection(&c));
    EXPECT_TRUE(fs::exists(out("c.mp3")));
    EXPECT_EQ(view.counters, (std::vector<std::string>{"0 / 1", "1 / 1"}));

    // A sub-folder: named after itself below the output folder, its sub-folders mirrored.
    ASSERT_TRUE(driver.convertSelection(&rock));
    EXPECT_TRUE(fs::exists(out("Rock/a.mp3")));
    EXPECT_TRUE(fs::exists(out("Rock/Deep/b.mp3")));
    EXPECT_EQ(driver.selectionTotal(), 2);
    EXPECT_EQ(view.counters.back(), "2 / 2");

    // Removed: nothing; added again: its new node converts.
    ASSERT_TRUE(records.remove(rock));
    view.rows.clear();
    ASSERT_TRUE(driver.convertSelection(&rock));
    EXPECT_TRUE(view.rows.empty());
    const pl::CancelFlag stop{0};
    ASSERT_TRUE(records.addFolder(rock, sink, stop));
    ASSERT_TRUE(driver.convertSelection(&rock));
    EXPECT_EQ(view.rows.size(), 2u);
    EXPECT_TRUE(fs::exists(out("Rock/a(1).mp3")));

    // Beside the source: no folder is made in the output folder, at any depth.
    fs::remove_all(d / "out");
    fs::create_directories(d / "out");
    view.beside = true;
    ASSERT_TRUE(driver.convertSelection(&rock));
    EXPECT_TRUE(fs::is_empty(d / "out"));
    EXPECT_TRUE(fs::exists(d / "Music" / "Rock" / "Deep" / "b(1).mp3"));
    EXPECT_TRUE(fs::exists(d / "Music" / "Rock" / "a.mp3"));  // name taken by the source: a(1)
    EXPECT_TRUE(fs::exists(d / "Music" / "Rock" / "a(1).mp3"));
}

TEST_F(Driver, WholeBatchCancelEndsASelection) {
    for (const char* n : {"a.wav", "b.wav"}) touch(d / "src" / n);
    add(d / "src");
    view.onPump = [&] { driver.cancelAll(); };
    const std::string key = (d / "src").string();
    ASSERT_TRUE(driver.convertSelection(&key));
    EXPECT_EQ(icons(), std::vector<RowIcon>{RowIcon::Error});
    EXPECT_TRUE(view.enabled.back());
}
