#include "engine/shell/settings_catalogue.h"
#include "engine/shell/settings_location.h"
#include "test_support.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace pl::settings;

// What a load step finds and leaves in a settings file that does not exist yet.
TEST(SettingsCatalogue, DefaultsAndWriteBacksOfAFreshFile) {
    pl::test::ScratchDir dir;
    SettingsFile s(dir / "Quenmark.ini");

    struct Row {
        Key key;
        const char* value;  // what the reader uses
        bool written;       // the file holds it afterwards
    } rows[] = {
        {key::Modepath, "TRUE", false},
        {key::Format, "Mp3", false},
        {key::OpenFileInitDir, "", false},
        {key::WmaSupport, "False", true},
        {key::WmaNum, "43", false},
        {key::TrackColor, " 16576", true},
        {key::AacQuality, "False", true},
        {key::AacQualityRate, "100", true},
        {key::AacBitRate, "128", true},
        {key::AacProfile, "Main", true},
        {key::AacBandW, "16000", true},
        {key::AacADTS, "MPEG-2", true},
        {key::AacTNS, "False", true},
        {key::AacLFE, "False", true},
        {key::AacMidSide, "False", true},
        {key::WavFrequency, "3", false},
        {key::WavChannel, "1", false},
        {key::WavBits, "5", false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(s.ReadOrDefault(r.key), r.value) << r.key.section << "/" << r.key.name;
        EXPECT_EQ(s.Read(r.key), r.written ? r.value : "") << r.key.section << "/" << r.key.name;
    }

    // The typed readers of the keys with rules of their own.
    EXPECT_FALSE(ReadWmaSupport(s));
    EXPECT_EQ(ReadApeLevel(s), 2000);
    EXPECT_EQ(s.Read(key::ApeQuality), "COMPRESSION_LEVEL_NORMAL");
    EXPECT_EQ(ReadFlacLevel(s), 5);
    EXPECT_EQ(s.Read(key::FlacQuality), "Compression level 5 (Recommanded)");
    auto mpc = ReadMpcQuality(s);
    ASSERT_TRUE(mpc);
    EXPECT_EQ(mpc->quality, 5);
    EXPECT_EQ(mpc->position, 5);
    EXPECT_EQ(s.Read(key::MpcQuality), "5");
    EXPECT_EQ(ReadAac(s).Summary(), "AAC - MPEG-2; Average Bitrate=128 kbits/s");
    WavSettings w = ReadWav(s);
    EXPECT_EQ(w.rate, 44100);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.bits, 16);
    EXPECT_EQ(s.Read(key::WavFrequency), "");
}

TEST(SettingsCatalogue, StoredValuesAndTheirRules) {
    pl::test::ScratchDir dir;
    SettingsFile s(dir / "Quenmark.ini");

    // A recognised APE or FLAC text is kept; "5" (what older files hold) is no item text, so it
    // gives level 5 and the item's text replaces it once.
    EXPECT_TRUE(s.Write(key::ApeQuality, "COMPRESSION_LEVEL_EXTRA_HIGH"));
    EXPECT_EQ(ReadApeLevel(s), 4000);
    EXPECT_TRUE(s.Write(key::ApeQuality, "compression_level_high"));
    EXPECT_EQ(ReadApeLevel(s), 2000);
    EXPECT_EQ(s.Read(key::ApeQuality), "COMPRESSION_LEVEL_NORMAL");
    EXPECT_TRUE(s.Write(key::FlacQuality, "Compression level 8 (Best)"));
    EXPECT_EQ(ReadFlacLevel(s), 8);
    EXPECT_EQ(s.Read(key::FlacQuality), "Compression level 8 (Best)");
    EXPECT_TRUE(s.Write(key::FlacQuality, "5"));
    EXPECT_EQ(ReadFlacLevel(s), 5);
    EXPECT_EQ(s.Read(key::FlacQuality), "Compression level 5 (Recommanded)");

    // Musepack: " 7 " is trimmed and written back; 12 is no list position, so nothing is
    // written; a text that is no number changes nothing.
    EXPECT_TRUE(s.Write(key::MpcQuality, " 7 "));
    auto m = ReadMpcQuality(s);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->quality, 7);
    EXPECT_EQ(m->position, 7);
    EXPECT_EQ(s.Read(key::MpcQuality), "7");
    EXPECT_TRUE(s.Write(key::MpcQuality, "12"));
    m = ReadMpcQuality(s);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->quality, 12);
    EXPECT_FALSE(m->position);
    EXPECT_TRUE(s.Write(key::MpcQuality, "abc"));
    EXPECT_FALSE(ReadMpcQuality(s));
    EXPECT_EQ(s.Read(key::MpcQuality), "abc");

    // WAV indices: not a number is index 0, outside the table the default entry.
    EXPECT_TRUE(s.Write(key::WavFrequency, "abc"));
    EXPECT_TRUE(s.Write(key::WavBits, "12"));
    WavSettings w = ReadWav(s);
    EXPECT_EQ(w.rate, 96000);
    EXPECT_EQ(w.bits, 16);

    // AAC: a value that is no number takes its own default; the user's values stay stored.
    EXPECT_TRUE(s.Write(key::AacQuality, "True"));
    EXPECT_TRUE(s.Write(key::AacADTS, "MPEG-4"));
    EXPECT_EQ(ReadAac(s).Summary(), "AAC - MPEG-4; Quality=100");
    EXPECT_TRUE(s.Write(key::AacQualityRate, "abc"));
    AacSettings a = ReadAac(s);
    EXPECT_TRUE(a.quality);
    EXPECT_EQ(a.adts, "MPEG-4");
    EXPECT_EQ(a.qualityRate, 100);
    EXPECT_EQ(s.Read(key::AacQualityRate), "abc");

    // Output folder: a stored folder that no longer exists gives the desktop (or home) folder.
    EXPECT_TRUE(s.Write(key::OutputPath, dir.path().string()));
    EXPECT_EQ(ReadOutputPath(s), dir.path().string());
    EXPECT_TRUE(s.Write(key::OutputPath, (dir / "gone").string()));
    EXPECT_EQ(ReadOutputPath(s), pl::GetSpecialFolderPath(pl::CSIDL_DESKTOPDIRECTORY));
    EXPECT_TRUE(fs::is_directory(ReadOutputPath(s)));

    // First launch: anything but "True" (also "true") is one, and "True" is written.
    EXPECT_TRUE(TakeFirstLaunch(s));
    EXPECT_FALSE(TakeFirstLaunch(s));
    EXPECT_TRUE(s.Write(key::Launch, "true"));
    EXPECT_TRUE(TakeFirstLaunch(s));
    EXPECT_EQ(s.Read(key::Launch), "True");

    // WMA support counts only for "True" exactly.
    EXPECT_TRUE(s.Write(key::WmaSupport, "true"));
    EXPECT_FALSE(ReadWmaSupport(s));
    EXPECT_TRUE(s.Write(key::WmaSupport, "True"));
    EXPECT_TRUE(ReadWmaSupport(s));
}

TEST(SettingsCatalogue, LanguageIndexSkipsTheBlankAndRoundsHalvesToEven) {
    struct Case {
        const char* stored;
        std::optional<int> index;
    } cases[] = {{" 0", 0}, {" 2", 2}, {"2.6", 3}, {"2.5", 2}, {"3.5", 4}, {"-1", -1},
                 {"abc", 0}, {"", std::nullopt}, {"  ", std::nullopt}, {"40000", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(LanguageIndex(c.stored), c.index) << c.stored;
}

TEST(SettingsLocation, FamilyFolderInTheConfigHomeElseTheProgramFolder) {
    pl::test::ScratchDir dir;
    fs::path program = dir / "bin";

    auto loc = pl::FindSettingsLocation(pl::kConverterSettingsFile, dir / "config", program);
    EXPECT_TRUE(fs::is_directory(dir / "config" / "Pellandry"));
    EXPECT_EQ(loc.folder, (dir / "config" / "Pellandry").string() + "/");
    EXPECT_EQ(loc.path, loc.folder + "Quenmark.ini");
    EXPECT_EQ(loc.unusable, "");

    // A trailing slash gets no second one; the cutter runs the same code with its own name.
    loc = pl::FindSettingsLocation(pl::kCutterSettingsFile, (dir / "config").string() + "/", program);
    EXPECT_EQ(loc.path, (dir / "config" / "Pellandry" / "Skarvel.ini").string());

    // A family folder that cannot be made (a file is in the way): the program folder.
    std::ofstream(dir / "blocked");
    loc = pl::FindSettingsLocation(pl::kConverterSettingsFile, dir / "blocked", program);
    EXPECT_EQ(loc.path, program.string() + "/Quenmark.ini");
    // A file named like the family folder: the settings go beside the program, and the folder
    // that could not be used is kept so that the windows can say where they went.
    fs::create_directories(dir / "home");
    std::ofstream(dir / "home" / "Pellandry");
    loc = pl::FindSettingsLocation(pl::kConverterSettingsFile, dir / "home", program);
    EXPECT_EQ(loc.path, program.string() + "/Quenmark.ini");
    EXPECT_EQ(loc.unusable, (dir / "home" / "Pellandry").string());
    loc = pl::FindSettingsLocation(pl::kConverterSettingsFile, "", program);
    EXPECT_EQ(loc.folder, program.string() + "/");

    // LocateSettingsFile follows XDG_CONFIG_HOME.
    setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);
    pl::LocateSettingsFile();
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(pl::SettingsPath, (dir / "xdg" / "Pellandry" / "Quenmark.ini").string());
    EXPECT_EQ(pl::SettingsFolder, (dir / "xdg" / "Pellandry").string() + "/");
    EXPECT_EQ(pl::SettingsUnusableFolder, "");
    EXPECT_FALSE(fs::exists(pl::SettingsPath));  // the first write creates the file

    EXPECT_EQ(pl::TrimAtNul(std::string_view("abc\0def", 7)), "abc");
}
