#pragma once

#include <array>
#include <string_view>

#include "engine/shell/dialog_host.h"

// The WAV format dialog without its widgets.
namespace pl::dialogs {

inline constexpr std::array<std::string_view, 12> kWavRateTexts = {
    "96000 Hz", "88200 Hz", "48000 Hz", "44100 Hz", "32000 Hz", "24000 Hz",
    "22050 Hz", "16000 Hz", "12000 Hz", "11025 Hz", "8000 Hz",  "6000 Hz"};
inline constexpr std::array<std::string_view, 2> kWavChannelTexts = {"Mono", "Stéréo"};
inline constexpr std::array<std::string_view, 8> kWavBitsTexts = {
    "2 bits per sample", "3 bits per sample", "4 bits per sample",  "5 bits per sample",
    "8 bits per sample", "16 bits per sample", "24 bits per sample", "32 bits per sample"};
// Options drawn in grey (still selectable).
bool IsGreyWavRate(int index);
bool IsGreyWavBits(int index);

// The selected option of each group.
struct WavChoice {
    int frequency = 3, channel = 1, bits = 5;  // 44100 Hz, "Stéréo", 16 bits
    bool operator==(const WavChoice&) const = default;
};

// The binding: the stored indices, a group whose key is missing, no number or no option index
// keeps the design choice.
WavChoice BindWav(const settings::SettingsFile& file);

// False when any of the three keys could not be saved.
[[nodiscard]] bool StoreWavChoice(const settings::SettingsFile& file, const WavChoice& c);

inline constexpr std::string_view kWavRefused = "Can't set this format to the encoder. Please modify format options.";

// One opening of the dialog.
class WavDialog {
public:
    void Bind(DialogHost& host);
    // Stores the choice and hands it to the writer; true when the writer took it (the dialog
    // closes), false when it refused (warning kWavRefused under host.WarningTitle(); the keys keep
    // the refused choice until the dialog closes).
    [[nodiscard]] bool Apply();
    // 44100 Hz, stereo, 16 bits into the writer, the description and the keys; the dialog closes.
    void Restore();
    // Whether the keys of the last Apply or Restore were saved.
    bool saved() const { return saved_; }
    // The dialog goes away: with an empty description the host falls back to the default format.
    void Closing();

    WavChoice choice;

private:
    DialogHost* host_ = nullptr;
    bool saved_ = true;
};

}  // namespace pl::dialogs
