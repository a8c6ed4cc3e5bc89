/*
 * Holds the fixed table of WMA profiles and looks entries up by their 1-based number.
 * wmaProfileDescription goes through wmaProfile, so both treat a number outside the range the same
 * way. The order of the rows is the numbering: inserting or moving a row changes what existing
 * profile numbers mean.
 */
#include "platform/audio/wma_profiles.h"

namespace pl::audio {
namespace {

// Ordered by rate, then channels, then bitrate; profile n is entry n - 1.
constexpr WmaProfileInfo kProfiles[kWmaProfileCount] = {
    {8000, 1, 24},   {8000, 1, 32},   {8000, 2, 32},   {8000, 2, 48},                      // 1-4
    {11025, 1, 24},  {11025, 1, 32},  {11025, 2, 32},  {11025, 2, 48},                     // 5-8
    {16000, 1, 24},  {16000, 1, 32},  {16000, 1, 48},  {16000, 2, 32},  {16000, 2, 48},
    {16000, 2, 64},                                                                        // 9-14
    {22050, 1, 32},  {22050, 1, 48},  {22050, 1, 64},  {22050, 2, 32},  {22050, 2, 48},
    {22050, 2, 64},  {22050, 2, 80},                                                       // 15-21
    {32000, 1, 48},  {32000, 1, 64},  {32000, 2, 48},  {32000, 2, 64},  {32000, 2, 80},
    {32000, 2, 96},  {32000, 2, 128},                                                      // 22-28
    {44100, 1, 48},  {44100, 1, 64},  {44100, 1, 80},  {44100, 1, 96},  {44100, 1, 128},   // 29-33
    {44100, 2, 48},  {44100, 2, 64},  {44100, 2, 80},  {44100, 2, 96},  {44100, 2, 112},
    {44100, 2, 128}, {44100, 2, 144}, {44100, 2, 160}, {44100, 2, 176}, {44100, 2, 192},
    {44100, 2, 256}, {44100, 2, 320},                                                      // 34-45
    {48000, 1, 96},  {48000, 1, 128}, {48000, 2, 128}, {48000, 2, 160}, {48000, 2, 192},
    {48000, 2, 320},                                                                       // 46-51
};
static_assert(sizeof kProfiles / sizeof kProfiles[0] == kWmaProfileCount);

}  // namespace

WmaProfileInfo wmaProfile(int profile) {
    // The fallback comes before the index is taken: 0 and 52 both give 8000 Hz, mono, 24 kbit/s,
    // while 34 reads index 33, which is 44100 Hz, stereo, 48 kbit/s.
    if (profile < 1 || profile > kWmaProfileCount) profile = 1;
    return kProfiles[profile - 1];
}

// Profile 34 gives "WMA v2, 48 kbit/s, 44100 Hz, Stereo"; a number out of range describes profile
// 1.
std::string wmaProfileDescription(int profile) {
    const WmaProfileInfo p = wmaProfile(profile);
    return "WMA v2, " + std::to_string(p.kbps) + " kbit/s, " + std::to_string(p.sampleRate) + " Hz, " +
           (p.channels == 1 ? "Mono" : "Stereo");
}

}  // namespace pl::audio
