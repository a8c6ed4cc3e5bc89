#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/shell/settings_catalogue.h"

// What the quick window reads and writes in the settings file at start-up, at close and from
// its small commands, and the data of its output-format row. No widgets.
namespace pl::quick {

// --- Start-up ----------------------------------------------------------------------------------

// [Track] COLOR: the list rows' text colour as 0x00BBGGRR. Missing: 16576 (written back);
// not a number: 16576 (the stored text is left as it is).
inline constexpr uint32_t kDefaultTrackColour = 16576;
uint32_t LoadTrackColour(const settings::SettingsFile& s);

// The first-launch page, when this is the first start ([LAUNCH] VALUE is then set to "True"):
// the shared setup page with the query dealio=True when [DEALIO] INSTALL is "True", else False,
// then sios=1.9. The window asks the user before opening it.
std::optional<std::string> TakeFirstLaunchPage(const settings::SettingsFile& s);

// The format entry the window selects at load for a stored [Corvistane] Format: "Mp3" when
// empty, or "Wma" while WMA is off; the stored text when it is an entry of the list; else none.
std::optional<std::string> FormatAtLoad(const std::string& stored, bool wmaOn);

// The close request writes these three keys, also when the close is then refused; false when
// any of them could not be saved.
[[nodiscard]] bool SaveOnClose(const settings::SettingsFile& s, const std::string& outputFolder, bool besideSource,
                 const std::string& formatText);

// The "Wma Support" menu entry: flips [WMA] WMASUPPORT and answers the state stored (taking
// effect at the next load): the old one when the file could not be written (saved is then false).
bool ToggleWmaSupport(const settings::SettingsFile& s, bool& saved);

// [Track] COLOR after the colour dialog.
[[nodiscard]] bool StoreTrackColour(const settings::SettingsFile& s, uint32_t colour);

// --- Output-format row ---------------------------------------------------------------------------

// Combo1's entries, sorted as the list shows them; "Wma" only with WMA support.
std::vector<std::string> FormatEntries(bool wmaOn);

// Which control shows a format's parameter.
enum class ParamControl { Description, WmaProfiles, ApeLevels, FlacLevels, MpcQualities, None };
ParamControl ParamControlFor(const std::string& formatText);
// The "..." button is shown with the description box (MP3, WAV, Ogg Vorbis, AAC).
inline bool HasSettingsDialog(ParamControl c) { return c == ParamControl::Description; }

// Combo3's entries (APE levels), in the order of settings::kApeLevels.
inline constexpr const auto& kApeEntries = settings::kApeLevelItems;
// Combo5's entries (Musepack qualities).
inline constexpr const auto& kMpcEntries = settings::kMpcQualityItems;

// Loaders: each reads its section (writing back what its rules say) and answers the entry to
// select. The module-wide levels are set by the entry's Click (below), which the window runs
// for the selected entry as a user's choice would.
int LoadApeEntry(const settings::SettingsFile& s);   // 0..3
int LoadFlacEntry(const settings::SettingsFile& s);  // 0..8
std::optional<int> LoadMpcEntry(const settings::SettingsFile& s);  // none: the list keeps its choice
// The quick window's own WMA profile when [WMA] Num holds none (the batch window's is the
// catalogue's).
inline constexpr int kQuickWmaProfile = 41;
// The WMA profile for a stored [WMA] Num: 1..count as stored; empty, "0" or anything else:
// kQuickWmaProfile.
int WmaProfileFor(const std::string& stored, int count);

// The Clicks of the level lists: set the window's level and write the key (Refused for an entry
// the list does not have, NotSaved when the key could not be written).
[[nodiscard]] settings::Choice ChooseApeEntry(const settings::SettingsFile& s, settings::EncoderLevels& levels, int entry);
[[nodiscard]] settings::Choice ChooseFlacEntry(const settings::SettingsFile& s, settings::EncoderLevels& levels, int entry);
[[nodiscard]] settings::Choice ChooseMpcEntry(const settings::SettingsFile& s, settings::EncoderLevels& levels, int entry);
[[nodiscard]] settings::Choice ChooseWmaProfile(const settings::SettingsFile& s, int profile);

}  // namespace pl::quick
