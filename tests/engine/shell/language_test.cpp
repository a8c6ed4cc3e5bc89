/*
 * Covers loading, listing and choosing language files. LoadLanguageFile fills the global
 * LanguageLines, and the lookups without a file argument answer from the last load, so each test
 * loads its file first and checks the globals afterwards. Most tests write small files into a
 * scratch folder; one reads the shipped files from the source tree. The chooser tests take the
 * list that ListLanguageFiles returns, so indices there follow its sorted order.
 */
#include "engine/shell/language.h"
#include "engine/shell/language_chooser.h"
#include "test_support.h"

#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// next line loads it. Binary mode keeps the line ends exactly as given.
void spit(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
QString q(const fs::path& p) { return QString::fromStdString(p.string()); }
fs::path langDir() { return fs::path(PL_SOURCE_DIR) / "lang"; }

}  // namespace

TEST(LanguageFile, NLinesGiveElementsZeroToN) {
    pl::test::ScratchDir dir;
    struct Case {
        std::string content;
        // The expected list has one empty element after the file's last line: three lines give
        // four elements, and an empty file gives just that one.
        QStringList lines;
    } cases[] = {
        {"File\r\nAdd a file\r\nClose\r\n", {"File", "Add a file", "Close", ""}},
        {"a\nb\nc", {"a", "b", "c", ""}},  // LF ends and no break after the last line
        {"", {""}},
        {"\r\n", {"", ""}},
        {"caf\xE9\r\n", {QString::fromUtf8("caf\xC3\xA9"), ""}},  // Windows-1252
    };
    for (const auto& c : cases) {
        spit(dir / "x.lng", c.content);
        ASSERT_EQ(pl::LoadLanguageFile(q(dir / "x.lng")), pl::LanguageLoad::Loaded);
        EXPECT_EQ(pl::LanguageLines, c.lines) << c.content;
    }
    EXPECT_EQ(pl::LoadLanguageFile(q(dir / "missing.lng")), pl::LanguageLoad::Missing);
    // A failed load replaces the lines of the file loaded before it with a single empty element.
    EXPECT_EQ(pl::LanguageLines, QStringList{QString()});
    EXPECT_EQ(pl::LoadLanguageFile(QString()), pl::LanguageLoad::Missing);
}

TEST(LanguageFile, ShortFileFallsBackToTheEnglishText) {
    pl::test::ScratchDir dir;
    spit(dir / "short.lng", "Fichier\r\nAjouter\r\n");
    ASSERT_EQ(pl::LoadLanguageFile(q(dir / "short.lng")), pl::LanguageLoad::Loaded);
    EXPECT_EQ(pl::Lang(0), "Fichier");
    // Two lines load as three elements, the last one empty, so id 2 meets an empty element and id
    // 32 lies past the list. Both give the English text.
    EXPECT_EQ(pl::Lang(2), "Close");
    EXPECT_EQ(pl::Lang(32), "Album:");
    EXPECT_EQ(pl::Lang(pl::kLanguageIds), "");  // beyond the last id
    EXPECT_EQ(pl::Lang(-1), "");
}

// A file with a line missing or added would shift every later caption: with the count the
// program needs given, such a file gives the English texts instead. How its lines end, and
// empty lines after its last text, do not count.
TEST(LanguageFile, AFileOfAnotherLineCountGivesTheEnglishTexts) {
    pl::test::ScratchDir dir;
    static constexpr const char* kEnglish[] = {"File", "Add a file", "Close"};
    struct Case {
        std::string content;
        pl::LanguageLoad expected;
        int fileLines;
    } cases[] = {
        {"Fichier\r\nAjouter\r\nFermer\r\n", pl::LanguageLoad::Loaded, 3},
        {"Fichier\nAjouter\nFermer", pl::LanguageLoad::Loaded, 3},
        {"Fichier\r\nAjouter\r\nFermer\r\n\r\n\n", pl::LanguageLoad::Loaded, 3},
        {"Fichier\rAjouter\rFermer\r", pl::LanguageLoad::Loaded, 3},
        {"Fichier\r\n\r\nFermer\r\n", pl::LanguageLoad::Loaded, 3},  // an empty text is a line
        {"Fichier\r\nFermer\r\n", pl::LanguageLoad::WrongLineCount, 2},
        {"Fichier\r\nAjouter\r\nEnregistrer\r\nFermer\r\n", pl::LanguageLoad::WrongLineCount, 4},
        {"", pl::LanguageLoad::WrongLineCount, 0},
    };
    for (const auto& c : cases) {
        spit(dir / "x.lng", c.content);
        EXPECT_EQ(pl::LoadLanguageFile(q(dir / "x.lng"), kEnglish), c.expected) << c.content;
        // The count is that of the file as read, also when it was refused: the four-line file
        // reports 4 although the English texts are in use.
        EXPECT_EQ(pl::LastLanguageFileLines(), c.fileLines) << c.content;
        // Element 2 tells the outcomes apart: without the refusal it would be empty for the
        // two-line file and "Enregistrer" for the four-line one.
        EXPECT_EQ(pl::LanguageLines.value(2), c.expected == pl::LanguageLoad::Loaded ? "Fermer" : "Close") << c.content;
        EXPECT_EQ(pl::LanguageLines.last(), "");
    }
}

TEST(LanguageFile, ListsFilesEndingInLngSortedByName) {
    pl::test::ScratchDir dir;
    for (const char* name : {"Francais.lng", "readme.txt", "Deutsch.LNG", "English.lng", "Englishlng", ".hidden.lng"})
        spit(dir / name, "x\r\n");
    fs::create_directory(dir / "old.lng");
    auto files = pl::ListLanguageFiles(q(dir.path()));
    QStringList names;
    for (const auto& f : files) names << f.name;
    // The match is on a lower-case "lng" at the end, without the dot, and the shown name drops
    // four characters, so "Englishlng" becomes "Englis" and "Deutsch.LNG" is left out. The order
    // is that of the file names: '.' sorts before 'l', which puts "English.lng" ahead of
    // "Englishlng". The directory old.lng is not listed.
    EXPECT_EQ(names, (QStringList{".hidden", "English", "Englis", "Francais"}));
    EXPECT_EQ(files[1].path, q(dir / "English.lng"));
    EXPECT_EQ(files[1].fileName, "English.lng");
    EXPECT_TRUE(pl::ListLanguageFiles(q(dir / "absent")).empty());
}

TEST(LanguageFile, ShippedFilesHoldEveryIdAndTheFrenchMarker) {
    // Loaded without a table of English texts, so a file of the wrong length is not replaced and
    // the count check below sees the real one.
    ASSERT_EQ(pl::LoadLanguageFile(q(langDir() / "English.lng")), pl::LanguageLoad::Loaded);
    ASSERT_EQ(pl::LanguageLineCount(), pl::kLanguageIds);
    for (int id = 0; id < pl::kLanguageIds; ++id)
        EXPECT_EQ(pl::LanguageLines[id], QString::fromUtf8(pl::kEnglishTexts[std::size_t(id)])) << id;
    EXPECT_FALSE(pl::IsFrenchLoaded());

    ASSERT_EQ(pl::LoadLanguageFile(q(langDir() / "Francais.lng")), pl::LanguageLoad::Loaded);
    ASSERT_EQ(pl::LanguageLineCount(), pl::kLanguageIds);
    for (int id = 0; id < pl::kLanguageIds; ++id) EXPECT_FALSE(pl::LanguageLines[id].isEmpty()) << id;
    EXPECT_EQ(pl::Lang(0), "Fichier");
    EXPECT_TRUE(pl::IsFrenchLoaded());
}

TEST(LanguageChooser, EnglishPreselectedOkOnlyAfterAClickIndexWithItsBlank) {
    pl::test::ScratchDir dir;
    for (const char* name : {"Deutsch.lng", "English.lng", "Francais.lng"}) spit(dir / name, "x\r\n");

    pl::LanguageChooser chooser(pl::ListLanguageFiles(q(dir.path())));
    // Sorted order is Deutsch 0, English 1, Francais 2.
    EXPECT_EQ(chooser.selected(), 1);
    EXPECT_FALSE(chooser.okEnabled());

    chooser.click(1);  // clicking the preselected item enables Ok too
    EXPECT_TRUE(chooser.okEnabled());
    EXPECT_EQ(chooser.okValue(), " 1");
    chooser.click(0);
    EXPECT_EQ(chooser.okValue(), " 0");

    // No English file: nothing preselected; an empty folder never enables Ok.
    fs::remove(dir / "English.lng");
    pl::LanguageChooser noEnglish(pl::ListLanguageFiles(q(dir.path())));
    EXPECT_FALSE(noEnglish.selected());
    EXPECT_EQ(noEnglish.okValue(), " 0");
    // With no items there is nothing at index 0, so the click must not count as a choice.
    pl::LanguageChooser empty({});
    empty.click(0);
    EXPECT_FALSE(empty.okEnabled());
}
