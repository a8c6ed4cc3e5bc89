// The batch window's format choice and level lists, without widgets.
#include "windows/converter/batch/format_choice.h"

#include "engine/shell/product.h"
#include "tests/engine/shell/dialog_fakes.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

using namespace pl;
using namespace pl::batch;
namespace key = pl::settings::key;

namespace {

// Member order matters here: file needs dir, and state is built from all the others, so it comes
// last. The state works on these very objects rather than on copies, which is why the tests can
// look at w.writer, w.levels or w.aac after a call that was given only w.state.
struct Window {
    test::ScratchDir dir;
    settings::SettingsFile file{dir / "Quenmark.ini"};
    test::FakeWriter writer;
    audio::LameSettings lame;
    settings::AacSettings aac;
    settings::EncoderLevels levels;
    EncoderState state{writer, lame, aac, levels, file};
};

}  // namespace

TEST(FormatChoice, TheListIsSortedAndOffersWmaOnlyWithSupport) {
    EXPECT_EQ(FormatListItems(false),
              (std::vector<std::string>{"AAC", "APE (MonKey's audio)", "FLAC (Free Lossless Audio Codec)", "Mp3",
                                        "Mpc (Musepack)", "Ogg", "Wav"}));
    // Sorting puts "Wma" after "Wav", so with support the extra entry is the last one.
    EXPECT_EQ(FormatListItems(true).back(), "Wma");

    // A stored name comes back only if the list would offer it; otherwise the choice falls to Mp3.
    // "Wma" therefore depends on the flag: it is restored with support and becomes Mp3 without it.
    struct Case {
        const char* stored;
        bool wma;
        const char* restored;
    } cases[] = {
        {"", false, "Mp3"},        {"Ogg", false, "Ogg"},  {"Wma", true, "Wma"},
        {"Wma", false, "Mp3"},     {"ogg", false, "Mp3"},  // compared exactly, case included
        {"Vorbis", true, "Mp3"},   {"Mpc (Musepack)", false, "Mpc (Musepack)"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatToRestore(c.stored, c.wma), c.restored) << c.stored << " " << c.wma;
}

TEST(FormatChoice, EachFormatRunsItsLoaderAndShowsItsRow) {
    struct Case {
        const char* name;
        const char* format;
        // Written to the settings file before the format is chosen. An empty list stands for a
        // first start, when the loader has only its defaults.
        std::vector<std::pair<settings::Key, const char*>> stored;
        ParameterRow row;
        bool button;
        const char* writerCall;      // last writer call ("" none)
        // Counted from 0, while the WMA number in the file and in the writer call counts from 1: a
        // stored "7" gives the call "WMA 7" and position 6. Empty where the row has no list, or
        // where the stored value matches no entry.
        std::optional<int> position;
        bool problem;
        const char* refused = nullptr;  // the writer refuses calls that begin so
    } cases[] = {
        {"MP3 as stored", "Mp3", {{key::Mp3(3), "192"}}, ParameterRow::Description, true, "MP3Ex 44100 192 -1", {}, false},
        {"MP3 refused falls back to plain MP3", "Mp3", {{key::Mp3(10), "12345"}}, ParameterRow::Description, true,
         "MP3 44100 128 2", {}, true, "MP3Ex 12345"},
        {"Ogg first start", "Ogg", {}, ParameterRow::Description, true, "Ogg 44100 2 128 0 0 400", {}, false},
        {"Ogg damaged falls back", "Ogg", {{key::Ogg(1), "x"}}, ParameterRow::Description, true,
         "Ogg 44100 2 128 0 0 -1", {}, true},
        {"WAV", "Wav", {{key::WavFrequency, "10"}}, ParameterRow::Description, true, "PCM 8000 2 16", {}, false},
        {"AAC", "AAC", {}, ParameterRow::Description, true, "", {}, false},
        {"WMA first start: the default profile", "Wma", {}, ParameterRow::WmaProfile, false, "WMA 43", 42, false},
        {"WMA 0 is the default profile", "Wma", {{key::WmaNum, "0"}}, ParameterRow::WmaProfile, false, "WMA 43", 42, false},
        {"WMA beyond the profiles", "Wma", {{key::WmaNum, "99"}}, ParameterRow::WmaProfile, false, "WMA 43", 42, false},
        {"WMA stored", "Wma", {{key::WmaNum, "7"}}, ParameterRow::WmaProfile, false, "WMA 7", 6, false},
        {"WMA refused", "Wma", {{key::WmaNum, "7"}}, ParameterRow::WmaProfile, false, "WMA 7", 6, true, "WMA"},
        {"APE", "APE (MonKey's audio)", {{key::ApeQuality, "COMPRESSION_LEVEL_HIGH"}}, ParameterRow::ApeLevel, false, "", 2,
         false},
        {"FLAC older file", "FLAC (Free Lossless Audio Codec)", {{key::FlacQuality, "5"}}, ParameterRow::FlacLevel, false,
         "", 5, false},
        {"Musepack beyond the list", "Mpc (Musepack)", {{key::MpcQuality, "12"}}, ParameterRow::MpcQuality, false, "", {},
         false},
        {"Musepack no number", "Mpc (Musepack)", {{key::MpcQuality, "abc"}}, ParameterRow::MpcQuality, false, "", {},
         true},
    };
    // Each case gets a new Window, so neither stored values nor writer calls carry over from the
    // case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        for (auto [k, v] : c.stored) EXPECT_TRUE(w.file.Write(k, v));
        // The prefix decides how much is refused. "MP3Ex 12345" blocks only the extended call, so
        // the fallback "MP3 44100 128 2" still goes through; "WMA" blocks every WMA call, and the
        // refused "WMA 7" is still the last one recorded.
        if (c.refused)
            w.writer.accept = [r = std::string(c.refused)](const std::string& call) { return !call.starts_with(r); };
        const auto choice = ChooseFormat(c.format, w.state);
        // Fatal on purpose: the lines below dereference the optional.
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->row, c.row);
        EXPECT_EQ(choice->settingsButton, c.button);
        EXPECT_EQ(w.writer.last(), c.writerCall);
        EXPECT_EQ(choice->listPosition, c.position);
        EXPECT_EQ(!choice->problem.empty(), c.problem) << choice->problem;
        // What the row shows is the writer's description of the format in force.
        if (*c.writerCall) { EXPECT_EQ(choice->description, w.writer.FormatString()); }
    }

    // An unknown format name gives an empty result and never reaches the writer.
    Window w;
    EXPECT_FALSE(ChooseFormat("Vorbis", w.state));
    EXPECT_TRUE(w.writer.calls.empty());
    // An older file holds the bare number. Loading the format rewrites it as the full text of the
    // list entry, so "5" is read back as the level 5 line.
    EXPECT_TRUE(w.file.Write(key::FlacQuality, "5"));
    (void)ChooseFormat(kFormatFlac, w.state);
    EXPECT_EQ(w.file.Read(key::FlacQuality), "Compression level 5 (Recommanded)");
    // "Auto" is not a number; it has to load as the special bit rate value and still appear as
    // "Auto" in the description.
    EXPECT_TRUE(w.file.Write(key::AacBitRate, "Auto"));
    EXPECT_EQ(ChooseFormat(kFormatAac, w.state)->description, "AAC - MPEG-2; Average Bitrate=Auto");
    EXPECT_EQ(w.aac.bitRate, settings::kAacAutoBitRate);
}

TEST(FormatChoice, LevelListsSetTheirValueAndStoreIt) {
    Window w;
    // One level has three forms: the text in the list, the encoder's number (4000) and the name
    // kept in the file. The call takes the first and must set the other two.
    EXPECT_EQ(ChooseApeLevel("Compression Very High (Insane)", w.levels, w.file), settings::Choice::Saved);
    EXPECT_EQ(w.levels.apeCompressionLevel, 4000);
    EXPECT_EQ(w.file.Read(key::ApeQuality), "COMPRESSION_LEVEL_EXTRA_HIGH");
    // A text that is not in the list is refused, and the level set before stays in force.
    EXPECT_EQ(ChooseApeLevel("Compression Maximum", w.levels, w.file), settings::Choice::Refused);
    EXPECT_EQ(w.levels.apeCompressionLevel, 4000);

    EXPECT_EQ(ChooseFlacLevel("Compression level 8 (Best)", w.levels, w.file), settings::Choice::Saved);
    EXPECT_EQ(w.levels.flacCompressionLevel, 8);
    EXPECT_EQ(w.file.Read(key::FlacQuality), "Compression level 8 (Best)");

    // Musepack takes the number itself, not a list text, and stores it unchanged. 7 is accepted
    // and 10 is refused.
    EXPECT_EQ(ChooseMpcQuality(7, w.levels, w.file), settings::Choice::Saved);
    EXPECT_EQ(w.levels.mpcQuality, 7);
    EXPECT_EQ(w.file.Read(key::MpcQuality), "7");
    EXPECT_EQ(ChooseMpcQuality(10, w.levels, w.file), settings::Choice::Refused);

    // The profile the list shows is the one the writer takes, and the next load selects it.
    EXPECT_EQ(ChooseWmaProfile(40, w.writer, w.file), settings::Choice::Saved);
    // List position 40 is profile 41, for the writer and in the file alike. Loading takes the 1
    // off again, so a slip in either direction would move the selection at each start.
    EXPECT_EQ(w.writer.last(), "WMA 41");
    EXPECT_EQ(w.file.Read(key::WmaNum), "41");
    EXPECT_EQ(ChooseFormat(kFormatWma, w.state)->listPosition, 40);
}
