/*
 * Moves MP3 encoder settings between a LameSettings object and plain control values, and applies
 * them. Bind comes first: it stores the host, copies the host's object into undo_ and fills the
 * controls. Apply changes a copy, offers it to the writer and only after acceptance hands it to
 * the host, to undo_ and to the settings file. Cancel copies undo_ back, which also takes back
 * what QualityScrolled wrote straight into the host's object.
 */
#include "engine/shell/mp3_options.h"

#include <algorithm>
#include <cstdlib>

namespace pl::dialogs {

std::optional<int> BitrateStep(int kbps) {
    for (std::size_t i = 0; i < kBitrateSteps.size(); ++i)
        if (kBitrateSteps[i] == kbps) return int(i);
    return std::nullopt;
}

int NearestRateIndex(int rate) {
    int best = 0;
    // The strict comparison keeps the earlier item when two rates are equally near.
    for (int i = 1; i < int(std::size(audio::kMp3Rates)); ++i)
        if (std::abs(long(audio::kMp3Rates[i]) - rate) < std::abs(long(audio::kMp3Rates[best]) - rate)) best = i;
    return best;
}

std::string BitrateCaption(int kbps) { return "Current bitrate: " + std::to_string(kbps) + " kbit"; }

Mp3Controls FillMp3Controls(const audio::LameSettings& s) {
    Mp3Controls c;
    c.frequencyIndex = NearestRateIndex(s.SamplingFrequency);
    c.quality = std::clamp<int>(s.EncoderQuality, 0, 9);
    // A bitrate that is no step, such as 40, leaves the slider at its default position 9 (128
    // kbit), while the caption still tells the real 40.
    if (auto p = BitrateStep(s.Mp3Bitrate)) c.bitratePos = *p;
    c.bitrateCaption = BitrateCaption(s.Mp3Bitrate);
    if (auto p = BitrateStep(s.VbrMaxBitrate)) c.vbrBitratePos = *p;
    c.vbrBitrateCaption = BitrateCaption(s.VbrMaxBitrate);
    c.vbrQuality = std::clamp<int>(s.VbrQuality, 0, 9);
    // The method counts from -1 but the list from 0: -1 opens as item 0 (None) and 4 as item 5
    // (ABR). ControlsToSettings subtracts the 1 again.
    c.codingIndex = std::clamp(s.VbrCodingMethod + 1, 0, int(kCodingMethods.size()) - 1);
    c.abrBitrate = std::clamp<int>(s.AbrBitrate, kAbrMin, kAbrMax);
    // Two channels always open as one of the stereo modes.
    c.channelModeIndex = s.ChannelCount == 1 ? 0 : std::clamp(s.ChannelMode, 1, int(kChannelModes.size()) - 1);
    c.writeVbrHeader = s.WriteVbrHeader;
    c.strictMinBitrate = s.StrictMinBitrate;
    // A negative frequency means that the filter is off. The box then holds 30 as a starting
    // value, which reaches the object only once the filter is switched on, as ControlsToSettings
    // otherwise writes -1.
    c.highpassOn = s.HighpassFrequency >= 0;
    c.highpassFrequency = c.highpassOn ? std::min(s.HighpassFrequency, kFilterMax) : 30;
    c.highpassWidth = std::clamp(s.HighpassWidth, 0, kFilterMax);
    if (c.highpassWidth == 0) c.highpassWidth = 5;
    c.lowpassOn = s.LowpassFrequency >= 0;
    c.lowpassFrequency = c.lowpassOn ? std::min(s.LowpassFrequency, kFilterMax) : 15160;
    c.lowpassWidth = std::clamp(s.LowpassWidth, 0, kFilterMax);
    if (c.lowpassWidth == 0) c.lowpassWidth = 760;
    c.athIndex = std::clamp<int>(s.ATHControl, 0, int(kAthControls.size()) - 1);
    c.emphasisIndex = std::clamp<int>(s.Emphasis, 0, int(kEmphases.size()) - 1);
    c.errorProtection = s.ErrorProtection;
    c.blockTypesDiffer = s.BlockTypesDiffer;
    c.bitReservoir = s.BitReservoir;
    c.shortBlocks = s.ShortBlocks;
    c.strictIso = s.StrictISOCompliance;
    return c;
}

void ControlsToSettings(const Mp3Controls& c, audio::LameSettings& s) {
    s.SamplingFrequency = audio::kMp3Rates[std::clamp(c.frequencyIndex, 0, 8)];
    s.VbrCodingMethod = c.codingIndex - 1;
    // The clamp keeps the index inside the fifteen steps: position 20 would give the last one,
    // 320.
    s.Mp3Bitrate = kBitrateSteps[std::size_t(std::clamp(c.bitratePos, 0, 14))];
    s.VbrMaxBitrate = kBitrateSteps[std::size_t(std::clamp(c.vbrBitratePos, 0, 14))];
    s.ATHControl = int16_t(c.athIndex);
    // Mono leaves ChannelMode untouched, so the object keeps the stereo mode it had.
    if (c.channelModeIndex == 0) {
        s.ChannelCount = 1;
    } else {
        s.ChannelCount = 2;
        s.ChannelMode = c.channelModeIndex;
    }
    s.Emphasis = int16_t(c.emphasisIndex);
    s.WriteVbrHeader = c.writeVbrHeader;
    s.StrictMinBitrate = c.strictMinBitrate;
    s.ErrorProtection = c.errorProtection;
    s.BlockTypesDiffer = c.blockTypesDiffer;
    s.BitReservoir = c.bitReservoir;
    s.ShortBlocks = c.shortBlocks;
    s.StrictISOCompliance = c.strictIso;
    s.AbrBitrate = int16_t(c.abrBitrate);
    s.HighpassFrequency = c.highpassOn ? c.highpassFrequency : -1;
    s.LowpassFrequency = c.lowpassOn ? c.lowpassFrequency : -1;
    s.HighpassWidth = c.highpassWidth;
    s.LowpassWidth = c.lowpassWidth;
    s.VbrQuality = int16_t(c.vbrQuality);
}

// None (0) enables nothing. ABR (5) trades the quality box for the target bitrate box, and the
// methods between them do the reverse; both share the maximum bitrate block.
CodingEnables CodingMethodRule(int codingIndex) {
    if (codingIndex <= 0) return {false, false, false};
    if (codingIndex == 5) return {false, true, true};
    return {true, false, true};
}

bool WriteMp3Keys(const settings::SettingsFile& f, const audio::LameSettings& s) {
    using settings::key::Mp3;
    bool saved = true;
    // The write stands to the left of && so that one failed key does not keep the later ones from
    // being written; saved stays false from the first failure on.
    auto n = [&](int k, long v) { saved = f.Write(Mp3(k), std::to_string(v)) && saved; };
    auto b = [&](int k, bool v) { saved = f.Write(Mp3(k), settings::TrueFalse(v)) && saved; };
    n(1, s.AbrBitrate);
    n(2, s.ATHControl);
    n(3, s.Mp3Bitrate);
    b(4, s.BitReservoir);
    b(5, s.BlockTypesDiffer);
    n(6, s.ChannelCount);
    n(7, s.Emphasis);
    n(8, s.EncoderQuality);
    b(9, s.ErrorProtection);
    n(10, s.SamplingFrequency);
    n(11, s.HighpassFrequency);
    n(12, s.HighpassWidth);
    n(13, s.LowpassFrequency);
    n(14, s.LowpassWidth);
    b(15, s.ShortBlocks);
    b(16, s.StrictISOCompliance);
    b(17, s.StrictMinBitrate);
    n(18, s.ChannelMode);
    n(19, s.VbrMaxBitrate);
    n(20, s.VbrCodingMethod);
    n(21, s.VbrQuality);
    b(22, s.WriteVbrHeader);
    return saved;
}

const char* ToText(Mp3Apply status) {
    switch (status) {
    case Mp3Apply::Ok: return "settings applied";
    case Mp3Apply::PresetRefused: return "the encoder knows no such preset";
    case Mp3Apply::CommandLineRefused: return "the encoder does not understand this command line";
    case Mp3Apply::FormatRefused: return "the encoder refuses these settings";
    case Mp3Apply::NotSaved: return "the settings are in force but could not be saved";
    }
    return "";
}

void Mp3Dialog::Bind(DialogHost& host) {
    host_ = &host;
    undo_ = host.Lame();
    Preset = 1;
    AltPreset = 1;
    commandLine.clear();
    controls = FillMp3Controls(host.Lame());
}

void Mp3Dialog::QualityScrolled(int position) {
    controls.quality = std::clamp(position, 0, 9);
    // The host's object changes at once, without Apply. Since Apply starts from that object, the
    // quality gets into the applied settings although ControlsToSettings leaves it out.
    if (host_) host_->Lame().EncoderQuality = int16_t(controls.quality);
}

Mp3Apply Mp3Dialog::Apply(Mp3Tab tab, std::string* detail) {
    if (!host_) return Mp3Apply::FormatRefused;
    // All changes go into a copy, so a refused preset or command line can return with the host's
    // object and the writer untouched.
    audio::LameSettings next = host_->Lame();
    switch (tab) {
    case Mp3Tab::General:
    case Mp3Tab::Filtering:
    case Mp3Tab::Vbr:
    case Mp3Tab::Expert:
        ControlsToSettings(controls, next);
        break;
    case Mp3Tab::Preset:
        if (!next.ApplyPreset(Preset)) return Mp3Apply::PresetRefused;
        break;
    case Mp3Tab::AltPreset:
        if (!next.ApplyAltPreset(AltPreset)) return Mp3Apply::PresetRefused;
        break;
    case Mp3Tab::CommandLine:
        if (const pl::Result applied = next.ApplyCommandLine(commandLine); !applied.ok()) {
            if (detail) *detail = applied.text();
            return Mp3Apply::CommandLineRefused;
        }
        break;
    }
    FormatWriter& w = host_->Writer();
    if (!w.SetFormatMP3Ex(next)) {
        if (detail) *detail = w.LastError();
        // The window keeps converting in the format it had; should even that be refused now, the
        // format box shows that no format is in force.
        if (!w.SetFormatMP3Ex(undo_)) host_->SetFormatText(w.FormatString());
        return Mp3Apply::FormatRefused;
    }
    host_->Lame() = next;
    // From here on Cancel returns to these settings, and a later refusal falls back to them, even
    // if writing the keys below fails.
    undo_ = next;
    host_->SetFormatText(w.FormatString());
    const bool saved = WriteMp3Keys(host_->Settings(), next);
    // Relies on the order of Mp3Tab: the tabs from Preset on change the object without using the
    // controls, so these are refilled from it. Edits on the first four tabs that were not applied
    // are lost here.
    if (tab >= Mp3Tab::Preset) controls = FillMp3Controls(next);
    return saved ? Mp3Apply::Ok : Mp3Apply::NotSaved;
}

void Mp3Dialog::Cancel() {
    if (host_) host_->Lame() = undo_;
}

}  // namespace pl::dialogs
