/*
 * Starts the converter's windows inside the test process and checks the language, the captions,
 * the stored settings and the way the batch and the quick window lead to each other. A test gets
 * its own configuration folder, may put an ini file there, and then runs StartConverter, Load or
 * ConverterWindows::Start. Those calls can show the start picture or a modal window before they
 * return, so code that must look or click meanwhile is queued on a timer first. The settings path,
 * the loaded language and the warning shower belong to the whole process and outlive a window, so
 * a test sets what it depends on.
 */
#include "tests/windows/converter/batch/batch_window_access.h"
#include "windows/converter/batch/output_format_panel.h"
#include "windows/converter/quick/audiotool.h"
#include "engine/shell/language.h"
#include "engine/shell/settings_location.h"
#include "programs/quenmark/start_converter.h"
#include "platform/temp/leftovers.h"
#include "platform/temp/write_back.h"
#include "windows/shell/widgets/shell_helpers.h"
#include "windows/shell/widgets/deb.h"
#include "windows/shell/widgets/form1.h"
#include "test_support.h"
#include "qt_app.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

namespace fs = std::filesystem;
using pl::settings::key::Language;

namespace {

using pl::test::app;

// A file that cannot be opened gives an empty string, so a missing ini file shows up as a failed
// search for its lines.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh configuration home for one test.
struct FreshConfig {
    // As a member it exists before the constructor exports its path, and it is destroyed after the
    // destructor has unset the variable.
    pl::test::ScratchDir dir;
    FreshConfig() { setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1); }
    ~FreshConfig() { unsetenv("XDG_CONFIG_HOME"); }
    // Gives the path without creating its folder: a test that stores settings must create
    // "Pellandry" first, since an ofstream makes no directories.
    fs::path ini() const { return dir / "Pellandry" / "Quenmark.ini"; }
};

QStringList itemTexts(const std::vector<QAction*>& items) {
    QStringList out;
    for (QAction* a : items) out << a->text();
    return out;
}

// Runs act on the first modal window of type T that shows, polling the event loop.
template <typename T, typename F>
void whenModal(F act) {
    // Call this before the code that opens the window: that code blocks in the modal event loop,
    // and the timer ticks inside it. The timer is on the heap because this function has returned
    // by then. It goes on ticking until a window of type T shows.
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Stopped before act runs, because act may process events and a further tick would
            // then find the same window again. deleteLater is needed since the timer is still
            // emitting its signal here.
            poll->stop();
            poll->deleteLater();
            act(w);
        }
    });
    poll->start();
}

}  // namespace

TEST(StartConverter, FirstStartCreatesTheFolderAsksForALanguageAndWritesTheDefaults) {
    app();
    FreshConfig config;
    bool debShownBeforeChooser = false, debClosedForChooser = false;
    // Fires at the first pass of the event loop, which happens inside StartConverter. The results
    // go into flags because the picture is gone once the call returns.
    QTimer::singleShot(0, [&] { debShownBeforeChooser = pl::StartPicture() != nullptr; });
    whenModal<pl::Form1>([&](pl::Form1* chooser) {
        debClosedForChooser = pl::StartPicture() == nullptr;
        EXPECT_FALSE(chooser->okButton()->isEnabled());
        QListWidget* list = chooser->listView();
        ASSERT_EQ(list->currentItem()->text(), "English");
        // The row is preselected, yet OK stays disabled until an item is clicked, and click() on a
        // disabled button does nothing. The signal therefore has to come first.
        emit list->itemClicked(list->currentItem());
        chooser->okButton()->click();
    });

    std::unique_ptr<pl::BatchConverter> w(pl::StartConverter());
    EXPECT_TRUE(fs::is_directory(config.dir / "Pellandry"));
    EXPECT_EQ(pl::SettingsPath, config.ini().string());
    EXPECT_TRUE(debShownBeforeChooser);
    EXPECT_TRUE(debClosedForChooser);
    EXPECT_EQ(pl::StartPicture(), nullptr);

    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "Brandlow! V1.9");
    EXPECT_EQ(w->minimumSize(), QSize(613, 560));
    EXPECT_EQ(itemTexts(Entries(*w, "Languer")), (QStringList{"English", "Francais"}));
    EXPECT_TRUE(Entries(*w, "Languer")[0]->isChecked());
    EXPECT_FALSE(Entries(*w, "Languer")[1]->isChecked());
    EXPECT_EQ(Child<QMenu>(*w, "Languer")->title(), "Language");
    EXPECT_EQ(Child<QMenu>(*w, "file")->title(), "File");

    std::string ini = slurp(config.ini());
    // Each text is searched for as one piece, so a section's keys must follow its header directly
    // and in this order. The [Aac] entry is two adjacent literals that join into one text.
    for (const char* line : {"[LANGUE]\nVALUE= 0\n", "[WMA]\nWMASUPPORT=False\n",
                             "[APE]\nQuality=COMPRESSION_LEVEL_NORMAL\n", "[FLAC]\nQuality=Compression level 5 (Recommanded)\n",
                             "[MPC]\nQuality=5\n", "[Aac]\nQuality=False\nQualityRate=100\nBitRate=128\n"
                             "Profile=Main\nBandW=16000\nADTS=MPEG-2\nTNS=False\nLFE=False\nMidSide=False\n"})
        EXPECT_NE(ini.find(line), std::string::npos) << line << "\nin:\n" << ini;
    EXPECT_EQ(ini.find("[Wav]"), std::string::npos);  // not written back
}

TEST(BatchConverter, StoredLanguageIsAppliedAndAMenuClickSwitchesIt) {
    app();
    FreshConfig config;
    fs::create_directories(config.dir / "Pellandry");
    std::ofstream(config.ini()) << "[LANGUE]\nVALUE= 1\n";

    QImage shownAtStart;  // the start picture, as it shows before the window loads
    // Copies the image while the picture exists; after StartConverter there is no picture left to
    // ask.
    QTimer::singleShot(0, [&] {
        if (pl::Deb* picture = pl::StartPicture()) shownAtStart = picture->artwork().toImage();
    });
    std::unique_ptr<pl::BatchConverter> w(pl::StartConverter());  // no chooser: a value is stored
    EXPECT_FALSE(shownAtStart.isNull());
    // The reference picture is made here while French is still loaded, so this comparison must
    // stay ahead of the switch to English below.
    EXPECT_EQ(shownAtStart, pl::Deb().artwork().toImage()) << "the start picture was not painted in French";
    EXPECT_TRUE(Entries(*w, "Languer")[1]->isChecked());
    EXPECT_EQ(Child<QMenu>(*w, "file")->title(), "Fichier");
    EXPECT_EQ(Child<QAction>(*w, "adddirectory")->text(), "Ajouter un dossier");
    EXPECT_TRUE(pl::IsFrenchLoaded());

    Entries(*w, "Languer")[0]->trigger();
    // Read back from the ini file: item 0 is stored with a leading space, as " 0".
    EXPECT_EQ(pl::settings::SettingsFile(config.ini()).Read(Language), " 0");
    EXPECT_TRUE(Entries(*w, "Languer")[0]->isChecked());
    EXPECT_FALSE(Entries(*w, "Languer")[1]->isChecked());
    EXPECT_EQ(Child<QMenu>(*w, "file")->title(), "File");
    EXPECT_EQ(Child<QAction>(*w, "ConvertSlection")->text(), "Convert Selection");
    EXPECT_FALSE(pl::IsFrenchLoaded());
}

TEST(BatchConverter, ChooserClosedWithoutAChoiceOrAnIndexBeyondTheMenuKeepsTheDesignCaptions) {
    // The stored text is taken as a number and rounded: "0.6" checks item 1, and "abc" counts as 0
    // and checks item 0. With two languages in the menu, 7 and -1 match no item.
    app();
    struct Case {
        const char* stored;  // nullptr: none, the chooser shows and is closed
        int checked;         // -1: no item
    } cases[] = {{nullptr, -1}, {" 7", -1}, {"-1", -1}, {"0.6", 1}, {"abc", 0}};
    for (const auto& c : cases) {
        FreshConfig config;
        fs::create_directories(config.dir / "Pellandry");
        if (c.stored) {
            std::ofstream(config.ini()) << "[LANGUE]\nVALUE=" << c.stored << "\n";
        } else {
            whenModal<pl::Form1>([](pl::Form1* chooser) { chooser->close(); });
        }
        // Captions loaded by an earlier test or case would otherwise still be in force and hide
        // the design captions expected below.
        ASSERT_EQ(pl::LoadLanguageFile(QString()), pl::LanguageLoad::Missing);  // start from nothing

        // The window is built without StartConverter here, so the path must be set by hand before
        // Load reads the language.
        pl::SettingsPath = config.ini().string();
        pl::BatchConverter w;
        w.Load();
        std::string label = c.stored ? c.stored : "(chooser closed)";
        // With checked at -1 no index matches, so every item must be unchecked.
        for (int i = 0; i < int(Entries(w, "Languer").size()); ++i)
            EXPECT_EQ(Entries(w, "Languer")[std::size_t(i)]->isChecked(), i == c.checked) << label << " item " << i;
        if (c.checked < 0) {
            EXPECT_EQ(Child<QAction>(w, "Quit")->text(), "Close") << label;
        }
        if (!c.stored) {
            EXPECT_EQ(pl::settings::SettingsFile(config.ini()).Read(Language), "") << label;
        }
    }
}

TEST(ConverterWindows, QuickSwitchStartsWithTheQuickWindowAndEachWindowLeadsToTheOther) {
    app();
    FreshConfig config;
    fs::create_directories(config.dir / "Pellandry");
    std::ofstream(config.ini()) << "[LANGUE]\nVALUE= 0\n[LAUNCH]\nVALUE=True\n";

    pl::ConverterWindows windows;
    // The first argument stands for the program's name, as in argv; the switch comes after it.
    windows.Start({QStringLiteral("quenmark"), QStringLiteral("--quick")});
    ASSERT_NE(windows.quick(), nullptr);
    EXPECT_EQ(windows.batch(), nullptr);  // made only when first shown
    EXPECT_TRUE(windows.quick()->isVisible());
    EXPECT_EQ(windows.quick()->windowTitle(), "Brandlow V1.9");
    EXPECT_EQ(pl::StartPicture(), nullptr);

    windows.quick()->Banner_Click();
    ASSERT_NE(windows.batch(), nullptr);
    EXPECT_TRUE(windows.batch()->isVisible());
    EXPECT_FALSE(windows.quick()->isVisible());

    auto* toQuick = windows.batch()->findChild<QAction*>(QStringLiteral("QuickWindow"));
    ASSERT_NE(toQuick, nullptr);
    EXPECT_TRUE(toQuick->isVisible());
    // Entry 1, French, is chosen by its index below, so the menu must hold at least two entries.
    ASSERT_GT(Entries(*windows.batch(), "Languer").size(), 1u);
    windows.batch()->LangueName_Click(1);  // the entry follows the language like every caption
    EXPECT_EQ(toQuick->text(), QStringLiteral("Convertisseur rapide"));
    toQuick->trigger();
    EXPECT_TRUE(windows.quick()->isVisible());
    EXPECT_FALSE(windows.batch()->isVisible());
}

// The two windows encode with the levels last chosen in either, whichever of them is shown.
TEST(ConverterWindows, ALevelChosenInOneWindowIsInForceInTheOther) {
    app();
    FreshConfig config;
    fs::create_directories(config.dir / "Pellandry");
    std::ofstream(config.ini()) << "[LANGUE]\nVALUE= 0\n[LAUNCH]\nVALUE=True\n";

    pl::ConverterWindows windows;
    windows.Start({QStringLiteral("quenmark")});
    // Each window is shown once so that both exist before a level changes; the test is about
    // windows already made, not about one that reads the levels when it is created.
    windows.ShowQuick();
    windows.ShowBatch();
    ASSERT_NE(windows.quick(), nullptr);
    ASSERT_NE(windows.batch(), nullptr);

    Child<pl::batch::OutputFormatPanel>(*windows.batch())->Combo5_Click(7);
    windows.ShowQuick();
    EXPECT_EQ(windows.quick()->Levels.mpcQuality, 7);

    // Emitted by hand because setting a combo box's index in code does not emit activated. Entry 8
    // gives FLAC level 8, while entry 3 gives the APE level 4000, so an index is not always the
    // level itself.
    emit windows.quick()->Combo4->activated(8);
    emit windows.quick()->Combo3->activated(3);
    windows.ShowBatch();
    EXPECT_EQ(windows.batch()->EncoderLevels().flacCompressionLevel, 8);
    EXPECT_EQ(windows.batch()->EncoderLevels().apeCompressionLevel, 4000);
    // Chosen in the batch window before the quick one changed the other two levels: the switch
    // back must not lose it.
    EXPECT_EQ(windows.batch()->EncoderLevels().mpcQuality, 7);
}

// A tag save that a run which ended could not have finished (its file replaced since) is told
// at the start, in the user's language, with where the file's new content is kept.
TEST(StartConverter, AnUnfinishedTagSaveIsToldWithWhereItsCopyIs) {
    app();
    FreshConfig config;
    fs::create_directories(config.dir / "Pellandry");
    std::ofstream(config.ini()) << "[LANGUE]\nVALUE= 1\n";
    pl::test::ScratchDir temp, music;
    const char* oldTemp = std::getenv("TMPDIR");
    // The text is copied because setenv may invalidate what getenv returned. From here on oldTemp
    // only tells whether the variable was set.
    const std::string keptTemp = oldTemp ? oldTemp : "";
    ::setenv("TMPDIR", temp.path().c_str(), 1);
    const fs::path file = music / "song.mp3", copy = music / "copy.mp3";
    std::ofstream(file) << "old";
    std::ofstream(copy) << "new";
    {
        pl::temp::WriteBackNote note;
        const int f = ::open(file.c_str(), O_RDWR | O_CLOEXEC), c = ::open(copy.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_TRUE(note.take(file, f, copy, c).ok());
        ::close(f);
        ::close(c);
        // Leaves the note in the temp folder after the object is gone, as a run that ended
        // half-way would.
        note.keep();
    }
    // The note's owner is gone (this id, another start time), and the file was replaced since.
    for (const auto& e : fs::directory_iterator(temp.path())) std::ofstream(e.path() / pl::temp::kOwnerMarker) << ::getpid() << " 1\n";
    // A rename puts another file under the same path. Writing into song.mp3 would have kept the
    // very file the note was taken for.
    std::ofstream(music / "other") << "replaced";
    fs::rename(music / "other", file);

    QStringList told;
    // Set before the start, which gives the warning; the text is collected instead of being shown
    // in a window.
    pl::SetWarningShower([&](QWidget*, const QString& text) { told << text; });
    std::unique_ptr<pl::BatchConverter> w(pl::StartConverter());
    // Reset before told goes out of scope, since the lambda refers to it.
    pl::SetWarningShower(nullptr);
    if (oldTemp) {
        ::setenv("TMPDIR", keptTemp.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    // Ends the test when nothing was told, as told[0] is read next. TMPDIR is already restored by
    // then.
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("Un enregistrement de tag interrompu"))) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(QString::fromStdString(file.string())));
    EXPECT_TRUE(told[0].contains(QString::fromStdString(copy.string())));
    // The start only tells: the copy keeps the new content and the replaced file is not
    // overwritten with it.
    EXPECT_EQ(slurp(copy), "new");
    EXPECT_EQ(slurp(file), "replaced");
}
