#include "engine/road/road_reason_text.h"
#include "engine/shell/converter_text_lines.h"
#include "engine/shell/language.h"
#include "platform/audio/audio_file_reader.h"
#include "platform/file/own_words.h"
#include "platform/file/regular_file.h"
#include "platform/tags/audio_tag.h"
#include "platform/temp/leftovers.h"
#include "test_support.h"

#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

void useLanguage(const char* file) {
    ASSERT_EQ(pl::LoadLanguageFile(q((fs::path(PL_SOURCE_DIR) / "lang" / file).string()), pl::kEnglishTexts),
              pl::LanguageLoad::Loaded);
}

// The English lines are the platform's words themselves, in the platform's order.
TEST(PlatformWords, TheEnglishLinesAreThePlatformsWords) {
    for (int i = 0; i < pl::file::kOwnWordsCount; ++i)
        EXPECT_STREQ(pl::kEnglishTexts[std::size_t(pl::kLangOwnWords + i)], pl::file::ownWordsText(pl::file::OwnWords(i)))
            << i;
    EXPECT_STREQ(pl::kEnglishTexts[pl::kLangFileMissing], pl::file::fileCheckText(pl::file::FileCheck::Missing));
}

// What the platform really says after a French sentence comes out French, its path and the
// library's or the system's words kept; words of the same start that are no such sentence
// stay as they are.
TEST(PlatformWords, ReasonsFromThePlatformComeOutInTheLanguage) {
    pl::test::ScratchDir dir;
    const std::string junk = (dir / "junk.mp3").string();
    std::ofstream(junk, std::ios::binary) << std::string(4000, 'x');
    pl::audio::AudioFileReader reader;
    ASSERT_FALSE(reader.OpenRead(junk));
    const std::string openWhy = reader.ErrorText();
    pl::tags::AudioTag tag;
    ASSERT_FALSE(tag.ReadTag(junk));
    const std::string tagsWhy = tag.LastError();
    const auto partial = pl::temp::createPartialBeside(dir / "gone" / "out.mp3");
    ASSERT_FALSE(partial.ok());
    const std::string createWhy = partial.text();
    const std::string missingWhy = (dir / "x.wav").string() + ": " + pl::file::fileCheckText(pl::file::FileCheck::Missing);

    useLanguage("Francais.lng");
    const std::string folder = (dir / "gone").string();
    const struct {
        std::string reason;
        std::string shown;  // in French; "=" where it stays as it is
    } cases[] = {
        {openWhy, "impossible d'ouvrir " + openWhy.substr(std::string("cannot open ").size())},
        {tagsWhy, "impossible de lire les tags de " + junk},
        {createWhy, "impossible de créer un fichier dans " + folder + ": No such file or directory"},
        {missingWhy, (dir / "x.wav").string() + ": le fichier n'existe pas"},
        {"cannot open for tagging", "impossible d'ouvrir le fichier pour ses tags"},
        {"cannot read the stream information: Invalid data", "impossible de lire les informations du flux: Invalid data"},
        {"/x/song.mp3: the disk is full", "/x/song.mp3: Le disque est plein"},
        {"cannot write audio data (disk full?)", "="},
        {"cannot open", "="},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pl::road::DetailText(c.reason).toStdString(), c.shown == "=" ? c.reason : c.shown) << c.reason;
    // The platform opened the reasons above with its own words.
    EXPECT_TRUE(openWhy.starts_with("cannot open " + junk)) << openWhy;
    useLanguage("English.lng");
    EXPECT_EQ(pl::road::DetailText(tagsWhy).toStdString(), tagsWhy);
}

// What a damaged input lost is said in the user's language, the values carried into the
// language's sentence; details that are not in the road's own words stay as they are.
TEST(RoadReasonText, LostAudioIsSaidInTheUsersLanguage) {
    const pl::road::RoadResult damaged{pl::road::RoadStatus::InputDamaged, pl::road::lossDetail(4.8, 27.63)};
    useLanguage("English.lng");
    EXPECT_EQ(pl::road::ReasonText(damaged).toStdString(),
              "The input is damaged: part of its audio is lost; the source is kept: "
              "4.8 s damaged or missing from 27.6 s on");
    EXPECT_EQ(damaged.text(), pl::road::ReasonText(damaged).toStdString());

    useLanguage("Francais.lng");
    EXPECT_EQ(pl::road::ReasonText(damaged).toStdString(),
              "L'entrée est endommagée : une partie de son audio est perdue ; l'original est conservé : "
              "4,8 s endommagées ou manquantes à partir de 27,6 s");
    // Lengths take the language's decimal mark wherever the road writes them.
    const struct {
        std::string detail, french;
    } lengths[] = {
        {pl::road::shortDetail(3.0, 6.04), "3,0 s / 6,0 s"},
        {pl::road::endMissingDetail(29.6), "le flux s'arrête après 29,6 s sans sa fin"},
        {"/music/1.5 s / 2.wav", "/music/1.5 s / 2.wav"},  // a path stays as it is
    };
    for (const auto& l : lengths) {
        EXPECT_EQ(pl::road::DetailText(l.detail).toStdString(), l.french) << l.detail;
        const pl::road::RoadResult cut{pl::road::RoadStatus::InputTruncated, l.detail};
        EXPECT_TRUE(pl::road::ReasonText(cut).toStdString().ends_with(" : " + l.french)) << l.detail;
    }
    useLanguage("English.lng");
    EXPECT_EQ(pl::road::DetailText(pl::road::endMissingDetail(29.6)).toStdString(),
              "the stream stops after 29.6 s without its end");
}

// A library's words never stand in the user's reason: the reason is ours, in the user's language,
// and the library's words follow it on a line of their own in the tooltip only.
TEST(RoadReasonText, ALibrarysWordsAreOnlyTheTooltipsDetail) {
    const struct {
        pl::road::RoadResult result;
        std::string french, theirs;
    } cases[] = {
        {{pl::road::RoadStatus::DecoderFailed, "decoding failed: Invalid data found when processing input"},
         "Le décodeur a échoué", "decoding failed: Invalid data found when processing input"},
        {{pl::road::RoadStatus::CannotRead, "cannot read the stream information: Invalid data found"},
         "Impossible de lire le fichier : impossible de lire les informations du flux", "Invalid data found"},
        {{pl::road::RoadStatus::CannotRead, "/x/song.mp3"}, "Impossible de lire le fichier : /x/song.mp3", ""},
    };
    useLanguage("Francais.lng");
    for (const auto& c : cases) {
        EXPECT_EQ(pl::road::ReasonText(c.result).toStdString(), c.french) << c.result.detail;
        EXPECT_EQ(pl::road::ReasonToolTip(c.result).toStdString(), c.theirs.empty() ? c.french : c.french + "\n" + c.theirs)
            << c.result.detail;
    }
    useLanguage("English.lng");
}

}  // namespace
