/*
 * Drives a real ExplorerView over a scratch folder and checks that its tree, its file list and its
 * full path stay in step. The fixture builds a small music folder, hooks the view's callbacks to
 * string lists and then calls lancement. The tests act through the view's methods, its items or a
 * key event, then read back the rows, the current node and what the callbacks recorded. Tree nodes
 * are found by the path in their UserRole data, list rows by the text of column 0.
 */
#include "controls/Halverin/explorer_view.h"

#include "test_support.h"
#include "qt_app.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTreeWidgetItemIterator>

#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace pl::explorer;

namespace {

using pl::test::app;

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

// Gives null when no row has this text, so it serves both to fetch a row and to check that one is
// listed. The list widget owns the item and may replace it on a refill, so the tests look it up
// again instead of keeping the pointer.
QTreeWidgetItem* row(ExplorerView& v, const QString& text) {
    for (int i = 0; i < v.list()->topLevelItemCount(); ++i)
        if (v.list()->topLevelItem(i)->text(0) == text) return v.list()->topLevelItem(i);
    return nullptr;
}

QStringList rowTexts(ExplorerView& v) {
    QStringList out;
    for (int i = 0; i < v.list()->topLevelItemCount(); ++i) out.push_back(v.list()->topLevelItem(i)->text(0));
    return out;
}

// Finds nodes that are already in the tree, collapsed branches included. A folder that has no node
// yet gives null, so a test first opens a path that brings the node in.
QTreeWidgetItem* node(ExplorerView& v, const QString& path) {
    for (QTreeWidgetItemIterator it(v.tree()); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toString() == path) return *it;
    return nullptr;
}

class Explorer : public ::testing::Test {
protected:
    pl::test::ScratchDir d;
    ExplorerView view;
    QStringList picked, drops, messages;

    // The comma expression runs app() before the view is constructed, because a QWidget needs an
    // existing QApplication, and then passes nullptr on. The scratch folder is declared before the
    // view and therefore outlives it.
    Explorer() : view((app(), nullptr)) {}

    void SetUp() override {
        fs::create_directories(d / "music" / "rock");
        // The inner folder gives "mus" a child, so that its node can be expanded and collapsed.
        fs::create_directories(d / "mus" / "x");
        std::ofstream(d / "music" / "a.mp3").put('x');
        std::ofstream(d / "music" / "b.ogg").put('x');
        // This file must never turn up in the expected rows, which shows that the view filters by
        // extension too.
        std::ofstream(d / "music" / "notes.txt").put('x');
        // The callbacks are in place before lancement, so whatever the view reports from then on
        // is recorded.
        view.onDoubleClick = [this](const QString& p) { picked.push_back(p); };
        view.onFinDrag = [this](const QString& p) { drops.push_back(p); };
        view.showMessage = [this](const QString&, const QString& text, bool) { messages.push_back(text); };
        view.lancement();
    }
    void go(const fs::path& p) { view.recharge(q(p)); }
};

}  // namespace

TEST_F(Explorer, SelectRepWalksTheTreeDownToTheDeepestExistingFolder) {
    // "not" and "there" do not exist, so the walk ends at rock, and both the full path and the
    // current node must name it.
    view.futSelectRep(q(d / "music" / "rock" / "not" / "there"));
    EXPECT_EQ(view.getFullPath(), q(d / "music" / "rock"));
    ASSERT_TRUE(view.tree()->currentItem());
    EXPECT_EQ(view.tree()->currentItem()->data(0, Qt::UserRole).toString(), q(d / "music" / "rock"));

    // The empty text and "My Computer" stop at the first step.
    for (const QString& p : {QString(), kMyComputer}) {
        view.futSelectRep(p);
        EXPECT_EQ(view.getFullPath(), kMyComputer);
        EXPECT_EQ(view.tree()->currentItem()->text(0), kMyComputer);
    }
}

TEST_F(Explorer, RechargeShowsTheFolderAndPicksFilesOnce) {
    go(d / "music");
    EXPECT_EQ(rowTexts(view), (QStringList{"rock", "a.mp3", "b.ogg"}));
    // The count takes in the folder row as well as the two files. getFile numbers rows from 1, and
    // the positions just outside, 0 and 4, give an empty text.
    EXPECT_EQ(view.getNbrFile(), 3);
    EXPECT_EQ(view.getFile(1), QStringLiteral("rock"));
    EXPECT_EQ(view.getFile(0), QString());
    EXPECT_EQ(view.getFile(4), QString());

    // A click picks the file; the double click that follows it does not pick it again.
    view.listItemClick(row(view, "a.mp3"));
    view.listDoubleClick(row(view, "a.mp3"));
    EXPECT_EQ(picked, QStringList{q(d / "music" / "a.mp3")});
    view.listItemClick(row(view, "rock"));  // a folder row picks nothing
    EXPECT_EQ(picked.size(), 1);

    // A double click on a folder row opens it in the tree and the list.
    view.listDoubleClick(row(view, "rock"));
    EXPECT_EQ(view.getFullPath(), q(d / "music" / "rock"));
    // rock was created empty, so the list must have been refilled and not merely added to.
    EXPECT_EQ(view.getNbrFile(), 0);
    EXPECT_EQ(view.tree()->currentItem()->data(0, Qt::UserRole).toString(), q(d / "music" / "rock"));
}

TEST_F(Explorer, CollapseMovesOnlyWhenTheNodeIsOnTheLastClickedPath) {
    go(d / "music" / "rock");
    // This makes music/rock the last clicked node, the one against which the collapses below are
    // judged.
    view.nodeClick(node(view, q(d / "music" / "rock")));
    // "mus" is a sibling whose name starts like "music": not on the path.
    node(view, q(d / "mus"))->setExpanded(true);
    // Qt reports a collapse when the state really changes, so the node had to be expanded first.
    node(view, q(d / "mus"))->setExpanded(false);
    EXPECT_EQ(view.getFullPath(), q(d / "music" / "rock"));
    // Collapsing the parent of the last clicked node shows the parent's files.
    node(view, q(d / "music"))->setExpanded(false);
    EXPECT_EQ(view.getFullPath(), q(d / "music"));
    EXPECT_EQ(rowTexts(view), (QStringList{"rock", "a.mp3", "b.ogg"}));
}

TEST_F(Explorer, CreateDirectoryTakesOneNameInsideARealFolder) {
    go(d / "music");
    EXPECT_TRUE(view.createDirectoryL(QStringLiteral("new")));
    EXPECT_TRUE(fs::is_directory(d / "music" / "new"));
    ASSERT_TRUE(row(view, "new"));
    EXPECT_TRUE(row(view, "new")->isSelected());
    EXPECT_TRUE(messages.isEmpty());

    // Counted after "new" was added, so an unchanged count shows that a refused name leaves the
    // list alone.
    const int rows = view.getNbrFile();
    // "new" exists by now and comes first, which is why messages[0] holds the system's text for an
    // existing entry. The others are empty, the parent folder, or contain a separator. Each
    // refusal gives one message, five in all.
    for (const char* bad : {"new", "", "..", "a/b", "../escape"}) {
        EXPECT_FALSE(view.createDirectoryL(QString::fromUtf8(bad))) << bad;
        EXPECT_EQ(view.getNbrFile(), rows) << bad;
    }
    EXPECT_EQ(messages.size(), 5);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("File exists"))) << messages[0].toStdString();
    // Seen from the music folder, "../escape" would have been created here.
    EXPECT_FALSE(fs::exists(d / "escape"));

    // My Computer is no folder on disk, so even a well-formed name is refused there.
    view.futSelectRep(kMyComputer);
    EXPECT_FALSE(view.createDirectoryL(QStringLiteral("x")));
    EXPECT_TRUE(messages.back().contains(QStringLiteral("not a folder"))) << messages.back().toStdString();
}

TEST_F(Explorer, DragCarriesSelectedPathsAndDropsNameTheTarget) {
    go(d / "music");
    QKeyEvent ctrlShiftA(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    // sendEvent delivers the key before it returns, so the selection can be read on the next line.
    // The folder row is selected too, and the paths come in row order.
    QApplication::sendEvent(view.list(), &ctrlShiftA);
    EXPECT_EQ(view.selectedPaths(),
              (QStringList{q(d / "music" / "rock"), q(d / "music" / "a.mp3"), q(d / "music" / "b.ogg")}));

    // A drop on no row names the folder being shown; a drop on a folder row names that folder.
    view.dropOn(nullptr);
    view.dropOn(row(view, "rock"));
    EXPECT_EQ(drops, (QStringList{q(d / "music"), q(d / "music" / "rock")}));
}

TEST_F(Explorer, PropertiesApplyMasksAndColour) {
    std::ofstream(d / "music" / ".hidden.mp3").put('x');
    Properties p;
    p.showFileHide = true;
    p.arrierePlan = 0x00FF0000;  // blue in the stored byte order
    // The masks are read before the folder is opened, so the fill in go already uses them.
    view.readProperties(p);
    go(d / "music");
    EXPECT_TRUE(row(view, ".hidden.mp3"));
    EXPECT_EQ(view.arrierePlan(), 0x00FF0000);
    // The lowest byte is red and the third is blue, so 0x00FF0000 splits into red 0, green 0 and
    // blue 255.
    EXPECT_EQ(view.palette().color(QPalette::Window), QColor(0, 0, 255));

    // New defaults apply nothing: the list keeps the masks that were read.
    view.initProperties();
    EXPECT_EQ(view.properties(), Properties{});
    // The refresh fills the list again, so the hidden row can be there only if the earlier masks
    // are still in force.
    view.futRefresh();
    EXPECT_TRUE(row(view, ".hidden.mp3"));
}
