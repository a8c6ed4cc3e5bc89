// The batch window offscreen, on a generated folder tree, with the real road and components.
#include <gtest/gtest.h>

#include "platform/temp/leftovers.h"

#include <QStatusBar>
#include <QAccessible>
#include <QStatusTipEvent>

#include <QAction>
#include <QHeaderView>
#include <QPushButton>
#include <QMenu>
#include <QToolButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QTabWidget>
#include <QTreeWidget>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/windows/converter/batch/batch_window_access.h"
#include "windows/converter/batch/my_progress_bar.h"
#include "windows/converter/batch/tag_tab.h"
#include "windows/shell/tageditor/tag_field_controls.h"
#include "engine/road/road_reason_text.h"
#include "engine/road/road_status.h"
#include "engine/shell/language.h"
#include "engine/shell/settings_catalogue.h"
#include "engine/shell/settings_location.h"
#include "platform/audio/audio_file_reader.h"
#include "platform/com/com.h"
#include "platform/tags/audio_tag.h"
#include "platform/wav/wav_header.h"
#include "tests/support/test_support.h"
#include "tests/support/qt_app.h"

namespace fs = std::filesystem;

namespace {

// Writes a 16-bit stereo WAV at 44100 Hz holding a 440 Hz tone, creating the parent folders first.
// For 3 seconds that is 132300 frames, so 264600 samples and 529200 bytes of data. The peak of
// 8000 stays well inside the int16_t range, so the cast cannot overflow.
void writeSine(const fs::path& p, double seconds) {
    fs::create_directories(p.parent_path());
    const uint32_t frames = uint32_t(44100 * seconds);
    std::vector<int16_t> pcm(std::size_t(frames) * 2);
    for (uint32_t i = 0; i < frames; ++i)
        pcm[2 * i] = pcm[2 * i + 1] = int16_t(8000 * std::sin(2 * M_PI * 440.0 * i / 44100));
    // The header needs the data length in bytes, while pcm.size() counts samples of two bytes,
    // hence the doubling here and again in the second write.
    const auto header = pl::wav::makeHeader({2, 44100, 16}, pcm.size() * 2);
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    f.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size() * 2));
}

// Measures a file by decoding it to the end rather than by trusting a length in its header. A file
// that cannot be opened gives -1, which falls outside the tolerance of the duration checks and so
// fails them.
double seconds(const fs::path& p) {
    pl::audio::AudioFileReader r;
    if (!r.OpenRead(p.string())) return -1;
    int64_t frames = 0;
    for (;;) {
        const auto b = r.ReadArray(65536);
        if (b.empty()) break;
        // The block holds interleaved samples, so dividing by the channel count turns it into
        // frames: 65536 stereo samples are 32768 frames, about 0.74 s at 44100 Hz.
        frames += int64_t(b.size()) / r.ChannelCount();
    }
    return double(frames) / r.PCMSampleRate();
}

// Strips spaces and NUL characters from the end, so that a tag value padded to a fixed width
// compares equal to the plain text. Leading and inner blanks stay.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// Every regular file below a folder.
std::vector<std::string> filesBelow(const fs::path& dir) {
    std::vector<std::string> out;
    // A missing folder gives the same empty list as an empty one, so a caller that must tell them
    // apart has to test for existence itself.
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().filename() != pl::temp::kOwnerMarker)  // a live temp folder's marker
            out.push_back(fs::relative(e.path(), dir).string());
    // Directory iteration has no defined order; sorting lets callers compare against a literal
    // list. The order is bytewise, so "Album/Disc1/a" comes before "Album/b" because 'D' sorts
    // below 'b'.
    std::sort(out.begin(), out.end());
    return out;
}

using pl::test::app;

// Gives each test its own source tree, temporary folder and component registry. The three scratch
// folders are members, so they outlive TearDown, which puts the process-wide settings back before
// the folders are destroyed.
class BatchWindow : public ::testing::Test {
protected:
    pl::test::ScratchDir work;
    pl::test::ScratchDir tmp;
    pl::test::ScratchDir registry;
    std::string oldTmp;

    void SetUp() override {
        app();
        // The value is copied before setenv runs, because the pointer from getenv may become
        // invalid once the variable changes.
        if (const char* t = std::getenv("TMPDIR")) oldTmp = t;
        setenv("TMPDIR", tmp.path().c_str(), 1);
        // The registry path has to change before the loop below, so that the registrations land in
        // the scratch registry.
        pl::com::setRegistryPath(registry / "registry");
        for (const char* lib : {"Wendsley", "Wendsley_Encoder", "Gorsemont", "Ostrafen"}) {
            const auto path = pl::test::buildDir() / "lib" / (std::string("lib") + lib + ".so");
            // A fatal failure in SetUp makes googletest skip the test body, though TearDown still
            // runs. A library that does not register is therefore reported here by name and not as
            // a string of failed conversions.
            ASSERT_EQ(pl::com::registerLibrary(path), pl::com::kOk) << lib;
        }
        writeSine(work / "in" / "Album" / "Disc1" / "a.wav", 3);
        const std::string mp3 = (work / "in" / "Album" / "b.mp3").string();
        // The MP3 source is made by the ffmpeg program, which must be on the path with libmp3lame.
        // Its title and artist are what the tag checks look for after conversion.
        const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                "\"sine=frequency=440:duration=3\" -ac 2 -ar 44100 -metadata title=\"Batch Title\" "
                                "-metadata artist=\"Batch Artist\" -c:a libmp3lame -b:a 128k \"" + mp3 + "\"";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        // This copy lies outside "in", so no test that adds the Album folder converts or removes
        // it. It serves to put b.mp3 back after a run that removed originals.
        fs::copy_file(mp3, work / "b.mp3");
        // A file that is not audio: the counts of 2 expected after adding the folder show that it
        // is left out.
        std::ofstream(work / "in" / "Album" / "notes.txt") << "not audio";
    }
    // MP3 outputs in work/out rather than beside the sources, each original removed once its
    // output is verified; returns that folder.
    fs::path mp3ToOutRemovingOriginals(pl::BatchConverter& w) {
        // Check1 stands for output beside the source, so it must be off for the folder in Text1 to
        // count. Check2 turns on the removal of originals.
        Child<QCheckBox>(w, "Check1")->setChecked(false);
        Child<QCheckBox>(w, "Check2")->setChecked(true);
        const fs::path out = work / "out";
        fs::create_directories(out);
        Child<QLineEdit>(w, "Text1")->setText(QString::fromStdString(out.string()));
        w.SelectOutputFormat(QStringLiteral("Mp3"));
        return out;
    }
    void TearDown() override {
        pl::com::setRegistryPath({});
        if (oldTmp.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", oldTmp.c_str(), 1);
    }
};

// Names the state a row shows by comparing its icon with the window's own image list. Copies of a
// QIcon share one cacheKey, so equal keys mean the same picture. An icon that matches none of the
// three gives an empty string, which fails every comparison with a state name.
QString iconKey(pl::BatchConverter& w, QTreeWidgetItem* row) {
    for (const char* k : {"conversion", "converted", "error"})
        if (row->icon(0).cacheKey() == Access(w).imllist.value(QString::fromLatin1(k)).cacheKey()) return QString::fromLatin1(k);
    return {};
}

}  // namespace

TEST_F(BatchWindow, ConvertAllIntoEachFormatMirrorsTheTreeAndCarriesTags) {
    // One window runs all seven formats in turn, so the test also shows that a finished run leaves
    // the window ready for the next.
    pl::BatchConverter w;
    w.AddFolder(QString::fromStdString((work / "in" / "Album").string()));
    EXPECT_EQ(Child<QLabel>(w, "Label3")->text(), "2");
    EXPECT_EQ(Child<QLabel>(w, "Label4")->text(), "2");
    EXPECT_EQ(Child<QTreeWidget>(w, "TreeView1")->topLevelItem(0)->text(0), "My Conversion");
    EXPECT_EQ(Child<QTreeWidget>(w, "TreeView1")->topLevelItem(0)->child(0)->text(0), "Album");

    Child<QCheckBox>(w, "Check1")->setChecked(false);
    // The format is the exact text of the output choice, and ext is both the expected file ending
    // and part of the output folder's name. Where tags is false, the title and artist are not
    // checked.
    struct Case { const char* format; const char* ext; bool tags; } cases[] = {
        {"Wav", ".wav", false}, {"Mp3", ".mp3", true}, {"Ogg", ".ogg", true},
        {"FLAC (Free Lossless Audio Codec)", ".flac", true}, {"APE (MonKey's audio)", ".ape", true},
        {"AAC", ".aac", false}, {"Mpc (Musepack)", ".mpc", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const fs::path out = work / (std::string("out") + c.ext);
        fs::create_directories(out);
        Child<QLineEdit>(w, "Text1")->setText(QString::fromStdString(out.string()));
        w.SelectOutputFormat(QString::fromLatin1(c.format));
        w.ConvertAllRecords();
        // Still two rows on every pass: a new run replaces the rows of the one before. Without
        // that, the second format would show four.
        ASSERT_EQ(Child<QTreeWidget>(w, "ListView1")->topLevelItemCount(), 2);
        for (int i = 0; i < 2; ++i) {
            QTreeWidgetItem* row = Child<QTreeWidget>(w, "ListView1")->topLevelItem(i);
            EXPECT_EQ(iconKey(w, row), "converted");
            EXPECT_EQ(row->text(2), "100 %");
        }
        EXPECT_EQ(Child<QTreeWidget>(w, "ListView1")->topLevelItem(1)->text(0), "002.");
        EXPECT_EQ(Child<QLabel>(w, "Label29")->text(), "2 / 2");
        // The window adds the closing slash to the folder it was given, so the text differs from
        // what was set above.
        EXPECT_EQ(Child<QLineEdit>(w, "Text1")->text(), QString::fromStdString(out.string()) + "/");
        EXPECT_EQ(filesBelow(out), (std::vector<std::string>{std::string("Album/Disc1/a") + c.ext,
                                                             std::string("Album/b") + c.ext}));
        // The tolerance of 0.1 s, or 4410 frames, leaves room for the padding that lossy encoders
        // add around the sound.
        EXPECT_NEAR(seconds(out / "Album" / "Disc1" / (std::string("a") + c.ext)), 3.0, 0.1);
        EXPECT_NEAR(seconds(out / "Album" / (std::string("b") + c.ext)), 3.0, 0.1);
        if (c.tags) {
            pl::tags::AudioTag t;
            t.TagVersion = 2;
            ASSERT_TRUE(t.ReadTag((out / "Album" / (std::string("b") + c.ext)).string()));
            EXPECT_EQ(trimmed(t.Title), "Batch Title");
            EXPECT_EQ(trimmed(t.Artist), "Batch Artist");
        }
        EXPECT_EQ(Access(w).Converting, 0);
        EXPECT_TRUE(Child<QComboBox>(w, "Combo1")->isEnabled());
    }
    // Checked after the last format, so a temporary file left behind by any of the seven runs
    // would show up here.
    EXPECT_TRUE(filesBelow(tmp.path()).empty());
}

// "Remove original" that cannot remove the source (a folder took its name while it converted,
// which unlink refuses even to root): the row stays converted, its tooltip and the status bar
// say so in the window's language, and the output stays.
TEST_F(BatchWindow, AnOriginalThatCannotBeRemovedIsSaidOnTheRowAndInTheStatusBar) {
    const fs::path source = work / "solo" / "long.wav";
    // Twenty seconds of sound give the conversion enough blocks that the timer below fires while
    // the file is still being read.
    writeSine(source, 20);
    pl::BatchConverter w;
    w.AddFolder(QString::fromStdString(source.parent_path().string()));
    const fs::path out = mp3ToOutRemovingOriginals(w);
    // While its blocks are copied, the source's name becomes a folder's.
    QTimer::singleShot(0, &w, [&] {
        // The timer was started with zero delay, so this runs when ConvertAllRecords first pumps
        // events. On Linux an open file stays readable after its name is removed, so the
        // conversion can finish although the path now names a folder.
        fs::remove(source);
        fs::create_directories(source);
        std::ofstream(source / "keep.txt") << "x";
    });
    w.ConvertAllRecords();
    ASSERT_EQ(Child<QTreeWidget>(w, "ListView1")->topLevelItemCount(), 1);
    QTreeWidgetItem* row = Child<QTreeWidget>(w, "ListView1")->topLevelItem(0);
    EXPECT_EQ(iconKey(w, row), "converted");
    EXPECT_EQ(filesBelow(out), std::vector<std::string>{"solo/long.mp3"});
    // The expected text has three parts joined by ": ", namely the status line in the current
    // language, the full source path and the system's message. On Linux, unlink on a folder sets
    // EISDIR, which is why that code is used.
    const QString reason = pl::Lang(pl::road::statusLanguageLine(pl::road::RoadStatus::OriginalNotRemoved)) +
                           QStringLiteral(": ") + QString::fromStdString(source.string()) + QStringLiteral(": ") +
                           QString::fromUtf8(std::strerror(EISDIR));
    EXPECT_EQ(row->toolTip(2), reason);
    EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("long.wav - ") + reason);
    EXPECT_TRUE(fs::exists(source / "keep.txt"));
}

TEST_F(BatchWindow, CancelsFromInsideTheRoadAndTheTreeCommands) {
    // With this file the folder holds three sources: a.wav, long.wav and b.mp3.
    writeSine(work / "in" / "Album" / "Disc1" / "long.wav", 30);
    pl::BatchConverter w;
    w.AddFolder(QString::fromStdString((work / "in" / "Album").string()));
    const fs::path out = mp3ToOutRemovingOriginals(w);

    // The per-file cancel icon, clicked while the first file's blocks pump events.
    bool refused = false;
    QTimer::singleShot(0, &w, [&] {
        // This cancels one file and leaves the batch running: the two others must still be
        // converted below.
        Child<QToolButton>(w, "Image1")->click();
        const int before = Child<QTreeWidget>(w, "TreeView1")->topLevelItem(0)->childCount();
        w.NewList();  // refused while the walk runs
        Child<QToolButton>(w, "Image7")->click();  // so is clearing the list
        // The root node is tested for null before its children are counted, since a list that had
        // been cleared could leave no root to ask. One row is expected because the first file is
        // still in progress.
        refused = Child<QTreeWidget>(w, "TreeView1")->topLevelItem(0) && Child<QTreeWidget>(w, "TreeView1")->topLevelItem(0)->childCount() == before &&
                  Child<QTreeWidget>(w, "ListView1")->topLevelItemCount() == 1;
    });
    w.ConvertAllRecords();
    EXPECT_TRUE(refused);
    ASSERT_EQ(Child<QTreeWidget>(w, "ListView1")->topLevelItemCount(), 3);
    std::vector<QString> icons;
    for (int i = 0; i < 3; ++i) icons.push_back(iconKey(w, Child<QTreeWidget>(w, "ListView1")->topLevelItem(i)));
    // The states are counted, not matched to positions, because the test does not rely on the
    // order in which the walk visits the files.
    EXPECT_EQ(std::count(icons.begin(), icons.end(), "error"), 1);
    EXPECT_EQ(std::count(icons.begin(), icons.end(), "converted"), 2);
    // Its reason is the failed row's tooltip and stays in the status bar.
    for (int i = 0; i < 3; ++i) {
        QTreeWidgetItem* item = Child<QTreeWidget>(w, "ListView1")->topLevelItem(i);
        EXPECT_EQ(item->toolTip(2), icons[std::size_t(i)] == "error" ? "Cancelled" : "") << i;
    }
    EXPECT_TRUE(w.statusBar()->currentMessage().endsWith(" - Cancelled")) << w.statusBar()->currentMessage().toStdString();
    // The cancelled file keeps its source and leaves no output; the converted ones went.
    int sourcesLeft = 0;
    // Each existing file adds one. Two converted originals were removed and the cancelled one was
    // kept, so the sum must be 1 whichever file it was.
    for (const char* s : {"Disc1/a.wav", "Disc1/long.wav", "b.mp3"}) sourcesLeft += fs::exists(work / "in" / "Album" / s);
    EXPECT_EQ(sourcesLeft, 1);
    EXPECT_EQ(filesBelow(out).size(), 2u);
    EXPECT_TRUE(filesBelow(tmp.path()).empty());
    // The same button that was refused during the walk now clears the rows, as the run is over.
    Child<QToolButton>(w, "Image7")->click();
    EXPECT_EQ(Child<QTreeWidget>(w, "ListView1")->topLevelItemCount(), 0);

    // Whole-batch cancel: the walk stops at the file it is in.
    writeSine(work / "in" / "Album" / "Disc1" / "a.wav", 3);
    writeSine(work / "in" / "Album" / "Disc1" / "long.wav", 30);
    // The sources removed by the first run are written again. Overwriting is allowed because b.mp3
    // is still there if it happened to be the cancelled file.
    fs::copy_file(work / "b.mp3", work / "in" / "Album" / "b.mp3", fs::copy_options::overwrite_existing);
    // Originals must stay from here on, as b.mp3 is converted once more at the end of the test.
    Child<QCheckBox>(w, "Check2")->setChecked(false);
    w.NewList();
    w.AddFolder(QString::fromStdString((work / "in" / "Album").string()));
    fs::remove_all(out);
    fs::create_directories(out);
    QTimer::singleShot(0, &w, [&] { Child<QAction>(w, "cancel")->trigger(); });
    w.ConvertAllRecords();
    // A single row shows that the walk did not go on to the second and third files, unlike the
    // per-file cancel above, which ended with three.
    ASSERT_EQ(Child<QTreeWidget>(w, "ListView1")->topLevelItemCount(), 1);
    EXPECT_EQ(iconKey(w, Child<QTreeWidget>(w, "ListView1")->topLevelItem(0)), "error");
    EXPECT_TRUE(filesBelow(out).empty() || filesBelow(out) == std::vector<std::string>{});
    // Entry 4 is the one captioned "Convert" in English. It is usable again once the walk has
    // ended, while entry 5 is switched off.
    EXPECT_TRUE(Entries(w, "Toolbar1")[4]->isEnabled());
    EXPECT_FALSE(Entries(w, "Toolbar1")[5]->isEnabled());

    // Remove a sub-folder through its node, then convert the selection of what is left.
    QTreeWidgetItem* album = Child<QTreeWidget>(w, "TreeView1")->topLevelItem(0)->child(0);
    // The node is looked up by its text, so the test does not depend on how the tree orders
    // folders and files.
    QTreeWidgetItem* disc = nullptr;
    for (int i = 0; i < album->childCount(); ++i)
        if (album->child(i)->text(0) == "Disc1") disc = album->child(i);
    ASSERT_NE(disc, nullptr);
    ClickNode(w, disc);
    w.RemoveFromList();
    // Removing Disc1 takes both of its WAV files out of the counts and leaves b.mp3.
    EXPECT_EQ(Child<QLabel>(w, "Label3")->text(), "1");
    EXPECT_EQ(Child<QLabel>(w, "Label4")->text(), "1");
    w.ConvertSelection();  // the clicked node is gone: nothing
    EXPECT_EQ(Child<QTreeWidget>(w, "ListView1")->topLevelItemCount(), 0);
    // The Album node is fetched from the tree again and clicked, which gives ConvertSelection a
    // live selection after the removed one.
    ClickNode(w, Child<QTreeWidget>(w, "TreeView1")->topLevelItem(0)->child(0));
    w.ConvertSelection();
    EXPECT_EQ(Child<QLabel>(w, "Label29")->text(), "1 / 1");
    EXPECT_EQ(filesBelow(out), std::vector<std::string>{"Album/b.mp3"});
    EXPECT_EQ(Child<pl::MyProgressBar>(w, "mpb")->Caption().endsWith(" %"), true);
}

// A window loaded the way start-up does, from a settings file in a scratch folder.
class LoadedWindow : public BatchWindow {
protected:
    std::string oldSettings;
    void SetUp() override {
        BatchWindow::SetUp();
        // The base class runs first because the new settings path lies in its work folder. The old
        // path is kept and restored in TearDown, so later tests in the same process do not read
        // this scratch file.
        oldSettings = pl::SettingsPath;
        pl::SettingsPath = (work / "Quenmark.ini").string();
    }
    void TearDown() override {
        pl::SettingsPath = oldSettings;
        BatchWindow::TearDown();
    }
    static QString langDir() { return QString::fromStdString((pl::test::buildDir() / "bin" / "Lang").string() + "/"); }
};

TEST_F(LoadedWindow, FrenchReachesEveryCaptionOfTheToolbarListAndPanels) {
    pl::settings::SettingsFile s(pl::SettingsPath);
    // Index 0 is English, the same index that LangueName_Click(0) uses below, so the window starts
    // in a known language and the switch to French is a real change.
    EXPECT_TRUE(s.Write(pl::settings::key::Language, " 0"));
    pl::BatchConverter w;
    w.LanguageDir = langDir();
    w.Load();
    ASSERT_GE(Entries(w, "Languer").size(), 2u);
    ASSERT_EQ(Entries(w, "Languer")[1]->text(), "Francais");
    w.LangueName_Click(1);
    // The captions are compared with pl::Lang, which follows the loaded language. Had the switch
    // failed, both sides could agree in English, so this has to be settled first.
    ASSERT_TRUE(pl::IsFrenchLoaded());

    // Each entry pairs a caption, read after the switch, with the number of its language line.
    // Some numbers occur twice, such as 23 and 19, because two controls share one text.
    struct Case { QString shown; int id; } cases[] = {
        {Entries(w, "Toolbar1")[0]->text(), 12}, {Entries(w, "Toolbar1")[1]->text(), 1}, {Entries(w, "Toolbar1")[2]->text(), 55},
        {Entries(w, "Toolbar1")[4]->text(), 23}, {Entries(w, "Toolbar1")[5]->text(), 22}, {Entries(w, "Toolbar1")[7]->text(), 7},
        {Child<QTreeWidget>(w, "ListView1")->headerItem()->text(0), 61}, {Child<QTreeWidget>(w, "ListView1")->headerItem()->text(1), 26},
        {Child<QTreeWidget>(w, "ListView1")->headerItem()->text(2), 74}, {Child<QTreeWidget>(w, "ListView1")->headerItem()->text(3), 73},
        {Child<QLabel>(w, "Label1")->text(), 58}, {Child<QLabel>(w, "Label2")->text(), 11}, {Child<QLabel>(w, "Label27")->text(), 60}, {Child<QLabel>(w, "Label28")->text(), 57},
        {Child<QLabel>(w, "Label5")->text(), 15}, {Child<QLabel>(w, "Label6")->text(), 16}, {Child<QCheckBox>(w, "Check1")->text(), 14}, {Child<QCheckBox>(w, "Check2")->text(), 56},
        {Child<QToolButton>(w, "Image1")->toolTip(), 63}, {Child<QAction>(w, "removefromlist")->text(), 25}, {Child<QAction>(w, "convertnoww")->text(), 64},
        {Child<QAction>(w, "OpenDirectory")->text(), 72}, {Child<QAction>(w, "ConvertAll")->text(), 23}, {Child<QMenu>(w, "file")->title(), 0},
        {Child<QTabWidget>(w, "SSTab1")->tabText(0), 19}, {Child<QTabWidget>(w, "SSTab1")->tabText(1), 5}, {Child<QLabel>(w, "Label31")->text(), 10}, {Child<QLabel>(w, "Label11")->text(), 13},
        {Child<QLabel>(w, "Label26")->text(), 19}, {Child<QLabel>(w, "Label7")->text(), 17}, {Child<QAction>(w, "aide")->text(), 49}, {Child<QAction>(w, "Homepage")->text(), 8},
        {Child<QAction>(w, "about")->text(), 9},
    };
    for (const auto& c : cases) EXPECT_EQ(c.shown.toStdString(), pl::Lang(c.id).toStdString()) << "id " << c.id;
    EXPECT_EQ(Child<QLabel>(w, "Label32")->text(), pl::Lang(0) + ":");

    // Both folder browsers (add a folder, choose the output folder) are titled in the language.
    const auto browserTitle = [&](const std::function<void()>& open) {
        QString title;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (QWidget* d = QApplication::activeModalWidget()) {
                title = d->windowTitle();
                d->close();
            }
        });
        poll.start(10);
        open();
        return title.toStdString();
    };
    EXPECT_EQ(browserTitle([&] { Entries(w, "Toolbar1")[2]->trigger(); }), pl::Lang(18).toStdString());
    // Check1 is cleared first, since a chosen output folder applies when files do not go beside
    // their sources.
    Child<QCheckBox>(w, "Check1")->setChecked(false);
    EXPECT_EQ(browserTitle([&] { Child<QPushButton>(w, "Command1")->click(); }), pl::Lang(18).toStdString());
    // Back to English: the captions follow again.
    w.LangueName_Click(0);
    EXPECT_EQ(Entries(w, "Toolbar1")[4]->text(), "Convert");
    EXPECT_EQ(Child<QTreeWidget>(w, "ListView1")->headerItem()->text(2), "Progress");
}

TEST_F(LoadedWindow, OutputSettingsSurviveAClose_AlsoARefusedOne) {
    pl::settings::SettingsFile s(pl::SettingsPath);
    EXPECT_TRUE(s.Write(pl::settings::key::Language, " 0"));
    const fs::path out = work / "out";
    fs::create_directories(out);
    {
        pl::BatchConverter w;
        w.LanguageDir = langDir();
        w.Load();
        // Nothing stored: the desktop, beside the source, MP3; never the file-system root.
        EXPECT_EQ(Child<QLineEdit>(w, "Text1")->text().toStdString(), pl::GetSpecialFolderPath(16));
        EXPECT_TRUE(Child<QCheckBox>(w, "Check1")->isChecked());
        EXPECT_EQ(Child<QComboBox>(w, "Combo1")->currentText(), "Mp3");
        Child<QCheckBox>(w, "Check1")->setChecked(false);
        Child<QLineEdit>(w, "Text1")->setText(QString::fromStdString(out.string()));
        w.SelectOutputFormat(QStringLiteral("Ogg"));
        // No conversion runs here; the flag is set by hand to put the window in the busy state. It
        // goes back to 0 before the block ends, so the window is not destroyed while marked as
        // busy.
        Access(w).Converting = -1;  // a file is being converted: the close is refused, the settings written
        EXPECT_FALSE(w.close());
        EXPECT_EQ(s.Read(pl::settings::key::OutputPath), out.string());
        EXPECT_EQ(s.Read(pl::settings::key::Modepath), "FALSE");
        EXPECT_EQ(s.Read(pl::settings::key::Format), "Ogg");
        Access(w).Converting = 0;
    }
    // A second window, made after the first is gone, can know the folder, the unticked Check1 and
    // the Ogg format from the settings file alone.
    pl::BatchConverter again;
    again.LanguageDir = langDir();
    again.Load();
    EXPECT_EQ(Child<QLineEdit>(again, "Text1")->text().toStdString(), out.string());
    EXPECT_FALSE(Child<QCheckBox>(again, "Check1")->isChecked());
    EXPECT_TRUE(Child<QLineEdit>(again, "Text1")->isEnabled());
    EXPECT_EQ(Child<QComboBox>(again, "Combo1")->currentText(), "Ogg");
}

TEST_F(LoadedWindow, WmaIsOfferedOnlyWithWmaSupport) {
    pl::settings::SettingsFile s(pl::SettingsPath);
    EXPECT_TRUE(s.Write(pl::settings::key::Language, " 0"));
    for (const char* support : {"False", "True"}) {
        SCOPED_TRACE(support);
        EXPECT_TRUE(s.Write(pl::settings::key::WmaSupport, support));
        // Wma is stored as the format in both rounds. Without support the choice is missing from
        // Combo1, and the window must fall back to Mp3 instead of showing the stored name.
        EXPECT_TRUE(s.Write(pl::settings::key::Format, "Wma"));
        pl::BatchConverter w;
        w.LanguageDir = langDir();
        w.Load();
        const bool on = std::string(support) == "True";
        EXPECT_EQ(Child<QComboBox>(w, "Combo1")->findText(QStringLiteral("Wma")) >= 0, on);
        EXPECT_EQ(Child<QComboBox>(w, "Combo1")->currentText(), on ? "Wma" : "Mp3");
    }
}

TEST(MyProgressBar, BarGrowsInTwoPixelStepsAndKeepsBothEnds) {
    // Apart from the empty bar, the expected ends are odd. At width 200 and value 42 the scaled
    // length is 84 and the end is 81. Width 101 at 100 ends at 97, just as width 100 does, because
    // 98 is not on a step. A value of 1 already shows a bar, ending at 3.
    struct Case { int width, value, end; } cases[] = {
        {100, 0, 0}, {100, 1, 3}, {100, 50, 47}, {100, 100, 97}, {101, 100, 97}, {200, 42, 81},
    };
    for (const auto& c : cases) EXPECT_EQ(pl::MyProgressBar::BarEnd(c.width, c.value), c.end) << c.width << " " << c.value;
}

// A folder holding two named pipes, a socket and one good WAV file: each failed row keeps its
// own reason as its tooltip and its cells' accessible description, the status bar shows the
// latest, and a switch to French says them again in French, with the tag tab's texts.
TEST_F(LoadedWindow, EachFailedRowKeepsItsReasonInTheLanguageInUse) {
    const fs::path dir = work / "odd";
    fs::create_directories(dir);
    // Opening a pipe for reading normally waits for a writer, and nothing here writes. A converter
    // that opened it without looking at the file type first would hang this test.
    ASSERT_EQ(::mkfifo((dir / "pipe.mp3").c_str(), 0600), 0);
    ASSERT_TRUE(pl::test::makeSocket(dir / "sock.ogg"));
    ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
    writeSine(dir / "tone.wav", 1);
    pl::settings::SettingsFile s(pl::SettingsPath);
    EXPECT_TRUE(s.Write(pl::settings::key::Language, " 0"));
    pl::BatchConverter w;
    w.LanguageDir = langDir();
    w.Load();
    w.AddFolder(QString::fromStdString(dir.string()));
    w.SelectOutputFormat(QStringLiteral("Wav"));
    w.ConvertAllRecords();
    QTreeWidget* list = Child<QTreeWidget>(w, "ListView1");
    ASSERT_EQ(list->topLevelItemCount(), 4);
    // Built by hand to match what the three odd files should report. ReasonText turns it into
    // words in the current language, so the same value serves for both English and French.
    const pl::road::RoadResult notRegular{pl::road::RoadStatus::CannotRead, "not a regular file"};
    // The descriptions are read through Qt's accessibility table, the way a screen reader would
    // get them, not from the items themselves.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->tableInterface(), nullptr);
    QString lastFailed;
    // Runs once per language on the same four rows. The reason is worked out anew on each call,
    // and lastFailed ends as the lowest failed row, whose message the status bar must show.
    auto check = [&](const char* language) {
        const QString reason = pl::road::ReasonText(notRegular);
        int failed = 0;
        for (int r = 0; r < 4; ++r) {
            QTreeWidgetItem* item = list->topLevelItem(r);
            const bool good = item->text(1) == "tone.wav";
            SCOPED_TRACE(std::string(language) + " " + item->text(1).toStdString());
            EXPECT_EQ(iconKey(w, item), good ? "converted" : "error");
            failed += good ? 0 : 1;
            if (!good) lastFailed = item->text(1);
            for (int c = 0; c < 4; ++c) {
                EXPECT_EQ(item->toolTip(c).toStdString(), good ? "" : reason.toStdString()) << c;
                QAccessibleInterface* cell = table->tableInterface()->cellAt(r, c);
                ASSERT_NE(cell, nullptr);
                EXPECT_EQ(cell->text(QAccessible::Description).toStdString(), good ? "" : reason.toStdString()) << c;
            }
        }
        EXPECT_EQ(failed, 3);
        EXPECT_EQ(w.statusBar()->currentMessage().toStdString(), (lastFailed + " - " + reason).toStdString());
    };
    check("English");
    EXPECT_EQ(pl::road::ReasonText(notRegular), "Cannot read the file: not a regular file");
    // Passing over a menu item without a status tip leaves the latest reason where it is.
    const QString shown = w.statusBar()->currentMessage();
    QStatusTipEvent empty{QString()};
    // QMainWindow shows the text of a status tip event in its status bar, so by default an empty
    // tip would wipe the message.
    QApplication::sendEvent(&w, &empty);
    EXPECT_EQ(w.statusBar()->currentMessage(), shown);

    // The tag tab on a file whose tag cannot be read, and its empty genre.
    Child<QTabWidget>(w, "SSTab1")->setCurrentIndex(1);
    QTreeWidgetItem* folder = Child<QTreeWidget>(w, "TreeView1")->topLevelItem(0)->child(0);
    QTreeWidgetItem* pipe = nullptr;
    for (int i = 0; i < folder->childCount(); ++i)
        if (folder->child(i)->text(0) == "pipe.mp3") pipe = folder->child(i);
    ASSERT_NE(pipe, nullptr);
    ClickNode(w, pipe);
    pl::batch::TagTab* tab = Child<pl::batch::TagTab>(w);
    EXPECT_TRUE(tab->Status->text().startsWith("The tag could not be read (pipe.mp3): ")) << tab->Status->text().toStdString();
    EXPECT_EQ(tab->Fields->infoGenre->placeholderText(), "(no genre)");

    // Nothing is converted again after this, so the French texts that check finds come from the
    // existing rows being worded anew.
    w.LangueName_Click(1);
    ASSERT_TRUE(pl::IsFrenchLoaded());
    check("French");
    // The sentence is put together from a language line with two places: the status goes into the
    // first and the translated detail into the second.
    EXPECT_EQ(pl::road::ReasonText(notRegular).toStdString(),
              pl::Lang(pl::kLangReasonDetail)
                  .arg(pl::Lang(pl::road::statusLanguageLine(notRegular.status)), pl::Lang(pl::kLangNotRegularFile))
                  .toStdString());
    // The comparison above uses the same language lines on both sides; the literal text here also
    // catches a line that is missing or wrong.
    EXPECT_EQ(pl::road::ReasonText(notRegular), QString::fromUtf8("Impossible de lire le fichier : ce n'est pas un fichier ordinaire"));
    EXPECT_FALSE(pl::road::ReasonText(notRegular).contains("regular"));
    // What the tag tab showed is said again, and new messages come in French.
    EXPECT_TRUE(tab->Status->text().startsWith(QString::fromUtf8("Le tag n'a pas pu être lu (pipe.mp3) : ")))
        << tab->Status->text().toStdString();
    EXPECT_TRUE(tab->Status->text().endsWith(pl::Lang(pl::kLangNotRegularFile))) << tab->Status->text().toStdString();
    EXPECT_EQ(tab->Fields->infoGenre->placeholderText(), QString::fromUtf8("(aucun genre)"));
    // A second click reads the tag again, so this covers a message first made in French, whereas
    // the checks above cover one that was translated after it was shown.
    ClickNode(w, pipe);
    EXPECT_TRUE(tab->Status->text().startsWith(QString::fromUtf8("Le tag n'a pas pu être lu (pipe.mp3) : ")));
}
