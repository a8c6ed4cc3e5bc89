// The quick window offscreen: start-up and close against settings fixtures, and real files of
// several kinds converted through the real codec controls, with cancel and a deleted file.
#include <gtest/gtest.h>

#include "platform/temp/leftovers.h"

#include <QAccessible>
#include <QAction>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>
#include <cstring>

#include "windows/converter/quick/audiotool.h"
#include "windows/converter/quick/quick_widgets.h"
#include "platform/audio/audio_file_reader.h"
#include "platform/com/com.h"
#include "platform/wav/wav_header.h"
#include "engine/road/road_reason_text.h"
#include "engine/shell/language.h"
#include "engine/shell/product.h"
#include "engine/shell/settings_location.h"
#include "windows/shell/widgets/form1.h"
#include "windows/shell/widgets/shell_helpers.h"
#include "tests/support/test_support.h"
#include "tests/support/qt_app.h"

namespace fs = std::filesystem;
namespace k = pl::settings::key;

namespace {

using pl::test::app;

// A file that cannot be opened reads as an empty string, so a missing settings file shows up as a
// failed search in the calling test.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Measures by decoding to the end and counting frames, so a wrong length in a header cannot pass.
// A file that does not open gives -1, which lies outside the tolerance of the callers.
double decodedSeconds(const fs::path& p) {
    pl::audio::AudioFileReader r;
    // Set before opening, because the .wma output of the conversion test is measured here as well.
    r.WMASupport(true);
    if (!r.OpenRead(p.string())) return -1;
    int64_t frames = 0;
    for (;;) {
        const auto b = r.ReadArray(65536);
        if (b.empty()) break;
        // A block holds the samples of the channels together, so 1000 values of a stereo file
        // count as 500 frames.
        frames += int64_t(b.size()) / r.ChannelCount();
    }
    return double(frames) / r.PCMSampleRate();
}

// Regular files below a folder, not counting a live temp folder's owner marker.
int regularFiles(const fs::path& dir) {
    // The iterator throws if the folder does not exist, so a wrong path fails the test instead of
    // counting as 0.
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        n += e.is_regular_file() && e.path().filename() != pl::temp::kOwnerMarker ? 1 : 0;
    return n;
}

// The caller's text starts with the duration and must close the quote opened here, as in 2" -ac 2.
// The rest are output options, and without a codec the ending of the file name picks one. A failed
// ASSERT leaves this helper only; the calling test goes on.
void ffmpeg(const std::string& args, const fs::path& out) {
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i \"sine=frequency=440:duration=" +
                            args + " \"" + out.string() + "\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

class QuickWindow : public ::testing::Test {
protected:
    pl::test::ScratchDir work;
    // Serves as TMPDIR during a test, apart from the work files, so that whatever a conversion
    // leaves behind can be counted.
    pl::test::ScratchDir tmp;
    pl::test::ScratchDir config;
    // Empty stands for a variable that was not set, in which case TearDown removes it again.
    std::string oldTmp;
    std::string oldSettings;

    // Runs once for the suite: the application object has to exist before a widget is made, and
    // the codec controls have to be registered before a window converts with them.
    static void SetUpTestSuite() {
        app();
        // Static, so that the folder outlives this function and the registry file stays usable for
        // the tests that follow.
        static pl::test::ScratchDir registry;
        pl::com::setRegistryPath(registry / "registry");
        for (const char* lib : {"Wendsley", "Wendsley_Encoder", "Gorsemont", "Perrowit", "Marlquin", "Pendrith",
                                "Colmary", "Lindquar", "Ostrafen"}) {
            const auto path = pl::test::buildDir() / "lib" / (std::string("lib") + lib + ".so");
            // A library that was not built is passed over here, while one that exists must
            // register.
            if (fs::exists(path)) { ASSERT_EQ(pl::com::registerLibrary(path), pl::com::kOk) << lib; }
        }
    }
    static void TearDownTestSuite() { pl::com::setRegistryPath({}); }

    void SetUp() override {
        // The value is copied before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* t = std::getenv("TMPDIR")) oldTmp = t;
        setenv("TMPDIR", tmp.path().c_str(), 1);
        // The path is a global that windows read and write through, so it is saved here and put
        // back in TearDown.
        oldSettings = pl::SettingsPath;
        pl::SettingsPath = (config / "Quenmark.ini").string();
    }
    void TearDown() override {
        pl::SettingsPath = oldSettings;
        if (oldTmp.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", oldTmp.c_str(), 1);
    }
    // Replaces the whole file. The temporary stream is closed at the end of the statement, so the
    // text is on disk when window() loads it.
    void settings(const std::string& text) { std::ofstream(pl::SettingsPath) << text; }
    std::string ini() const { return slurp(pl::SettingsPath); }

    // A loaded window whose boxes answer without showing.
    std::unique_ptr<pl::Audiotool> window(std::vector<QString>* notices = nullptr) {
        // The language folder and the answering functions are set before Load, which already lists
        // the languages and may report a first launch.
        auto w = std::make_unique<pl::Audiotool>();
        w->LanguageDir = QString::fromStdString((fs::path(PL_SOURCE_DIR) / "lang").string() + "/");
        w->AskFirstLaunch = [this](const QString& a) { firstLaunchPages.push_back(a); };
        // The window keeps this pointer, so a test must declare its vector before the window for
        // it to be destroyed after it.
        w->Notice = [notices](const QString& t) {
            if (notices) notices->push_back(t);
        };
        w->Inform = [this](const QString& t) { informed.push_back(t); };
        w->Ask = [](const QString&) { return true; };
        w->Load();
        return w;
    }
    // Both lists collect over all windows of one test, which lets a second start be checked by a
    // count that does not grow.
    std::vector<QString> firstLaunchPages, informed;
};

// No settings file is written beforehand, and that absence is what makes this a first start.
TEST_F(QuickWindow, FirstStartWritesItsKeysAndClosingTheChooserTakesTheFirstLanguage) {
    // Queued before window(), because the chooser is modal and Load does not return until it is
    // closed; the timer fires inside the chooser's own event loop.
    QTimer::singleShot(0, [] {
        if (auto* chooser = qobject_cast<pl::Form1*>(QApplication::activeModalWidget())) chooser->close();
    });
    auto w = window();
    ASSERT_EQ(firstLaunchPages.size(), 1u);
    EXPECT_TRUE(firstLaunchPages[0].contains("SetupConverter.php?dealio=False&sios=1.9"));
    const std::string s = ini();
    // The blank after "=" belongs to the stored form of numbers, so the lines are compared with
    // it.
    for (const char* line : {"[Track]\nCOLOR= 16576\n", "[LAUNCH]\nVALUE=True\n", "[LANGUE]\nVALUE= 0\n",
                             "[WMA]\nWMASUPPORT=False\n"})
        EXPECT_NE(s.find(line), std::string::npos) << line << "\nin:\n" << s;
    EXPECT_TRUE(w->LangueName[0]->isChecked());
    EXPECT_EQ(w->LangueName[0]->text(), "English");
    EXPECT_EQ(w->windowTitle(), "Brandlow V1.9");
    // Seven formats, since Wma joins the list only when its support is switched on.
    EXPECT_EQ(w->Combo1->count(), 7);
    EXPECT_EQ(w->Combo1->currentText(), "Mp3");
    EXPECT_TRUE(w->Check1->isChecked());
    EXPECT_FALSE(w->Text1->isEnabled());
    EXPECT_FALSE(w->Command1->isEnabled());
    EXPECT_EQ(w->Text1->text().toStdString(), pl::GetSpecialFolderPath(pl::CSIDL_DESKTOPDIRECTORY));

    // Second start: no page, no chooser.
    auto again = window();
    // The first start stored its launch and language values. No timer is waiting this time, so a
    // chooser would have blocked the line above.
    EXPECT_EQ(firstLaunchPages.size(), 1u);
}

TEST_F(QuickWindow, StoredSettingsAtLoad) {
    // The folder has to exist, as a stored output path that does not is replaced by the desktop; a
    // later case shows that.
    fs::create_directories(work / "Out");
    const struct {
        std::string ini;
        std::function<void(pl::Audiotool&)> check;
    } cases[] = {
        {"[Corvistane]\nModepath=FALSE\nOutputPath=" + (work / "Out").string() + "\n",
         [&](pl::Audiotool& w) {
             // The stored FALSE is in capitals, unlike the False the window writes for other keys,
             // and is understood as well.
             EXPECT_FALSE(w.Check1->isChecked());
             EXPECT_TRUE(w.Text1->isEnabled());
             EXPECT_TRUE(w.Command1->isEnabled());
             EXPECT_EQ(w.Text1->text().toStdString(), (work / "Out").string());
         }},
        {"[Corvistane]\nFormat=Wma\n[WMA]\nWMASUPPORT=False\n",
         [](pl::Audiotool& w) {
             // A stored format that is not on offer falls back to Mp3, whereas a name unknown
             // altogether, as in a later case, leaves nothing selected.
             EXPECT_EQ(w.Combo1->currentText(), "Mp3");
             EXPECT_EQ(w.Combo1->findText("Wma"), -1);
         }},
        {"[Corvistane]\nFormat=Wma\n[WMA]\nWMASUPPORT=True\nNum=7\n",
         [](pl::Audiotool& w) {
             EXPECT_EQ(w.Combo1->currentText(), "Wma");
             EXPECT_TRUE(w.acceptWma->isChecked());
             EXPECT_EQ(w.Combo2->count(), 51);
             // Num counts from 1 and the box from 0: 7 selects index 6, whose caption starts with
             // "07".
             EXPECT_EQ(w.Combo2->currentIndex(), 6);
             EXPECT_TRUE(w.Combo2->currentText().startsWith("07 - "));
             // For Wma this box takes the place of the settings button. The window has not been
             // shown, so isVisible would be false for both; isVisibleTo asks about the widget's
             // own state.
             EXPECT_TRUE(w.Combo2->isVisibleTo(&w));
             EXPECT_FALSE(w.Command2->isVisibleTo(&w));
         }},
        {"[Corvistane]\nFormat=Wma\n[WMA]\nWMASUPPORT=True\nNum=0\n",  // the quick window's own default
         [&](pl::Audiotool& w) {
             // A 0 names no entry, so entry 41 at index 40 is chosen and also written back to the
             // file.
             EXPECT_EQ(w.Combo2->currentIndex(), 40);
             EXPECT_TRUE(w.Combo2->currentText().startsWith("41 - "));
             EXPECT_NE(ini().find("Num=41\n"), std::string::npos);
         }},
        {"[Corvistane]\nFormat=FLAC (Free Lossless Audio Codec)\n",
         [&](pl::Audiotool& w) {
             EXPECT_EQ(w.Combo4->currentText(), "Compression level 5 (Recommanded)");
             // The caption itself is stored as the quality, so its exact spelling is part of the
             // settings format.
             EXPECT_NE(ini().find("[FLAC]\nQuality=Compression level 5 (Recommanded)\n"), std::string::npos);
         }},
        {"[Corvistane]\nFormat=AAC\n",
         [](pl::Audiotool& w) { EXPECT_EQ(w.Text2->text(), "AAC - MPEG-2; Average Bitrate=128 kbits/s"); }},
        {"[Corvistane]\nFormat=Nothing\nOutputPath=/no/such/folder\n",
         [](pl::Audiotool& w) {
             EXPECT_EQ(w.Combo1->currentIndex(), -1);
             EXPECT_EQ(w.Text1->text().toStdString(), pl::GetSpecialFolderPath(pl::CSIDL_DESKTOPDIRECTORY));
         }},
        {"[LANGUE]\nVALUE= 7\n",  // beyond the two language files: design captions, nothing ticked
         [](pl::Audiotool& w) {
             EXPECT_FALSE(w.LangueName[0]->isChecked());
             EXPECT_FALSE(w.LangueName[1]->isChecked());
             EXPECT_EQ(w.Command3->text(), "Convert !");
             // The design captions fit beside their controls as a language's would.
             for (QLabel* l : {w.Label1, w.Label2, w.Label3})
                 EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width()) << l->text().toStdString();
         }},
        {"[LANGUE]\nVALUE= 1\n",  // the index counts the files in name order
         [](pl::Audiotool& w) {
             EXPECT_EQ(w.LangueName[1]->text(), "Francais");
             EXPECT_TRUE(w.LangueName[1]->isChecked());
             EXPECT_TRUE(pl::IsFrenchLoaded());
             EXPECT_EQ(w.TagEditor->text(), "Editeur de tags");  // not the batch tab's "Tag information"
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        // The launch value and a language keep Load from opening the first page and the modal
        // chooser, which nobody would close here. The default language is added only if the case
        // brings none, so the section does not appear twice.
        settings("[LAUNCH]\nVALUE=True\n" + c.ini + (c.ini.find("LANGUE") == std::string::npos ? "[LANGUE]\nVALUE= 0\n" : ""));
        auto w = window();
        c.check(*w);
    }
}

TEST_F(QuickWindow, SaveBesideTheSourceFollowsTheBoxHoweverItChanges) {
    settings("[LAUNCH]\nVALUE=True\n[LANGUE]\nVALUE= 0\n");
    auto w = window();
    EXPECT_EQ(w->TagEditor->text(), "Tag Editor");
    ASSERT_TRUE(w->Check1->isChecked());
    EXPECT_FALSE(w->Text1->isEnabled());
    // setChecked emits toggled but not clicked, so this fails if the folder box and its button are
    // tied to mouse clicks alone.
    w->Check1->setChecked(false);  // as the space key or an assistive tool changes it
    EXPECT_TRUE(w->Text1->isEnabled());
    EXPECT_TRUE(w->Command1->isEnabled());
    w->Check1->toggle();
    EXPECT_FALSE(w->Text1->isEnabled());
    EXPECT_FALSE(w->Command1->isEnabled());
}

TEST_F(QuickWindow, TheBannerAnswersTheKeyboardAsAClick) {
    settings("[LAUNCH]\nVALUE=True\n[LANGUE]\nVALUE= 0\n");
    auto w = window();
    int opened = 0;
    w->OpenBatchWindow = [&] { ++opened; };
    // The Tab key reaches the banner, while a mouse click does not move the focus to it.
    EXPECT_EQ(w->Picture2->focusPolicy(), Qt::TabFocus);
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    // sendEvent delivers at once and directly to the widget, so neither a shown window nor real
    // focus is needed.
    QApplication::sendEvent(w->Picture2, &space);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(w->Picture2->accessibleName(), w->Picture2->text());
}

// With a settings file that cannot be written (its folder is a regular file, which stops root
// too), the WMA switch keeps showing what the file holds and says nothing of a next start; the
// user is told the choice was not saved.
TEST_F(QuickWindow, SettingsThatCannotBeWrittenAreNeverShownAsStored) {
    settings("[LAUNCH]\nVALUE=True\n[LANGUE]\nVALUE= 0\n[WMA]\nWMASUPPORT=False\n");
    auto w = window();
    std::vector<QString> reported;
    // The shower is shared by the whole program and refers to the local vector, hence the reset at
    // the end of the test.
    pl::SetWarningShower([&](QWidget*, const QString& text) { reported.push_back(text); });
    std::ofstream(config / "blocked") << "x";
    // Changed after the window has loaded, so loading works normally and just the later writes
    // meet the blocked path.
    pl::SettingsPath = (config / "blocked" / "Quenmark.ini").string();
    const QString path = QString::fromStdString(pl::SettingsPath);
    const QString told = pl::Lang(pl::kLangSettingsNotSaved).arg(path) + "\n" + path + ": Not a directory";

    w->acceptWma->trigger();
    // trigger() flips a checkable action by itself, so an unticked switch here means the window
    // put it back after the write failed.
    EXPECT_FALSE(w->acceptWma->isChecked());
    EXPECT_TRUE(informed.empty());
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], told);

    // Sent as the signal of a user's choice, which setting the index from code would not emit. The
    // level takes effect even though a second warning reports that it was not stored.
    emit w->Combo5->activated(7);  // in force, not kept
    EXPECT_EQ(w->Levels.mpcQuality, 7);
    EXPECT_EQ(reported.size(), 2u);
    pl::SetWarningShower(nullptr);
}

TEST_F(QuickWindow, WmaSwitchFlipsTheStoredValueAndTellsTheUser) {
    settings("[LAUNCH]\nVALUE=True\n[LANGUE]\nVALUE= 0\n[WMA]\nWMASUPPORT=False\n");
    auto w = window();
    w->acceptWma->trigger();
    EXPECT_TRUE(w->acceptWma->isChecked());
    EXPECT_NE(ini().find("WMASUPPORT=True"), std::string::npos);
    // The list of formats is built while loading, so the stored value and the tick change now and
    // the box does not.
    EXPECT_EQ(w->Combo1->findText("Wma"), -1);  // applied at the next load
    w->acceptWma->trigger();
    EXPECT_FALSE(w->acceptWma->isChecked());
    EXPECT_NE(ini().find("WMASUPPORT=False"), std::string::npos);
    // Switching on and switching off each tell the user once.
    ASSERT_EQ(informed.size(), 2u);
    EXPECT_EQ(informed[0], pl::Lang(48));
}

TEST_F(QuickWindow, SettingsButtonOpensTheSharedDialogOfEachDescribedFormat) {
    settings("[LAUNCH]\nVALUE=True\n[LANGUE]\nVALUE= 0\n");
    auto w = window();
    for (const char* format : {"Mp3", "Ogg", "Wav", "AAC"}) {
        SCOPED_TRACE(format);
        w->Combo1->setCurrentText(format);
        // setCurrentText does not emit activated, so the handler is called directly to bring the
        // description and controls in line with the format.
        w->Combo1_Click();
        const QString before = w->Text2->text();
        QString shown;
        // Command2_Click blocks while its dialog is open, so the timer that closes it is queued
        // first and runs in the dialog's event loop. If no dialog appears, shown stays empty and
        // the check after the call fails.
        QTimer::singleShot(0, [&] {
            if (QWidget* d = QApplication::activeModalWidget()) {
                shown = d->metaObject()->className();
                d->close();  // as Cancel: nothing changes
            }
        });
        w->Command2_Click();
        EXPECT_FALSE(shown.isEmpty());
        EXPECT_EQ(w->Text2->text(), before);
    }
    // AAC was the last format of the loop, so this is its description after a cancelled dialog.
    EXPECT_EQ(w->Text2->text(), "AAC - MPEG-2; Average Bitrate=128 kbits/s");
}

// Real files of several kinds, each through its decoder control, to one format; then one file to
// every format through the encoders. Outputs decode to the input's length; nothing is left in
// the temporary folder.
TEST_F(QuickWindow, FilesOfEveryKindConvertThroughTheRealControls) {
    // Wma support is on in the file before the window loads, or the last of the output formats
    // would not be in the box.
    settings("[LAUNCH]\nVALUE=True\n[LANGUE]\nVALUE= 0\n[WMA]\nWMASUPPORT=True\n");
    const fs::path in = work / "in";
    fs::create_directories(in);
    const struct {
        const char* name;
        const char* codec;
    } inputs[] = {
        {"a.wav", "-c:a pcm_s16le"}, {"b.mp3", "-c:a libmp3lame"}, {"c.ogg", "-c:a libvorbis"},
        {"d.flac", "-c:a flac"},     {"e.m4a", "-c:a alac"},       {"f.aac", "-c:a aac -f adts"},
        {"g.ac3", "-c:a ac3"},
    };
    // Two seconds of stereo sound per file; the quote after the 2 closes the one that the helper
    // opened.
    for (const auto& i : inputs) ffmpeg(std::string("2\" -ac 2 -ar 44100 ") + i.codec, in / i.name);
    std::vector<QString> notices;
    auto w = window(&notices);
    QStringList paths;
    for (const auto& i : inputs) paths << QString::fromStdString((in / i.name).string());
    // This name is not that of an audio file and nothing exists under it, so eight dropped paths
    // must give seven rows.
    paths << QString::fromStdString((in / "notes.txt").string());
    w->DropFiles(paths);
    ASSERT_EQ(w->List.size(), 7) << (notices.empty() ? QString() : notices.front()).toStdString();
    // Row 6 is the two-second AC3 file: the seconds stand in the middle pair.
    EXPECT_EQ(w->List.row(6).duration, "00:02:00");
    EXPECT_EQ(w->Label8->text(), "Files to convert: 7");

    w->Check1->setChecked(false);
    w->Check1_Click();
    fs::create_directories(work / "out");
    w->Text1->setText(QString::fromStdString((work / "out").string()));
    w->Combo1->setCurrentText("Mp3");
    w->Combo1_Click();
    // Returns when the whole run is over, so the results can be read right after it.
    w->Command3_Click();
    for (int r = 0; r < 7; ++r) {
        // The inputs have different stems, so no two rows want the same output name, and b.mp3
        // does not meet its source because the output folder is another one.
        const std::string base = fs::path(inputs[r].name).stem().string();
        const fs::path out = work / "out" / (base + ".mp3");
        EXPECT_EQ(w->List.row(r).convertedPath, out.string()) << inputs[r].name << ": " << w->List.row(r).problem();
        // Lossy encoders pad the sound with some silence, so the length is compared with a
        // tolerance instead of exactly.
        EXPECT_NEAR(decodedSeconds(out), 2.0, 0.15) << out;
        EXPECT_EQ(w->List.row(r).bar, 100) << inputs[r].name;
    }
    // The run leaves the folder with a closing slash in the box, although it was entered without
    // one.
    EXPECT_EQ(w->Text1->text().toStdString(), (work / "out").string() + "/");
    EXPECT_FALSE(w->Converting());
    EXPECT_TRUE(w->Command3->isEnabled());
    EXPECT_FALSE(w->Command4->isEnabled());
    EXPECT_EQ(w->Picture1->labelText(), "0 %");

    const struct {
        const char* format;
        const char* ext;
    } formats[] = {
        {"Wav", ".wav"}, {"Ogg", ".ogg"}, {"FLAC (Free Lossless Audio Codec)", ".flac"},
        {"APE (MonKey's audio)", ".ape"}, {"AAC", ".aac"}, {"Mpc (Musepack)", ".mpc"}, {"Wma", ".wma"},
    };
    for (const auto& f : formats) {
        SCOPED_TRACE(f.format);
        w->Combo1->setCurrentText(f.format);
        w->Combo1_Click();
        w->ListView1->selectionModel()->clearSelection();
        // Selecting through the current index marks row 3 alone, and ConvertNow_Click then
        // converts that row again although it already has an output.
        w->ListView1->setCurrentIndex(w->ListModel->index(3, 0));  // d.flac
        w->ConvertNow_Click();
        const fs::path out = work / "out" / (std::string("d") + f.ext);
        EXPECT_EQ(w->List.row(3).convertedPath, out.string()) << w->List.row(3).problem();
        EXPECT_NEAR(decodedSeconds(out), 2.0, 0.15);
    }
    // Checked after both loops, so it covers the decoders of the seven inputs as well as the
    // encoders of the output formats.
    EXPECT_EQ(regularFiles(tmp.path()), 0);
}

TEST_F(QuickWindow, CancelInsideTheDecodersProgressStopsTheRunAndLeavesNothing) {
    settings("[LAUNCH]\nVALUE=True\n[LANGUE]\nVALUE= 0\n");
    // The long file keeps the decoder busy when the timer fires; the short one is there to show
    // that the run does not go on to the next row.
    ffmpeg("20\" -ac 2 -ar 44100 -c:a flac", work / "long.flac");
    ffmpeg("2\" -ac 2 -ar 44100 -c:a flac", work / "next.flac");
    auto w = window();
    w->AddFiles({QString::fromStdString((work / "long.flac").string()),
                 QString::fromStdString((work / "next.flac").string())});
    ASSERT_EQ(w->List.size(), 2);
    w->Combo1->setCurrentText("Wav");
    w->Combo1_Click();
    // The first events pumped during the run come from the FLAC decoder's progress: press
    // Cancel there, and try to close the window and clear the list meanwhile.
    bool closedWhileConverting = true, clearedWhileConverting = true, keysActed = true;
    // The three flags start as true, so the expectations after the run also fail if this function
    // was never reached.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(w->Converting());
        w->close();
        // A refused close leaves the window visible. This works only because the window is shown
        // before the run; a hidden one would look closed.
        closedWhileConverting = !w->isVisible();
        w->ClearFileList();
        clearedWhileConverting = w->List.size() != 2;
        // Ctrl+A and Delete on the list are refused while converting.
        w->ListView1->selectionModel()->clearSelection();
        QKeyEvent ctrlA(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
        QApplication::sendEvent(w->ListView1, &ctrlA);
        // Row 1 is selected by hand to give Delete something to remove. Row 0 can be selected only
        // if Ctrl+A acted, so the flag below tells both keys apart from this selection.
        w->ListView1->selectionModel()->select(w->ListModel->index(1, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(w->ListView1, &del);
        keysActed = w->List.size() != 2 || w->ListView1->selectionModel()->isRowSelected(0, {});
        // click() does nothing on a disabled button, so the run stopping also shows that Cancel
        // was enabled during it.
        w->Command4->click();
    });
    w->show();
    w->Command3_Click();
    EXPECT_FALSE(closedWhileConverting);
    EXPECT_FALSE(clearedWhileConverting);
    EXPECT_FALSE(keysActed);
    EXPECT_NE(ini().find("[Corvistane]\nOutputPath="), std::string::npos);  // written by the refused close
    // The output would lie beside the source, as Check1 is ticked by default; a cancelled file
    // must not leave a partial one there.
    EXPECT_FALSE(fs::exists(work / "long.wav"));
    EXPECT_FALSE(fs::exists(work / "next.wav"));  // no further row started
    EXPECT_LT(w->List.row(0).bar, 100);
    EXPECT_EQ(w->List.row(1).bar, 0);
    EXPECT_FALSE(w->List.row(0).problem().empty());
    // Drawn as stopped where it was, not as a failure over the whole bar.
    const QModelIndex cancelled = w->ListModel->index(0, pl::quick::QuickListModel::kProgressColumn);
    EXPECT_TRUE(w->ListModel->data(cancelled, pl::quick::QuickListModel::kStoppedRole).toBool());
    EXPECT_FALSE(w->ListModel->data(cancelled, pl::quick::QuickListModel::kProblemRole).toBool());
    EXPECT_TRUE(w->List.row(0).convertedPath.empty());
    EXPECT_FALSE(w->Converting());
    EXPECT_EQ(regularFiles(tmp.path()), 0);
    // Idle again: the same keys act.
    QKeyEvent ctrlA(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
    // The same events as during the run now select both rows and delete them, which shows that it
    // was the conversion that held them back.
    QApplication::sendEvent(w->ListView1, &ctrlA);
    EXPECT_EQ(w->ListView1->selectionModel()->selectedRows().size(), 2);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(w->ListView1, &del);
    EXPECT_EQ(w->List.size(), 0);
}

TEST_F(QuickWindow, ADeletedFileIsSkippedAndRowsGoWithTheirBars) {
    settings("[LAUNCH]\nVALUE=True\n[LANGUE]\nVALUE= 0\n");
    for (const char* n : {"a.wav", "b.wav", "c.wav"}) ffmpeg("1\" -ac 2 -ar 44100", work / n);
    auto w = window();
    w->AddFiles({QString::fromStdString((work / "a.wav").string()), QString::fromStdString((work / "b.wav").string()),
                 QString::fromStdString((work / "c.wav").string())});
    // Removed after it was listed and before the run, so the row exists but its source does not.
    fs::remove(work / "b.wav");
    w->Combo1->setCurrentText("Ogg");
    w->Combo1_Click();
    w->Command3_Click();
    EXPECT_TRUE(fs::exists(work / "a.ogg"));
    EXPECT_TRUE(fs::exists(work / "c.ogg"));
    EXPECT_EQ(w->List.row(1).bar, 0);  // untouched
    EXPECT_FALSE(w->List.row(1).problem().empty());

    // Selecting a row by its bar, then Delete: the third row moves up with its bar.
    w->resize(800, 600);
    // Shown and with its events processed, the list has a layout; before that visualRect would
    // give no useful place to click.
    w->show();
    QApplication::processEvents();
    const QRect cell = w->ListView1->visualRect(w->ListModel->index(1, pl::quick::QuickListModel::kProgressColumn));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(cell.center()), w->ListView1->viewport()->mapToGlobal(QPointF(cell.center())),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // Item views take mouse input through their viewport, and the cell's rectangle is in the
    // viewport's coordinates too.
    QApplication::sendEvent(w->ListView1->viewport(), &press);
    EXPECT_TRUE(w->ListView1->selectionModel()->isRowSelected(1, {}));
    w->RemoveSelectedRows();
    ASSERT_EQ(w->List.size(), 2);
    EXPECT_EQ(w->List.row(1).key, (work / "c.wav").string());
    // The finished bar came along with c.wav; had bars stayed with their positions, this row would
    // show the 0 of the removed b.wav.
    EXPECT_EQ(w->List.row(1).bar, 100);
    // The number is made from the position, so the former third row now reads "002.".
    EXPECT_EQ(w->ListModel->data(w->ListModel->index(1, 0), Qt::DisplayRole).toString(), "002.");
    EXPECT_EQ(w->Label8->text(), "Files to convert: 2");
}

}  // namespace

namespace {

// Every accessible object below root, depth first.
void collect(QAccessibleInterface* root, std::vector<QAccessibleInterface*>& out) {
    // An interface may return null for a child, which is passed over here instead of by the
    // callers.
    if (!root) return;
    out.push_back(root);
    // Children are visited in index order, and the test below relies on that to match the bars it
    // finds with the rows.
    for (int i = 0; i < root->childCount(); ++i) collect(root->child(i), out);
}

}  // namespace

// Files that turned into a pipe or a socket, went away or hold something else once they were
// in the list: each failed row tells its own reason as its tooltip and to assistive tools (its
// cells' description, and its bar: a progress bar with its value and the reason), in the
// language in use, also after a switch; the status bar keeps the latest.
TEST_F(QuickWindow, EachFailedRowTellsItsReasonToTheEyeAndToAssistiveTools) {
    settings("[LAUNCH]\nVALUE=True\n[LANGUE]\nVALUE= 0\n");
    const char* names[] = {"p.wav", "s.ogg", "gone.wav", "junk.mp3", "good.wav"};
    QStringList paths;
    for (const char* n : names) {
        // The codec follows from the name: the Ogg ending takes Vorbis, a first letter j takes
        // MP3, and the others get what their .wav ending implies.
        ffmpeg(std::string("1\" -ac 2 -ar 44100 ") + (std::string(n).ends_with("ogg") ? "-c:a libvorbis" : n[0] == 'j' ? "-c:a libmp3lame" : ""),
               work / n);
        paths << QString::fromStdString((work / n).string());
    }
    std::vector<QString> notices;
    auto w = window(&notices);
    w->AddFiles(paths);
    ASSERT_EQ(w->List.size(), 5);
    // The files are swapped only after they were listed, because a pipe is already refused when it
    // is added, as the end of the test shows.
    fs::remove(work / "p.wav");
    // Opening a pipe that has no writer blocks, so the run can get past this row only by looking
    // at the file type first.
    ASSERT_EQ(::mkfifo((work / "p.wav").c_str(), 0600), 0);
    fs::remove(work / "s.ogg");
    ASSERT_TRUE(pl::test::makeSocket(work / "s.ogg"));
    fs::remove(work / "gone.wav");
    // Four thousand equal letters hold no MP3 frame, so the file exists and can be opened but not
    // decoded.
    std::ofstream(work / "junk.mp3", std::ios::trunc) << std::string(4000, 'x');
    w->Combo1->setCurrentText("Wav");
    w->Combo1_Click();
    w->resize(800, 600);
    w->show();
    w->Command3_Click();
    ASSERT_TRUE(fs::exists(work / "good(1).wav") || fs::exists(work / "good.wav"));

    // Entries match rows 0 to 3 by position. Row 4 converts well and has no entry, which is why
    // the checks below ask for r < 4 before using this array.
    const pl::road::RoadResult expected[] = {
        {pl::road::RoadStatus::CannotRead, "not a regular file"},
        {pl::road::RoadStatus::CannotRead, "not a regular file"},
        {pl::road::RoadStatus::FileMissing, {}},
        {pl::road::RoadStatus::CannotRead, (work / "junk.mp3").string()},  // a path stays as it is
    };
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(w->ListView1);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->tableInterface(), nullptr);
    // Run once for each language. ReasonText answers in the language in use, so the expected text
    // is made afresh on each call and texts kept from before the switch would not match.
    auto check = [&](const char* language) {
        for (int r = 0; r < 5; ++r) {
            const QString reason = r < 4 ? pl::road::ReasonText(expected[r]) : QString();
            SCOPED_TRACE(std::string(language) + " row " + names[r] + ": " + reason.toStdString());
            if (r < 4) { EXPECT_TRUE(reason.contains(pl::Lang(pl::road::statusLanguageLine(expected[r].status)))); }
            for (int c = 0; c < 4; ++c) {
                const QModelIndex cell = w->ListModel->index(r, c);
                if (r < 4) { EXPECT_EQ(cell.data(Qt::ToolTipRole).toString().toStdString(), reason.toStdString()) << c; }
                // Also checked for the good row, whose description must be empty. The text is read
                // from the model and again through the table's accessible cell, since the one does
                // not prove the other.
                EXPECT_EQ(cell.data(Qt::AccessibleDescriptionRole).toString().toStdString(), reason.toStdString()) << c;
                QAccessibleInterface* a = table->tableInterface()->cellAt(r, c);
                ASSERT_NE(a, nullptr);
                EXPECT_EQ(a->text(QAccessible::Description).toStdString(), reason.toStdString()) << c;
            }
        }
        // The bars, found from the window down as a screen reader walks it.
        std::vector<QAccessibleInterface*> all;
        // The parent's object name picks out the row bars, so another progress bar in the window
        // is not counted among them.
        collect(QAccessible::queryAccessibleInterface(w.get()), all);
        std::vector<QAccessibleInterface*> bars;
        for (QAccessibleInterface* a : all)
            if (a->role() == QAccessible::ProgressBar && a->parent() &&
                a->parent()->object() == w->findChild<QWidget*>(QStringLiteral("RowBars")))
                bars.push_back(a);
        // An ASSERT, because the loop below indexes five bars and must not run with fewer.
        ASSERT_EQ(bars.size(), 5u);
        for (int r = 0; r < 5; ++r) {
            SCOPED_TRACE(std::string(language) + " bar " + names[r]);
            EXPECT_EQ(bars[std::size_t(r)]->text(QAccessible::Name), names[r]);
            EXPECT_EQ(bars[std::size_t(r)]->text(QAccessible::Description).toStdString(),
                      r < 4 ? pl::road::ReasonText(expected[r]).toStdString() : std::string());
            ASSERT_NE(bars[std::size_t(r)]->valueInterface(), nullptr);
            const double value = bars[std::size_t(r)]->valueInterface()->currentValue().toDouble();
            // The spoken value has to follow the list's own figure, wherever a failed row stopped.
            EXPECT_NEAR(value, w->List.row(r).bar, 1e-9);
            if (r == 4) { EXPECT_EQ(value, 100.0); }
            EXPECT_EQ(bars[std::size_t(r)]->valueInterface()->maximumValue().toDouble(), 100.0);
            EXPECT_FALSE(bars[std::size_t(r)]->rect().isEmpty());
        }
        // The latest reason stays in the status bar.
        EXPECT_EQ(w->statusBar()->currentMessage().toStdString(), "junk.mp3 - " + pl::road::ReasonText(expected[3]).toStdString());
    };
    check("English");
    EXPECT_EQ(pl::road::ReasonText(expected[0]), "Cannot read the file: not a regular file");
    // QMainWindow would clear its status bar on an empty tip, and the reason of the last failure
    // would be lost when the mouse passes over a menu.
    QStatusTipEvent empty{QString()};  // a menu item without a status tip, passed over
    QApplication::sendEvent(w.get(), &empty);
    EXPECT_TRUE(w->statusBar()->currentMessage().startsWith("junk.mp3 - "));
    // A switch to French says all of it again in French.
    w->LangueName_Click(1);
    ASSERT_TRUE(pl::IsFrenchLoaded());
    check("French");
    // The detail after the status line is translated too, not just the line itself.
    EXPECT_FALSE(pl::road::ReasonText(expected[0]).contains("not a regular file"));
    EXPECT_TRUE(pl::road::ReasonText(expected[0]).startsWith(pl::Lang(pl::road::statusLanguageLine(expected[0].status))));
    // Rows that go take their bars with them.
    w->ListView1->selectAll();
    w->RemoveSelectedRows();
    QAccessibleInterface* layer = QAccessible::queryAccessibleInterface(w->findChild<QWidget*>(QStringLiteral("RowBars")));
    ASSERT_NE(layer, nullptr);
    // Looked up again after the removal; the layer itself stays while its children are gone.
    EXPECT_EQ(layer->childCount(), 0);
    // A pipe refused when it is added is told in French too.
    notices.clear();
    // The first path is the pipe made above: it is refused with one notice and adds no row.
    w->AddFileToList(paths[0]);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].endsWith(pl::Lang(pl::kLangNotRegularFile))) << notices[0].toStdString();
    EXPECT_EQ(w->List.size(), 0);
}
