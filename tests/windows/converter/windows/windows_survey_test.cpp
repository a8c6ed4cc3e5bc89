// Each window as a user meets it: at its default, minimum and maximised sizes, in English and in
// French. Every caption shows whole, no control lies over another or beyond its panel, and each
// control has a name that assistive tools read. With PL_SHOTS_DIR set, each view is also saved
// there as a picture.
#include <gtest/gtest.h>

#include "accessible_names.h"
#include "test_support.h"
#include "qt_app.h"

#include "tests/windows/converter/batch/batch_window_access.h"
#include "windows/converter/batch/skin.h"
#include "windows/converter/batch/tag_tab.h"
#include "windows/converter/quick/audiotool.h"
#include "platform/com/com.h"
#include "engine/shell/language.h"
#include "engine/shell/settings_location.h"
#include "windows/shell/dialogs/frm_aac.h"
#include "windows/shell/dialogs/frm_mp3.h"
#include "windows/shell/dialogs/frm_ogg.h"
#include "windows/shell/dialogs/frm_wav.h"
#include "windows/shell/dialogs/frm_wma.h"
#include "windows/shell/tageditor/tag_editorial.h"
#include "windows/shell/widgets/control_text.h"
#include "windows/shell/widgets/form1.h"
#include "windows/shell/widgets/frm_splash.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>

namespace {

using pl::test::app;

// Tells whether a widget is an internal piece of a composite control, which is then not surveyed
// on its own. The walk starts at the parent, so a combo box itself is still checked while the line
// edit inside it is not.
bool insideQtPart(const QWidget* w, const QWidget* root) {
    // Stops before the root, so the kind and name of the surveyed window do not count.
    for (const QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
        if (qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QComboBox*>(p) ||
            qobject_cast<const QTabBar*>(p) || qobject_cast<const QAbstractItemView*>(p) ||
            qobject_cast<const QToolBar*>(p) || p->objectName() == QLatin1String("Explorer"))
            return true;
    // Qt gives its own helper widgets names with this prefix, such as the viewport of a scroll
    // area.
    return w->objectName().startsWith(QLatin1String("qt_"));
}

// The caption stands last and in quotes, which layoutProblems relies on to cut it out again. One
// arg call with three values fills the places in a single pass, so a caption that holds "%1" stays
// as it is.
QString describe(const QWidget* w) {
    QString text;
    if (auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
    if (auto* g = qobject_cast<const QGroupBox*>(w)) text = g->title();
    return QStringLiteral("%1 %2 \"%3\"").arg(QLatin1String(w->metaObject()->className()), w->objectName(), text);
}

// How much room a caption needs beside what its control draws around it.
int captionNeed(const QWidget* w) {
    if (dynamic_cast<const pl::ElidedLabel*>(w)) return 0;  // shows the rest in its tip
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        // Zero means nothing to measure: it can never exceed a width. Wrapped text may take more
        // lines, and the plain width of rich text would count its markup.
        if (l->wordWrap() || l->text().isEmpty() || !l->pixmap().isNull() || l->textFormat() == Qt::RichText) return 0;
        return l->fontMetrics().horizontalAdvance(l->text()) + 2 * l->margin() + l->contentsMargins().left() +
               l->contentsMargins().right();
    }
    // The size hint is used here because it includes the indicator and its gap, which depend on
    // the style.
    if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w))
        return static_cast<const QAbstractButton*>(w)->text().isEmpty() ? 0 : w->sizeHint().width();
    // The icon's width is added whether or not an icon is set. A text of 60 px with a 16 px icon
    // size needs 60 + 16 + 6 = 82 px.
    if (auto* b = qobject_cast<const QPushButton*>(w))
        return b->text().isEmpty() ? 0 : b->fontMetrics().horizontalAdvance(b->text()) + b->iconSize().width() + 6;
    if (auto* g = qobject_cast<const QGroupBox*>(w))
        return g->title().isEmpty() ? 0 : g->fontMetrics().horizontalAdvance(g->title()) + 8;
    return 0;
}

// Controls that should not lie over one another. Panels and group boxes are left out, since they
// lie under what they hold.
bool isLeaf(const QWidget* w) {
    return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
           pl::test::IsOperatedControl(w);
}

// What a user would see wrong in the window as it is laid out now.
QStringList layoutProblems(QWidget* root) {
    // Collects every finding as a line of text instead of stopping at the first, so one run shows
    // all that is wrong in a view.
    QStringList out;
    const QList<QWidget*> all = root->findChildren<QWidget*>();
    for (QWidget* w : all) {
        // The root must be a top-level window, or every widget fails the first test. Visibility is
        // asked relative to the root, so the hidden pages of a tab widget are passed over and
        // callers have to switch to each page themselves.
        if (w->window() != root || !w->isVisibleTo(root) || insideQtPart(w, root)) continue;
        // An exact fit passes; only a need greater than the width counts as cut.
        if (const int need = captionNeed(w); need > w->width())
            out << QStringLiteral("cut caption (%1 of %2 px): %3").arg(w->width()).arg(need).arg(describe(w));
        // A tab bar wider than its widget would hide tabs behind scroll arrows.
        if (auto* tabs = qobject_cast<QTabWidget*>(w); tabs && tabs->tabBar()->sizeHint().width() > tabs->width())
            out << QStringLiteral("tabs do not fit: %1").arg(describe(w));
        QWidget* parent = w->parentWidget();
        // What lies directly in a scroll area's viewport may be larger than it, as the user can
        // scroll there.
        if (!isLeaf(w) || !parent || qobject_cast<QAbstractScrollArea*>(parent->parentWidget())) continue;
        // Both this rectangle and the geometry tested below are in the parent's coordinates, so
        // they compare without mapping.
        QRect room = parent->rect();
        // The output panel's footer band holds nothing.
        if (parent->objectName() == QLatin1String("Picture9")) room.setBottom(room.bottom() - pl::skin::kPieceStepY);
        if (!room.contains(w->geometry()))
            out << QStringLiteral("beyond its panel: %1 at %2,%3 %4x%5 in %6x%7")
                       .arg(describe(w))
                       .arg(w->x()).arg(w->y()).arg(w->width()).arg(w->height())
                       .arg(room.width()).arg(room.height());
        // Only siblings are compared, because their geometries share one coordinate system.
        for (QWidget* other : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // Ordering by address takes each pair once and also leaves out the control itself.
            if (other <= w || !other->isVisibleTo(root) || !isLeaf(other) || insideQtPart(other, root)) continue;
            // Compares what follows the first quote mark, that is the caption without class and
            // object name. Equal captions count as one text drawn twice, the lower copy being its
            // shadow, and may overlap.
            const bool shadow = describe(w).section(QLatin1Char('"'), 1) == describe(other).section(QLatin1Char('"'), 1);
            if (!shadow && w->geometry().intersects(other->geometry()))
                out << QStringLiteral("over another: %1 and %2").arg(describe(w), describe(other));
        }
    }
    return out;
}

// The name becomes the file name, so each view needs its own or a later picture replaces an
// earlier one.
void shoot(QWidget* w, const QString& name) {
    const QByteArray dir = qgetenv("PL_SHOTS_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    w->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Runs every check on the window as it stands; callers set the size, page and language first. The
// checks are EXPECTs, so a failing view does not keep the later ones from being surveyed.
void survey(QWidget* w, const QString& name) {
    // Pending layout and resize events have to run first, or the checks would measure the geometry
    // from before the last change.
    QApplication::processEvents();
    shoot(w, name);
    const QStringList problems = layoutProblems(w);
    EXPECT_TRUE(problems.isEmpty()) << name.toStdString() << ":\n  " << problems.join(QStringLiteral("\n  ")).toStdString();
    const auto names = pl::test::CheckAccessibleNames(w);
    EXPECT_TRUE(names.unnamed.isEmpty()) << name.toStdString() << " unnamed: " << names.unnamed.join(", ").toStdString();
    EXPECT_TRUE(names.crowded.isEmpty()) << name.toStdString() << " crowded: " << names.crowded.join(", ").toStdString();
    const QStringList tree = pl::test::AccessibleTreeProblems(w);
    EXPECT_TRUE(tree.isEmpty()) << name.toStdString() << ":\n  " << tree.join(QStringLiteral("\n  ")).toStdString();
}

class Windows : public ::testing::Test {
protected:
    // Registers the library once for the whole suite, in a registry of its own. The path is set
    // before registering so that the entry goes there, and the directory is static because it must
    // outlive this function.
    static void SetUpTestSuite() {
        app();
        static pl::test::ScratchDir registry;
        pl::com::setRegistryPath(registry / "registry");
        ASSERT_EQ(pl::com::registerLibrary(pl::test::buildDir() / "lib" / "libHalverin.so"), pl::com::kOk);
    }
    static void TearDownTestSuite() { pl::com::setRegistryPath({}); }

    pl::test::ScratchDir config;
    // SettingsPath is shared by the whole process, so the earlier value is kept here and put back
    // in TearDown for the tests that follow.
    std::string oldSettings;
    void SetUp() override {
        app();
        oldSettings = pl::SettingsPath;
        pl::SettingsPath = (config / "Quenmark.ini").string();
    }
    void TearDown() override { pl::SettingsPath = oldSettings; }
    // Replaces the whole file. The temporary stream closes at the end of the statement, so the
    // text is on disk before a window loads it.
    void settings(const std::string& text) { std::ofstream(pl::SettingsPath) << text; }
};

struct Language {
    const char* name;
    // Adding a language file that sorts before one of these shifts the numbers.
    int index;  // in the language menu (files in name order)
};
constexpr Language kLanguages[] = {{"en", 0}, {"fr", 1}};

}  // namespace

// Surveys seven views for each language: two pages at three sizes, and the tag memory panel once.
TEST_F(Windows, BatchWindowAtItsSizesAndOnBothPages) {
    for (const Language& lang : kLanguages) {
        settings("[LAUNCH]\nVALUE=True\n[LANGUE]\nVALUE= " + std::to_string(lang.index) + "\n");
        pl::BatchConverter w;
        // Set before Load, so that a first launch question raised there opens no dialog that would
        // wait for an answer.
        w.AskFirstLaunch = [](const QString&) {};
        w.Load();
        w.show();
        // The default size is read here, before the loop's first resize changes it. A fixed large
        // size stands in for maximising, which would depend on the screen.
        const QSize sizes[] = {w.size(), w.minimumSize(), QSize(1600, 1000)};
        const char* sizeNames[] = {"default", "minimum", "maximised"};
        for (int s = 0; s < 3; ++s)
            for (int page = 0; page < 2; ++page) {
                w.resize(sizes[s]);
                Child<QTabWidget>(w, "SSTab1")->setCurrentIndex(page);
                // A reason beside the tag toolbar, longer than its place.
                if (page == 1) Child<pl::batch::TagTab>(w)->LoadTagFields((config / "a file that is not there with a long name.mp3").string());
                survey(&w, QStringLiteral("batch-%1-%2-page%3").arg(QLatin1String(lang.name), QLatin1String(sizeNames[s])).arg(page + 1));
                // One size is enough for the panel. It is hidden again afterwards, or it would
                // cover the page in the following rounds.
                if (page == 1 && s == 0) {  // the tag memory panel over the page
                    Child<pl::batch::TagTab>(w)->Toolbar2_ButtonClick(3);
                    survey(&w, QStringLiteral("batch-%1-memory").arg(QLatin1String(lang.name)));
                    Child<pl::batch::TagTab>(w)->HideMemory();
                }
            }
    }
}

TEST_F(Windows, QuickWindowInEachLanguageAndWithNone) {
    // The last value lies beyond the languages used here and stands for a stored choice that has
    // no language, where the window must still lay out well.
    const std::pair<const char*, const char*> cases[] = {{"en", " 0"}, {"fr", " 1"}, {"none", " 7"}};
    for (const auto& [name, value] : cases) {
        settings(std::string("[LAUNCH]\nVALUE=True\n[LANGUE]\nVALUE=") + value + "\n");
        pl::Audiotool w;
        w.Load();
        w.show();
        survey(&w, QStringLiteral("quick-%1").arg(QLatin1String(name)));
    }
}

// Checks that shortening long names to the column's width leaves the part that differs readable.
TEST_F(Windows, TagEditorTellsApartTheNamesOfAFolderOfTwoThousandFiles) {
    const pl::test::ScratchDir folder;
    for (int i = 1; i <= 2000; ++i) {
        char name[64];
        // The names have equal length and differ only in the four digits near the start, from
        // "track 0001" to "track 2000".
        std::snprintf(name, sizeof name, "track %04d - a title of some length.mp3", i);
        std::ofstream(folder / name) << "x";
    }
    pl::TagEditorial w;
    w.show();
    ASSERT_TRUE(w.Explorer1);
    std::string path = folder.path().string();
    w.Explorer1->Recharge(path);
    // Lets the refilled list settle before it is surveyed and its column is measured.
    QApplication::processEvents();
    survey(&w, QStringLiteral("tageditor-2000-files"));
    auto* list = w.findChild<QTreeWidget*>(QStringLiteral("List_File"));
    ASSERT_NE(list, nullptr);
    ASSERT_GE(list->topLevelItemCount(), 2000);
    // What the name column shows of the first rows: each reads differently.
    QStringList shown;
    // The text's share of the column: its width less the icon and 12 px for the gaps around them.
    const int room = list->columnWidth(0) - list->iconSize().width() - 12;
    for (int i = 0; i < 10; ++i)
        shown << list->fontMetrics().elidedText(list->topLevelItem(i)->text(0), list->textElideMode(), room);
    shown.removeDuplicates();
    EXPECT_EQ(shown.size(), 10) << shown.join(QStringLiteral(" | ")).toStdString();
}

TEST_F(Windows, TagEditorAndSettingsDialogs) {
    for (const Language& lang : kLanguages) {
        // These windows are shown without a Load call, so the language is loaded here, before any
        // of them is built.
        const QString file = pl::LanguageFolder() + (lang.index == 0 ? "English.lng" : "Francais.lng");
        ASSERT_EQ(pl::LoadLanguageFile(file), pl::LanguageLoad::Loaded) << file.toStdString();
        const QString suffix = QLatin1String(lang.name);
        {
            pl::TagEditorial w;
            w.show();
            survey(&w, QStringLiteral("tageditor-") + suffix);
        }
        // Declared ahead of the factories because the AAC one captures it by reference and its
        // dialog is built from it.
        const pl::settings::SettingsFile file2(pl::SettingsPath);
        // Factories rather than finished dialogs, so each is built only when its turn comes and is
        // destroyed before the next.
        const std::vector<std::pair<QString, std::function<std::unique_ptr<QWidget>()>>> dialogs = {
            {"mp3", [] { return std::make_unique<pl::dialogs::FrmMP3>(); }},
            {"ogg", [] { return std::make_unique<pl::dialogs::FrmOgg>(); }},
            {"wav", [] { return std::make_unique<pl::dialogs::FrmWav>(); }},
            {"aac", [&] { return std::make_unique<pl::dialogs::FrmAAC>(file2); }},
            {"wma", [] { return std::make_unique<pl::dialogs::FrmWMA>(std::vector<std::string>{"01 - a profile"}); }},
            {"about", [] { return std::make_unique<pl::FrmSplash>(); }},
            {"language-chooser", [&] { return std::make_unique<pl::Form1>(pl::LanguageFolder()); }},
        };
        for (const auto& [name, make] : dialogs) {
            auto d = make();
            d->show();
            // Only the page in front is visible to layoutProblems, so a dialog with tabs is
            // surveyed once for each tab. Numbering starts at 0, as in "mp3-tab0-en" if that
            // dialog has tabs.
            if (auto* tabs = d->findChild<QTabWidget*>()) {
                for (int t = 0; t < tabs->count(); ++t) {
                    tabs->setCurrentIndex(t);
                    survey(d.get(), QStringLiteral("%1-tab%2-%3").arg(name).arg(t).arg(suffix));
                }
            } else {
                survey(d.get(), QStringLiteral("%1-%2").arg(name, suffix));
            }
        }
    }
}
