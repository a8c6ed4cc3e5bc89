/*
 * Checks explorer logic without creating a widget: folder listing, size texts, path helpers, row
 * selection and the top nodes of the folder tree. The listing tests create real entries in a
 * scratch folder and compare the rows that come back, while the size, collapse and selection tests
 * run tables of literal cases. The namespace tests point HOME and XDG_DESKTOP_DIR at a scratch
 * folder first, because the root and its children are worked out from the environment at the time
 * of the call.
 */
#include "controls/Halverin/explorer_core.h"

#include "test_support.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace pl::explorer;

namespace {

// The stream is closed at once so that the file exists with length 0 before resize_file, which
// fails on a missing path, sets its length.
void touch(const fs::path& p, uint64_t size = 0) {
    std::ofstream(p, std::ios::binary).close();
    if (size) fs::resize_file(p, size);  // sparse: no blocks written
}

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

QStringList texts(const std::vector<ListRow>& rows) {
    QStringList out;
    for (const auto& r : rows) out.push_back(r.text + (r.folder ? QStringLiteral("/") : QString()));
    return out;
}

}  // namespace

TEST(ExplorerList, FillRulesKeepFoldersFirstAndOnlyAudioFiles) {
    pl::test::ScratchDir d;
    // The names cover the filter's outcomes: an accepted extension in mixed case, a refused one
    // (d.flac), none at all (e), an audio extension that is not the last (f.ogg.txt) and a hidden
    // audio file.
    for (const char* f : {"a.mp3", "B.Mp3", "c.WAV", "d.flac", "e", "f.ogg.txt", ".hidden.ogg", "g.wma"}) touch(d / f);
    // A folder whose name looks like an audio file must still be listed among the folders.
    fs::create_directory(d / "x.mp3");
    fs::create_directory(d / ".cache");
    fs::create_directory(d / "Zed");
    // The link's name has an accepted extension, yet no case expects a row for it, since its
    // target does not exist.
    fs::create_symlink(d / "missing-target.mp3", d / "dangling.mp3");

    // Within folders and within files the order ignores case: "x.mp3" comes before "Zed" and
    // "a.mp3" before "B.Mp3", where a plain byte order would put the capitals first. ".cache/" is
    // present in every case, so showFileHide governs hidden files and not hidden folders.
    struct Case {
        ListMasks masks;
        QStringList rows;
    } cases[] = {
        {{}, {".cache/", "x.mp3/", "Zed/", "a.mp3", "B.Mp3", "c.WAV", "g.wma"}},
        {{false, true}, {".cache/", "x.mp3/", "Zed/", ".hidden.ogg", "a.mp3", "B.Mp3", "c.WAV", "g.wma"}},
        // Recording folders in the file scan changes no row.
        {{true, false}, {".cache/", "x.mp3/", "Zed/", "a.mp3", "B.Mp3", "c.WAV", "g.wma"}},
    };
    for (const Case& c : cases) {
        const auto rows = listFolder(q(d.path()), c.masks);
        EXPECT_EQ(texts(rows), c.rows) << "hidden files shown: " << c.masks.showFileHide;
    }
    // Keys and extensions: folder rows by prefix, file rows by full path, shared "MP3" image key.
    const auto rows = listFolder(q(d.path()) + QStringLiteral("/"), {});
    // A wrong count must end the test here, because the checks below index the rows. Rows 0 to 2
    // are .cache, x.mp3 and Zed, and rows 3 and 4 are a.mp3 and B.Mp3.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[1].key, QStringLiteral("directoryTa4356x.mp3"));
    EXPECT_EQ(rows[1].size, QStringLiteral("-"));
    EXPECT_EQ(rows[3].key, q(d / "a.mp3"));  // the trailing "/" is not doubled
    EXPECT_EQ(rows[3].extension, rows[4].extension);
    EXPECT_EQ(rows[4].extension, QStringLiteral("MP3"));
}

TEST(ExplorerList, PlacesWithoutFilesGiveNoRows) {
    pl::test::ScratchDir d;
    EXPECT_TRUE(listFolder(QStringLiteral("   "), {}).empty());
    EXPECT_TRUE(listFolder(kMyComputer, {}).empty());
    EXPECT_TRUE(listFolder(q(d / "not-there"), {}).empty());
    touch(d / "song.mp3");
    EXPECT_TRUE(listFolder(q(d / "song.mp3"), {}).empty());  // a file is not a folder
    // The scratch folder holds just song.mp3 by now, so a result without rows shows that
    // folderRows passes over files.
    EXPECT_TRUE(folderRows(q(d.path())).empty());
}

TEST(ExplorerList, SizeTexts) {
    const struct {
        uint64_t bytes;
        const char* c;
        const char* fr;
    } cases[] = {
        {0, "0.00 Ko", "0,00 Ko"},
        {1023, "1.00 Ko", "1,00 Ko"},
        {1048575, "1024.00 Ko", "1024,00 Ko"},
        {1048576, "1.00 Mo", "1,00 Mo"},
        {5242880, "5.00 Mo", "5,00 Mo"},
        {3221225472ull, "3072.00 Mo", "3072,00 Mo"},  // beyond 2 GiB: neither negative nor cut
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sizeText(c.bytes, QLocale::c()), QString::fromUtf8(c.c)) << c.bytes;
        EXPECT_EQ(sizeText(c.bytes, QLocale(QLocale::French)), QString::fromUtf8(c.fr)) << c.bytes;
    }
    // Grouping is never used, even by a locale that groups by default.
    EXPECT_EQ(sizeText(1048575, QLocale(QLocale::English, QLocale::UnitedStates)), QStringLiteral("1024.00 Ko"));
}

TEST(ExplorerList, SizeOfALargeSparseFileInTheList) {
    pl::test::ScratchDir d;
    touch(d / "big.wav", 3221225472ull);
    // The C locale is passed in so that the expected decimal point does not depend on the settings
    // of the machine running the test.
    const auto rows = listFolder(q(d.path()), {}, QLocale::c());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].size, QStringLiteral("3072.00 Mo"));
}

TEST(ExplorerPaths, SplitNameAndExtension) {
    // With true each part is the whole path down to that level and ends in "/"; with false each
    // part is the bare name, the root being an empty text. Both forms give the same number of
    // parts, so an index means the same level in either list.
    EXPECT_EQ(splitPathParts(QStringLiteral("/music/rock"), true),
              (QStringList{"/", "/music/", "/music/rock/"}));
    // Outer blanks and the final "/" go before the split; otherwise they would add a part or spoil
    // the first one.
    EXPECT_EQ(splitPathParts(QStringLiteral("  /music/rock/  "), false), (QStringList{"", "music", "rock"}));
    EXPECT_EQ(splitPathParts(QStringLiteral("/"), true), (QStringList{"/"}));
    EXPECT_EQ(splitPathParts(QString(), true), (QStringList{"/"}));
    EXPECT_EQ(splitPathParts(QString(), false), (QStringList{""}));

    EXPECT_EQ(fileNameOf(QStringLiteral("/a/b.mp3")), QStringLiteral("b.mp3"));
    EXPECT_EQ(fileNameOf(QStringLiteral("b.mp3")), QStringLiteral("b.mp3"));
    // The root already ends in "/", so joining must not add another and give "//x".
    EXPECT_EQ(joinPath(QStringLiteral("/"), QStringLiteral("x")), QStringLiteral("/x"));
    EXPECT_EQ(joinPath(QStringLiteral("/m"), QStringLiteral("x")), QStringLiteral("/m/x"));

    pl::test::ScratchDir d;
    // fileExtensionOf looks at the entry on disk, so these must exist before it is asked. Judged
    // by its text alone, the folder "My.Music" would have the extension "Music".
    fs::create_directory(d / "My.Music");
    touch(d / "b.tar.gz");
    touch(d / "noext");
    EXPECT_EQ(fileExtensionOf(q(d / "My.Music")), QString());
    // The text after the last dot counts, so "b.tar.gz" gives "gz" and not "tar.gz". It is not
    // upper-cased here, unlike the extension of a list row.
    EXPECT_EQ(fileExtensionOf(q(d / "b.tar.gz")), QStringLiteral("gz"));
    EXPECT_EQ(fileExtensionOf(q(d / "noext")), QString());
    EXPECT_EQ(fileExtensionOf(q(d / "gone.mp3")), QString());  // an unreadable entry is no file
    EXPECT_EQ(fileExtensionOf(QStringLiteral("..")), QString());

    // The null is joined on as a QChar, so the text really holds seven characters and the cut
    // after the third can be seen.
    EXPECT_EQ(textBeforeNull(QStringLiteral("abc") + QChar(0) + QStringLiteral("def")), QStringLiteral("abc"));
    EXPECT_EQ(textBeforeNull(QStringLiteral("abc")), QStringLiteral("abc"));
}

// A node is on the path when it is the last path itself or one of its ancestors. "/mus" is a
// textual prefix of "/music/rock", but the component "mus" differs from "music", so a plain prefix
// test would be wrong. A descendant is not on the path, and an empty text on either side gives
// false.
TEST(ExplorerPaths, CollapseComparesWholeComponents) {
    const struct {
        const char* node;
        const char* last;
        bool onPath;
    } cases[] = {
        {"/music", "/music/rock", true},
        {"/music/", "/music/rock", true},
        {"/", "/music/rock", true},
        {"/music/rock", "/music/rock", true},
        {"/mus", "/music/rock", false},
        {"/music/ro", "/music/rock", false},
        {"/music/rock/live", "/music/rock", false},
        {"/other", "/music/rock", false},
        {"", "/music", false},
        {"/music", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(liesOnPath(QString::fromUtf8(c.node), QString::fromUtf8(c.last)), c.onPath) << c.node << " on " << c.last;
}

// A name takes precedence over next and replaces the whole selection, so a name that is not found
// leaves nothing selected. Next moves just the first selected row: with rows 1 and 3 selected, row
// 1 is cleared, row 2 is set and row 3 stays. From the last row it wraps to row 0, which is also
// where it starts when nothing is selected. The result is 1 when a row was found to select,
// otherwise 0.
TEST(ExplorerSelection, SelectFileCases) {
    const QStringList five = {"Rock", "a.mp3", "song.mp3", "c.wav", "d.ogg"};
    using V = std::vector<bool>;
    const struct {
        const char* what;
        QStringList texts;
        V before;
        const char* name;
        bool next;
        V after;
        int16_t result;
    } cases[] = {
        {"name in any case", five, {true, false, false, true, false}, "SONG.MP3", false, {false, false, true, false, false}, 1},
        {"name missing clears all", five, {true, false, false, true, false}, "nope.mp3", false, V(5, false), 0},
        {"name wins over next", five, V(5, false), "c.wav", true, {false, false, false, true, false}, 1},
        {"next moves the first selected", five, {false, true, false, true, false}, "", true, {false, false, true, true, false}, 1},
        {"next wraps", five, {false, false, false, false, true}, "", true, {true, false, false, false, false}, 1},
        {"next with none selected", five, V(5, false), "", true, {true, false, false, false, false}, 1},
        {"nothing asked", five, {false, true, false, false, false}, "", false, {false, true, false, false, false}, 0},
        {"empty list", {}, {}, "", true, {}, 0},
    };
    for (const auto& c : cases) {
        // selectFile changes the flags in place, so each case works on a copy and the table stays
        // intact.
        V sel = c.before;
        EXPECT_EQ(selectFile(c.texts, sel, QString::fromUtf8(c.name), c.next), c.result) << c.what;
        EXPECT_EQ(sel, c.after) << c.what;
    }
}

TEST(ExplorerNamespace, RootHoldsMyComputerHomeAndDesktopFolders) {
    pl::test::ScratchDir home;
    fs::create_directories(home / "Desktop" / "Albums");
    fs::create_directories(home / "Desktop" / ".secret");
    fs::create_directories(home / "Music");
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(home.path().string()));
    qputenv("XDG_DESKTOP_DIR", QByteArray::fromStdString((home / "Desktop").string()));
    // The results are collected while the environment is redirected and checked after HOME is
    // restored, so an ASSERT that ends the test early cannot leave the scratch home in place for
    // later tests.
    const auto root = desktopItem();
    const auto children = desktopChildren();
    const auto computer = computerChildren();
    qputenv("HOME", oldHome);
    qunsetenv("XDG_DESKTOP_DIR");

    EXPECT_EQ(root.text, QStringLiteral("Desktop"));
    EXPECT_EQ(root.path, q(home / "Desktop"));
    // The four are My Computer, the home folder and the two folders inside Desktop. Music lies in
    // the home folder, not on the desktop, so it is not among them.
    ASSERT_EQ(children.size(), 4u);
    EXPECT_EQ(children[0].text, kMyComputer);
    EXPECT_TRUE(children[0].path.isEmpty());
    EXPECT_EQ(children[1].path, q(home.path()));
    EXPECT_EQ(children[2].path, q(home / "Desktop" / ".secret"));  // hidden folders appear in the tree
    EXPECT_EQ(children[3].path, q(home / "Desktop" / "Albums"));
    // Albums was created empty, so its node has nothing to unfold.
    EXPECT_FALSE(children[3].hasSubfolders);
    ASSERT_FALSE(computer.empty());
    EXPECT_EQ(computer[0].path, QStringLiteral("/"));
}

// Without a desktop folder of its own the root has no path, so that no two nodes stand for the
// home folder and a search by path goes down through the home node.
TEST(ExplorerNamespace, RootWithoutADesktopFolderOfItsOwnHasNoPath) {
    // The home folder gets Music but no Desktop, so the first case finds no desktop folder and the
    // second names one that does not exist.
    pl::test::ScratchDir home;
    fs::create_directories(home / "Music");
    struct Case {
        const char* what;
        std::string desktop;  // XDG_DESKTOP_DIR; empty: unset
    };
    const Case cases[] = {
        {"no Desktop folder", ""},
        {"desktop named but missing", (home / "Desktop").string()},
        {"desktop is the home folder", home.path().string()},
    };
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(home.path().string()));
    for (const Case& c : cases) {
        if (c.desktop.empty())
            qunsetenv("XDG_DESKTOP_DIR");
        else
            qputenv("XDG_DESKTOP_DIR", QByteArray::fromStdString(c.desktop));
        const auto root = desktopItem();
        const auto children = desktopChildren();
        EXPECT_TRUE(root.path.isEmpty()) << c.what << ": " << root.path.toStdString();
        // Just My Computer and the home node remain. In the third case, listing the desktop's
        // folders as usual would add Music here a second time, although it already belongs under
        // the home node.
        ASSERT_EQ(children.size(), 2u) << c.what;
        EXPECT_EQ(children[1].path, q(home.path())) << c.what;
    }
    qputenv("HOME", oldHome);
    qunsetenv("XDG_DESKTOP_DIR");
}
