/*
 * Checks how stored encoder settings turn into format calls at start-up. A test writes ini keys
 * into a scratch directory, runs a loader and inspects the settings object or the FakeWriter's
 * last call. Much of it concerns text that is missing, malformed or out of range, where the
 * formats differ: MP3 and AAC deal with a bad key by itself, WAV falls back to a list entry, and
 * Ogg gives up with BadValue.
 */
#include "engine/shell/encoder_loaders.h"

#include "tests/engine/shell/dialog_fakes.h"
#include "engine/shell/mp3_options.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace pl;
using namespace pl::dialogs;
namespace key = pl::settings::key;

namespace {

// The directory must be declared before the file, whose path is built from it during
// initialisation.
struct Ini {
    test::ScratchDir dir;
    settings::SettingsFile file{dir / "Quenmark.ini"};
};

}  // namespace

// One key is stored per case and the property it feeds is compared. Text that does not convert
// leaves that property at its default, and the load as a whole still succeeds.
TEST(Mp3Loader, KeysConvertOneByOneAndBadOnesLeaveTheirProperty) {
    struct Case {
        int key;
        // Empty text means the key is not written, which is how the missing-key case is made.
        const char* stored;
        const char* what;  // the property as the test reads it back
        long expected;
    } cases[] = {
        {3, " 192 ", "Mp3Bitrate", 192},        // blanks around a number
        {10, "22050", "SamplingFrequency", 22050},
        {8, "2.5", "EncoderQuality", 2},        // rounded, halves to even
        {20, "-1", "VbrCodingMethod", -1},
        {20, "abc", "VbrCodingMethod", -1},     // left as it was (default -1)
        {1, "40000", "AbrBitrate", 128},        // beyond 16 bits: left
        {4, "false", "BitReservoir", 0},        // truth in any case
        {5, "7", "BlockTypesDiffer", 1},        // a number: not 0 is true
        {15, "0", "ShortBlocks", 0},
        {22, "maybe", "WriteVbrHeader", 1},     // left (default true)
        {6, "", "ChannelCount", 2},             // missing: left
    };
    for (const Case& c : cases) {
        Ini ini;
        test::FakeWriter w;
        if (*c.stored) { EXPECT_TRUE(ini.file.Write(key::Mp3(c.key), c.stored)); }
        audio::LameSettings l;
        // The result is the writer's verdict, not that of the conversions, so it is true even for
        // rows such as "abc" and "maybe".
        EXPECT_TRUE(LoadMp3Settings(ini.file, l, w));
        const std::string p = c.what;
        // A name without a branch of its own ends up at ChannelCount, so a case for a further
        // property needs a branch here or it compares the wrong value.
        const long got = p == "Mp3Bitrate"          ? l.Mp3Bitrate
                         : p == "SamplingFrequency" ? l.SamplingFrequency
                         : p == "EncoderQuality"    ? l.EncoderQuality
                         : p == "VbrCodingMethod"   ? l.VbrCodingMethod
                         : p == "AbrBitrate"        ? l.AbrBitrate
                         : p == "BitReservoir"      ? l.BitReservoir
                         : p == "BlockTypesDiffer"  ? l.BlockTypesDiffer
                         : p == "ShortBlocks"       ? l.ShortBlocks
                         : p == "WriteVbrHeader"    ? l.WriteVbrHeader
                                                    : l.ChannelCount;
        EXPECT_EQ(got, c.expected) << "key " << c.key << " = '" << c.stored << "'";
        // The writer always gets the object as loaded.
        EXPECT_EQ(w.lame, l);
    }
}

// Sends one object through WriteMp3Keys and LoadMp3Settings. A property added to one of the two
// functions but not the other would come back with its default.
TEST(Mp3Loader, WhatTheDialogWritesLoadsBackUnchanged) {
    Ini ini;
    audio::LameSettings s;
    s.AbrBitrate = 200;
    s.ATHControl = 3;
    s.Mp3Bitrate = 64;
    s.BitReservoir = false;
    s.BlockTypesDiffer = true;
    s.ChannelCount = 1;
    s.Emphasis = 2;
    s.EncoderQuality = 7;
    s.ErrorProtection = true;
    s.SamplingFrequency = 32000;
    s.HighpassFrequency = 120;
    s.HighpassWidth = 40;
    s.LowpassFrequency = -1;
    s.LowpassWidth = 900;
    s.ShortBlocks = false;
    s.StrictISOCompliance = true;
    s.StrictMinBitrate = true;
    s.ChannelMode = 4;
    s.VbrMaxBitrate = 256;
    s.VbrCodingMethod = 3;
    s.VbrQuality = 1;
    s.WriteVbrHeader = false;
    EXPECT_TRUE(WriteMp3Keys(ini.file, s));
    // A filter that is off is stored as the number -1, and switches are stored as the words "True"
    // and "False".
    EXPECT_EQ(ini.file.Read(key::Mp3(13)), "-1");
    EXPECT_EQ(ini.file.Read(key::Mp3(4)), "False");
    EXPECT_EQ(ini.file.Read(key::Mp3(5)), "True");
    audio::LameSettings back;
    test::FakeWriter w;
    EXPECT_TRUE(LoadMp3Settings(ini.file, back, w));
    // `back` started from the defaults, so values that differ from them can have come only from
    // the file.
    EXPECT_EQ(back, s);

    // A refused object is reported; the loader does not hide it.
    w.accept = [](const std::string&) { return false; };
    // The keys are still the good ones that loaded a moment ago, so the false result comes from
    // the writer alone.
    EXPECT_FALSE(LoadMp3Settings(ini.file, back, w));
}

// Key 1 decides first: without it the default format is set, whatever else is stored. Once it
// exists, a missing or unreadable key among those needed gives BadValue and the writer gets no
// format call.
TEST(OggLoader, ModesFallbacksAndStoredLayouts) {
    struct Case {
        const char* name;
        // As the cases use them: 1 is quality mode, 2 VBR, 3 the rate, 4 the channels, 5 the
        // quality times 100, 6 the minimum, 7 the maximum and 8 the nominal bitrate. Without key
        // 8, key 6 serves as the nominal too, so 96 and 192 give "96 96 192".
        std::vector<std::pair<int, const char*>> keys;  // [OGG] key number -> text
        bool refuseBitrates;                            // the writer offers no bitrate combination
        OggLoad status;
        // An empty string here means that no format was set at all.
        const char* call;                               // the writer's last format call
    } cases[] = {
        {"first start", {}, false, OggLoad::Default, "Ogg 44100 2 128 0 0 400"},
        {"first start whatever else is stored", {{2, "1"}, {3, "8000"}}, false, OggLoad::Default,
         "Ogg 44100 2 128 0 0 400"},
        {"quality mode",
         {{1, "1"}, {2, "1"}, {3, "22050"}, {4, "1"}, {5, "700"}, {6, "96"}, {7, "160"}},
         false, OggLoad::Ok, "Ogg 22050 1 128 0 0 700"},
        {"VBR, older file: 6 is nominal and minimum",
         {{1, "0"}, {2, "1"}, {3, "44100"}, {4, "2"}, {5, "300"}, {6, "96"}, {7, "192"}},
         false, OggLoad::Ok, "Ogg 44100 2 96 96 192 -1"},
        {"VBR, nominal in its own key",
         {{1, "0"}, {2, "1"}, {3, "44100"}, {4, "2"}, {5, "300"}, {6, "96"}, {7, "192"}, {8, "128"}},
         false, OggLoad::Ok, "Ogg 44100 2 128 96 192 -1"},
        {"VBR refused falls back to the quality",
         {{1, "0"}, {2, "1"}, {3, "44100"}, {4, "2"}, {5, "450"}, {6, "96"}, {7, "192"}, {8, "128"}},
         true, OggLoad::Ok, "Ogg 44100 2 128 0 0 450"},
        {"nominal bitrate alone",
         {{1, "0"}, {2, "0"}, {3, "48000"}, {4, "2"}, {5, "300"}, {6, "64"}, {7, "320"}, {8, "224"}},
         false, OggLoad::Ok, "Ogg 48000 2 224 0 0 -1"},
        {"not a number", {{1, "0"}, {2, "0"}, {3, "abc"}, {4, "2"}, {5, "300"}, {6, "64"}, {7, "320"}},
         false, OggLoad::BadValue, ""},
        {"a key missing", {{1, "1"}, {2, "0"}, {3, "44100"}}, false, OggLoad::BadValue, ""},
    };
    for (const Case& c : cases) {
        Ini ini;
        // The nominal bitrate has a named key of its own; 8 is just this table's number for it.
        for (auto [k, v] : c.keys) EXPECT_TRUE(ini.file.Write(k == 8 ? key::OggNominal : key::Ogg(k), v));
        test::FakeWriter w;
        // Bitrate calls and availability queries both end in " -1", so either way of trying VBR is
        // refused. The stored quality 450 does not match and becomes the format in force.
        if (c.refuseBitrates)
            w.accept = [](const std::string& call) { return !call.ends_with(" -1"); };
        EXPECT_EQ(LoadOggSettings(ini.file, w), c.status) << c.name;
        // Looks at the last call alone, so a refused attempt before the fallback does not matter.
        EXPECT_EQ(w.last(), c.call) << c.name;
    }
}

// The keys hold list indexes, not rates or sizes: "7", "0" and "4" mean 16000 Hz, mono and 8 bits.
// An index outside its list takes the default entry, so "12", "5" and "-1" together give the CD
// format.
TEST(WavLoader, IndexesPickTheFormatAndBadOnesNeverLeaveTheWriterWithout) {
    struct Case {
        const char *frequency, *channel, *bits;
        const char* call;
    } cases[] = {
        {"", "", "", "PCM 44100 2 16"},         // first start: nothing written back
        {"7", "0", "4", "PCM 16000 1 8"},
        {"abc", "1", "5", "PCM 96000 2 16"},    // not a number: index 0
        {"12", "5", "-1", "PCM 44100 2 16"},    // out of range: the default entry
        {"10", "1", "6", "PCM 8000 2 24"},
    };
    for (const Case& c : cases) {
        Ini ini;
        if (*c.frequency) { EXPECT_TRUE(ini.file.Write(key::WavFrequency, c.frequency)); }
        if (*c.channel) { EXPECT_TRUE(ini.file.Write(key::WavChannel, c.channel)); }
        if (*c.bits) { EXPECT_TRUE(ini.file.Write(key::WavBits, c.bits)); }
        test::FakeWriter w;
        // The loader returns the writer's description, which must belong to the same call that is
        // checked next.
        EXPECT_EQ(LoadWavSettings(ini.file, w), std::string("desc ") + c.call);
        EXPECT_EQ(w.last(), c.call);
        // The stored text stays as it was, including "abc" and "12": the loader corrects what it
        // uses, not the file.
        EXPECT_EQ(ini.file.Read(key::WavFrequency), c.frequency);
    }
}

// Starts from a file of good values and spoils one key per case, so a default showing up anywhere
// else means that one bad key affected another.
TEST(AacLoader, EachBadKeyTakesOnlyItsOwnDefaultAndAutoIsKept) {
    struct Case {
        const char* key;
        const char* stored;
        const char* summary;
        // "Auto" is held as a bitrate of 0. The defaults for bad text are 128, 100 and 16000,
        // chosen apart from the good values 96, 180 and 18000 so the two can be told from each
        // other.
        int bitRate, qualityRate, bandwidth;
    } cases[] = {
        {"BitRate", "Auto", "AAC - MPEG-4; Average Bitrate=Auto", 0, 180, 18000},
        {"BitRate", "abc", "AAC - MPEG-4; Average Bitrate=128 kbits/s", 128, 180, 18000},
        {"QualityRate", "abc", "AAC - MPEG-4; Average Bitrate=96 kbits/s", 96, 100, 18000},
        {"BandW", "70000", "AAC - MPEG-4; Average Bitrate=96 kbits/s", 96, 180, 16000},
    };
    for (const Case& c : cases) {
        Ini ini;
        EXPECT_TRUE(ini.file.Write(key::AacADTS, "MPEG-4"));
        EXPECT_TRUE(ini.file.Write(key::AacQualityRate, "180"));
        EXPECT_TRUE(ini.file.Write(key::AacBitRate, "96"));
        EXPECT_TRUE(ini.file.Write(key::AacBandW, "18000"));
        EXPECT_TRUE(ini.file.Write(key::AacTNS, "True"));
        // Has to come after the good values, because it overwrites one of them.
        EXPECT_TRUE(ini.file.Write({"Aac", c.key}, c.stored));
        const settings::AacSettings a = settings::ReadAac(ini.file);
        EXPECT_EQ(a.Summary(), c.summary) << c.key << "=" << c.stored;
        EXPECT_EQ(a.bitRate, c.bitRate);
        EXPECT_EQ(a.qualityRate, c.qualityRate);
        EXPECT_EQ(a.bandwidth, c.bandwidth);
        EXPECT_TRUE(a.tns);  // the other keys keep their stored values
        EXPECT_EQ(ini.file.Read({"Aac", c.key}), c.stored);  // the user's text stays
    }
}
