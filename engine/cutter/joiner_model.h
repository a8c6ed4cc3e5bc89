#pragma once

// What the joiner window decides, without widgets: its rows and their editing rules, the texts
// it shows, the output format choice and the settings it keeps in the cutter's settings file.

#include "platform/audio/lame_settings.h"
#include "engine/shell/settings_catalogue.h"
#include "engine/shell/format_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pl::cutter {

namespace joinkey {
inline constexpr settings::Key Format{"Brimwell", "Format"};
inline constexpr settings::Key OutputPath{"Corvistane", "OutputPath"};
inline constexpr settings::Key Modepath{"Corvistane", "Modepath"};
inline constexpr settings::Key WmaSupport{"WMA", "WMASUPPORT"};
inline constexpr settings::Key WmaNum{"WMA", "Num"};
}  // namespace joinkey

// One file of the list: the row text, the duration text and the full path.
struct JoinRow {
    std::string name, duration, path;
    bool operator==(const JoinRow&) const = default;
};

// The characters after the last "/" (a path without one gives an empty name).
std::string JoinRowName(const std::string& path);
// Whole seconds (halves to even) as minutes ":" seconds ":00", two digits at least each:
// 185000 ms → "03:05:00", 7500000 ms → "125:00:00".
std::string JoinDurationText(int64_t milliseconds);
// Dropped paths are taken when they end in wav, wma, mp3 or ogg, in any case.
bool JoinDropAccepted(const std::string& path);
// "N " followed by the language's word for files.
std::string JoinFileCountText(std::size_t rows, const std::string& filesWord);

// Moves the selected row one up (down); the first row moved up goes last, the last row moved
// down goes first. Returns the row selected afterwards; nothing happens (and `selected` comes
// back) with no selection or fewer than two rows.
int MoveJoinRowUp(std::vector<JoinRow>& rows, int selected);
int MoveJoinRowDown(std::vector<JoinRow>& rows, int selected);

// What the format controls show after a choice in the output format box.
struct JoinFormatView {
    bool known = false;        // one of the four names; any other text changes nothing
    std::string formatText;    // the format description box
    bool descriptionVisible = true;
    bool settingsButton = false;  // the "..." button (MP3 and Ogg Vorbis have a dialog)
    bool profileBox = false;      // the WMA profile box instead of the description
    int wmaProfile = 0;           // the profile selected there (1..51), for "Wma"
};

// Applies the output format named exactly "Mp3", "Wav", "Ogg" or "Wma" to the writer: MP3 and
// Ogg Vorbis from their stored settings, WAV as 16-bit PCM at 44100 Hz stereo (what the cutter's
// own saver writes), WMA at the stored profile ([WMA] Num, 39 when empty or not a number from 1 to
// 51). `atLoad` gives WMA profile 39 whatever is stored, as the window's load step does.
JoinFormatView ApplyJoinFormat(const std::string& name, const settings::SettingsFile& file, audio::LameSettings& lame,
                               dialogs::FormatWriter& writer, bool atLoad = false);

// The load step's choice: the stored [Brimwell] Format, "Mp3" when empty, unknown, or "Wma"
// without WMA support.
std::string JoinStartFormat(const settings::SettingsFile& file, bool wmaSupport);
// [WMA] WMASUPPORT: "False" written when empty; on only for exactly "True".
bool JoinWmaSupport(const settings::SettingsFile& file);
// Written on every close attempt, also a refused one: output folder, folder mode, format box.
// False when any of them could not be saved.
[[nodiscard]] bool SaveJoinSettings(const settings::SettingsFile& file, const std::string& outputFolder, bool besideFile,
                      const std::string& formatBox);

// The proposed output file of a join: the language's default name and the format's ending in
// lower case ("Ogg" → "name.ogg"); unknown formats end in ".mp3", as they write MP3.
std::string JoinOutputName(const std::string& defaultName, const std::string& formatBox);

}  // namespace pl::cutter
