#pragma once

#include <array>
#include <string_view>

#include "engine/shell/settings_catalogue.h"

// The AAC encoder dialog without its widgets. It is bound to no writer: the opening window fills
// it from its AAC settings, OK writes [Aac], and the window reads [Aac] back afterwards (OK or
// Cancel alike).
namespace pl::dialogs {

inline constexpr std::array<std::string_view, 13> kAacBitrates = {"Auto", "24", "32", "40", "48", "56", "64",
                                                                 "96", "112", "128", "160", "192", "224"};
inline constexpr std::array<std::string_view, 2> kAacProfiles = {"Main", "Low complexity"};
inline constexpr std::array<std::string_view, 3> kAacBandwidths = {"16000", "18000", "19500"};
inline constexpr int kAacQualityMin = 50, kAacQualityMax = 250;

struct AacControls {
    bool qualityMode = false;  // "Quality :" selected, else "Average Bitrate (kbits/s) :"
    int quality = 100;         // slider, kAacQualityMin..kAacQualityMax
    int bitrateIndex = 9;      // into kAacBitrates
    int profileIndex = 0;
    int bandwidthIndex = 0;
    bool mpeg4 = false;        // "MPEG-4", else "MPEG-2"
    bool tns = false, lfe = false, midSide = false;
    bool operator==(const AacControls&) const = default;
};

// The caller's filling. Whatever the settings hold opens: a quality outside the slider's range
// takes the nearest end, a bitrate or bandwidth the nearest item, an unknown profile "Main".
AacControls FillAacControls(const settings::AacSettings& a);

// OK: the nine [Aac] keys in the dialog's order; false when any could not be saved.
[[nodiscard]] bool WriteAacKeys(const settings::SettingsFile& file, const AacControls& c);

}  // namespace pl::dialogs
