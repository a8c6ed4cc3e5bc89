/*
 * Turns a chosen format name into encoder state and a description of what the window should show.
 * ChooseFormat reads the stored settings, applies them to the shared EncoderState and reports the
 * parameter row, list position and any problem in a FormatChoice. The smaller functions go the
 * other way: they take a pick from a level or profile list, apply it and store it, answering
 * Refused for a pick outside the list. Format names are compared exactly, so they must come from
 * the same constants that fill the list.
 */
#include "windows/converter/batch/format_choice.h"

#include "platform/audio/wma_profiles.h"
#include "platform/text/rounding.h"
#include "engine/shell/encoder_loaders.h"
#include "engine/shell/wma_profiles_info.h"

#include <algorithm>
#include <cctype>

namespace pl::batch {

std::vector<std::string> FormatListItems(bool wmaSupport) {
    std::vector<std::string> items;
    for (auto t : settings::kFormats)
        if (t != kFormatWma || wmaSupport) items.emplace_back(t);
    std::sort(items.begin(), items.end(), [](const std::string& a, const std::string& b) {
        // The list sorts without regard to case.
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            // The cast matters because tolower is undefined for negative values, which a plain
            // char can hold.
            return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
        });
    });
    return items;
}

// With a profileCount of 50, a stored "12" gives 12, while "0", "51" and text that is no number
// all give kDefaultWmaProfile, 43.
int StoredWmaProfile(const settings::SettingsFile& file, int profileCount) {
    auto n = ParseNumber(file.Read(settings::key::WmaNum));
    auto v = n ? ToInt16(*n) : std::nullopt;
    if (!v || *v < 1 || *v > profileCount) return kDefaultWmaProfile;
    return *v;
}

std::optional<FormatChoice> ChooseFormat(std::string_view text, EncoderState& s) {
    FormatChoice c;
    dialogs::FormatWriter& w = s.writer;
    if (text == kFormatAac) {
        s.aac = settings::ReadAac(s.file);
        c.description = s.aac.Summary();
        c.settingsButton = true;
    } else if (text == kFormatApe) {
        s.levels.apeCompressionLevel = settings::ReadApeLevel(s.file);
        // The stored level is a value, not an index, so its position is looked up. If no entry
        // matches, listPosition stays empty.
        for (std::size_t i = 0; i < settings::kApeLevels.size(); ++i)
            if (settings::kApeLevels[i].level == s.levels.apeCompressionLevel) c.listPosition = int(i);
        c.row = ParameterRow::ApeLevel;
    } else if (text == kFormatMpc) {
        c.row = ParameterRow::MpcQuality;
        if (auto m = settings::ReadMpcQuality(s.file)) {
            s.levels.mpcQuality = m->quality;
            c.listPosition = m->position;
        } else {
            // The quality in levels keeps its earlier value here, and no list position is
            // reported.
            c.problem = "the stored Musepack quality is not a number";
        }
    } else if (text == kFormatFlac) {
        s.levels.flacCompressionLevel = settings::ReadFlacLevel(s.file);
        // Unlike the APE level, the FLAC level serves directly as the list position.
        c.listPosition = s.levels.flacCompressionLevel;
        c.row = ParameterRow::FlacLevel;
    } else if (text == kFormatMp3) {
        if (!dialogs::LoadMp3Settings(s.file, s.lame, w)) {
            // The message is put together before the fallback call, which uses the same writer and
            // could replace its last error.
            c.problem = "the stored MP3 settings are refused (" + w.LastError() + "); 44100 Hz, 128 kbit/s stereo in use";
            (void)w.SetFormatMP3(44100, 128, 2);
        }
        // Read after any fallback, so the text describes the format really in use.
        c.description = w.FormatString();
        c.settingsButton = true;
    } else if (text == kFormatWav) {
        c.description = dialogs::LoadWavSettings(s.file, w);
        // An empty description is how a refused WAV format shows itself.
        if (c.description.empty()) {
            c.problem = "the stored WAV format is refused (" + w.LastError() + ")";
        }
        c.settingsButton = true;
    } else if (text == kFormatOgg) {
        const dialogs::OggLoad r = dialogs::LoadOggSettings(s.file, w);
        // Only these two results lead to the fallback; any other leaves the writer as the loader
        // set it.
        if (r == dialogs::OggLoad::BadValue || r == dialogs::OggLoad::Refused) {
            c.problem = std::string(dialogs::ToText(r)) + "; 44100 Hz, 128 kbit/s stereo in use";
            (void)w.SetFormatOggVorbis(44100, 2, 128, 0, 0, -1);
        }
        c.description = w.FormatString();
        c.settingsButton = true;
    } else if (text == kFormatWma) {
        const int profile = StoredWmaProfile(s.file, audio::kWmaProfileCount);
        if (!w.SetFormatWMA(profile))
            c.problem = "WMA profile " + std::to_string(profile) + " is refused (" + w.LastError() + ")";
        c.description = w.FormatString();
        // Profiles count from 1 and list positions from 0, so profile 43 is shown at position 42.
        c.listPosition = profile - 1;
        c.row = ParameterRow::WmaProfile;
    } else {
        return std::nullopt;
    }
    return c;
}

std::string FormatToRestore(std::string_view stored, bool wmaSupport) {
    // Although the list sorts without regard to case, this match is exact: a stored "wma" is not
    // found and gives "Mp3".
    for (const std::string& item : FormatListItems(wmaSupport))
        if (item == stored) return item;
    return std::string(kFormatMp3);
}

settings::Choice ChooseApeLevel(std::string_view item, settings::EncoderLevels& levels,
                                const settings::SettingsFile& file) {
    for (std::size_t i = 0; i < kApeItems.size(); ++i)
        if (kApeItems[i] == item) return settings::ChooseApeLevelAt(file, levels, int(i));
    return settings::Choice::Refused;
}

settings::Choice ChooseFlacLevel(std::string_view item, settings::EncoderLevels& levels,
                                 const settings::SettingsFile& file) {
    for (std::size_t i = 0; i < settings::kFlacLevels.size(); ++i)
        if (settings::kFlacLevels[i] == item) return settings::ChooseFlacLevelAt(file, levels, int(i));
    return settings::Choice::Refused;
}

settings::Choice ChooseMpcQuality(int position, settings::EncoderLevels& levels,
                                  const settings::SettingsFile& file) {
    return settings::ChooseMpcQualityAt(file, levels, position);
}

settings::Choice ChooseWmaProfile(int position, dialogs::FormatWriter& writer, const settings::SettingsFile& file) {
    if (position < 0 || position >= audio::kWmaProfileCount) return settings::Choice::Refused;
    // The writer decides first, so a refused profile is not stored. Position 0 is sent and saved
    // as profile 1.
    if (!writer.SetFormatWMA(position + 1)) return settings::Choice::Refused;
    return settings::Stored(file.Write(settings::key::WmaNum, std::to_string(position + 1)));
}

}  // namespace pl::batch
