#pragma once

#include <array>
#include <vector>
#include <optional>
#include <string>
#include <string_view>

#include "platform/audio/lame_settings.h"
#include "engine/shell/settings_catalogue.h"
#include "engine/shell/format_writer.h"

// What choosing an output format does to a converter window's encoder state, without widgets:
// the writer's format, the MP3 and AAC settings, the APE, FLAC and Musepack levels, and what the window's
// parameter row shows. The output-format panel (output_format_panel.h) puts it on screen.
namespace pl::batch {

// The format list's texts in the order they are added; the list shows them sorted.
inline constexpr std::string_view kFormatMp3 = "Mp3", kFormatWav = "Wav", kFormatOgg = "Ogg", kFormatAac = "AAC",
                                  kFormatApe = "APE (MonKey's audio)", kFormatFlac = "FLAC (Free Lossless Audio Codec)",
                                  kFormatMpc = "Mpc (Musepack)", kFormatWma = "Wma";
// The sorted list; "Wma" only with WMA support.
std::vector<std::string> FormatListItems(bool wmaSupport);

inline constexpr const auto& kApeItems = settings::kApeLevelItems;
inline constexpr const auto& kMpcItems = settings::kMpcQualityItems;
// The FLAC items are settings::kFlacLevels.

// The WMA profile used when [WMA] Num holds none (both converter windows).
inline constexpr int kDefaultWmaProfile = 43;

// Which control the parameter row shows.
enum class ParameterRow { Description, ApeLevel, FlacLevel, MpcQuality, WmaProfile };

struct FormatChoice {
    ParameterRow row = ParameterRow::Description;
    bool settingsButton = false;       // the "..." button
    std::string description;           // the format box
    std::optional<int> listPosition;   // the item the shown list selects
    std::string problem;               // why stored settings were not used, when they were not
};

// A converter window's encoder state.
struct EncoderState {
    dialogs::FormatWriter& writer;
    audio::LameSettings& lame;
    settings::AacSettings& aac;
    settings::EncoderLevels& levels;
    settings::SettingsFile file;
};

// The format choice (a click on the format list, also at load): runs the format's loader. A
// format whose stored settings the writer refuses falls back to its plain default (MP3 and Ogg
// Vorbis at 44100 Hz, stereo, 128 kbit/s), so the writer always has a format; problem says so.
// An unknown text changes nothing and gives nothing.
std::optional<FormatChoice> ChooseFormat(std::string_view formatText, EncoderState& s);

// The format to select at load for the stored [Corvistane] Format: the stored text when the list
// has it, else "Mp3" (nothing stored, "Wma" without WMA support, or an unknown text).
std::string FormatToRestore(std::string_view stored, bool wmaSupport);

// [WMA] Num as a profile: empty, "0", no number or no profile gives kDefaultWmaProfile.
int StoredWmaProfile(const settings::SettingsFile& file, int profileCount);

// The level lists' choices: each sets its level and writes its key; Refused for a text or
// position that is no item, NotSaved when the key could not be written.
[[nodiscard]] settings::Choice ChooseApeLevel(std::string_view item, settings::EncoderLevels& levels,
                                              const settings::SettingsFile& file);
[[nodiscard]] settings::Choice ChooseFlacLevel(std::string_view item, settings::EncoderLevels& levels,
                                               const settings::SettingsFile& file);
[[nodiscard]] settings::Choice ChooseMpcQuality(int position, settings::EncoderLevels& levels,
                                                const settings::SettingsFile& file);
// A profile position of the WMA list: the writer takes it and [WMA] Num stores it.
[[nodiscard]] settings::Choice ChooseWmaProfile(int position, dialogs::FormatWriter& writer,
                                               const settings::SettingsFile& file);

}  // namespace pl::batch
