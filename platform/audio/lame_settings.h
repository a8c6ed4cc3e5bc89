#pragma once

#include <cstdint>
#include <string>

#include "platform/status/status.h"

namespace pl::audio {

// MP3 (LAME) settings handed to AudioFileWriter::SetFormatMP3Ex. The 22 properties are kept under
// the names the settings file and the MP3 dialog use for them; they are plain values, checked only
// when a writer is given them (a combination LAME refuses makes SetFormatMP3Ex fail).
class LameSettings {
public:
    int16_t AbrBitrate = 128;          // kbit/s, mean bitrate of ABR
    int16_t ATHControl = 0;            // 0 default, 1 only, 2 disabled, 3 only for short blocks
    int32_t Mp3Bitrate = 128;          // kbit/s: the CBR bitrate, the minimum bitrate of VBR
    bool BitReservoir = true;
    bool BlockTypesDiffer = false;
    int32_t ChannelCount = 2;          // 1 mono, 2 as ChannelMode says
    int16_t Emphasis = 0;              // 0 none, 1 50/15 microseconds, 2 CCITT J.17
    int16_t EncoderQuality = 3;        // 0 best .. 9 fastest
    bool ErrorProtection = false;
    int32_t SamplingFrequency = 44100; // Hz, output rate
    int32_t HighpassFrequency = -1;    // Hz, -1 off
    int32_t HighpassWidth = 0;         // Hz, 0 LAME's own
    int32_t LowpassFrequency = -1;     // Hz, -1 LAME's own choice
    int32_t LowpassWidth = 0;          // Hz, 0 LAME's own
    bool ShortBlocks = true;
    bool StrictISOCompliance = false;
    bool StrictMinBitrate = false;
    int32_t ChannelMode = 2;           // 1 stereo, 2 joint stereo, 3 forced joint stereo, 4 dual channels
    int32_t VbrMaxBitrate = 320;       // kbit/s
    int32_t VbrCodingMethod = -1;      // -1 none (CBR), 0 default, 1 old, 2 new, 3 MTRH, 4 ABR
    int16_t VbrQuality = 4;            // 0 best .. 9
    bool WriteVbrHeader = true;

    // Presets 1..11: Phone, SW, AM, FM, Voice, Radio, Tape, HiFi, CD, Studio, R3Mix.
    // Any other number is refused and changes nothing.
    bool ApplyPreset(int preset);
    // Alternative presets 1..5: Fast Standard, Standard, Fast Extreme, Extreme, Insane.
    bool ApplyAltPreset(int preset);

    // Applies LAME command-line options, parsed here (never run). Understood, separated by blanks:
    //   -b N        CBR bitrate / VBR minimum (kbit/s)    -B N     VBR maximum (kbit/s)
    //   --cbr       constant bitrate                       --abr N  average bitrate N kbit/s
    //   -v, --vbr-new   VBR (new method)                   --vbr-old    VBR (old method)
    //   -V N        VBR quality 0..9                       -q N     encoder quality 0..9
    //   -h          quality 2                              -f       quality 7
    //   -m m|s|j|f|d  mono, stereo, joint, forced joint, dual channels
    //   -a          mono (down-mix)                        -s R, --resample R  output rate in kHz
    //   --lowpass F, --highpass F (kHz)                    --lowpass-width W, --highpass-width W (kHz)
    //   -k          no filters                             -p       CRC error protection
    //   -t          no VBR/info header                     -F       strictly enforce the VBR minimum
    //   --strictly-enforce-ISO                             --nores  no bit reservoir
    //   --noshort, --short  short blocks off/on            --allshort  short blocks on
    //   --athonly, --noath, --athshort                     -e n|5|c  emphasis
    //   --preset NAME (phone sw am fm voice radio tape hifi cd studio r3mix standard extreme insane,
    //               "fast standard", "fast extreme") or --preset N (ABR at N kbit/s)
    // Rates snap to the nearest of 8, 11.025, 12, 16, 22.05, 24, 32, 44.1 and 48 kHz. An unknown
    // option or a bad value refuses the whole line (nothing changed; the reason in the Result).
    [[nodiscard]] Result ApplyCommandLine(const std::string& commandLine);

    bool operator==(const LameSettings&) const = default;
};

// The nine output rates LAME writes (MPEG 1, 2 and 2.5).
inline constexpr int32_t kMp3Rates[9] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

}  // namespace pl::audio
