/*
 * Exercises the programs' shared window helpers on real Qt widgets: opening targets through the
 * desktop, sizes in twips, language files with their menu and chooser, the start picture, the
 * about box and the first-launch question. Tests feed in files, keys and clicks, then read back
 * widget state, settings and painted pixels. A blocking box is answered by a callback queued
 * before the call that opens it; warnings and links go to hooks that record them. These hooks, the
 * loaded language and the settings folders belong to the whole process, so what one test leaves
 * set is what the next one meets.
 */
#include "engine/shell/process.h"
#include "engine/shell/shell_target.h"
#include "windows/shell/widgets/deb.h"
#include "windows/shell/widgets/form1.h"
#include "windows/shell/widgets/frm_splash.h"
#include "windows/shell/widgets/language_menu.h"
#include "engine/shell/converter_text_lines.h"
#include "engine/shell/language.h"
#include "platform/text/rounding.h"
#include "windows/shell/widgets/shell_helpers.h"
#include "windows/shell/widgets/qt_texts.h"
#include "windows/shell/widgets/settings_report.h"
#include "engine/shell/settings_location.h"
#include "test_support.h"
#include "qt_app.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QHeaderView>
#include <QTreeWidget>
#include <csignal>
#include <fstream>
#include <functional>
#include <QItemSelectionModel>
#include <map>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using pl::test::app;

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

// Runs check on the modal widget that the next call opens, then closes it.
template <typename F>
void onNextModal(F check) {
    // The zero timer fires only once an event loop runs, which is the one the blocking box starts;
    // so this has to be called before the call that opens the box. The lambda holds a copy of
    // check, but what check captured by reference must live until then. Closing is up to check
    // itself: one that leaves the box open leaves the opening call waiting. A failed ASSERT here
    // leaves only the lambda, not the test.
    QTimer::singleShot(0, [check] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_NE(w, nullptr);
        check(w);
    });
}

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // In order of arrival; the tests index it after checking its size.
    QList<QUrl> urls;
public slots:
    // The name is the one given as text to setUrlHandler; renaming it here alone compiles, but no
    // link would arrive.
    void open(const QUrl& url) { urls << url; }
};

}  // namespace

TEST(ShellOpen, OpensFilesFoldersWebAndMailAddressesNeverACommand) {
    app();
    pl::test::ScratchDir dir;
    std::ofstream(dir / "Quenmark.chm") << "help";
    std::ofstream(dir / "tool.sh") << "#!/bin/sh\n";
    ::chmod((dir / "tool.sh").c_str(), 0755);

    // Each row is a target and the URL it has to become. A bare file name is looked up in the
    // directory passed as second argument, so "Quenmark.chm" gives the same URL as its full path.
    // Among the refused are command lines, executables even when named by full path, other schemes
    // such as ftp and javascript, malformed addresses and files that do not exist.
    struct Case {
        QString target;
        QString expected;  // "" for refused
    } cases[] = {
        {q(dir / "Quenmark.chm"), QUrl::fromLocalFile(q(dir / "Quenmark.chm")).toString()},
        {q(dir.path()), QUrl::fromLocalFile(q(dir.path())).toString()},
        {"Quenmark.chm", QUrl::fromLocalFile(q(dir / "Quenmark.chm")).toString()},  // beside directory
        {QUrl::fromLocalFile(q(dir / "Quenmark.chm")).toString(), QUrl::fromLocalFile(q(dir / "Quenmark.chm")).toString()},
        {"https://www.example.org/indexEn.html", "https://www.example.org/indexEn.html"},
        {"http://www.example.org/SetupConverter.php?dealio=True&sios=1.9",
         "http://www.example.org/SetupConverter.php?dealio=True&sios=1.9"},
        {"mailto:someone@example.org", "mailto:someone@example.org"},
        {"rm -rf /", ""},
        {"calc.exe", ""},
        {"xterm -e sh", ""},
        {"sh -c 'touch /tmp/x'", ""},
        {q(dir / "tool.sh"), ""},  // a program is not opened
        {"/bin/sh", ""},
        {"javascript:alert(1)", ""},
        {"ftp://example.org/", ""},
        {"http://", ""},
        {"http://exa mple.org/", ""},
        {"mailto: someone@example.org", ""},
        {q(dir / "missing.chm"), ""},
        {"", ""},
    };
    // A refusal yields no URL and is turned into a null QString, which compares equal to the "" of
    // the table.
    for (const auto& c : cases) {
        auto url = pl::ShellOpenTarget(c.target, q(dir.path()));
        EXPECT_EQ(url ? url->toString() : QString(), c.expected) << c.target.toStdString();
    }
    // The blank before an address is dropped here, whereas a finished "mailto: " link with a blank
    // inside is refused in the table above.
    EXPECT_EQ(pl::MailtoLink(" someone@example.org").toString(), "mailto:someone@example.org");

    // Through the desktop services: a refused target never reaches them.
    UrlCatcher catcher;
    // All four schemes are diverted, so no browser or mail program starts while the test runs.
    for (const char* scheme : {"http", "https", "file", "mailto"})
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    // The result is 1 for a target that was handed on and 0 for a refused one.
    EXPECT_EQ(pl::ShellOpen("xterm -e sh"), 0);
    EXPECT_EQ(pl::ShellOpen("https://www.example.org/"), 1);
    EXPECT_EQ(pl::ShellOpen(q(dir / "Quenmark.chm")), 1);
    // Taken off before the ASSERT below, which can leave the test early, so the schemes return to
    // the desktop's own handling in either case.
    for (const char* scheme : {"http", "https", "file", "mailto"}) QDesktopServices::unsetUrlHandler(scheme);
    // Three calls but two URLs: the command line was stopped before the desktop services. The size
    // also guards the two index accesses that follow.
    ASSERT_EQ(catcher.urls.size(), 2);
    EXPECT_EQ(catcher.urls[0].toString(), "https://www.example.org/");
    EXPECT_TRUE(catcher.urls[1].isLocalFile());
}

TEST(BrowseForFolder, CancelGivesTheEmptyText) {
    app();
    QString title;
    onNextModal([&](QWidget* w) {
        title = w->windowTitle();
        // Rejecting is what Cancel does. The title is copied first, while the dialog is certain to
        // exist, and compared after the call has returned.
        static_cast<QDialog*>(w)->reject();
    });
    EXPECT_EQ(pl::BrowseForFolder(nullptr, "Choose a folder"), QString());
    EXPECT_EQ(title, "Choose a folder");
}

TEST(WindowSize, TwipsAtFifteenPerPixel) {
    app();
    QWidget w;
    // 7080 / 15 = 472 and 8625 / 15 = 575. Fixing the size means that minimum and maximum are both
    // set to it.
    pl::FixWindowSize(&w, 7080, 8625);
    EXPECT_EQ(w.minimumSize(), QSize(472, 575));
    EXPECT_EQ(w.maximumSize(), QSize(472, 575));

    QWidget m;
    // 9195 / 15 = 613 and 8400 / 15 = 560. Only the lower bound changes: the maximum stays at
    // QWIDGETSIZE_MAX, Qt's value for no limit, so the window can still grow.
    pl::SetMinWindowSize(&m, 9195, 8400);
    EXPECT_EQ(m.minimumSize(), QSize(613, 560));
    EXPECT_EQ(m.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    // Taking the minimum away gives 0 by 0, Qt's default, not the size the window had before.
    pl::UnhookMinWindowSize(&m);
    EXPECT_EQ(m.minimumSize(), QSize(0, 0));
}

TEST(GetSubItemRect, CellOfARowOrFalse) {
    app();
    QTreeWidget list;
    list.setColumnCount(4);
    list.resize(400, 200);
    for (int i = 0; i < 3; ++i) new QTreeWidgetItem(&list, QStringList{"1", "song.mp3", "", "x"});
    list.show();
    // The last rectangle starts with four different numbers, so that any write to it by a call
    // that returns false would show in the final comparison.
    QRect row0, row2, none(1, 2, 3, 4);
    ASSERT_TRUE(pl::GetSubItemRect(&list, 0, 3, 2, row0));
    ASSERT_TRUE(pl::GetSubItemRect(&list, 2, 3, 2, row2));
    // The cell's left edge equals the header's section position because the list is not scrolled
    // sideways. Rows are equally high, so row 2 starts two row heights below row 0.
    EXPECT_EQ(row0.left(), list.header()->sectionPosition(3));
    EXPECT_EQ(row2.left(), row0.left());
    EXPECT_EQ(row2.top(), row0.top() + 2 * row0.height());
    // Both indexes count from 0: with three rows and four columns, row 3 and column 4 are the
    // first ones outside.
    EXPECT_FALSE(pl::GetSubItemRect(&list, 3, 3, 2, none));
    EXPECT_FALSE(pl::GetSubItemRect(&list, 0, 4, 2, none));
    EXPECT_EQ(none, QRect(1, 2, 3, 4));
}

namespace {
// Holds the status the program would have ended with; -1 means that no end was asked for, and it
// is reset before each file.
int endedWith = -1;
void recordEnd(int status) { endedWith = status; }
}  // namespace

// A named pipe chosen as the language is told like a missing file, at once.
TEST(LanguageFile, MissingOrPipeShowsTheBoxAndEndsTheProgram) {
    app();
    pl::test::ScratchDir dir;
    // Opening a pipe for reading normally waits until somebody opens it for writing, and nobody
    // does here. A loader that opened it without looking at its kind first would hang the test
    // instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "Pipe.lng").c_str(), 0600), 0);
    for (const char* name : {"Missing.lng", "Pipe.lng"}) {
        SCOPED_TRACE(name);
        endedWith = -1;
        // Set before the load, so that the end of the program is only recorded and the test can go
        // on to read the status.
        pl::SetProgramEnder(&recordEnd);
        QString title, text;
        // The texts are copied out while the box is open; accept() then lets the blocked load
        // continue to the program's end and return false.
        onNextModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            text = box->text();
            EXPECT_EQ(box->icon(), QMessageBox::Critical);
            box->accept();
        });
        EXPECT_FALSE(pl::LoadLanguageFileOrEnd(q(dir / name)));
        pl::SetProgramEnder(nullptr);
        EXPECT_EQ(title, "Corvistane");
        EXPECT_EQ(text, "Can't find the Language file");
        EXPECT_EQ(endedWith, 1);
    }
}

// With line 10 lost, "Add a directory" would read the next line's text: the converter names
// the file (in English, the file cannot be trusted) and shows the English captions instead.
TEST(LanguageFile, AConverterFileWithALineMissingOrAddedIsNamedAndEnglishIsUsed) {
    app();
    pl::test::ScratchDir dir;
    std::ifstream in(fs::path(PL_SOURCE_DIR) / "lang" / "Francais.lng", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);  // each keeps its CR
    // One line per text id: line i, counted from 0, holds text i. That is why a single line too
    // few or too many shifts every text after it.
    ASSERT_EQ(lines.size(), std::size_t(pl::kLanguageIds));
    QStringList told;
    pl::SetWarningShower([&](QWidget*, const QString& text) { told << text; });
    for (const int change : {-1, +1}) {
        std::vector<std::string> damaged = lines;
        if (change < 0)
            damaged.erase(damaged.begin() + 10);
        else
            damaged.insert(damaged.begin() + 10, "En trop\r");
        std::ofstream out(dir / "Francais.lng", std::ios::binary);
        for (const std::string& l : damaged) out << l << "\n";
        // Closed by hand so that the whole file is on disk before it is loaded below.
        out.close();
        told.clear();
        // A damaged file still counts as loaded, as the program can go on in English; only a file
        // that cannot be read gives false and the end.
        EXPECT_TRUE(pl::LoadLanguageFileOrEnd(q(dir / "Francais.lng")));
        ASSERT_EQ(told.size(), 1) << change;
        // The places are filled in order: the file's name, the number of lines found, the number
        // expected. The template comes straight from the English table, since the message must not
        // be taken from the refused file.
        EXPECT_EQ(told[0], QString::fromUtf8(pl::kEnglishTexts[pl::kLangLineCountWrong])
                               .arg("Francais.lng")
                               .arg(pl::kLanguageIds + change)
                               .arg(pl::kLanguageIds));
        EXPECT_TRUE(told[0].startsWith("The language file Francais.lng has ")) << told[0].toStdString();
        EXPECT_EQ(pl::Lang(55), "Add a directory");
        // Text 0 lies before the damage and would still have been right in French. English here
        // shows that the file is refused as a whole, not only from the damaged line on.
        EXPECT_EQ(pl::Lang(0), "File");
    }
    // The shipped file, whole, loads without a word.
    told.clear();
    EXPECT_TRUE(pl::LoadLanguageFileOrEnd(q(fs::path(PL_SOURCE_DIR) / "lang" / "Francais.lng")));
    EXPECT_TRUE(told.isEmpty());
    EXPECT_EQ(pl::Lang(0), "Fichier");
    // The shower refers to the local list, so it has to be removed before the test returns.
    pl::SetWarningShower(nullptr);
}

// What Qt's own boxes say: a question's standard buttons, and Qt's file dialog's labels and
// buttons (its own widgets, as the programs use them).
std::string QtBoxTexts() {
    // Both boxes are built anew on each call and never shown: their texts are set when they are
    // made, so older boxes would not tell which language is in use now.
    QMessageBox box(QMessageBox::NoIcon, "t", "?", QMessageBox::Yes | QMessageBox::No);
    QFileDialog dialog(nullptr, "t");
    // A native dialog would have no Qt child widgets to look up by name. The accept mode matters
    // too: in save mode the button box has no Open button and button() would return null.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
    const QLabel* lookIn = dialog.findChild<QLabel*>("lookInLabel");
    const QLabel* fileName = dialog.findChild<QLabel*>("fileNameLabel");
    // This text matches no expected one, so a Qt whose dialog names its parts differently fails
    // the comparison instead of crashing here.
    if (!buttons || !lookIn || !fileName) return "no file dialog widgets";
    return QStringList{box.button(QMessageBox::Yes)->text(), box.button(QMessageBox::No)->text(), lookIn->text(),
                       fileName->text(), buttons->button(QDialogButtonBox::Open)->text(),
                       buttons->button(QDialogButtonBox::Cancel)->text()}
        .join(" | ")
        .toStdString();
}

// Qt's boxes follow the language file: French in French, English again after English, and
// English after a French file refused for its line count (its texts are English then).
TEST(QtTexts, QtsOwnBoxesSpeakTheLanguageInUse) {
    app();
    pl::test::ScratchDir dir;
    std::ifstream in(fs::path(PL_SOURCE_DIR) / "lang" / "Francais.lng", std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Cuts off everything up to the first line break, which leaves a file one line short. The
    // stream is a temporary, so it is written out and closed at the end of the statement.
    std::ofstream(dir / "Short.lng", std::ios::binary) << file.substr(file.find('\n') + 1);
    // The short file brings a warning. An empty shower swallows it, so that no box waits for an
    // answer.
    pl::SetWarningShower([](QWidget*, const QString&) {});
    const std::string english = "&Yes | &No | Look in: | File &name: | &Open | Cancel";
    const std::string french = "&Oui | &Non | Voir dans : | &Nom de fichier : | &Ouvrir | Annuler";
    // The order matters: each English case follows a French one, so English texts prove a change
    // back and are not merely left over.
    const struct {
        fs::path file;
        std::string shown;
    } cases[] = {
        {fs::path(PL_SOURCE_DIR) / "lang" / "Francais.lng", french},
        {fs::path(PL_SOURCE_DIR) / "lang" / "English.lng", english},
        {fs::path(PL_SOURCE_DIR) / "lang" / "Francais.lng", french},
        {dir / "Short.lng", english},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(pl::LoadLanguageFileOrEnd(q(c.file)));
        EXPECT_EQ(QtBoxTexts(), c.shown) << c.file;
    }
    pl::SetWarningShower(nullptr);
    // A code without Qt translations leaves Qt's texts English.
    EXPECT_FALSE(pl::UseQtTexts("xx"));
    // English was already in use after the short file; the unknown code must leave it so.
    EXPECT_EQ(QtBoxTexts(), english);
}

// A French file refused for its line count leaves English in use: the menu ticks English and the
// settings store its index, whether French was clicked, chosen in the first-start chooser or
// stored at the start. The refused index never stands in the settings, not even while the user
// reads why (ending the program there would keep it).
TEST(LanguageMenu, ARefusedFileLeavesEnglishTickedAndStored) {
    app();
    pl::test::ScratchDir dir;
    std::ifstream in(fs::path(PL_SOURCE_DIR) / "lang" / "English.lng", std::ios::binary);
    std::string english((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(dir / "English.lng", std::ios::binary) << english;
    // Two lines instead of the full count, so every attempt to use French is refused, while the
    // copied English file loads.
    std::ofstream(dir / "Francais.lng", std::ios::binary) << "Fichier\r\nAjouter\r\n";
    pl::settings::SettingsFile settings(dir / "Quenmark.ini");
    const auto stored = [&] { return settings.Read(pl::settings::key::Language); };
    std::vector<std::string> storedWhileTold;
    // Reads the settings at the moment the warning is given, which shows what would remain if the
    // program ended right then.
    pl::SetWarningShower([&](QWidget*, const QString&) { storedWhileTold.push_back(stored()); });
    QMenu options;
    std::vector<QAction*> items;
    QMenu* menu = pl::AddLanguageMenu(&options, items, [](int) {});
    pl::FillLanguageMenu(menu, items, q(dir.path()), [](int) {});
    ASSERT_EQ(items.size(), 2u);
    // Loading returns true even for a refused file, because the program goes on in English. The
    // separate flag tells the difference, and the false returned here lets the caller tick and
    // store the language really in use.
    const pl::ApplyLanguageFile apply = [](const QString& path) {
        bool refused = false;
        EXPECT_TRUE(pl::LoadLanguageFileOrEnd(path, nullptr, &refused));
        return !refused;
    };
    const auto ticked = [&] { return std::vector<bool>{items[0]->isChecked(), items[1]->isChecked()}; };
    // Queues the answer to the chooser: a click on item 1, which is French, as the files are
    // listed by name, and then OK. It must run before the call that opens the chooser, since that
    // call blocks.
    const auto chooseFrench = [] {
        onNextModal([](QWidget* w) {
            auto* chooser = qobject_cast<pl::Form1*>(w);
            ASSERT_NE(chooser, nullptr);
            emit chooser->listView()->itemClicked(chooser->listView()->item(1));
            chooser->okButton()->click();
        });
    };
    const struct {
        const char* name;
        const char* before;  // the settings' value before; nullptr: none
        std::function<void()> choose;
    } cases[] = {
        {"menu click", nullptr, [&] { pl::ChooseLanguageItem(settings, items, 1, apply, nullptr); }},
        {"first-start chooser", nullptr, [&] {
             chooseFrench();
             pl::ChooseLanguageAtLoad(settings, q(dir.path()), items, {}, nullptr, apply);
         }},
        {"stored at the start", " 1", [&] { pl::ChooseLanguageAtLoad(settings, q(dir.path()), items, {}, nullptr, apply); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "Quenmark.ini");
        if (c.before) {
            ASSERT_TRUE(settings.Write(pl::settings::key::Language, c.before));
        }
        // Starts without any tick, so the one found afterwards was set by the choice under test.
        for (QAction* item : items) item->setChecked(false);
        storedWhileTold.clear();
        c.choose();
        // One warning exactly, and during it the settings still hold their earlier value: the
        // empty text in the first two cases, " 1" in the third.
        EXPECT_EQ(storedWhileTold, std::vector<std::string>{c.before ? c.before : ""});
        EXPECT_EQ(ticked(), (std::vector<bool>{true, false}));
        // Indexes are stored with a blank in front, so English, item 0, is " 0".
        EXPECT_EQ(stored(), " 0");
        EXPECT_EQ(pl::Lang(0), "File");
    }

    // Without an English file there is no item for the language in use: none is ticked and the
    // settings keep what they held.
    fs::remove(dir / "English.lng");
    std::vector<QAction*> alone;
    QMenu* other = pl::AddLanguageMenu(&options, alone, [](int) {});
    pl::FillLanguageMenu(other, alone, q(dir.path()), [](int) {});
    ASSERT_EQ(alone.size(), 1u);
    // No item has index 3, so any write made by the refused choice would be noticed.
    ASSERT_TRUE(settings.Write(pl::settings::key::Language, " 3"));
    pl::ChooseLanguageItem(settings, alone, 0, apply, nullptr);
    EXPECT_FALSE(alone[0]->isChecked());
    EXPECT_EQ(stored(), " 3");
    pl::SetWarningShower(nullptr);
}

// Settings that could not go into the family folder: the user is told where they are.
TEST(SettingsElsewhere, NamesTheFolderThatCouldNotBeUsedAndTheOneUsed) {
    app();
    QStringList told;
    pl::SetWarningShower([&](QWidget*, const QString& text) { told << text; });
    // Both folders are global, so they are kept here and put back at the end.
    const std::string oldUnusable = pl::SettingsUnusableFolder, oldFolder = pl::SettingsFolder;
    // An empty unusable folder means that the settings went where they belong, and nothing is
    // told.
    pl::SettingsUnusableFolder.clear();
    pl::ReportSettingsElsewhere(nullptr, QStringLiteral("%1 -> %2"));
    EXPECT_TRUE(told.isEmpty());
    pl::SettingsUnusableFolder = "/home/u/.config/Pellandry";
    pl::SettingsFolder = "/opt/quenmark/";
    pl::ReportSettingsElsewhere(nullptr, pl::Lang(pl::kLangSettingsElsewhere));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains("/home/u/.config/Pellandry")) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains("/opt/quenmark/")) << told[0].toStdString();
    pl::SettingsUnusableFolder = oldUnusable;
    pl::SettingsFolder = oldFolder;
    pl::SetWarningShower(nullptr);
}

TEST(Form1, EnglishPreselectedOkAfterAClickChoosesTheIndexWithItsBlank) {
    app();
    pl::test::ScratchDir dir;
    // Four files but three items: "Old.LNG" is left out because the ending is compared with its
    // case. Sorted by name, English is item 1, between Deutsch and Francais.
    for (const char* name : {"Francais.lng", "English.lng", "Deutsch.lng", "Old.LNG"}) std::ofstream(dir / name) << "x\r\n";

    pl::Form1 form(q(dir.path()));
    EXPECT_EQ(form.windowTitle(), "Brandlow - Language");
    EXPECT_EQ(form.size(), QSize(297, 257));
    QListWidget* list = form.listView();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), "Deutsch");
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_FALSE(form.okButton()->isEnabled());

    // Emitting the signal does not move the list's current row, which a real click also does, so
    // both halves are done by hand.
    emit list->itemClicked(list->item(2));
    list->setCurrentRow(2);
    EXPECT_TRUE(form.okButton()->isEnabled());
    form.okButton()->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.chooser().okValue(), " 2");
}

// A choice made with keys, or a selection an assistive tool makes, counts as a click; the
// program's own preselection does not. Return takes the item and confirms it.
TEST(Form1, AChoiceByKeysOrByAToolEnablesOkAndReturnConfirmsIt) {
    app();
    pl::test::ScratchDir dir;
    for (const char* name : {"Francais.lng", "English.lng", "Deutsch.lng"}) std::ofstream(dir / name) << "x\r\n";
    // The value without any choice is already " 1", the preselected English; what a choice adds is
    // the enabled OK button. Space on English therefore leaves the value alone but enables OK, and
    // Return also accepts the form.
    struct Case {
        const char* what;
        std::vector<int> keys;
        bool toolSelectsLast, enabled, accepted;
        const char* value;
    } cases[] = {
        {"nothing", {}, false, false, false, " 1"},
        {"Down", {Qt::Key_Down}, false, true, false, " 2"},
        {"Up", {Qt::Key_Up}, false, true, false, " 0"},
        {"Space on English", {Qt::Key_Space}, false, true, false, " 1"},
        {"Return on English", {Qt::Key_Return}, false, true, true, " 1"},
        {"Down, keypad Enter", {Qt::Key_Down, Qt::Key_Enter}, false, true, true, " 2"},
        {"the tool's selection", {}, true, true, false, " 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pl::Form1 form(q(dir.path()));
        QListWidget* list = form.listView();
        // select() leaves the current item where it is, so neither a key, a click nor a move of
        // the current row announces this choice; the form has to follow the selection itself.
        if (c.toolSelectsLast) list->selectionModel()->select(list->model()->index(2, 0), QItemSelectionModel::ClearAndSelect);
        for (int key : c.keys) {
            // Qt marks Enter of the number pad with the keypad modifier, Return of the main keys
            // without it.
            QKeyEvent press(QEvent::KeyPress, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            QApplication::sendEvent(list, &press);
        }
        EXPECT_EQ(form.okButton()->isEnabled(), c.enabled);
        EXPECT_EQ(form.result() == QDialog::Accepted, c.accepted);
        EXPECT_EQ(form.chooser().okValue(), c.value);
        EXPECT_TRUE(form.okButton()->isDefault());
    }
}

TEST(LanguageMenu, OneItemPerFileBeforeTheLastSeparatorAndNoneTwice) {
    app();
    // The batch window's submenu holds only the language items; the quick window's has a
    // separator and an entry of its own after them, which must stay last.
    for (const bool trailingEntry : {false, true}) {
        SCOPED_TRACE(trailingEntry ? "with an entry after a separator" : "language items only");
        pl::test::ScratchDir dir;
        for (const char* name : {"Francais.lng", "English.lng", "notes.txt"}) std::ofstream(dir / name) << "x\r\n";
        QMenu options;
        std::vector<QAction*> items;
        std::vector<int> clicked;
        const auto onClick = [&clicked](int index) { clicked.push_back(index); };
        QMenu* menu = pl::AddLanguageMenu(&options, items, onClick);
        const std::string tail = trailingEntry ? " | - | Help us translate" : "";
        if (trailingEntry) {
            menu->addSeparator();
            menu->addAction(QStringLiteral("Help us translate"));
        }
        const auto shown = [menu] {
            QStringList texts;
            for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
            return texts.join(QStringLiteral(" | ")).toStdString();
        };

        pl::FillLanguageMenu(menu, items, q(dir.path()), onClick);
        EXPECT_EQ(shown(), "English | Francais" + tail);
        ASSERT_EQ(items.size(), 2u);  // the design's item became the first file's
        EXPECT_EQ(items[1]->data().toString(), q(dir / "Francais.lng"));

        // Filled again after a file was added: only the new file gets an item.
        std::ofstream(dir / "Italiano.lng") << "x\r\n";
        // Passing the same handler again must not connect the old items twice: the two triggers
        // below give exactly {2, 0}, one call per item with its own index.
        pl::FillLanguageMenu(menu, items, q(dir.path()), onClick);
        EXPECT_EQ(shown(), "English | Francais | Italiano" + tail);
        ASSERT_EQ(items.size(), 3u);
        for (QAction* item : items) EXPECT_TRUE(item->isCheckable());
        items[2]->trigger();
        items[0]->trigger();
        EXPECT_EQ(clicked, (std::vector<int>{2, 0}));
    }
}

TEST(Deb, WhitePictureWithTheVersionAtItsSize) {
    app();
    // Constructing it is enough to make it the start picture; it stays so until CloseStartPicture,
    // after which StartPicture gives null.
    auto* deb = new pl::Deb;
    EXPECT_EQ(pl::StartPicture(), deb);
    EXPECT_EQ(deb->size(), QSize(441, 156));
    EXPECT_EQ(deb->versionLabel()->text(), "Version 1.9");
    EXPECT_FALSE(deb->artwork().isNull());
    deb->useArtworkAsBackground();
    deb->show();
    QImage shot = deb->grab().toImage();
    EXPECT_EQ(shot.pixelColor(2, 2), QColor(Qt::white));
    int coloured = 0;
    // Looks at every third pixel both ways: for 441 by 156 that is 147 * 52 = 7644 samples, of
    // which more than 100 must not be white.
    for (int x = 0; x < shot.width(); x += 3)
        for (int y = 0; y < shot.height(); y += 3)
            if (shot.pixelColor(x, y) != QColor(Qt::white)) ++coloured;
    EXPECT_GT(coloured, 100);  // the artwork is drawn
    pl::CloseStartPicture();
    EXPECT_EQ(pl::StartPicture(), nullptr);
}

TEST(QuitIfOwnProgramNamed, QuitsOnlyOurOwnEventLoopAndNeverAnotherProcess) {
    app();
    // Another name: nothing happens, the loop runs until its own timer ends it.
    bool timedOut = false;
    QTimer::singleShot(0, [] { pl::QuitIfOwnProgramNamed("Quenmark.exe"); });
    // Status 7 cannot be confused with the 0 of a normal quit, so the result tells which of the
    // two ended the loop.
    QTimer::singleShot(300, [&] { timedOut = true; QCoreApplication::exit(7); });
    EXPECT_EQ(QCoreApplication::exec(), 7);
    EXPECT_TRUE(timedOut);

    // Our own name (any case, ".exe" or not): the loop ends with status 0.
    EXPECT_EQ(pl::OwnExecutableName(), "shell_widgets_tests");
    timedOut = false;
    QTimer::singleShot(0, [] { pl::QuitIfOwnProgramNamed("SHELL_WIDGETS_TESTS.exe"); });
    // If the quit does not come, this ends the loop after five seconds with status 7 and the test
    // fails instead of hanging. It is an object, not a single shot, so that it can be stopped.
    QTimer fallback;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, [&] { timedOut = true; QCoreApplication::exit(7); });
    fallback.start(5000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(timedOut);
    fallback.stop();

    // Another process by id is left alone.
    pid_t child = fork();
    // The child only waits for a signal. It leaves by _exit, so that it never runs on into the
    // rest of the tests or the parent's exit handlers.
    if (child == 0) {
        pause();
        _exit(0);
    }
    int64_t pid = child;
    uintptr_t window = 0;
    EXPECT_FALSE(pl::KillProcessById(pid, window));
    EXPECT_EQ(::kill(child, 0), 0);  // still running
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST(AboutBox, ClosesOnKeysThatTypeACharacterNotOnArrowsOrFunctionKeys) {
    app();
    // What decides is the text a key carries: arrows, function keys and Shift have none and leave
    // the box open. A made-up event does not work out its text from the key, so the table supplies
    // it.
    struct Case { int key; const char* text; bool closes; } cases[] = {
        {Qt::Key_Escape, "\x1b", true}, {Qt::Key_Return, "\r", true}, {Qt::Key_Enter, "\r", true},
        {Qt::Key_Backspace, "\b", true}, {Qt::Key_A, "a", true}, {Qt::Key_5, "5", true},
        {Qt::Key_Left, "", false}, {Qt::Key_Down, "", false}, {Qt::Key_F1, "", false}, {Qt::Key_Shift, "", false},
    };
    for (const auto& c : cases) {
        pl::FrmSplash box;
        box.show();
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, QString::fromLatin1(c.text));
        QApplication::sendEvent(&box, &press);
        EXPECT_EQ(box.isVisible(), !c.closes) << c.key;
        EXPECT_EQ(box.result() == QDialog::Accepted, c.closes) << c.key;
    }
}

TEST(AboutBox, HeightsOfBothCallersAndLinksThroughTheDesktop) {
    app();
    pl::FrmSplash box;
    // 2565 / 15 = 171 and 5730 / 15 = 382 pixels high; the labels checked below must fit into the
    // smaller height.
    box.SetHeightTwips(2565);
    EXPECT_EQ(box.size(), QSize(435, 171));
    box.SetHeightTwips(5730);
    EXPECT_EQ(box.height(), 382);
    // Every caller sees the version and both links in the top part.
    for (QLabel* l : {box.Label10, box.Label1, box.Label2}) EXPECT_LE(l->geometry().bottom(), 171);

    UrlCatcher catcher;
    for (const char* scheme : {"https", "mailto"}) QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    // Only the press is sent, without a release, so the box and its links have to react to the
    // press alone.
    const auto click = [](QWidget* w) {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    box.show();
    click(box.Label1);
    click(box.Label2);
    EXPECT_TRUE(box.isVisible());  // links keep the box open
    for (const char* scheme : {"https", "mailto"}) QDesktopServices::unsetUrlHandler(scheme);
    ASSERT_EQ(catcher.urls.size(), 2);
    EXPECT_TRUE(catcher.urls[0].toString().endsWith("/indexEn.html")) << catcher.urls[0].toString().toStdString();
    EXPECT_EQ(catcher.urls[1].toString(), "mailto:brandlow@example.org?subject=Brandlow");
    // This label carries no link, so a click on it closes the box like one on the picture.
    click(box.Label10);
    EXPECT_FALSE(box.isVisible());
}

// The boxes speak the language in use: the about box its name, the lines it paints under the
// product's name (the name itself is the same in every language) and, as the batch window shows
// it, the text below them; the start picture its line under the name.
TEST(AboutBox, NamedAndPaintedInTheLanguageInUse) {
    app();
    std::map<std::string, QImage> top, batch, start;
    for (const auto& [file, name] : {std::pair("English.lng", "About"), std::pair("Francais.lng", "A propos")}) {
        // The language is loaded before the boxes are made, so each picture is painted with that
        // file's texts.
        ASSERT_EQ(pl::LoadLanguageFile(q(fs::path(PL_SOURCE_DIR) / "lang" / file)), pl::LanguageLoad::Loaded);
        pl::FrmSplash box;
        EXPECT_EQ(box.accessibleName(), QString::fromUtf8(name)) << file;
        EXPECT_EQ(box.windowTitle(), QString::fromUtf8(name)) << file;
        top[file] = box.grab().toImage();
        box.UseAlternativeArtwork();
        box.SetHeightTwips(5730);
        batch[file] = box.grab().toImage();
        start[file] = pl::Deb().artwork().toImage();
    }
    // Cuts a strip of full width out of a picture, its limits given in twips: 1650 to 1950 starts
    // at pixel row 110 and is 20 rows high.
    const auto band = [](const QImage& image, int topTwips, int bottomTwips) {
        return image.copy(QRect(0, pl::TwipsToPixels(topTwips), image.width(), pl::TwipsToPixels(bottomTwips - topTwips)));
    };
    // Each picture, and the band of it that is the same in both languages or differs.
    const std::tuple<const char*, std::map<std::string, QImage>*, int, int, bool> bands[] = {
        {"the product's name", &top, 800, 1400, true},
        {"what it is", &top, 1400, 1700, false},
        {"the suite", &top, 1800, 2200, false},
        {"the batch window's name", &batch, 800, 1400, true},
        {"the batch window's text", &batch, 2650, 5550, false},
        {"the start picture's name", &start, 950, 1550, true},
        {"what the start picture shows", &start, 1650, 1950, false},
    };
    for (const auto& [what, images, from, to, same] : bands) {
        const QImage english = band((*images)["English.lng"], from, to), french = band((*images)["Francais.lng"], from, to);
        EXPECT_EQ(english == french, same) << what;
    }
    // English is loaded again, so that the tests after this one do not run in French.
    ASSERT_EQ(pl::LoadLanguageFile(q(fs::path(PL_SOURCE_DIR) / "lang" / "English.lng")), pl::LanguageLoad::Loaded);
}

TEST(FirstLaunchBox, ShowsTheLinkAndAnswersOnlyYesAsYes) {
    app();
    for (bool yes : {true, false}) {
        int answers = 0;
        // Starts as the opposite of the expected answer, so a callback that never comes cannot
        // pass by chance.
        bool answer = !yes;
        // This call returns at once instead of blocking, so the button is clicked from here and
        // the answer arrives through the callback, once per box.
        QMessageBox* box = pl::AskToOpenPage(nullptr, "https://www.example.org/p/SetupConverter.php", [&](bool a) {
            ++answers;
            answer = a;
        });
        EXPECT_TRUE(box->text().contains("<a href=\"https://www.example.org/p/SetupConverter.php\">"));
        (yes ? box->button(QMessageBox::Yes) : box->button(QMessageBox::No))->click();
        QApplication::processEvents();
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(answer, yes);
    }
    // The question is said in the language in use.
    const QStringList kept = pl::LanguageLines;
    pl::LanguageLines.clear();
    for (const char* t : pl::kEnglishTexts) pl::LanguageLines << QString::fromUtf8(t);
    // Only this text is replaced, by one with a place for the product's name, so the result can
    // come from nowhere but the loaded lines.
    pl::LanguageLines[pl::kLangWelcomeOpenPage] = QString::fromUtf8("Bienvenue dans %1 ! Ouvrir sa page ?");
    pl::LanguageLines << QString();
    QMessageBox* box = pl::AskToOpenPage(nullptr, "https://www.example.org/p/SetupConverter.php", {});
    EXPECT_TRUE(box->text().startsWith(QString::fromUtf8("Bienvenue dans Brandlow ! Ouvrir sa page ?<br>")))
        << box->text().toStdString();
    box->button(QMessageBox::No)->click();
    QApplication::processEvents();
    // The lines are shared by the whole program and are put back as they were.
    pl::LanguageLines = kept;
}

#include "shell_widgets_test.moc"
