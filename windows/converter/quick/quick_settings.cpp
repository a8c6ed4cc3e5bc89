/*
 * Turns the quick window's stored settings into values its controls can use, and writes the user's
 * choices back. No state is kept here: each function works on the SettingsFile it is given, and
 * the level choosers also pass on the caller's EncoderLevels. Loaders replace unusable stored text
 * with a fallback or return nullopt, while writers report whether the write succeeded.
 */
#include "windows/converter/quick/quick_settings.h"

#include <algorithm>
#include <cstdio>

#include "engine/shell/product.h"
#include "platform/text/rounding.h"
#include "engine/shell/web_pages.h"

namespace pl::quick {

namespace k = settings::key;

uint32_t LoadTrackColour(const settings::SettingsFile& s) {
    const std::string v = s.ReadOrDefault(k::TrackColor);
    const auto n = ParseNumber(v);
    // The range is tested before rounding, so a negative fraction is refused rather than rounded
    // to 0. An accepted 255.5 becomes 256, the even neighbour.
    if (!n || *n < 0 || *n > 0xFFFFFF) return kDefaultTrackColour;
    return static_cast<uint32_t>(RoundHalfEven(*n));
}

bool StoreTrackColour(const settings::SettingsFile& s, uint32_t colour) {
    return s.Write(k::TrackColor, SignPlaceNumber(colour));
}

std::optional<std::string> TakeFirstLaunchPage(const settings::SettingsFile& s) {
    // The install flag is read before the launch key is written, as it may sit beside it.
    const bool install = settings::IsTrue(s.Read(k::DealioInstall));
    if (!settings::TakeFirstLaunch(s)) return std::nullopt;
    return SetupPageAddress().toStdString() + "?dealio=" + (install ? "True" : "False") +
           "&sios=" + std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor);
}

// Empty text, or "Wma" while WMA is off, gives "Mp3". Any other text must equal an offered entry
// exactly, otherwise the result is nullopt.
std::optional<std::string> FormatAtLoad(const std::string& stored, bool wmaOn) {
    if (stored.empty() || (stored == "Wma" && !wmaOn)) return std::string("Mp3");
    for (const auto& f : FormatEntries(wmaOn))
        if (f == stored) return f;
    return std::nullopt;
}

bool SaveOnClose(const settings::SettingsFile& s, const std::string& outputFolder, bool besideSource,
                 const std::string& formatText) {
    bool saved = s.Write(k::OutputPath, outputFolder);
    // Write stands to the left of && so that it still runs after an earlier write has failed.
    saved = s.Write(k::Modepath, settings::UpperTrueFalse(besideSource)) && saved;
    saved = s.Write(k::Format, formatText) && saved;
    return saved;
}

bool ToggleWmaSupport(const settings::SettingsFile& s, bool& saved) {
    const bool was = settings::IsTrue(s.Read(k::WmaSupport));
    saved = s.Write(k::WmaSupport, settings::TrueFalse(!was));
    // A failed write reports the old state, so the caller stays in step with the file.
    return saved ? !was : was;
}

std::vector<std::string> FormatEntries(bool wmaOn) {
    std::vector<std::string> out;
    for (auto f : settings::kFormats)
        if (f != "Wma" || wmaOn) out.emplace_back(f);
    // The list sorts its entries as text.
    std::sort(out.begin(), out.end());
    return out;
}

ParamControl ParamControlFor(const std::string& f) {
    // Matching is on the whole entry text, case included, so these strings must stay identical to
    // the format entries.
    if (f == "Mp3" || f == "Wav" || f == "Ogg" || f == "AAC") return ParamControl::Description;
    if (f == "Wma") return ParamControl::WmaProfiles;
    if (f == "APE (MonKey's audio)") return ParamControl::ApeLevels;
    if (f == "FLAC (Free Lossless Audio Codec)") return ParamControl::FlacLevels;
    if (f == "Mpc (Musepack)") return ParamControl::MpcQualities;
    return ParamControl::None;
}

int LoadApeEntry(const settings::SettingsFile& s) {
    const int level = settings::ReadApeLevel(s);
    for (std::size_t i = 0; i < settings::kApeLevels.size(); ++i)
        if (settings::kApeLevels[i].level == level) return static_cast<int>(i);
    // A level missing from the table selects the second entry, as entries count from 0.
    return 1;
}

int LoadFlacEntry(const settings::SettingsFile& s) { return settings::ReadFlacLevel(s); }

std::optional<int> LoadMpcEntry(const settings::SettingsFile& s) {
    const auto m = settings::ReadMpcQuality(s);
    if (!m || !m->position || *m->position < 0) return std::nullopt;
    return *m->position;
}

int WmaProfileFor(const std::string& stored, int count) {
    const auto n = ParseNumber(stored);
    // Profiles count from 1 and must be whole: with a count of 8, 3 is kept, while 2.5 and 9 get
    // the default.
    if (n && *n >= 1 && *n <= count && RoundHalfEven(*n) == *n) return static_cast<int>(*n);
    // The upper bound is at least 1 because std::clamp needs low <= high; a count of 0 therefore
    // yields 1.
    return std::clamp(kQuickWmaProfile, 1, std::max(count, 1));
}

settings::Choice ChooseApeEntry(const settings::SettingsFile& s, settings::EncoderLevels& levels, int entry) {
    return settings::ChooseApeLevelAt(s, levels, entry);
}

settings::Choice ChooseFlacEntry(const settings::SettingsFile& s, settings::EncoderLevels& levels, int entry) {
    return settings::ChooseFlacLevelAt(s, levels, entry);
}

settings::Choice ChooseMpcEntry(const settings::SettingsFile& s, settings::EncoderLevels& levels, int entry) {
    return settings::ChooseMpcQualityAt(s, levels, entry);
}

settings::Choice ChooseWmaProfile(const settings::SettingsFile& s, int profile) {
    return settings::Stored(s.Write(k::WmaNum, std::to_string(profile)));
}

}  // namespace pl::quick
