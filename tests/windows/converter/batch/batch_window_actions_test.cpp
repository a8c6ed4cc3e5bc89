// The batch window offscreen: adding files by dialog and by drop, clicks on the tree with real
// durations, the panels and the menu items that open something.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSplitterHandle>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/windows/converter/batch/batch_window_access.h"
#include "windows/converter/batch/cadre_design.h"
#include "windows/converter/batch/output_format_panel.h"
#include "windows/converter/batch/my_progress_bar.h"
#include "windows/converter/batch/skin.h"
#include "windows/converter/batch/splitter.h"
#include "platform/com/com.h"
#include "engine/shell/language.h"
#include "engine/shell/product.h"
#include "platform/text/rounding.h"
#include "engine/shell/settings_catalogue.h"
#include "engine/shell/settings_location.h"
#include "windows/shell/widgets/shell_helpers.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

using pl::test::app;

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

void ffmpeg(const fs::path& out, double seconds, const char* codec) {
    fs::create_directories(out.parent_path());
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i \"sine=frequency=440:duration=" +
                            std::to_string(seconds) + "\" -ac 2 -ar 44100 " + codec + " \"" + out.string() + "\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

// Keys of the nodes right under the root.
QStringList rootKeys(pl::BatchConverter& w) {
    QStringList out;
    QTreeWidgetItem* root = Child<QTreeWidget>(w, "TreeView1")->topLevelItem(0);
    for (int i = 0; i < root->childCount(); ++i) out << root->child(i)->data(0, Qt::UserRole).toString();
    return out;
}

QTreeWidgetItem* node(pl::BatchConverter& w, const fs::path& p) {
    const auto found = Child<QTreeWidget>(w, "TreeView1")->findItems(QString::fromStdString(p.filename().string()),
                                              Qt::MatchExactly | Qt::MatchRecursive);
    for (QTreeWidgetItem* i : found)
        if (i->data(0, Qt::UserRole).toString() == q(p)) return i;
    return nullptr;
}

// Closes the next message box and keeps its text.
std::shared_ptr<QString> closeNextBox() {
    auto text = std::make_shared<QString>();
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, text] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            *text = box->text();
            poll->stop();
            poll->deleteLater();
            box->accept();
        }
    });
    poll->start();
    return text;
}

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

class Window : public ::testing::Test {
protected:
    pl::test::ScratchDir work;
    pl::test::ScratchDir registry;
    std::string oldSettings;

    void SetUp() override {
        app();
        pl::com::setRegistryPath(registry / "registry");
        const auto lib = pl::test::buildDir() / "lib" / "libWendsley.so";
        ASSERT_EQ(pl::com::registerLibrary(lib), pl::com::kOk);
        oldSettings = pl::SettingsPath;
        pl::SettingsPath = (work / "Quenmark.ini").string();
    }
    void TearDown() override {
        pl::SettingsPath = oldSettings;
        pl::com::setRegistryPath({});
    }
    pl::settings::SettingsFile settings() const { return pl::settings::SettingsFile(pl::SettingsPath); }
};

}  // namespace

TEST_F(Window, AddFilesDialogAddsOnceAndRemembersItsFolder) {
    pl::BatchConverter w;
    touch(work / "Album" / "a.wav");
    touch(work / "Album" / "b.MP3");
    touch(work / "solo" / "c.mpc");
    w.AddFolder(q(work / "Album"));
    QStringList answer;
    QString openedIn, filter;
    w.ChooseFiles = [&](QWidget*, const QString&, const QString& folder, const QString& f) {
        openedIn = folder;
        filter = f;
        return answer;
    };

    // Cancel: nothing added, the key untouched; the dialog opened at home (no stored folder).
    w.AddFilesDialog();
    EXPECT_EQ(openedIn, QDir::homePath());
    EXPECT_EQ(settings().Read(pl::settings::key::OpenFileInitDir), "");

    // Several files in one folder: added in the order given, the scanned one left alone.
    answer = {q(work / "Album" / "b.MP3"), q(work / "solo" / "c.mpc")};
    w.AddFilesDialog();
    EXPECT_EQ(rootKeys(w), (QStringList{q(work / "Album"), q(work / "solo" / "c.mpc")}));
    EXPECT_EQ(Child<QLabel>(w, "Label4")->text(), "3");
    EXPECT_EQ(settings().Read(pl::settings::key::OpenFileInitDir), (work / "Album").string());
    EXPECT_EQ(w.statusBar()->currentMessage(), q(work / "solo" / "c.mpc"));  // the last path added

    // One file: the key holds its folder with "/", and the dialog opens there next time.
    answer = {q(work / "solo" / "c.mpc")};
    w.AddFilesDialog();
    EXPECT_EQ(openedIn, q(work / "Album"));
    EXPECT_EQ(rootKeys(w).size(), 2);
    EXPECT_EQ(settings().Read(pl::settings::key::OpenFileInitDir), (work / "solo").string() + "/");

    // The filters: each ending once, any case.
    const QStringList entries = filter.split(QStringLiteral(";;"));
    ASSERT_EQ(entries.size(), 11);
    EXPECT_TRUE(entries[4].startsWith("Flac Files(*.flac) ("));
    const auto matches = [&](int entry, const QString& name) {
        const QString patterns = entries[entry].section(QLatin1Char('('), -1).chopped(1);
        for (const QString& p : patterns.split(QLatin1Char(' ')))
            if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(p)).match(name).hasMatch()) return true;
        return false;
    };
    EXPECT_EQ(entries[4].count(QStringLiteral("[fF][lL][aA][cC]")), 1);
    EXPECT_TRUE(matches(4, "Song.Flac"));
    EXPECT_TRUE(matches(0, "x.MP+"));
    EXPECT_TRUE(matches(3, "x.APL"));
    EXPECT_FALSE(matches(0, "notes.txt"));
    EXPECT_FALSE(matches(6, "a.mp3.txt"));
}

TEST_F(Window, DropTakesFoldersAndAudioFilesOnceAndIsRefusedDuringAScan) {
    pl::BatchConverter w;
    touch(work / "One" / "a.wav");
    touch(work / "One" / "x.mpc");  // a scan leaves Musepack out
    touch(work / "Two" / "sub" / "b.ogg");
    touch(work / "loose" / "Tune.MP+");
    touch(work / "loose" / "notes.txt");
    w.DropPaths({q(work / "One") + "/", q(work / "Two"), q(work / "loose" / "Tune.MP+"), q(work / "loose" / "notes.txt")});
    EXPECT_EQ(rootKeys(w), (QStringList{q(work / "One"), q(work / "Two"), q(work / "loose" / "Tune.MP+")}));
    EXPECT_EQ(Child<QLabel>(w, "Label3")->text(), "3");
    EXPECT_EQ(Child<QLabel>(w, "Label4")->text(), "3");
    EXPECT_TRUE(w.statusBar()->currentMessage().isEmpty());
    EXPECT_EQ(Access(w).Scanning, 0);
    EXPECT_FALSE(Child<QPushButton>(w, "Command1")->isEnabled());  // the busy switch keeps "beside the sources" in force

    // Dropped again: nothing new, no second scan.
    touch(work / "One" / "later.wav");
    w.DropPaths({q(work / "One"), q(work / "loose" / "Tune.MP+")});
    EXPECT_EQ(Child<QLabel>(w, "Label4")->text(), "3");

    // While a scan runs a drop changes nothing.
    ASSERT_TRUE(Access(w).Driver->beginScan());
    w.DropPaths({q(work / "loose" / "Tune.MP+"), q(work / "Two" / "sub")});
    Access(w).Driver->endScan();
    EXPECT_EQ(rootKeys(w).size(), 3);
}

TEST_F(Window, NodeClicksShowNameAndDurationAndOpenTheRightMenu) {
    pl::BatchConverter w;
    ffmpeg(work / "in" / "long.flac", 125, "-c:a flac");
    ffmpeg(work / "in" / "short.wav", 59.6, "-c:a pcm_s16le");
    touch(work / "in" / "broken.mp3");
    w.AddFolder(q(work / "in"));
    QTreeWidgetItem* folder = node(w, work / "in");
    ASSERT_NE(folder, nullptr);

    struct Case { const char* name; const char* duration; } cases[] = {
        {"long.flac", "02:05"}, {"short.wav", "01:00"}, {"broken.mp3", "00:00"}};
    for (const auto& c : cases) {
        ClickNode(w, node(w, work / "in" / c.name));
        EXPECT_EQ(Child<QLabel>(w, "Label33")->text(), c.name);
        EXPECT_EQ(Child<QLabel>(w, "Label34")->text(), c.duration) << c.name;
    }
    ClickNode(w, folder);
    EXPECT_TRUE(Child<QLabel>(w, "Label33")->text().isEmpty());
    EXPECT_TRUE(Child<QLabel>(w, "Label34")->text().isEmpty());

    // Right clicks: a folder's menu offers Open Directory, a file's does not, the root opens none.
    ClickNode(w, folder, Qt::RightButton);
    EXPECT_TRUE(Child<QMenu>(w, "popupmenux")->isVisible());
    EXPECT_TRUE(Child<QAction>(w, "OpenDirectory")->isVisible());
    Child<QMenu>(w, "popupmenux")->hide();
    ClickNode(w, node(w, work / "in" / "long.flac"), Qt::RightButton);
    EXPECT_TRUE(Child<QMenu>(w, "popupmenux")->isVisible());
    EXPECT_FALSE(Child<QAction>(w, "OpenDirectory")->isVisible());
    EXPECT_EQ(Child<QLabel>(w, "Label34")->text(), "02:05");
    Child<QMenu>(w, "popupmenux")->hide();
    ClickNode(w, Child<QTreeWidget>(w, "TreeView1")->topLevelItem(0), Qt::RightButton);
    EXPECT_FALSE(Child<QMenu>(w, "popupmenux")->isVisible());

    // During a scan a right click remembers the node, empties the labels, opens nothing; during
    // a conversion any click leaves the labels as they are.
    Child<QLabel>(w, "Label33")->setText("converting.wav");
    Access(w).Scanning = -1;
    ClickNode(w, node(w, work / "in" / "long.flac"), Qt::RightButton);
    Access(w).Scanning = 0;
    EXPECT_FALSE(Child<QMenu>(w, "popupmenux")->isVisible());
    EXPECT_TRUE(Child<QLabel>(w, "Label33")->text().isEmpty());
    EXPECT_EQ(Access(w).CurrentNodeKey, (work / "in" / "long.flac").string());
    Child<QLabel>(w, "Label33")->setText("converting.wav");
    Access(w).Converting = -1;
    ClickNode(w, node(w, work / "in" / "short.wav"));
    Access(w).Converting = 0;
    EXPECT_EQ(Child<QLabel>(w, "Label33")->text(), "converting.wav");
    EXPECT_EQ(Access(w).CurrentNodeKey, (work / "in" / "short.wav").string());

    // The tag tab takes the click instead: a file's tag is loaded, no duration is shown; a
    // folder has no tag to load.
    QString loaded;
    Access(w).LoadTagFields = [&](const QString& p) { loaded = p; };
    Child<QTabWidget>(w, "SSTab1")->setCurrentIndex(1);
    ClickNode(w, folder);
    EXPECT_TRUE(loaded.isEmpty());
    ClickNode(w, node(w, work / "in" / "short.wav"));
    EXPECT_EQ(loaded, q(work / "in" / "short.wav"));
    EXPECT_TRUE(Child<QLabel>(w, "Label34")->text().isEmpty());
}

TEST_F(Window, FirstLaunchAsksOnceAndWmaSupportIsWrittenWithItsMessage) {
    struct Case { const char* stored; bool asked; } cases[] = {{nullptr, true}, {"true", true}, {"True", false}};
    for (const auto& c : cases) {
        fs::remove(pl::SettingsPath);
        auto s = settings();
        EXPECT_TRUE(s.Write(pl::settings::key::Language, " 0"));
        if (c.stored) { EXPECT_TRUE(s.Write(pl::settings::key::Launch, c.stored)); }
        pl::BatchConverter w;
        w.LanguageDir = QString::fromStdString((pl::test::buildDir() / "bin" / "Lang").string() + "/");
        QStringList asked;
        w.AskFirstLaunch = [&](const QString& page) { asked << page; };
        w.Load();
        EXPECT_EQ(asked.size(), c.asked ? 1 : 0) << (c.stored ? c.stored : "missing");
        if (!asked.isEmpty()) { EXPECT_TRUE(asked[0].endsWith("/SetupConverter.php")); }
        EXPECT_EQ(s.Read(pl::settings::key::Launch), "True");
        Access(w).Converting = -1;  // keeps the close below from ending the test program
    }

    pl::BatchConverter w;
    EXPECT_EQ(Child<QAction>(w, "cancel")->shortcut(), QKeySequence("Ctrl+Shift+C"));  // Ctrl+C stays copy
    EXPECT_TRUE(settings().Write(pl::settings::key::WmaSupport, "False"));
    auto shown = closeNextBox();
    Child<QAction>(w, "acceptWma")->trigger();
    EXPECT_EQ(*shown, pl::Lang(48));
    EXPECT_EQ(settings().Read(pl::settings::key::WmaSupport), "True");
    EXPECT_TRUE(Child<QAction>(w, "acceptWma")->isChecked());
    closeNextBox();
    Child<QAction>(w, "acceptWma")->trigger();
    EXPECT_EQ(settings().Read(pl::settings::key::WmaSupport), "False");
    EXPECT_FALSE(Child<QAction>(w, "acceptWma")->isChecked());
    Access(w).Converting = -1;
}

// A settings file that cannot be written (its folder is a regular file, which stops root too):
// nothing is shown as stored, and the user is told why once per action, once for the closing
// keys. A settings file too large to be one is said so in the user's language.
TEST_F(Window, SettingsThatCannotBeWrittenAreNeverShownAsStored) {
    pl::BatchConverter w;
    QStringList reported;
    pl::SetWarningShower([&](QWidget*, const QString& text) { reported << text; });
    touch(work / "blocked");
    pl::SettingsPath = (work / "blocked" / "Quenmark.ini").string();
    const QString path = QString::fromStdString(pl::SettingsPath);
    const QString told = pl::Lang(pl::kLangSettingsNotSaved).arg(path) + "\n" + path + ": Not a directory";

    // Wma Support: no tick, no "will change at the next start".
    Child<QAction>(w, "acceptWma")->trigger();
    EXPECT_FALSE(Child<QAction>(w, "acceptWma")->isChecked());
    EXPECT_EQ(reported, QStringList{told});

    // A format list's choice is in force for the session, and the user learns it is not kept.
    Child<pl::batch::OutputFormatPanel>(w)->Combo5_Click(7);
    EXPECT_EQ(w.EncoderLevels().mpcQuality, 7);
    EXPECT_EQ(reported.size(), 2);

    // The three closing keys: one report.
    Access(w).Converting = -1;  // the close is refused, so the test program goes on
    w.close();
    EXPECT_EQ(reported.size(), 3);
    EXPECT_EQ(reported.back(), told);

    pl::SettingsPath = (work / "huge.ini").string();
    std::ofstream(pl::SettingsPath) << "[WMA]\n" << std::string(2 << 20, ';') << "\n";
    const QString huge = QString::fromStdString(pl::SettingsPath);
    Child<QAction>(w, "acceptWma")->trigger();
    EXPECT_EQ(reported.back(),
              pl::Lang(pl::kLangSettingsNotSaved).arg(huge) + "\n" + huge + ": " + pl::Lang(pl::kLangFileTooLarge));
    pl::SetWarningShower(nullptr);
}

TEST_F(Window, PanelsAtMinimumAndLargeSizesKeepTheTreeAndStretchTheFileName) {
    pl::BatchConverter w;
    w.show();
    for (QSize size : {w.minimumSize(), QSize(2400, 1300)}) {
        w.resize(size);
        QApplication::processEvents();
        EXPECT_GE(Child<QWidget>(w, "Picture7")->width(), pl::TwipsToPixels(1500)) << size.width();
        EXPECT_GE(Child<QTabWidget>(w, "SSTab1")->width(), pl::TwipsToPixels(6000)) << size.width();
        const QHeaderView* h = Child<QTreeWidget>(w, "ListView1")->header();
        EXPECT_EQ(h->sectionSize(1), h->width() - h->sectionSize(0) - h->sectionSize(2) - h->sectionSize(3))
            << size.width();
        EXPECT_GT(h->sectionSize(1), h->sectionSize(3));
    }
    // Dragged all the way left, the tree keeps its minimum; the ratio follows the bar.
    QSplitterHandle* bar = Child<pl::Splitter>(w, "Splitter1")->handle(1);
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent e(type, at, bar->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(bar, &e);
    };
    send(QEvent::MouseButtonPress, QPoint(2, 10), Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(-2000, 10), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(-2000, 10), Qt::NoButton);
    QApplication::processEvents();
    EXPECT_EQ(Child<QWidget>(w, "Picture7")->width(), pl::TwipsToPixels(1500));
    EXPECT_EQ(Child<pl::Splitter>(w, "Splitter1")->Geometry().splitterPos(), 1500);

    // Escape during a drag puts the bar back where the drag started; moves after it do nothing.
    const int before = Child<QWidget>(w, "Picture7")->width();
    send(QEvent::MouseButtonPress, QPoint(2, 10), Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(200, 10), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_GT(Child<QWidget>(w, "Picture7")->width(), before);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(Child<QTreeWidget>(w, "TreeView1"), &escape);
    send(QEvent::MouseMove, QPoint(300, 10), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(300, 10), Qt::NoButton);
    QApplication::processEvents();
    EXPECT_EQ(Child<QWidget>(w, "Picture7")->width(), before);
    EXPECT_EQ(Child<pl::Splitter>(w, "Splitter1")->Geometry().splitterPos(), 1500);
    Access(w).Converting = -1;
}

namespace {

// Pieces of one solid colour each, so a pixel tells which piece was laid last there.
pl::skin::FramePieces solidFrame() {
    pl::skin::FramePieces f;
    for (int i = 0; i < 9; ++i) {
        f.piece[std::size_t(i)] = QImage(18, 31, QImage::Format_ARGB32_Premultiplied);
        f.piece[std::size_t(i)].fill(QColor(10 + i, 0, 0));
    }
    return f;
}
int framePieceAt(const QImage& img, int x, int y) { return qRed(img.pixel(x, y)) - 10; }

}  // namespace

TEST(Skin, FramePiecesTileAndTheLastRowAndColumnCoverTheRest) {
    const auto pieces = solidFrame();
    struct Case { int w, h, x, y, piece; } cases[] = {
        {100, 100, 0, 0, 0},     {100, 100, 50, 5, 1},   {100, 100, 99, 0, 2},   // top row
        {100, 100, 0, 40, 3},    {100, 100, 50, 50, 4},  {100, 100, 99, 50, 5},  // middle rows
        {100, 100, 0, 99, 6},    {100, 100, 50, 73, 7},  {100, 100, 99, 99, 8},  // bottom row at 73
        {100, 100, 85, 30, 4},   {100, 100, 86, 30, 5},  // right column from W - 14
        {100, 4, 0, 0, 6},       {100, 4, 50, 3, 7},     // 4 pixels high: the bottom row at -23 covers it
        {14, 27, 0, 26, 8},      {14, 27, 13, 0, 8},     // one step: the last corner covers all
    };
    for (const auto& c : cases) {
        QImage img(c.w, c.h, QImage::Format_ARGB32_Premultiplied);
        pl::skin::PaintFrame(img, c.w, c.h, pieces);
        EXPECT_EQ(framePieceAt(img, c.x, c.y), c.piece) << c.w << "x" << c.h << " at " << c.x << "," << c.y;
    }
}

TEST(Skin, BarEndsAndGrowthAtThePartsSizes) {
    pl::skin::BarPieces b;
    for (int i = 0; i < 3; ++i) {
        b.track[std::size_t(i)] = QImage(18, 20, QImage::Format_ARGB32_Premultiplied);
        b.track[std::size_t(i)].fill(QColor(0, 0, 100 + i));
        b.bar[std::size_t(i)] = QImage(6, 16, QImage::Format_ARGB32_Premultiplied);
        b.bar[std::size_t(i)].fill(QColor(0, 200 + i, 0));
    }
    const auto barPiece = [](const QImage& img, int x) { return qGreen(img.pixel(x, 8)) - 200; };
    QImage img(427, 20, QImage::Format_ARGB32_Premultiplied);
    pl::skin::PaintBar(img, 427, 100, b);
    EXPECT_EQ(barPiece(img, 2), 0);
    EXPECT_EQ(barPiece(img, 422), 1);   // last middle piece at 422
    EXPECT_EQ(barPiece(img, 423), 2);   // right end at 423
    EXPECT_EQ(qBlue(img.pixel(400, 0)), 101);  // the track's middle above the bar
    EXPECT_EQ(qBlue(img.pixel(413, 0)), 102);  // its right end from W - 14

    pl::skin::PaintBar(img, 427, 0, b);  // 0: the empty track
    EXPECT_EQ(qGreen(img.pixel(100, 8)), 0);
    EXPECT_EQ(qBlue(img.pixel(426, 10)), 102);
    pl::skin::PaintBar(img, 427, 1, b);  // tiny: both ends, no middle
    EXPECT_EQ(barPiece(img, 2), 0);
    EXPECT_EQ(barPiece(img, 3), 2);
    EXPECT_EQ(barPiece(img, 8), 2);
    EXPECT_EQ(qGreen(img.pixel(9, 8)), 0);

    // The widget redraws at a new size with the value it kept, the text centred again.
    app();
    pl::MyProgressBar bar;
    bar.resize(200, 20);
    bar.show();
    bar.SetValue(40);
    bar.resize(427, 20);
    QApplication::processEvents();
    EXPECT_EQ(bar.Caption(), "40 %");
    EXPECT_EQ(bar.Picture().width(), 427);
}

TEST(Skin, FrameRaisesResizedOnceAfterItsNewPicture) {
    app();
    pl::CadreDesign frame;
    int raised = 0;
    QSize seen;
    QObject::connect(&frame, &pl::CadreDesign::Resized, [&] {
        ++raised;
        seen = frame.Picture().size();
    });
    frame.show();
    QApplication::processEvents();
    EXPECT_EQ(raised, 0);  // showing it first is its creation
    frame.resize(300, 120);
    QApplication::processEvents();
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(seen, QSize(300, 120));
}

TEST_F(Window, DeleteKeyHelpAndHomePage) {
    pl::BatchConverter w;
    w.show();
    touch(work / "in" / "a.wav");
    touch(work / "in" / "b.wav");
    w.AddFolder(q(work / "in"));
    // The tree's Delete key (a shortcut of the tree alone).
    const auto pressDelete = [&] {
        int found = 0;
        for (QAction* a : Child<QTreeWidget>(w, "TreeView1")->actions())
            if (a->shortcut() == QKeySequence(QKeySequence::Delete) && a->shortcutContext() == Qt::WidgetShortcut)
                ++found, a->trigger();
        ASSERT_EQ(found, 1);
    };
    // No node selected: nothing. Selected: the node clicked last goes.
    ClickNode(w, node(w, work / "in" / "a.wav"));
    Child<QTreeWidget>(w, "TreeView1")->setCurrentItem(nullptr);
    pressDelete();
    EXPECT_NE(node(w, work / "in" / "a.wav"), nullptr);
    Child<QTreeWidget>(w, "TreeView1")->setCurrentItem(node(w, work / "in" / "b.wav"));
    pressDelete();
    EXPECT_EQ(node(w, work / "in" / "a.wav"), nullptr);
    EXPECT_NE(node(w, work / "in" / "b.wav"), nullptr);
    EXPECT_EQ(Child<QLabel>(w, "Label4")->text(), "1");

    UrlCatcher catcher;
    for (const char* scheme : {"https", "file"}) QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    Child<QAction>(w, "aide")->trigger();
    pl::LanguageLines = QStringList{};  // English
    Child<QAction>(w, "Homepage")->trigger();
    QStringList french;
    for (int i = 0; i < 93; ++i) french << QStringLiteral("x");
    french << QString::fromUtf8(pl::kFrenchMarker) << QString();
    pl::LanguageLines = french;
    Child<QAction>(w, "Homepage")->trigger();
    pl::LanguageLines = QStringList{};
    for (const char* scheme : {"https", "file"}) QDesktopServices::unsetUrlHandler(scheme);
    ASSERT_EQ(catcher.urls.size(), 3);
    EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile(q(pl::test::buildDir() / "bin" / "Quenmark.html")));
    EXPECT_TRUE(catcher.urls[1].toString().endsWith("/indexEn.html"));
    EXPECT_FALSE(catcher.urls[2].toString().endsWith(".html"));
    Access(w).Converting = -1;
}

#include "batch_window_actions_test.moc"

namespace {

// Whether `a` comes before `b` as the window reads: the tree panel before the tab strip beside
// it; within one, a control above another first, and in one row the left one first.
bool readsBefore(const QWidget* a, const QWidget* b, const QWidget* treePanel) {
    const bool aLeft = treePanel->isAncestorOf(a), bLeft = treePanel->isAncestorOf(b);
    if (aLeft != bLeft) return aLeft;
    const QRect ra(a->mapToGlobal(QPoint()), a->size()), rb(b->mapToGlobal(QPoint()), b->size());
    if (ra.bottom() < rb.top()) return true;
    if (rb.bottom() < ra.top()) return false;
    return ra.left() < rb.left();
}

QString described(const QWidget* w) {
    return w->objectName() + QLatin1Char('/') + w->accessibleName() + QLatin1Char('/') + w->metaObject()->className();
}

}  // namespace

// Tab goes through the shown controls in the order a sighted user reads the window, on both
// pages, from the tree to the last control and back to the tree.
TEST_F(Window, TabFollowsTheWindowTopToBottomAndLeftToRight) {
    EXPECT_TRUE(settings().Write(pl::settings::key::Language, " 0"));
    pl::BatchConverter w;
    w.LanguageDir = QString::fromStdString((pl::test::buildDir() / "bin" / "Lang").string() + "/");
    w.AskFirstLaunch = [](const QString&) {};
    w.Load();
    w.show();
    Child<QCheckBox>(w, "Check1")->setChecked(false);  // the output folder and its button take part
    auto* tree = Child<QTreeWidget>(w, "TreeView1");
    const QWidget* treePanel = Child<QWidget>(w, "Picture7");
    for (int page : {0, 1}) {
        Child<QTabWidget>(w, "SSTab1")->setCurrentIndex(page);
        QApplication::processEvents();
        QList<QWidget*> chain;
        for (QWidget* next = tree; chain.size() < 200;) {
            chain << next;
            do next = next->nextInFocusChain();
            while (next != tree && !(next->isVisible() && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus) && !next->focusProxy()));
            if (next == tree) break;
        }
        ASSERT_GT(chain.size(), page == 0 ? 10 : 15) << page;
        QStringList order;
        for (QWidget* c : chain) order << described(c);
        if (page == 0) {
            EXPECT_TRUE(chain.contains(Child<QLineEdit>(w, "Text1"))) << order.join("\n  ").toStdString();
        }
        for (qsizetype i = 1; i < chain.size(); ++i)
            EXPECT_TRUE(readsBefore(chain[i - 1], chain[i], treePanel))
                << "page " << page << ": " << described(chain[i - 1]).toStdString() << " then "
                << described(chain[i]).toStdString() << "\n  " << order.join("\n  ").toStdString();
    }
    Access(w).Converting = -1;
}
