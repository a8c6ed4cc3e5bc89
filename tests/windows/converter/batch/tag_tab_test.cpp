/*
 * Runs the tag editing tab against a store held in memory, so no audio file is needed. The tab
 * gets the store when it is built; the fixture keeps a plain pointer to it for preparing files and
 * for checking what was read or written. Tests act through the tab's handlers and widgets, then
 * compare the fields, the memory panel and the store. Loading, copying and pasting change what is
 * shown, while the file's values change on saving.
 */
#include "windows/converter/batch/tag_tab.h"

#include "accessible_names.h"
#include "test_support.h"
#include "qt_app.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>
#include <functional>
#include <map>

using namespace pl::tagedit;
using pl::batch::TagTab;

namespace {

using pl::test::app;

// Stands in for files on disk and records the traffic, so a test can prove that a step read once
// or wrote nothing.
class FakeStore final : public TagStore {
public:
    std::map<std::string, std::map<int, TagValues>> files;  // path -> version -> values
    // Failed reads are listed too, since the entry is added before the path is looked up.
    std::vector<std::pair<std::string, int>> reads;
    int writes = 0;
    bool read(const std::string& path, int version, TagValues& v, std::string* error) override {
        reads.emplace_back(path, version);
        auto it = files.find(path);
        if (it == files.end()) {
            if (error) *error = "not an audio file";
            return false;
        }
        // A known path with no entry for this version gets a default one and still succeeds; an
        // unknown path fails above and leaves v untouched.
        v = it->second[version];
        return true;
    }
    // Cannot fail, and creates the entry when the path is new.
    bool write(const std::string& path, int version, const TagValues& v, std::string*) override {
        ++writes;
        files[path][version] = v;
        return true;
    }
};

TagValues values(const char* title, int genre) {
    TagValues v;
    v.title = title;
    v.genre = genre;
    return v;
}

class TagTabTest : public ::testing::Test {
protected:
    // Borrowed: the tab takes over the store, so this is valid only as long as the tab exists.
    FakeStore* store = nullptr;
    std::unique_ptr<TagTab> tab;
    void SetUp() override {
        app();
        auto s = std::make_unique<FakeStore>();
        // Taken before the move below, which leaves s empty.
        store = s.get();
        // The two versions carry different titles, so the title alone tells which one was read.
        // Genre 17 is shown as Rock, and 255 matches no row.
        store->files["/m/a.mp3"] = {{1, values("a v1", 17)}, {2, values("a v2", 17)}};
        store->files["/m/b.mp3"] = {{1, values("b v1", 255)}, {2, values("b v2", 255)}};
        tab = std::make_unique<TagTab>(nullptr, std::move(s));
    }
};

}  // namespace

// The tab starts on version 1, and Selected switches it to version 2 before reading. The composer
// field follows, as it is enabled for version 2 only.
TEST_F(TagTabTest, SelectingTheTabReadsTheClickedFileAsId3v2) {
    EXPECT_TRUE(tab->Fields->Option1[0]->isChecked());
    EXPECT_FALSE(tab->Fields->infoComposer->isEnabled());
    tab->Toolbar2_ButtonClick(5);  // Cancel and Save Tag do nothing before the first load
    tab->Toolbar2_ButtonClick(7);
    EXPECT_TRUE(store->reads.empty());
    EXPECT_EQ(store->writes, 0);

    tab->Selected("/m/a.mp3");
    EXPECT_TRUE(tab->Fields->Option1[1]->isChecked());
    EXPECT_TRUE(tab->Fields->infoComposer->isEnabled());
    EXPECT_EQ(tab->Fields->infoTitle->text(), QStringLiteral("a v2"));
    EXPECT_TRUE(tab->Command3->isEnabled());

    // A file that cannot be read empties the fields and says why.
    tab->NodeClicked("/m/not-audio.txt");
    EXPECT_TRUE(tab->Fields->infoTitle->text().isEmpty());
    // With nothing loaded, saving must not be possible.
    EXPECT_FALSE(tab->Command3->isEnabled());
    EXPECT_TRUE(tab->Status->text().contains(QStringLiteral("not an audio file")));
}

TEST_F(TagTabTest, CopyPasteAndTheMemoryPanel) {
    tab->show();
    tab->Toolbar2_ButtonClick(3);
    ASSERT_TRUE(tab->Picture4->isVisible());
    EXPECT_EQ(tab->Picture4->Label25[0]->text(), QStringLiteral("empty"));
    QTest::mouseClick(tab->Picture4->Label25[3], Qt::LeftButton);  // a click on a value hides the panel
    EXPECT_FALSE(tab->Picture4->isVisible());

    tab->Selected("/m/a.mp3");
    // Typed but not saved, so finding it in the copy shows that copying takes the fields, not the
    // file's values.
    tab->Fields->infoArtist->setText(QStringLiteral("Typed"));
    tab->Toolbar2_ButtonClick(1);
    EXPECT_EQ(tab->Picture4->Label25[1]->text(), QStringLiteral("Typed"));
    // The panel shows the genre's name, while the field and the store keep the number 17.
    EXPECT_EQ(tab->Picture4->Label25[3]->text(), QStringLiteral("Rock"));
    EXPECT_FALSE(tab->Picture4->isVisible());  // copying does not show the panel

    // Another file is loaded between copy and paste; the memory must survive that.
    tab->NodeClicked("/m/b.mp3");
    EXPECT_EQ(tab->Fields->infoGenre->currentIndex(), -1);  // genre 255: no row
    tab->Toolbar2_ButtonClick(2);
    EXPECT_EQ(tab->Fields->infoTitle->text(), QStringLiteral("a v2"));
    EXPECT_EQ(tab->Fields->infoGenre->currentIndex(), 17);
    EXPECT_EQ(store->writes, 0);  // nothing written until Save
    QTest::mouseClick(tab->Command3, Qt::LeftButton);
    // Saved under version 2, the one chosen by Selected above.
    EXPECT_EQ(store->files["/m/b.mp3"][2].artist, "Typed");
    EXPECT_EQ(store->files["/m/b.mp3"][2].genre, 17);
    EXPECT_FALSE(tab->Command3->isEnabled());
    EXPECT_TRUE(tab->Toolbar2Buttons[6]->isEnabled());
}

TEST_F(TagTabTest, AFolderNodeHasNoTagToShow) {
    // A real folder on disk, so the path can be recognised as a directory.
    const pl::test::ScratchDir folder;
    tab->Selected("/m/a.mp3");
    const std::size_t reads = store->reads.size();
    tab->NodeClicked(folder.path().string());
    EXPECT_EQ(store->reads.size(), reads);  // not read, no failure shown
    // The previous file's values stay on show; a folder click does not empty the fields as an
    // unreadable file does.
    EXPECT_EQ(tab->Fields->infoTitle->text(), QStringLiteral("a v2"));
    EXPECT_TRUE(tab->Status->text().isEmpty());
}

// Changes the version by keyboard, by a direct setChecked call and by mouse. A handler tied to
// clicks alone would miss the second way.
TEST_F(TagTabTest, TheVersionFollowsTheOptionHoweverItChanges) {
    tab->show();
    tab->activateWindow();
    // Focus and key handling need an active window, so the test stops here if it does not become
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(tab.get()));
    tab->NodeClicked("/m/a.mp3");
    // NodeClicked, unlike Selected, leaves the version as it was.
    ASSERT_EQ(tab->Model.version(), 1);
    // Order matters: the versions go 1, 2, 1, 2, so each step is a real change from the one
    // before.
    struct Step {
        const char* how;
        std::function<void()> act;
        int version;
    } steps[] = {
        {"arrow key", [&] {
             tab->Fields->Option1[0]->setFocus();
             QTest::keyClick(tab->Fields->Option1[0], Qt::Key_Right);
         }, 2},
        {"assistive tool", [&] { tab->Fields->Option1[0]->setChecked(true); }, 1},
        {"mouse", [&] { QTest::mouseClick(tab->Fields->Option1[1], Qt::LeftButton); }, 2},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.how);
        const std::size_t reads = store->reads.size();
        s.act();
        EXPECT_EQ(tab->Model.version(), s.version);
        EXPECT_EQ(tab->Fields->infoComposer->isEnabled(), s.version == 2);
        // Switching toggles two buttons, one off and one on, yet must cause one read. The
        // assertion also guards the back() call below.
        ASSERT_EQ(store->reads.size(), reads + 1);  // read again once, in the new version
        EXPECT_EQ(store->reads.back().second, s.version);
    }
}

// The memory panel's captions differ from those beside the fields, such as "Artist :" against
// "Artists:", so both are checked.
TEST_F(TagTabTest, MemoryRowsHaveTheirOwnCaptionsAndEveryControlAName) {
    tab->ApplyCaptions();  // English texts when no language file is loaded
    EXPECT_EQ(tab->Picture4->Label24[1]->text(), QStringLiteral("Artist :"));
    EXPECT_EQ(tab->Picture4->Label24[4]->text(), QStringLiteral("Genre Str :"));
    EXPECT_EQ(tab->Picture4->Label24[10]->text(), QStringLiteral("Url :"));
    EXPECT_EQ(tab->Picture4->Label24[12]->text(), QStringLiteral("Original Artist :"));
    EXPECT_EQ(pl::test::AccessibleName(tab->Fields->infoArtist), QStringLiteral("Artists:"));
    const auto r = pl::test::CheckAccessibleNames(tab.get());
    // Without this lower bound, a check that found no controls would pass with two empty lists.
    EXPECT_GT(r.controls, 15);
    EXPECT_TRUE(r.unnamed.isEmpty()) << r.unnamed.join(", ").toStdString();
    EXPECT_TRUE(r.crowded.isEmpty()) << r.crowded.join(", ").toStdString();
}
