/*
 * Checks the logic behind the MP3, Ogg, WAV, AAC and WMA dialogs without opening a window.
 * Controls are filled from settings objects, from an ini file or from the host's rate and
 * channels, then changed and applied to a FakeHost. The results are read back from the writer's
 * recorded calls, the format box and the ini keys. Tables cover independent inputs, while the
 * longer MP3 and WAV tests are sequences in which a step starts from the state the previous one
 * left.
 */
#include "tests/engine/shell/dialog_fakes.h"
#include "engine/shell/aac_options.h"
#include "engine/shell/encoder_loaders.h"
#include "engine/shell/mp3_options.h"
#include "engine/shell/ogg_options.h"
#include "engine/shell/wav_options.h"
#include "engine/shell/wma_profiles_info.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace pl;
using namespace pl::dialogs;
namespace key = pl::settings::key;

namespace {

// `dir` has to stay ahead of `host`: members are initialised in declaration order and the host's
// path is built from the directory. file() gets a new SettingsFile from the host, so a check reads
// what was stored rather than the dialog's own copy.
struct Window {
    test::ScratchDir dir;
    test::FakeHost host{dir / "Quenmark.ini"};
    settings::SettingsFile file() const { return host.Settings(); }
};

}  // namespace

// A case changes a few properties of a default LameSettings and looks at what FillMp3Controls
// makes of them. Stored values may lie outside what a control can show, and the expected result is
// then a valid position, not an error.
TEST(Mp3Dialog, OpensWhateverTheObjectHolds) {
    struct Case {
        const char* name;
        std::function<void(audio::LameSettings&)> set;
        std::function<void(const Mp3Controls&)> check;
    } cases[] = {
        {"8000 Hz is the first item", [](auto& s) { s.SamplingFrequency = 8000; },
         [](const Mp3Controls& c) { EXPECT_EQ(c.frequencyIndex, 0); }},
        {"a rate that is no item opens on the nearest", [](auto& s) { s.SamplingFrequency = 12345; },
         [](const Mp3Controls& c) { EXPECT_EQ(c.frequencyIndex, 2); }},
        {"a rate above the list", [](auto& s) { s.SamplingFrequency = 96000; },
         [](const Mp3Controls& c) { EXPECT_EQ(c.frequencyIndex, 8); }},
        {"indexes past the lists' ends",
         [](auto& s) { s.VbrCodingMethod = 9; s.ATHControl = 7; s.Emphasis = -3; s.ChannelMode = 12; },
         [](const Mp3Controls& c) {
             // Too large an index stops at the highest one expected here (9 gives 5, 7 gives 3, 12
             // gives 4), and a negative one goes to 0.
             EXPECT_EQ(c.codingIndex, 5);
             EXPECT_EQ(c.athIndex, 3);
             EXPECT_EQ(c.emphasisIndex, 0);
             EXPECT_EQ(c.channelModeIndex, 4);
         }},
        {"two channels with mode 0 stay stereo", [](auto& s) { s.ChannelCount = 2; s.ChannelMode = 0; },
         [](const Mp3Controls& c) { EXPECT_EQ(c.channelModeIndex, 1); }},
        {"one channel is mono whatever the mode", [](auto& s) { s.ChannelCount = 1; s.ChannelMode = 3; },
         [](const Mp3Controls& c) { EXPECT_EQ(c.channelModeIndex, 0); }},
        {"40 kbit/s: caption only, the slider stays", [](auto& s) { s.Mp3Bitrate = 40; s.VbrMaxBitrate = 256; },
         [](const Mp3Controls& c) {
             // The slider has no stop at 40, so it keeps position 9 while the caption gives the
             // real bitrate. 256 does have a stop, so there the position and the caption agree.
             EXPECT_EQ(c.bitratePos, 9);
             EXPECT_EQ(c.bitrateCaption, "Current bitrate: 40 kbit");
             EXPECT_EQ(c.vbrBitratePos, 13);
             EXPECT_EQ(c.vbrBitrateCaption, "Current bitrate: 256 kbit");
         }},
        {"filters off, zero widths",
         [](auto& s) { s.HighpassFrequency = -1; s.HighpassWidth = 0; s.LowpassFrequency = -1; s.LowpassWidth = 0; },
         [](const Mp3Controls& c) {
             // A frequency of -1 means the filter is off. The boxes still need a usable number, so
             // they show 30 and 15160 instead of -1, and 5 and 760 instead of the zero widths.
             EXPECT_FALSE(c.highpassOn);
             EXPECT_EQ(c.highpassFrequency, 30);
             EXPECT_EQ(c.highpassWidth, 5);
             EXPECT_FALSE(c.lowpassOn);
             EXPECT_EQ(c.lowpassFrequency, 15160);
             EXPECT_EQ(c.lowpassWidth, 760);
         }},
        {"values beyond the up-downs", [](auto& s) { s.HighpassFrequency = 90000; s.AbrBitrate = 999; s.VbrQuality = 40; },
         [](const Mp3Controls& c) {
             // 90000 is reduced to 48000 but still counts as a filter that is on; the switch
             // depends on the stored value, not on whether it fits.
             EXPECT_TRUE(c.highpassOn);
             EXPECT_EQ(c.highpassFrequency, 48000);
             EXPECT_EQ(c.abrBitrate, 320);
             EXPECT_EQ(c.vbrQuality, 9);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object per case, so the properties a case does not set have their defaults.
        audio::LameSettings s;
        c.set(s);
        c.check(FillMp3Controls(s));
    }
}

// One window and one dialog go through the whole sequence, so the order of the steps matters: the
// values checked after Cancel and after the refusal are those left by an earlier successful Apply.
TEST(Mp3Dialog, ApplyStoresTheObjectCancelUndoesAndARefusalChangesNothing) {
    Window w;
    // Set before Bind, so the dialog opens on an object whose mode differs from anything the mono
    // choice could suggest, and the check for 3 below means something.
    w.host.lame.ChannelMode = 3;
    Mp3Dialog d;
    d.Bind(w.host);

    // Mono keeps the stored channel mode; the quality slider reaches the object at once.
    d.controls.channelModeIndex = 0;
    // Both this and coding index 0 are stored as -1, which keys 11 and 20 show after the apply.
    d.controls.highpassOn = false;
    d.controls.codingIndex = 0;
    d.QualityScrolled(8);
    EXPECT_EQ(w.host.lame.EncoderQuality, 8);
    ASSERT_EQ(d.Apply(Mp3Tab::Vbr), Mp3Apply::Ok);
    EXPECT_EQ(w.host.lame.ChannelCount, 1);
    EXPECT_EQ(w.host.lame.ChannelMode, 3);
    // Key 6 holds the channel count and key 18 the channel mode: mono changes the first to 1 and
    // leaves the second at 3.
    EXPECT_EQ(w.file().Read(key::Mp3(6)), "1");
    EXPECT_EQ(w.file().Read(key::Mp3(18)), "3");
    EXPECT_EQ(w.file().Read(key::Mp3(8)), "8");
    EXPECT_EQ(w.file().Read(key::Mp3(11)), "-1");
    EXPECT_EQ(w.file().Read(key::Mp3(20)), "-1");
    EXPECT_EQ(w.host.text, w.host.writer.format);
    // The writer must have received the finished object, including the slider's change, and not an
    // earlier state of it.
    EXPECT_EQ(w.host.writer.lame, w.host.lame);

    // Cancel after a later change goes back to what the last apply stored.
    d.QualityScrolled(1);
    d.Cancel();
    EXPECT_EQ(w.host.lame.EncoderQuality, 8);

    // A preset applies to the object alone: edits on the first tabs not yet applied are lost,
    // and the controls show what the preset set.
    d.Bind(w.host);
    d.controls.bitratePos = 0;
    d.Preset = 9;  // "CD"
    ASSERT_EQ(d.Apply(Mp3Tab::Preset), Mp3Apply::Ok);
    // The pending edit to slider position 0 would have given 8 kbit; any other bitrate shows that
    // the preset did not pick it up.
    EXPECT_NE(w.host.lame.Mp3Bitrate, 8);
    EXPECT_EQ(d.controls, FillMp3Controls(w.host.lame));

    // The writer refuses: the object, the description and the keys stay; the writer is given its
    // previous settings back.
    const audio::LameSettings before = w.host.lame;
    const std::string keyBefore = w.file().Read(key::Mp3(10));
    // Refuses by sampling rate alone: index 0 is 8000 Hz and gives a call starting "MP3Ex 8000 ".
    // The previous settings have another rate, so handing them back succeeds and the box is not
    // left empty.
    w.host.writer.accept = [](const std::string& call) { return call.find(" 8000 ") == std::string::npos; };
    d.controls.frequencyIndex = 0;
    std::string why;
    EXPECT_EQ(d.Apply(Mp3Tab::General, &why), Mp3Apply::FormatRefused);
    EXPECT_EQ(why, "refused");
    EXPECT_EQ(w.host.lame, before);
    EXPECT_EQ(w.file().Read(key::Mp3(10)), keyBefore);
    // The fake copies the settings even when it refuses, so after the failed try it held the 8000
    // Hz object. Equality here requires a further call with the old one.
    EXPECT_EQ(w.host.writer.lame, before);
    EXPECT_NE(w.host.text, "");
    // Should even the format it had be refused now, the box shows that none is in force.
    w.host.writer.accept = [](const std::string&) { return false; };
    EXPECT_EQ(d.Apply(Mp3Tab::General, &why), Mp3Apply::FormatRefused);
    EXPECT_EQ(w.host.text, "");

    // A command line it does not understand.
    d.commandLine = "--no-such-option";
    // The writer still refuses everything at this point, yet the result names the command line: a
    // parse failure is reported as such and not as a refused format.
    EXPECT_EQ(d.Apply(Mp3Tab::CommandLine, &why), Mp3Apply::CommandLineRefused);
    EXPECT_FALSE(why.empty());
}

// Index 0 enables none of the boxes, 1 and 4 enable the VBR quality, and 5 enables the average
// bitrate instead. The surrounding block is on wherever one of the two is.
TEST(Mp3Dialog, CodingMethodEnablesItsBoxes) {
    struct Case {
        int index;
        CodingEnables e;
    } cases[] = {{0, {false, false, false}}, {1, {true, false, true}}, {4, {true, false, true}}, {5, {false, true, true}}};
    for (const Case& c : cases) {
        const CodingEnables e = CodingMethodRule(c.index);
        EXPECT_EQ(e.vbrQuality, c.e.vbrQuality) << kCodingMethods[std::size_t(c.index)];
        EXPECT_EQ(e.abr, c.e.abr) << kCodingMethods[std::size_t(c.index)];
        EXPECT_EQ(e.vbrBlock, c.e.vbrBlock) << kCodingMethods[std::size_t(c.index)];
    }
}

// Applies one choice per case and follows it to the writer's call, the format box and the keys. A
// successful case is then loaded into a second writer, which must end with the same call.
TEST(OggDialog, ModesKeysAndRefusals) {
    struct Case {
        const char* name;
        bool quality, vbr;
        // The three positions are slider stops, not bitrates: 3 is 32 kbit, 7 is 96, 9 is 128, 10
        // is 160 and 11 is 192. `q` is the quality times 100, so 700 is quality 7.
        int rateIndex, channelIndex, nominalPos, minPos, maxPos, q;
        bool refuse;
        const char* call;
        std::vector<std::pair<int, const char*>> keys;  // 8 = the nominal bitrate's key
    } cases[] = {
        {"both boxes: quality wins", true, true, 7, 1, 9, 9, 9, 700, false, "Ogg 44100 2 128 0 0 700",
         {{1, "1"}, {2, "1"}, {5, "700"}}},
        {"VBR: nominal, minimum and maximum each kept", false, true, 7, 1, 10, 7, 11, 300, false,
         "Ogg 44100 2 160 96 192 -1", {{1, "0"}, {2, "1"}, {8, "160"}, {6, "96"}, {7, "192"}}},
        {"nominal alone, mono at 8000 Hz", false, false, 0, 0, 3, 9, 9, 300, false, "Ogg 8000 1 32 0 0 -1",
         {{3, "8000"}, {4, "1"}, {8, "32"}}},
        {"quality 1000", true, false, 7, 1, 9, 9, 9, 1000, false, "Ogg 44100 2 128 0 0 1000", {{5, "1000"}}},
        {"refused VBR: nothing stored", false, true, 7, 1, 0, 14, 0, 300, true, "", {{1, ""}, {8, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        // Bitrate calls end in " -1" because they carry no quality. Quality calls pass, so the
        // writer can still be given its default format after the refusal.
        if (c.refuse) w.host.writer.accept = [](const std::string& call) { return !call.ends_with(" -1"); };
        OggControls o = BindOgg(w.host.Frequency(), w.host.Channels());
        // A host at 44100 Hz with two channels matches the controls' own defaults, so the cases
        // below start from a known state.
        EXPECT_EQ(o, OggControls{});
        o.qualityMode = c.quality;
        o.vbr = c.vbr;
        o.rateIndex = c.rateIndex;
        o.channelIndex = c.channelIndex;
        o.bitratePos = c.nominalPos;
        o.minBitratePos = c.minPos;
        o.maxBitratePos = c.maxPos;
        o.quality = c.q;
        const OggApply r = ApplyOgg(o, w.host);
        EXPECT_EQ(r, c.refuse ? OggApply::IncorrectFormat : OggApply::Ok);
        // In the refused case the box keeps its first text: the failed format neither replaces nor
        // clears it.
        EXPECT_EQ(w.host.text, c.refuse ? "before" : "desc " + std::string(c.call));
        // A key that was never written reads as an empty string, which is how the refused case
        // proves that nothing was stored.
        for (auto [k, v] : c.keys) EXPECT_EQ(w.file().Read(k == 8 ? key::OggNominal : key::Ogg(k)), v) << k;
        if (c.refuse) {
            // The writer is given back what the settings file holds (here: nothing, the default).
            EXPECT_EQ(w.host.writer.last(), "Ogg 44100 2 128 0 0 400");
        } else {
            // What was applied is what the next start loads.
            test::FakeWriter again;
            (void)LoadOggSettings(w.file(), again);
            EXPECT_EQ(again.last(), c.call);
        }
    }
}

// The tip is the slider value divided by 100 with a leading blank and no trailing zeros: 350 gives
// " 3.5", 1000 gives " 10" and 5 gives " 0.05".
TEST(OggDialog, QualityTipAndControlRules) {
    for (auto [q, tip] : std::initializer_list<std::pair<int, const char*>>{
             {300, " 3"}, {350, " 3.5"}, {0, " 0"}, {1000, " 10"}, {5, " 0.05"}, {415, " 4.15"}})
        EXPECT_EQ(OggQualityTip(q), tip) << q;
    EXPECT_EQ(OggBitrateCaption(OggBitrate::Min, 128), "Current min bitrate: 128 kbit");

    // The first argument is the VBR box, the second the quality mode. With both set quality wins,
    // so the VBR box and its frame are off although VBR is ticked.
    const OggEnables quality = OggRules(true, true);
    EXPECT_FALSE(quality.vbrBox);
    EXPECT_FALSE(quality.vbrFrame);
    EXPECT_TRUE(quality.qualitySlider);
    const OggEnables vbr = OggRules(true, false);
    EXPECT_TRUE(vbr.vbrFrame);
    // The nominal bitrate is usable with VBR and without it, as the plain case below confirms.
    EXPECT_TRUE(vbr.nominal);
    EXPECT_FALSE(vbr.qualitySlider);
    const OggEnables plain = OggRules(false, false);
    EXPECT_FALSE(plain.vbrFrame);
    EXPECT_TRUE(plain.nominal);
}

// The table checks how stored indexes become a choice; the sequence after it checks Apply, Closing
// and Restore on one window, each step relying on the keys and the box as the last one left them.
TEST(WavDialog, BindingApplyRestoreAndClosing) {
    // An empty string means the key is not written at all. The choice lists frequency, channel and
    // bits indexes in that order, and each falls back alone: bits "9" becomes 5 while "7" and "0"
    // are kept.
    struct Bind {
        const char *frequency, *channel, *bits;
        WavChoice choice;
    } binds[] = {
        {"", "", "", {3, 1, 5}},
        {"7", "0", "4", {7, 0, 4}},
        {"7", "0", "9", {7, 0, 5}},
        {"abc", "1", "abc", {3, 1, 5}},
    };
    for (const Bind& b : binds) {
        Window w;
        if (*b.frequency) { EXPECT_TRUE(w.file().Write(key::WavFrequency, b.frequency)); }
        if (*b.channel) { EXPECT_TRUE(w.file().Write(key::WavChannel, b.channel)); }
        if (*b.bits) { EXPECT_TRUE(w.file().Write(key::WavBits, b.bits)); }
        EXPECT_EQ(BindWav(w.file()), b.choice) << b.frequency << "/" << b.channel << "/" << b.bits;
    }

    Window w;
    // The sample size is the last number of a PCM call, so this leaves stereo calls such as "PCM
    // 44100 2 16" alone.
    w.host.writer.accept = [](const std::string& call) { return !call.ends_with(" 2"); };  // no 2-bit samples
    WavDialog d;
    // No keys exist yet, so the dialog starts on {3, 1, 5}, which is 44100 Hz, stereo, 16 bits.
    d.Bind(w.host);
    ASSERT_TRUE(d.Apply());
    EXPECT_EQ(w.host.text, "desc PCM 44100 2 16");
    EXPECT_EQ(w.file().Read(key::WavBits), "5");

    // A refused choice: the keys hold it, the box is empty until the dialog closes.
    d.choice = {10, 0, 0};
    // The choice becomes "PCM 8000 1 2", which the writer refuses. Unlike an Ogg refusal, this one
    // does leave the refused indexes in the keys.
    EXPECT_FALSE(d.Apply());
    EXPECT_EQ(w.file().Read(key::WavFrequency), "10");
    EXPECT_EQ(w.file().Read(key::WavBits), "0");
    // The empty box is what makes Closing act: it sets the CD format again and replaces the
    // refused keys with 3, 1 and 5.
    d.Closing();
    EXPECT_EQ(w.host.text, "desc PCM 44100 2 16");
    EXPECT_EQ(w.file().Read(key::WavFrequency), "3");
    EXPECT_EQ(w.file().Read(key::WavChannel), "1");
    EXPECT_EQ(w.file().Read(key::WavBits), "5");

    // Closing with a format in the box changes nothing, not even the keys.
    EXPECT_TRUE(w.file().Write(key::WavBits, "4"));
    const std::size_t calls = w.host.writer.calls.size();
    d.Closing();
    EXPECT_EQ(w.host.writer.calls.size(), calls);
    EXPECT_EQ(w.file().Read(key::WavBits), "4");

    // Restore always sets the CD format.
    d.choice = {0, 0, 7};
    d.Restore();
    EXPECT_EQ(d.choice, WavChoice{});
    EXPECT_EQ(w.host.writer.last(), "PCM 44100 2 16");
    EXPECT_EQ(w.file().Read(key::WavBits), "5");
}

// The table checks how stored values are fitted to the controls. The second part goes the other
// way, writing controls to the keys, and then reads them back into equal controls.
TEST(AacDialog, FillClampsAndOkStoresWhatTheWindowReadsBack) {
    struct Case {
        int qualityRate, bitRate, bandwidth;
        const char* profile;
        // The slider runs from 50 to 250, so 10 and 900 end at its limits. Bitrate and bandwidth
        // take an index in a list, where 0 for the bitrate is "Auto", held in the settings as
        // bitRate 0.
        int quality, bitrateIndex, bandwidthIndex, profileIndex;
    } cases[] = {
        {100, 128, 16000, "Main", 100, 9, 0, 0},
        {10, 0, 19500, "Low complexity", 50, 0, 2, 1},   // below the slider; "Auto"
        {900, 100, 17500, "LTP", 250, 7, 1, 0},          // above the slider; nearest items; unknown profile
        {150, 320, 30000, "Main", 150, 12, 2, 0},
    };
    for (const Case& c : cases) {
        settings::AacSettings a;
        a.qualityRate = c.qualityRate;
        a.bitRate = c.bitRate;
        a.bandwidth = c.bandwidth;
        a.profile = c.profile;
        const AacControls f = FillAacControls(a);
        EXPECT_EQ(f.quality, c.quality) << c.qualityRate;
        EXPECT_EQ(f.bitrateIndex, c.bitrateIndex) << c.bitRate;
        EXPECT_EQ(f.bandwidthIndex, c.bandwidthIndex) << c.bandwidth;
        EXPECT_EQ(f.profileIndex, c.profileIndex) << c.profile;
    }

    // OK in bitrate mode still stores the slider; "Auto" is stored and read back as such.
    Window w;
    AacControls c;
    c.qualityMode = false;
    // Not in use in bitrate mode, but set to a value that can be recognised in the key and in the
    // comparison at the end.
    c.quality = 250;
    c.bitrateIndex = 0;
    c.profileIndex = 1;
    c.bandwidthIndex = 2;
    c.mpeg4 = true;
    c.midSide = true;
    EXPECT_TRUE(WriteAacKeys(w.file(), c));
    EXPECT_EQ(w.file().Read(key::AacBitRate), "Auto");
    EXPECT_EQ(w.file().Read(key::AacQualityRate), "250");
    const settings::AacSettings back = settings::ReadAac(w.file());
    EXPECT_EQ(back.Summary(), "AAC - MPEG-4; Average Bitrate=Auto");
    // Compares the whole set of controls, so the unused quality and the "Auto" entry must both
    // survive the trip through the file.
    EXPECT_EQ(FillAacControls(back), c);
}

// An item is the profile number in two digits followed by the writer's description of it. Profile
// numbers start at 1 and list positions at 0, so item 42 is "43 - desc WMA 43".
TEST(WmaProfiles, ListWithAndWithoutSupportAndTheInformationTable) {
    test::FakeWriter w;
    EXPECT_TRUE(WmaProfileItems(w, false).empty());
    // Without support the writer must not be tried at all, not merely give an empty list.
    EXPECT_TRUE(w.calls.empty());
    const auto items = WmaProfileItems(w, true);
    ASSERT_EQ(items.size(), 51u);
    EXPECT_EQ(items[0], "01 - desc WMA 1");
    EXPECT_EQ(items[42], "43 - desc WMA 43");
    w.accept = [](const std::string& c) { return c != "WMA 2"; };
    // A refused profile keeps its place with the writer's error as its text. Dropping it would
    // shift the later items away from their profile numbers.
    EXPECT_EQ(WmaProfileItems(w, true)[1], "02 - refused");

    const auto first = WmaProfileInfoAt(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bitrate, "24000");
    EXPECT_EQ(first->channels, "Mono");
    EXPECT_EQ(first->frequency, "8000");
    const auto p43 = WmaProfileInfoAt(42);
    ASSERT_TRUE(p43);
    EXPECT_EQ(p43->channels, "Stéréo");
    EXPECT_EQ(p43->frequency, "44100");
    EXPECT_EQ(p43->bitrate, "192000");
    // Valid positions are 0 to 50, matching the 51 items above; one past the end and a negative
    // one both give no result.
    EXPECT_FALSE(WmaProfileInfoAt(51));
    EXPECT_FALSE(WmaProfileInfoAt(-1));
}
