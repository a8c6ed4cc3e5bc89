#pragma once

#include <string>

namespace pl::audio {

// The WMA profiles the writer offers: each a wmav2 rate, channel count and bitrate that the
// encoder accepts (at most 48 kHz, at least 24 kbit/s).
inline constexpr int kWmaProfileCount = 51;

struct WmaProfileInfo {
    int sampleRate;
    int channels;
    int kbps;
};

// Profile 1..kWmaProfileCount; any other number gives profile 1.
WmaProfileInfo wmaProfile(int profile);
std::string wmaProfileDescription(int profile);

}  // namespace pl::audio
