#pragma once

// The cutter's output format: which of the four formats parts are saved in, how that choice is
// kept in the settings file and how it is put onto the writer. No widgets: the window shows what
// these functions decide.

#include "platform/audio/lame_settings.h"
#include "engine/shell/settings_catalogue.h"
#include "engine/shell/format_writer.h"

#include <string>
#include <string_view>

namespace pl::cutter {

namespace cutkey {
inline constexpr settings::Key Format{"OutPutCut", "Format"};
}  // namespace cutkey

// In the order of the output panel's option buttons.
enum class CutFormat { Wav = 0, Mp3 = 1, Ogg = 2, Wma = 3 };

// "WAV", "MP3", "OGG", "WMA" exactly; any other text (empty, lower case, unknown) is MP3, so the
// format applied and the file's ending always agree.
CutFormat CutFormatFromName(std::string_view name);
const char* CutFormatName(CutFormat format);       // "MP3"
std::string CutFormatExtension(CutFormat format);  // "mp3"

// [WMA] Num as a profile: 39 when empty or not a profile number (1..51).
int CutWmaProfile(const settings::SettingsFile& file);

// Puts the format onto the writer: WAV as 16-bit PCM 44100 Hz stereo, MP3 and Ogg Vorbis from
// their stored settings (lame is the window's MP3 settings object), WMA at profile 39 and then the
// stored profile. False when the writer refused it (its LastError() says why).
[[nodiscard]] bool ApplyCutFormat(CutFormat format, const settings::SettingsFile& file, audio::LameSettings& lame,
                                  dialogs::FormatWriter& writer);

// The output format as the window keeps it. Load once at start-up, Reload after every save.
class CutOutputFormat {
public:
    // [WMA] WMASUPPORT ("False" written when empty; on only for "True"), then the stored format.
    // A stored WMA without WMA support starts as MP3, in the writer and in Current() alike.
    [[nodiscard]] bool Load(const settings::SettingsFile& file, audio::LameSettings& lame,
                            dialogs::FormatWriter& writer);
    // The stored format onto the writer again, after a save changed it.
    [[nodiscard]] bool Reload(const settings::SettingsFile& file, audio::LameSettings& lame,
                              dialogs::FormatWriter& writer);
    // A choice of the option buttons, the Output menu or the format pictures: stored at once and
    // applied. WMA is refused (false, nothing changed) while WMA support is off.
    [[nodiscard]] bool Choose(CutFormat format, const settings::SettingsFile& file, audio::LameSettings& lame,
                              dialogs::FormatWriter& writer);

    CutFormat Current() const { return current_; }
    bool WmaSupport() const { return wma_; }
    // Whether the last Choose could store the format it chose.
    bool Saved() const { return saved_; }

private:
    CutFormat stored(const settings::SettingsFile& file) const;
    CutFormat current_ = CutFormat::Mp3;
    bool wma_ = false;
    bool saved_ = true;
};

// A step of the WMA profile dialog: the writer takes the profile at once and [WMA] Num keeps it.
// Refused when the writer does not take the profile, NotSaved when [WMA] Num could not be written.
settings::Choice ChooseWmaProfile(int profile, const settings::SettingsFile& file, dialogs::FormatWriter& writer);

// Panel 2 of the status bar: the language's caption directly followed by the writer's format.
std::string CutFormatLine(const std::string& caption, const dialogs::FormatWriter& writer);

}  // namespace pl::cutter
