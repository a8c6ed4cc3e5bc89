/*
 * Checks LAME settings from three sides: numbered presets, command lines in the style of the lame
 * tool, and the combinations the file writer accepts or refuses. Presets and command lines change
 * a LameSettings, which is then compared with expected values and held against the dialog's
 * limits. The presets also go through AudioFileWriter, so a preset that looks right but can't be
 * encoded fails here.
 */
#include "platform/audio/lame_settings.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/audio/audio_file_writer.h"

using pl::audio::AudioFileWriter;
using pl::audio::LameSettings;

namespace {

// What the MP3 dialog can show: one of its nine rates and a channel mode 1..4.
void expectShowable(const LameSettings& s) {
    EXPECT_NE(std::find(std::begin(pl::audio::kMp3Rates), std::end(pl::audio::kMp3Rates), s.SamplingFrequency),
              std::end(pl::audio::kMp3Rates));
    EXPECT_GE(s.ChannelMode, 1);
    EXPECT_LE(s.ChannelMode, 4);
    // In the command lines tested below, --vbr-old gives 1, -V alone gives 3 and --abr gives 4.
    EXPECT_GE(s.VbrCodingMethod, -1);
    EXPECT_LE(s.VbrCodingMethod, 4);
}

}  // namespace

TEST(LameSettings, EveryPresetIsShowableAndAcceptedByTheEncoder) {
    AudioFileWriter w;
    for (int p = 1; p <= 11; ++p) {
        SCOPED_TRACE(p);
        LameSettings s;
        ASSERT_TRUE(s.ApplyPreset(p));
        expectShowable(s);
        EXPECT_TRUE(w.SetFormatMP3Ex(s)) << w.LastError();
    }
    for (int p = 1; p <= 5; ++p) {
        // The offset of 100 tells an alternative preset's failure from that of a plain preset with
        // the same number.
        SCOPED_TRACE(100 + p);
        LameSettings s;
        ASSERT_TRUE(s.ApplyAltPreset(p));
        expectShowable(s);
        EXPECT_TRUE(w.SetFormatMP3Ex(s)) << w.LastError();
    }
    // Numbers just outside the ranges must be refused and leave the settings as they were.
    LameSettings s;
    const LameSettings before = s;
    EXPECT_FALSE(s.ApplyPreset(0));
    EXPECT_FALSE(s.ApplyPreset(12));
    EXPECT_FALSE(s.ApplyAltPreset(6));
    EXPECT_EQ(s, before);
}

TEST(LameSettings, CommandLineSetsTheMatchingProperties) {
    struct Case {
        const char* line;
        // Applied to a fresh object, so the whole-object comparison also catches a command line
        // that changes a property it shouldn't.
        std::function<void(LameSettings&)> expect;  // applies the expected changes to the defaults
    };
    const Case cases[] = {
        {"", [](LameSettings&) {}},
        {"-b 192 -m s -q 2", [](auto& s) { s.Mp3Bitrate = 192; s.ChannelMode = 1; s.EncoderQuality = 2; }},
        {"-V 2 -B 256", [](auto& s) { s.VbrCodingMethod = 3; s.VbrQuality = 2; s.VbrMaxBitrate = 256; }},
        {"--vbr-old -V 5 -t -F", [](auto& s) {
             s.VbrCodingMethod = 1; s.VbrQuality = 5; s.WriteVbrHeader = false; s.StrictMinBitrate = true; }},
        {"--abr 160", [](auto& s) { s.VbrCodingMethod = 4; s.AbrBitrate = 160; }},
        {"-m m --resample 22.05", [](auto& s) { s.ChannelCount = 1; s.SamplingFrequency = 22050; }},
        {"-s 37", [](auto& s) { s.SamplingFrequency = 32000; }},  // snapped to the nearest of the nine
        {"--lowpass 15.5 --highpass 0.1 --highpass-width 0.05", [](auto& s) {
             // The command line gives kHz and the settings hold Hz: 15.5 becomes 15500, 0.1
             // becomes 100 and 0.05 becomes 50.
             s.LowpassFrequency = 15500; s.HighpassFrequency = 100; s.HighpassWidth = 50; }},
        {"-p --strictly-enforce-ISO --nores --noshort --noath -e c", [](auto& s) {
             s.ErrorProtection = true; s.StrictISOCompliance = true; s.BitReservoir = false;
             s.ShortBlocks = false; s.ATHControl = 2; s.Emphasis = 2; }},
        {"-m d", [](auto& s) { s.ChannelMode = 4; }},
        {"--preset cd", [](auto& s) { s.ApplyPreset(9); }},
        {"--preset fast standard", [](auto& s) { s.ApplyAltPreset(1); }},
        {"--preset 112", [](auto& s) { s.VbrCodingMethod = 4; s.AbrBitrate = 112; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        LameSettings actual, expected;
        const pl::Result applied = actual.ApplyCommandLine(c.line);
        ASSERT_TRUE(applied.ok()) << applied.text();
        EXPECT_EQ(applied.detail, "");
        c.expect(expected);
        EXPECT_EQ(actual, expected);
        expectShowable(actual);
    }
}

// A line is applied as a whole or not at all. In "-b 192 --bogus" the first option is valid, yet
// the bitrate must stay unchanged because the second one is unknown.
TEST(LameSettings, BadCommandLinesChangeNothing) {
    for (const char* line : {"-b 192 --bogus", "-b", "-b 1000", "-V 12", "-m x", "-s abc", "--preset nonsense",
                             "-b 128; rm -rf /", "`reboot`"}) {
        SCOPED_TRACE(line);
        LameSettings s;
        const LameSettings before = s;
        const pl::Result applied = s.ApplyCommandLine(line);
        EXPECT_FALSE(applied.ok());
        EXPECT_FALSE(applied.detail.empty());
        EXPECT_EQ(s, before);
    }
}

TEST(LameSettings, EncoderRefusesImpossibleCombinations) {
    AudioFileWriter w;
    LameSettings s;
    s.SamplingFrequency = 8000;  // MPEG 2.5 goes up to 160 kbit/s
    s.Mp3Bitrate = 320;
    EXPECT_FALSE(w.SetFormatMP3Ex(s));
    // A refused format leaves the writer with no format, so its description stays empty.
    EXPECT_EQ(w.FormatString(), "");
    // The writer refuses an odd rate, whereas the command line "-s 37" snaps it to 32000.
    s.SamplingFrequency = 37000;
    s.Mp3Bitrate = 128;
    EXPECT_FALSE(w.SetFormatMP3Ex(s));
    // Earlier refusals don't stop the same writer from taking a valid format.
    EXPECT_TRUE(w.SetFormatMP3(44100, 128, 2));
    EXPECT_EQ(w.FormatString(), "MP3, 44100 Hz, 128 kbit/s CBR, Joint Stereo");
}
