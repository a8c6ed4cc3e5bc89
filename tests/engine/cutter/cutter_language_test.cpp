/*
 * Checks the cutter's texts and the choice of their language. Loading a language file fills one
 * global table of lines, which lookups by id then read, so a test that looks at loaded texts must
 * load its file first. The built-in English texts are the yardstick for English.lng and the
 * fallback for ids a file doesn't reach.
 */
#include "engine/cutter/cutter_language.h"

#include "platform/profile/private_profile.h"
#include "engine/shell/language.h"
#include "platform/file/own_words.h"
#include "platform/file/write_failure.h"
#include "platform/file/regular_file.h"
#include "platform/sound/audio_record.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace pl::cutter {
namespace {

namespace fs = std::filesystem;
const fs::path kLangDir = fs::path(PL_SOURCE_DIR) / "lang" / "cutter";

TEST(CutterLanguage, ShippedFilesCoverEveryIdAndEnglishMatchesTheBuiltInTexts) {
    for (const CutterLanguage& l : kCutterLanguages) {
        ASSERT_EQ(LoadLanguageFile(QString::fromStdString((kLangDir / l.file).string())), LanguageLoad::Loaded)
            << l.file;
        // The count must be exact: an id is a line's position in the file, so a line too many or
        // too few would shift the texts after it.
        EXPECT_EQ(LanguageLineCount(), kCutterLanguageIds) << l.file;
        for (int id = 0; id < kCutterLanguageIds; ++id)
            if (id != 76) {
                EXPECT_FALSE(LanguageLines[id].isEmpty()) << l.file << " line " << id;
            }
    }
    // Loaded again because the loop above leaves its last language in the table.
    ASSERT_EQ(LoadLanguageFile(QString::fromStdString((kLangDir / "English.lng").string())), LanguageLoad::Loaded);
    for (int id = 0; id < kCutterLanguageIds; ++id)
        EXPECT_EQ(LanguageLines[id], QString::fromUtf8(kCutterEnglishTexts[std::size_t(id)])) << id;
}

// The English lines of the words said below the cutter are those words themselves, so that the
// cutter knows them again to say them in the user's language.
TEST(CutterLanguage, TheEnglishLinesOfThePlatformsWordsAreThoseWords) {
    // These words take consecutive ids from kCutterOwnWords on, in the order of the OwnWords
    // values, so a word added or moved there needs the same change in the texts.
    for (int i = 0; i < file::kOwnWordsCount; ++i)
        EXPECT_STREQ(kCutterEnglishTexts[std::size_t(kCutterOwnWords + i)], file::ownWordsText(file::OwnWords(i))) << i;
    EXPECT_STREQ(kCutterEnglishTexts[kCutterFileMissing], file::fileCheckText(file::FileCheck::Missing));
    EXPECT_STREQ(kCutterEnglishTexts[kCutterNoSoundInput], sound::kNoSoundInput);
    for (int i = 0; i < int(std::size(sound::kSoundReasons)); ++i)
        EXPECT_STREQ(kCutterEnglishTexts[std::size_t(kCutterSoundReasons + i)], sound::kSoundReasons[i]) << i;
    EXPECT_STREQ(kCutterEnglishTexts[kCutterDiskFull], file::kDiskFullText);
}

TEST(CutterLanguage, ShortFileFallsBackToTheDesignTexts) {
    test::ScratchDir dir;
    { std::ofstream(dir / "Short.lng") << "Fichier\nOuvrir\n"; }
    ASSERT_EQ(LoadLanguageFile(QString::fromStdString((dir / "Short.lng").string())), LanguageLoad::Loaded);
    EXPECT_EQ(Text(0), "Fichier");
    // The file holds only ids 0 and 1; 80 and 114 come from the built-in texts, while 5000 and -1
    // lie outside the table and give an empty text.
    EXPECT_EQ(Text(80), "You cannot set more than 100 cut points.");
    EXPECT_EQ(Text(114), "Operation in progress");
    EXPECT_EQ(Text(5000), "");
    EXPECT_EQ(Text(-1), "");
}

TEST(CutterLanguage, StoredValueMapsToItsFile) {
    const struct {
        const char* value;
        const char* file;
    } cases[] = {{"English", "English.lng"}, {"French", "Francais.lng"},   {"Español", "Español.lng"},
                 {"Portugais", "PortuguêsBR.lng"}, {"french", "English.lng"}, {"Francais", "English.lng"},
                 {"", "English.lng"}};
    // The match is on the stored value, case included: French finds Francais.lng, but french and
    // the file's own stem Francais fall back to English.
    for (const auto& c : cases) EXPECT_EQ(LanguageFileForValue(c.value), c.file) << c.value;
}

TEST(CutterLanguage, StartupStoresEnglishOnlyWhenNothingIsStoredAndWritesNothingItself) {
    test::ScratchDir dir;
    const fs::path ini = dir / "Skarvel.ini";
    StartupLanguage c = ChooseStartupLanguage(ini);
    EXPECT_EQ(c.file, "English.lng");
    EXPECT_TRUE(c.storeEnglish);
    EXPECT_FALSE(fs::exists(ini));  // the caller stores it once the file has loaded

    ASSERT_TRUE(WriteIniString(ini, "Lang", "Val", "Portugais"));
    c = ChooseStartupLanguage(ini);
    EXPECT_EQ(c.file, "PortuguêsBR.lng");
    EXPECT_FALSE(c.storeEnglish);

    // An unknown stored value also leads to English, yet storeEnglish stays false, so the caller
    // is not told to overwrite the entry.
    ASSERT_TRUE(WriteIniString(ini, "Lang", "Val", "Klingon"));
    c = ChooseStartupLanguage(ini);
    EXPECT_EQ(c.file, "English.lng");
    EXPECT_FALSE(c.storeEnglish);
    EXPECT_EQ(ReadIniString(ini, "Lang", "Val"), "Klingon");
}

}  // namespace
}  // namespace pl::cutter
