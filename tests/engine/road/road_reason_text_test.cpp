#include <gtest/gtest.h>

#include <filesystem>

#include "engine/road/road_reason_text.h"
#include "engine/shell/language.h"

namespace {

using pl::road::RoadStatus;

QString langFile(const char* name) {
    return QString::fromStdString((std::filesystem::path(PL_SOURCE_DIR) / "lang" / name).string());
}

// What a damaged input lost is said in the user's language, the values carried into the
// language's sentence; details that are not in the road's own words stay as they are.
TEST(RoadReasonText, LostAudioIsSaidInTheUsersLanguage) {
    const pl::road::RoadResult damaged{RoadStatus::InputDamaged, pl::road::lossDetail(4.8, 27.63)};
    ASSERT_EQ(pl::LoadLanguageFile(langFile("English.lng")), pl::LanguageLoad::Loaded);
    EXPECT_EQ(pl::road::ReasonText(damaged).toStdString(),
              "The input is damaged: part of its audio is lost; the source is kept: "
              "4.8 s damaged or missing from 27.6 s on");
    EXPECT_EQ(damaged.text(), pl::road::ReasonText(damaged).toStdString());

    ASSERT_EQ(pl::LoadLanguageFile(langFile("Francais.lng")), pl::LanguageLoad::Loaded);
    EXPECT_EQ(pl::road::ReasonText(damaged).toStdString(),
              "L'entrée est endommagée : une partie de son audio est perdue ; l'original est conservé : "
              "4.8 s endommagées ou manquantes à partir de 27.6 s");
    const pl::road::RoadResult cut{RoadStatus::InputTruncated, "3.0 s / 6.0 s"};
    EXPECT_TRUE(pl::road::ReasonText(cut).endsWith(" : 3.0 s / 6.0 s"));
    EXPECT_EQ(pl::road::detailValuesLine("3.0 s / 6.0 s", nullptr), -1);
}

}  // namespace
