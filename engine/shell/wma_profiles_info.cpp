/*
 * Turns WMA profile numbers into list lines and into the texts of the information window. The list
 * and the lookup both stop at kWmaProfileCount, so a row's index in the list is also a valid
 * position for the lookup.
 */
#include "engine/shell/wma_profiles_info.h"

#include "platform/audio/wma_profiles.h"

namespace pl::dialogs {

std::string WmaProfileNumber(int profile) {
    std::string n = std::to_string(profile);
    // Only a single character is padded: 7 gives "07", 43 stays as it is.
    return n.size() < 2 ? "0" + n : n;
}

std::string WmaProfileItem(int profile, const std::string& description) {
    return WmaProfileNumber(profile) + " - " + description;
}

std::vector<std::string> WmaProfileItems(FormatWriter& writer, bool wmaSupport) {
    std::vector<std::string> items;
    if (!wmaSupport) return items;
    // The writer is set to p before its text is read, so each line describes its own profile.
    for (int p = 1; p <= audio::kWmaProfileCount; ++p) {
        // A profile the encoder refuses is listed with the reason in place of its description.
        items.push_back(WmaProfileItem(p, writer.SetFormatWMA(p) ? writer.FormatString() : writer.LastError()));
    }
    return items;
}

std::optional<WmaProfileTexts> WmaProfileInfoAt(int position) {
    if (position < 0 || position >= audio::kWmaProfileCount) return std::nullopt;
    const int profile = position + 1;
    const audio::WmaProfileInfo p = audio::wmaProfile(profile);
    WmaProfileTexts t;
    t.bitrate = std::to_string(p.kbps * 1000);
    t.channels = p.channels == 1 ? "Mono" : "Stéréo";
    t.frequency = std::to_string(p.sampleRate);
    t.name = "Profile " + WmaProfileNumber(profile);
    // The limits are tested upwards and the first that fits wins: 64 is still voice and music, 65
    // already near-CD quality.
    const char* use = p.kbps <= 32    ? "speech and streaming over slow connections"
                      : p.kbps <= 64  ? "voice and music for streaming or small files"
                      : p.kbps <= 128 ? "music at near-CD quality"
                                      : "music at CD quality or better";
    t.description = "WMA v2 at " + std::to_string(p.kbps) + " kbit/s, " +
                    std::to_string(p.sampleRate) + " Hz, " + (p.channels == 1 ? "mono" : "stereo") + ": for " +
                    use + ".";
    return t;
}

}  // namespace pl::dialogs
