// The quick window's settings rules against a settings-file fixture: start-up keys, the close,
// the WMA switch, the format restore and the output-format row's loaders and lists.
#include <gtest/gtest.h>

#include <fstream>

#include "windows/converter/quick/quick_settings.h"
#include "engine/shell/product.h"
#include "tests/support/test_support.h"

namespace {

namespace k = pl::settings::key;
using pl::settings::SettingsFile;

// Each test swaps the text under one SettingsFile that lives as long as the fixture, so the cases
// rely on reads seeing what is on disk at that moment. The helper's stream is a temporary, closed
// at the end of its statement, so the text is written out before the next call looks at it.
class QuickSettings : public ::testing::Test {
protected:
    pl::test::ScratchDir dir;
    // Must stay declared after dir: members are built in declaration order and this path is made
    // from dir.
    SettingsFile s{dir / "Quenmark.ini"};
    // A settings file holding these lines.
    void file(const std::string& text) { std::ofstream(s.path()) << text; }
};

TEST_F(QuickSettings, TrackColourDefaultsAndKeepsWhatItCannotRead) {
    const struct {
        // A null here leaves the whole [Track] section out, which is a different case from a value
        // that cannot be read.
        const char* stored;  // nullptr: missing
        uint32_t colour;
        const char* after;
    } cases[] = {
        {nullptr, 16576, " 16576"},
        {" 255", 255, " 255"},
        {"abc", 16576, "abc"},
        {"-5", 16576, "-5"},
    };
    for (const auto& c : cases) {
        file(c.stored ? std::string("[Track]\nCOLOR=") + c.stored + "\n" : "");
        EXPECT_EQ(pl::quick::LoadTrackColour(s), c.colour) << (c.stored ? c.stored : "missing");
        // Loading has a side effect only for the missing key: the default is written back with a
        // leading blank. "abc" and "-5" also give 16576 but stay in the file as they were.
        EXPECT_EQ(s.Read(k::TrackColor), c.after);
    }
    EXPECT_TRUE(pl::quick::StoreTrackColour(s, 0x123456));
    EXPECT_EQ(pl::quick::LoadTrackColour(s), 0x123456u);
}

TEST_F(QuickSettings, FirstLaunchPageOnlyOnceWithTheInstallFlag) {
    file("");
    auto page = pl::quick::TakeFirstLaunchPage(s);
    ASSERT_TRUE(page);
    EXPECT_NE(page->find("SetupConverter.php?dealio=False&sios=1.9"), std::string::npos);
    EXPECT_EQ(s.Read(k::Launch), "True");
    // The first call stored "True" under the launch key, and that alone makes this one return
    // nothing.
    EXPECT_FALSE(pl::quick::TakeFirstLaunchPage(s));  // second start

    file("[LAUNCH]\nVALUE=true\n[DEALIO]\nINSTALL=True\n");  // another case counts as not launched
    page = pl::quick::TakeFirstLaunchPage(s);
    ASSERT_TRUE(page);
    EXPECT_NE(page->find("dealio=True&sios=1.9"), std::string::npos);
}

TEST_F(QuickSettings, FormatAtLoadFallsBackToMp3AndIgnoresUnknownTexts) {
    // An empty text, or "Wma" while WMA is off, becomes Mp3. A text matching no entry, even "ogg"
    // for "Ogg", selects nothing instead of falling back.
    const struct {
        const char* stored;
        bool wma;
        const char* chosen;  // nullptr: nothing selected
    } cases[] = {
        {"", false, "Mp3"},
        {"Wma", false, "Mp3"},
        {"Wma", true, "Wma"},
        {"Ogg", false, "Ogg"},
        {"FLAC (Free Lossless Audio Codec)", false, "FLAC (Free Lossless Audio Codec)"},
        {"ogg", false, nullptr},
        {"Flac", true, nullptr},
    };
    for (const auto& c : cases) {
        const auto got = pl::quick::FormatAtLoad(c.stored, c.wma);
        if (c.chosen)
            EXPECT_EQ(got.value_or("<none>"), c.chosen) << c.stored;
        else
            EXPECT_FALSE(got) << c.stored;
    }
    // Compared as a whole, so the order of the entries counts too; switching WMA on puts its entry
    // last.
    EXPECT_EQ(pl::quick::FormatEntries(false),
              (std::vector<std::string>{"AAC", "APE (MonKey's audio)", "FLAC (Free Lossless Audio Codec)", "Mp3",
                                        "Mpc (Musepack)", "Ogg", "Wav"}));
    EXPECT_EQ(pl::quick::FormatEntries(true).back(), "Wma");
}

TEST_F(QuickSettings, CloseWritesTheThreeKeysAndTheWmaSwitchFlips) {
    file("");
    EXPECT_TRUE(pl::quick::SaveOnClose(s, "/home/u/Music", false, "Ogg"));
    EXPECT_EQ(s.Read(k::OutputPath), "/home/u/Music");
    // The mode is stored in capitals, unlike the "True" and "False" of the WMA switch below.
    EXPECT_EQ(s.Read(k::Modepath), "FALSE");
    EXPECT_EQ(s.Read(k::Format), "Ogg");
    EXPECT_TRUE(pl::quick::SaveOnClose(s, "/x", true, ""));
    EXPECT_EQ(s.Read(k::Modepath), "TRUE");
    EXPECT_EQ(s.Read(k::Format), "");

    file("[WMA]\nWMASUPPORT=False\n");
    // Starts false so that the check after the call proves the toggle set it.
    bool saved = false;
    EXPECT_TRUE(pl::quick::ToggleWmaSupport(s, saved));
    EXPECT_TRUE(saved);
    EXPECT_EQ(s.Read(k::WmaSupport), "True");
    // Flips back from the "True" the first call stored; the return value is the new state.
    EXPECT_FALSE(pl::quick::ToggleWmaSupport(s, saved));
    EXPECT_EQ(s.Read(k::WmaSupport), "False");
}

TEST_F(QuickSettings, LevelListsLoadTheirEntryAndTheirChoiceIsStored) {
    pl::settings::EncoderLevels levels;
    file("[APE]\nQuality=COMPRESSION_LEVEL_HIGH\n");
    // The stored name maps to list entry 2, and choosing that entry sets the encoder level to
    // 3000. An unknown name gives entry 1.
    EXPECT_EQ(pl::quick::LoadApeEntry(s), 2);
    EXPECT_EQ(pl::quick::kApeEntries[2], "Compression High");
    EXPECT_EQ(pl::quick::ChooseApeEntry(s, levels, 2), pl::settings::Choice::Saved);
    EXPECT_EQ(levels.apeCompressionLevel, 3000);
    file("[APE]\nQuality=nonsense\n");
    EXPECT_EQ(pl::quick::LoadApeEntry(s), 1);

    file("");
    EXPECT_EQ(pl::quick::LoadFlacEntry(s), 5);
    EXPECT_EQ(pl::quick::ChooseFlacEntry(s, levels, 5), pl::settings::Choice::Saved);
    // The full label is stored, not the number, so its spelling is part of the file format;
    // loading turns the label back into its index, as with 8 below.
    EXPECT_EQ(s.Read(k::FlacQuality), "Compression level 5 (Recommanded)");
    EXPECT_EQ(pl::quick::ChooseFlacEntry(s, levels, 8), pl::settings::Choice::Saved);
    EXPECT_EQ(levels.flacCompressionLevel, 8);
    EXPECT_EQ(s.Read(k::FlacQuality), "Compression level 8 (Best)");
    EXPECT_EQ(pl::quick::LoadFlacEntry(s), 8);

    file("");
    EXPECT_EQ(pl::quick::LoadMpcEntry(s).value_or(-1), 5);
    EXPECT_EQ(pl::quick::kMpcEntries[5], "Quality 5 - High (180 kbps)");
    file("[MPC]\nQuality=x\n");
    // Unlike the APE list, an unreadable value selects no entry; only a missing key gives 5.
    EXPECT_FALSE(pl::quick::LoadMpcEntry(s));
    EXPECT_EQ(pl::quick::ChooseMpcEntry(s, levels, 7), pl::settings::Choice::Saved);
    EXPECT_EQ(levels.mpcQuality, 7);
    EXPECT_EQ(s.Read(k::MpcQuality), "7");
}

TEST_F(QuickSettings, WmaProfileFromTheStoredNumberOr41) {
    // The quick window's own default, not the batch window's 43.
    const int fallback = pl::quick::WmaProfileFor("", 51);
    EXPECT_EQ(fallback, 41);
    // Zero, a number above the 51 passed in and a fraction all count as unusable, while 7 is taken
    // as it stands.
    EXPECT_EQ(pl::quick::WmaProfileFor("0", 51), fallback);
    EXPECT_EQ(pl::quick::WmaProfileFor("99", 51), fallback);
    EXPECT_EQ(pl::quick::WmaProfileFor("2.5", 51), fallback);
    EXPECT_EQ(pl::quick::WmaProfileFor("7", 51), 7);
    EXPECT_EQ(pl::quick::ParamControlFor("Wma"), pl::quick::ParamControl::WmaProfiles);
    EXPECT_TRUE(pl::quick::HasSettingsDialog(pl::quick::ParamControlFor("AAC")));
    EXPECT_FALSE(pl::quick::HasSettingsDialog(pl::quick::ParamControlFor("Mpc (Musepack)")));
}

}  // namespace
