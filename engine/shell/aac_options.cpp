/*
 * Translates between stored AAC settings and the dialog's slider value and list indices.
 * FillAacControls maps whatever is stored onto something the dialog can show, and WriteAacKeys
 * turns the indices back into the list's texts. A value outside the lists is therefore replaced
 * once the dialog is confirmed: a stored bitrate of 100 selects "96", and OK writes "96".
 */
#include "engine/shell/aac_options.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace pl::dialogs {
namespace {

// The item whose number is nearest (the first of two equally near), skipping texts that are no
// number.
template <std::size_t N>
int nearestItem(const std::array<std::string_view, N>& items, int value) {
    int best = -1;
    long bestDistance = 0;
    for (std::size_t i = 0; i < N; ++i) {
        const std::string text(items[i]);
        char* end = nullptr;
        const long n = std::strtol(text.c_str(), &end, 10);
        // "Auto" converts to 0 with `end` left at the start. Without this skip it would win for
        // small values: 10 is nearer to 0 than to 24.
        if (end == text.c_str()) continue;
        const long d = std::labs(n - value);
        if (best < 0 || d < bestDistance) {
            best = int(i);
            bestDistance = d;
        }
    }
    return best;
}

}  // namespace

AacControls FillAacControls(const settings::AacSettings& a) {
    AacControls c;
    c.qualityMode = a.quality;
    c.quality = std::clamp(a.qualityRate, kAacQualityMin, kAacQualityMax);
    // Automatic needs its own case, because nearestItem skips "Auto" and so cannot return index 0
    // for the bitrates.
    c.bitrateIndex = a.bitRate == settings::kAacAutoBitRate ? 0 : nearestItem(kAacBitrates, a.bitRate);
    c.profileIndex = a.profile == kAacProfiles[1] ? 1 : 0;
    c.bandwidthIndex = nearestItem(kAacBandwidths, a.bandwidth);
    c.mpeg4 = a.adts == "MPEG-4";
    c.tns = a.tns;
    c.lfe = a.lfe;
    c.midSide = a.midSide;
    return c;
}

bool WriteAacKeys(const settings::SettingsFile& f, const AacControls& c) {
    namespace key = settings::key;
    bool saved = f.Write(key::AacQuality, settings::TrueFalse(c.qualityMode));
    // Write stands to the left of && so that it runs even after an earlier key failed; the other
    // way round, the first failure would skip all later keys.
    saved = f.Write(key::AacQualityRate, std::to_string(c.quality)) && saved;
    // The indices are not checked here: each must lie within its array.
    saved = f.Write(key::AacBitRate, kAacBitrates[std::size_t(c.bitrateIndex)]) && saved;
    saved = f.Write(key::AacProfile, kAacProfiles[std::size_t(c.profileIndex)]) && saved;
    saved = f.Write(key::AacBandW, kAacBandwidths[std::size_t(c.bandwidthIndex)]) && saved;
    saved = f.Write(key::AacADTS, c.mpeg4 ? "MPEG-4" : "MPEG-2") && saved;
    saved = f.Write(key::AacTNS, settings::TrueFalse(c.tns)) && saved;
    saved = f.Write(key::AacLFE, settings::TrueFalse(c.lfe)) && saved;
    saved = f.Write(key::AacMidSide, settings::TrueFalse(c.midSide)) && saved;
    return saved;
}

}  // namespace pl::dialogs
