#include "windows/shell/tageditor/tag_editorial.h"

#include "engine/shell/language.h"
#include "windows/shell/tageditor/tag_field_controls.h"

#include "test_support.h"
#include "qt_app.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QMessageBox>
#include <QTimer>
#include <QTreeWidget>

#include <fstream>
#include <gtest/gtest.h>
#include <map>

namespace fs = std::filesystem;
using namespace pl::tagedit;

namespace {

using pl::test::app;

class FakeStore final : public TagStore {
public:
    std::map<std::string, TagValues> files;
    std::vector<int> versions;
    bool read(const std::string& path, int version, TagValues& v, std::string* error) override {
        versions.push_back(version);
        auto it = files.find(path);
        if (it == files.end()) {
            if (error) *error = "no tag here";
            return false;
        }
        v = it->second;
        return true;
    }
    std::string writeError;  // a write fails with it when set
    bool write(const std::string& path, int, const TagValues& v, std::string* error) override {
        if (!writeError.empty()) {
            if (error) *error = writeError;
            return false;
        }
        files[path] = v;
        return true;
    }
};

}  // namespace

// The window places the explorer control, and a file picked in its list loads that file's tag.
TEST(TagEditorial, AFilePickedInTheExplorerIsLoadedAndSaved) {
    app();
    pl::test::ScratchDir d;
    pl::com::setRegistryPath(d / "registry");
    ASSERT_EQ(pl::com::registerLibrary(pl::test::buildDir() / "lib" / "libHalverin.so"), pl::com::kOk);
    fs::create_directories(d / "music");
    const std::string song = (d / "music" / "song.mp3").string();
    std::ofstream(song).put('x');
    auto store = std::make_unique<FakeStore>();
    FakeStore& files = *store;
    TagValues v;
    v.title = "Song";
    v.genre = 255;
    v.year = 1999;
    files.files[song] = v;

    {
        pl::TagEditorial w(nullptr, std::move(store));
        ASSERT_TRUE(w.Explorer1);
        EXPECT_FALSE(w.Command1->isEnabled());
        EXPECT_FALSE(w.Fields->infoComposer->isEnabled());  // opens on ID3v1
        std::string folder = (d / "music").string();
        w.Explorer1->Recharge(folder);
        auto* list = w.findChild<QTreeWidget*>(QStringLiteral("List_File"));
        ASSERT_TRUE(list);
        EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Filename"));
        ASSERT_EQ(list->topLevelItemCount(), 1);
        emit list->itemClicked(list->topLevelItem(0), 0);
        EXPECT_EQ(w.Fields->infoTitle->text(), QStringLiteral("Song"));
        EXPECT_EQ(w.Fields->infoGenre->currentIndex(), -1);
        EXPECT_TRUE(w.Command1->isEnabled());

        w.Fields->infoTrack->clear();
        w.Fields->infoYear->clear();
        w.Command1->click();
        EXPECT_EQ(files.files[song].year, 0);  // an empty year stays empty
        EXPECT_EQ(files.files[song].track, 0);
        EXPECT_EQ(files.files[song].genre, 255);

        w.Fields->Option1[1]->click();  // the version option reads the file again
        EXPECT_EQ(files.versions.back(), 2);
        EXPECT_TRUE(w.Fields->infoComposer->isEnabled());

        files.files.erase(song);
        w.LoadTagFields(QString::fromStdString(song));
        EXPECT_FALSE(w.Command1->isEnabled());
        EXPECT_TRUE(w.Status->text().contains(QStringLiteral("no tag here"))) << w.Status->text().toStdString();
    }
    pl::com::setRegistryPath({});
}

// The note after a save names the fields the file's tag did not store, by their captions in
// the current language, and the frames it did not carry, by their ids; an MP3's ID3v1 gets the
// note on its own limits.
TEST(TagEditorial, TheNoteNamesTheFieldsNotStored) {
    app();
    pl::LanguageLines.clear();  // the built-in English texts
    const unsigned urlAndComposer = (1u << 10) | (1u << 9);
    EXPECT_EQ(lostFieldsNote(urlAndComposer, false),
              pl::Lang(pl::kLangTagFieldsNotStored).arg(QStringLiteral("Composer, URL")));
    EXPECT_TRUE(lostFieldsNote(urlAndComposer, false).contains(QStringLiteral("could not store these fields")));
    EXPECT_EQ(lostFieldsNote(1u, true), pl::Lang(pl::kLangId3v1TextLost));
    EXPECT_EQ(lostFieldsNote(1u << 9, false, {"RVA"}),
              pl::Lang(pl::kLangTagFieldsNotStored).arg(QStringLiteral("Composer, RVA")));
}

// A save that fails is said, in the user's language, on the status line and in a box that waits
// for the user: the edit is not lost without a word.
TEST(TagEditorial, AFailedSaveIsSaidInTheUsersLanguage) {
    app();
    ASSERT_EQ(pl::LoadLanguageFile(QStringLiteral(PL_SOURCE_DIR "/lang/Francais.lng")), pl::LanguageLoad::Loaded);
    auto store = std::make_unique<FakeStore>();
    FakeStore& files = *store;
    files.files["/m/song.mp3"] = TagValues{};
    files.writeError = "/m/song.mp3: the disk is full";
    pl::TagEditorial w(nullptr, std::move(store));
    w.LoadTagFields(QStringLiteral("/m/song.mp3"));
    ASSERT_TRUE(w.Command1->isEnabled());
    w.Fields->infoTitle->setText(QStringLiteral("Nouveau"));
    QString boxText;
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, &boxText] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxText = box->text();
            poll->stop();
            poll->deleteLater();
            box->accept();
        }
    });
    poll->start();
    w.Command1->click();
    EXPECT_TRUE(boxText.startsWith(QString::fromUtf8("Le tag n'a pas pu être enregistré (song.mp3)"))) << boxText.toStdString();
    EXPECT_FALSE(boxText.contains(QStringLiteral("disk is full"))) << boxText.toStdString();
    EXPECT_EQ(w.Status->text(), boxText);
    EXPECT_EQ(w.Fields->infoTitle->text(), QStringLiteral("Nouveau"));  // the edit stays to try again
    pl::LanguageLines.clear();
}
