#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/shell/format_writer.h"

// The WMA profile list ("NN - description") shared by the format panels and the WMA profiles
// window, and what that window shows for one profile.
namespace pl::dialogs {

// "01".."51": the profile number with at least two digits.
std::string WmaProfileNumber(int profile);

// The list items of profiles 1..count, each described by the writer (whose format is left at the
// last profile). Empty without WMA support.
std::vector<std::string> WmaProfileItems(FormatWriter& writer, bool wmaSupport);

// The item of one profile: "43 - " and the writer's description.
std::string WmaProfileItem(int profile, const std::string& description);

// The information window's table for a list position (0 is profile 1); nothing for a position
// that is no profile.
struct WmaProfileTexts {
    std::string bitrate;      // bits per second, "192000"
    std::string channels;     // "Mono" or "Stéréo"
    std::string frequency;    // "44100"
    std::string name;         // "Profile 43"
    std::string description;  // what the profile suits
};
std::optional<WmaProfileTexts> WmaProfileInfoAt(int position);

}  // namespace pl::dialogs
