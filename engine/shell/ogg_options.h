#pragma once

#include <string>

#include "engine/shell/dialog_host.h"

// The Ogg Vorbis settings dialog without its widgets.
namespace pl::dialogs {

// What the dialog's controls and variables hold. Every opening starts from the window's rate and
// channel count, 128 kbit/s on the three bitrate sliders, bitrate mode and quality 300.
struct OggControls {
    int rateIndex = 7;        // into kRateTexts / audio::kMp3Rates
    int channelIndex = 1;     // 0 mono, 1 stereo
    int bitratePos = 9, minBitratePos = 9, maxBitratePos = 9;
    int quality = 300;        // Vorbis quality x 100, 0..1000
    bool vbr = false;         // "VBR Enabled"
    bool qualityMode = false; // "Quality Enabled"

    int Rate() const;
    int Channels() const { return channelIndex + 1; }
    int Bitrate() const;
    int MinBitrate() const;
    int MaxBitrate() const;
    bool operator==(const OggControls&) const = default;
};

// The host method: the window's rate (the nearest list item when it is none) and channel count.
OggControls BindOgg(int frequency, int channels);

// "Current nominal bitrate: 128 kbit" and its min and max twins.
enum class OggBitrate { Nominal, Min, Max };
std::string OggBitrateCaption(OggBitrate which, int kbps);
// The quality slider's tip: quality / 100 with a leading blank (" 3", " 3.5", " 0").
std::string OggQualityTip(int quality);

// Which controls the two check boxes enable.
struct OggEnables {
    bool vbrBox;        // "VBR Enabled" itself
    bool nominal;       // nominal bitrate label and slider
    bool vbrFrame;      // "VBR" frame, min and max labels and sliders
    bool qualityFrame;  // "Quality (Compression)" frame
    bool qualitySlider;
};
OggEnables OggRules(bool vbrChecked, bool qualityChecked);

enum class [[nodiscard]] OggApply {
    Ok,
    IncorrectFormat,  // the writer refuses the combination: nothing is stored or changed
    NotSaved,         // in force, but the settings file could not be written
};
const char* ToText(OggApply status);

// Apply or Ok. Quality mode wins over VBR mode, VBR mode over the nominal bitrate alone. Only an
// accepted combination reaches [OGG], the window's writer and its description.
OggApply ApplyOgg(const OggControls& c, DialogHost& host);

// [OGG] keys of a combination; false when any could not be saved.
[[nodiscard]] bool WriteOggKeys(const settings::SettingsFile& file, const OggControls& c);

}  // namespace pl::dialogs
