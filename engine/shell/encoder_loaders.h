#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/audio/lame_settings.h"
#include "engine/shell/settings_catalogue.h"
#include "engine/shell/format_writer.h"

// The loaders that turn stored encoder settings into a window's encoder state. Both converter
// windows and the cutter's windows call them on their own writer and MP3 settings; the APE,
// FLAC, Musepack, AAC and WAV key rules themselves are the catalogue's typed readers
// (engine/shell/settings_catalogue.h).
namespace pl::dialogs {

// [Mp3] "1".."22" into lame, key by key: a key that is missing or does not convert leaves its
// property as it is. Then the writer gets the settings; false when it refuses them (the writer
// then has no format and says why in LastError()).
bool LoadMp3Settings(const settings::SettingsFile& s, audio::LameSettings& lame, FormatWriter& writer);

// One key's text as its property takes it: numbers in decimal with blanks around them (rounded
// halves to even), truth values "True"/"False" in any case or a number (0 false).
std::optional<int> Mp3KeyNumber(std::string_view text, bool sixteenBit);
std::optional<bool> Mp3KeyTruth(std::string_view text);

enum class [[nodiscard]] OggLoad {
    Ok,
    Default,     // [OGG] "1" missing: 44100 Hz, stereo, quality 4
    BadValue,    // a key holds no number; the writer keeps the format it had
    Refused,     // the writer refused the format; it has none now
};
const char* ToText(OggLoad status);

// [OGG]: quality mode ("1" = 1), else VBR mode ("2" = 1) with nominal, minimum and maximum
// bitrates, else the nominal bitrate alone; a bitrate combination the writer does not offer falls
// back to the stored quality. The nominal bitrate comes from key::OggNominal, or from "6" (the
// minimum) in files written before it existed.
OggLoad LoadOggSettings(const settings::SettingsFile& s, FormatWriter& writer);

// [Wav] through ReadWav; the writer gets the PCM format. Returns the writer's description
// (empty when it refused the format).
std::string LoadWavSettings(const settings::SettingsFile& s, FormatWriter& writer);

}  // namespace pl::dialogs
