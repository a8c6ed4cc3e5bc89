#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/audio/lame_settings.h"
#include "engine/shell/settings_catalogue.h"
#include "engine/shell/dialog_host.h"

// The MP3 settings dialog without its widgets: what its controls show for a LameSettings object,
// what they put back, and the apply, cancel and key writing of one opening.
namespace pl::dialogs {

// The bitrate sliders' steps (kbit/s by position); no 40 and no 80.
inline constexpr std::array<int, 15> kBitrateSteps = {8, 16, 24, 32, 48, 56, 64, 96, 112, 128, 160, 192, 224, 256, 320};
// Position of a bitrate on the sliders, or nothing when it is no step.
std::optional<int> BitrateStep(int kbps);

// The rate list's texts (item data: audio::kMp3Rates), also used by the Ogg Vorbis dialog.
inline constexpr std::array<std::string_view, 9> kRateTexts = {
    "  8 000 Hz", "11 025 Hz", "12 000 Hz ", "16 000 Hz", "22 050 Hz", "24 000 Hz", "32 000 Hz", "44 100 Hz", "48 000 Hz"};
// The item of the rate list nearest to a rate (the first of two equally near).
int NearestRateIndex(int rate);

inline constexpr std::array<std::string_view, 5> kChannelModes = {"Mono", "Stereo", "Joint Stereo",
                                                                  "Forced Joint Stereo", "Dual Channels"};
inline constexpr std::array<std::string_view, 6> kCodingMethods = {"None", "Default", "Old", "New", "MTRH", "ABR"};
inline constexpr std::array<std::string_view, 4> kAthControls = {"default", "only", "disabled", "only for short blocks"};
inline constexpr std::array<std::string_view, 3> kEmphases = {"default", "0/15 microseconds", "citt j.17"};
inline constexpr std::array<std::string_view, 11> kPresets = {"Phone", "SW", "AM", "FM", "Voice", "Radio",
                                                              "Tape", "HiFi", "CD", "Studio", "R3Mix"};
inline constexpr std::array<std::string_view, 5> kAltPresets = {"Fast Standard", "Standard", "Fast Extreme",
                                                                "Extrene", "Insane"};

// Up-down ranges.
inline constexpr int kFilterMax = 48000;
inline constexpr int kAbrMin = 8, kAbrMax = 320;

// What the dialog's controls hold.
struct Mp3Controls {
    int frequencyIndex = 7;
    int quality = 3;          // "better" 0 .. "faster" 9
    int bitratePos = 9;
    std::string bitrateCaption = "Bitrate";
    int vbrBitratePos = 9;
    std::string vbrBitrateCaption = "VbrBitrate";
    int vbrQuality = 0;
    int codingIndex = 0;      // VbrCodingMethod + 1
    int abrBitrate = 128;
    int channelModeIndex = 1;
    bool writeVbrHeader = false;
    bool strictMinBitrate = false;
    bool highpassOn = false;
    int highpassFrequency = 0;
    int highpassWidth = 0;
    bool lowpassOn = false;
    int lowpassFrequency = 0;
    int lowpassWidth = 0;
    int athIndex = 0;
    int emphasisIndex = 0;
    bool errorProtection = false;
    bool blockTypesDiffer = false;
    bool bitReservoir = false;
    bool shortBlocks = false;
    bool strictIso = false;

    bool operator==(const Mp3Controls&) const = default;
};

// "Current bitrate: 128 kbit".
std::string BitrateCaption(int kbps);

// The controls for an object. Whatever the object holds opens: a rate that is no list item shows
// the nearest one, an index past a list's end its nearest item, a value outside an up-down's
// range its nearest bound; two channels with mode 0 show "Stereo".
Mp3Controls FillMp3Controls(const audio::LameSettings& s);

// The controls of the first four tabs into the object (EncoderQuality excepted: the quality
// slider sets it as it moves).
void ControlsToSettings(const Mp3Controls& c, audio::LameSettings& s);

// Which value boxes the coding method enables.
struct CodingEnables {
    bool vbrQuality;  // "VBR Quality:" box
    bool abr;         // "Targed bitrate for ABR:" box
    bool vbrBlock;    // maximum VBR bitrate frame, advanced frame and its boxes
};
CodingEnables CodingMethodRule(int codingIndex);

// Writes [Mp3] "1".."22" from the object, in that order; false when any could not be saved.
[[nodiscard]] bool WriteMp3Keys(const settings::SettingsFile& file, const audio::LameSettings& s);

enum class Mp3Tab { General, Filtering, Vbr, Expert, Preset, AltPreset, CommandLine };

enum class [[nodiscard]] Mp3Apply {
    Ok,
    PresetRefused,       // the encoder knows no such preset
    CommandLineRefused,  // an option it does not understand, or a bad value
    FormatRefused,       // the encoder refuses the settings; the window keeps its last format
    NotSaved,            // in force, but the settings file could not be written
};
const char* ToText(Mp3Apply status);

// One opening of the dialog, bound to a window.
class Mp3Dialog {
public:
    // Binds the window's object, sets both presets to 1 and fills the controls.
    void Bind(DialogHost& host);

    // The quality slider moved: the window's object takes it at once.
    void QualityScrolled(int position);

    // Apply or Ok with tab in front. On success the window's writer, description and [Mp3] hold
    // the object (NotSaved: all but [Mp3]); on a refusal nothing changes and detail says why.
    Mp3Apply Apply(Mp3Tab tab, std::string* detail = nullptr);

    // Cancel or the close box: the window's object goes back to what it was at the opening or at
    // the last successful apply.
    void Cancel();

    DialogHost* Host() const { return host_; }

    Mp3Controls controls;
    int Preset = 1;
    int AltPreset = 1;
    std::string commandLine;

private:
    DialogHost* host_ = nullptr;
    audio::LameSettings undo_;
};

}  // namespace pl::dialogs
