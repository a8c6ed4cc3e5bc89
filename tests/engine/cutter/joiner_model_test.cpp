/*
 * Checks the joiner window's logic without a window: row texts, row order, the format choice and
 * the stored settings. The text and row tests call plain functions on values. The settings tests
 * write a real ini in a scratch folder, pass it through one SettingsFile, and read the outcome
 * from a fake writer's recorded calls or from the ini's own text. Since the ini is rewritten
 * between calls on the same SettingsFile, these tests depend on each call seeing the file's
 * current content.
 */
#include "engine/cutter/joiner_model.h"
#include "tests/engine/shell/dialog_fakes.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using namespace pl::cutter;

TEST(JoinerTexts, NamesDurationsDropsAndCounts) {
    EXPECT_EQ(JoinRowName("/music/a b.mp3"), "a b.mp3");
    EXPECT_EQ(JoinRowName("nofolder.mp3"), "");
    // The fields are minutes, seconds and a fixed 00, and minutes run past 59: 7500000 ms is 7500
    // s, so 125:00:00. Half seconds go to the even second: 59.5 gives 60, but 60.5 also gives 60
    // and 2.5 gives 2.
    const std::pair<int64_t, const char*> durations[] = {
        {0, "00:00:00"},       {59500, "01:00:00"}, {60500, "01:00:00"}, {2500, "00:02:00"},
        {185000, "03:05:00"},  {7500000, "125:00:00"},
    };
    for (const auto& [ms, text] : durations) EXPECT_EQ(JoinDurationText(ms), text) << ms;
    // Only the last three characters count, in either case and without needing a dot, so "fmp3"
    // passes; "og" is too short to match.
    const std::pair<const char*, bool> drops[] = {
        {"/x/A.MP3", true}, {"/x/b.Wav", true}, {"/x/c.flac", false}, {"/x/d.ogg", true},
        {"/x/e.wma", true}, {"/x/fmp3", true},  {"og", false},        {"/x/g.m4a", false},
    };
    for (const auto& [path, ok] : drops) EXPECT_EQ(JoinDropAccepted(path), ok) << path;
    EXPECT_EQ(JoinFileCountText(0, "files"), "0 files");
    EXPECT_EQ(JoinOutputName("Joined", "Ogg"), "Joined.ogg");
    EXPECT_EQ(JoinOutputName("Joined", "Wav"), "Joined.wav");
    EXPECT_EQ(JoinOutputName("Joined", "mp3x"), "Joined.mp3");
}

// Moves wrap around at the ends; with one row or none selected nothing moves.
TEST(JoinerRows, MovesWrapAroundAtTheEnds) {
    const std::vector<JoinRow> abc{{"a", "", "/a"}, {"b", "", "/b"}, {"c", "", "/c"}};
    // A wrapping move carries the row to the other end and shifts the rest, rather than swapping
    // the two end rows: moving "a" up from 0 gives "bca", where a swap would give "cba".
    struct Case {
        bool up;
        int selected;
        std::string order;
        int after;
    } cases[] = {
        {true, 1, "bac", 0}, {true, 0, "bca", 2},   {true, 2, "acb", 1},  {false, 0, "bac", 1},
        {false, 2, "cab", 0}, {false, 1, "acb", 2}, {true, -1, "abc", -1}, {false, -1, "abc", -1},
    };
    for (const auto& c : cases) {
        auto rows = abc;
        const int after = c.up ? MoveJoinRowUp(rows, c.selected) : MoveJoinRowDown(rows, c.selected);
        std::string order;
        for (const auto& r : rows) order += r.name;
        EXPECT_EQ(order, c.order) << (c.up ? "up " : "down ") << c.selected;
        EXPECT_EQ(after, c.after) << (c.up ? "up " : "down ") << c.selected;
    }
    std::vector<JoinRow> one{{"a", "", "/a"}};
    EXPECT_EQ(MoveJoinRowUp(one, 0), 0);
    EXPECT_EQ(MoveJoinRowDown(one, 0), 0);
}

class JoinerSettings : public ::testing::Test {
protected:
    // Replaces the whole ini, so sections from an earlier write are gone; the temporary stream
    // closes at the end of the statement, which puts the text on disk before the next read.
    void write(const std::string& text) { std::ofstream(ini) << text; }
    std::string slurp() {
        std::ifstream f(ini);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    // Declaration order matters: ini is built from dir, and file from ini.
    pl::test::ScratchDir dir;
    std::filesystem::path ini = dir / "Skarvel.ini";
    pl::settings::SettingsFile file{ini};
    pl::test::FakeWriter writer;
    pl::audio::LameSettings lame;
};

// "Wav" writes PCM (it used to keep the last format, putting MP3 data in a .wav file); WMA takes
// the stored profile except at load; texts other than the four names change nothing.
TEST_F(JoinerSettings, FormatChoiceSetsTheWriter) {
    write("[WMA]\nNum=12\n[Mp3]\n1=192\n");
    auto v = ApplyJoinFormat("Wav", file, lame, writer);
    EXPECT_TRUE(v.known);
    EXPECT_EQ(writer.last(), "PCM 44100 2 16");
    EXPECT_EQ(v.formatText, "");
    EXPECT_FALSE(v.settingsButton);

    v = ApplyJoinFormat("Wma", file, lame, writer);
    EXPECT_EQ(writer.last(), "WMA 12");
    EXPECT_EQ(v.wmaProfile, 12);
    EXPECT_TRUE(v.profileBox);
    EXPECT_FALSE(v.descriptionVisible);
    // The ini still holds 12 here, so 39 shows that the stored profile is passed over at load.
    v = ApplyJoinFormat("Wma", file, lame, writer, /*atLoad=*/true);
    EXPECT_EQ(writer.last(), "WMA 39");
    write("[WMA]\nNum=abc\n");
    EXPECT_EQ(ApplyJoinFormat("Wma", file, lame, writer).wmaProfile, 39);

    v = ApplyJoinFormat("Ogg", file, lame, writer);
    EXPECT_TRUE(v.settingsButton);
    // A prefix match, leaving the encoder settings after the rate and channels open.
    EXPECT_EQ(writer.last().rfind("Ogg 44100 2", 0), 0u) << writer.last();
    EXPECT_EQ(v.formatText, writer.FormatString());

    v = ApplyJoinFormat("Mp3", file, lame, writer);
    EXPECT_EQ(writer.last().rfind("MP3Ex", 0), 0u) << writer.last();

    // The count is taken first to show that the lower-case name never reaches the writer.
    const auto calls = writer.calls.size();
    v = ApplyJoinFormat("mp3", file, lame, writer);
    EXPECT_FALSE(v.known);
    EXPECT_EQ(writer.calls.size(), calls);
}

TEST_F(JoinerSettings, StartFormatSupportAndCloseKeys) {
    struct Case {
        const char* stored;
        bool wma;
        const char* start;
    } cases[] = {{"", false, "Mp3"},   {"Wav", false, "Wav"}, {"Ogg", true, "Ogg"},
                 {"Wma", true, "Wma"}, {"Wma", false, "Mp3"}, {"ogg", false, "Mp3"}};
    for (const auto& c : cases) {
        write(std::string("[Brimwell]\nFormat=") + c.stored + "\n");
        EXPECT_EQ(JoinStartFormat(file, c.wma), c.start) << c.stored;
    }
    // With no stored switch, the query itself writes the default back as False.
    write("");
    EXPECT_FALSE(JoinWmaSupport(file));
    EXPECT_NE(slurp().find("WMASUPPORT=False"), std::string::npos);
    // Only the exact spelling "True" switches WMA on.
    write("[WMA]\nWMASUPPORT=true\n");
    EXPECT_FALSE(JoinWmaSupport(file));
    write("[WMA]\nWMASUPPORT=True\n");
    EXPECT_TRUE(JoinWmaSupport(file));

    EXPECT_TRUE(SaveJoinSettings(file, "/home/u/Music", false, "Ogg"));
    // This local hides the fixture's path of the same name; slurp() still reads the member.
    const std::string ini = slurp();
    EXPECT_NE(ini.find("OutputPath=/home/u/Music"), std::string::npos);
    EXPECT_NE(ini.find("Modepath=FALSE"), std::string::npos);
    EXPECT_NE(ini.find("Format=Ogg"), std::string::npos);
}

}  // namespace
