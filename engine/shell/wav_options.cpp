/*
 * Carries the WAV choice, held as three option indices, between the settings file, the dialog and
 * the format writer. Bind must come first, since the other steps do nothing without a host. The
 * indices also address kWavRates and kWavBits, so the option texts must keep the same order as
 * those tables.
 */
#include "engine/shell/wav_options.h"

#include "platform/text/rounding.h"

namespace pl::dialogs {

bool IsGreyWavRate(int index) { return index == 0 || index == 1; }
// Only indices 4 and 5, 8 and 16 bits, are drawn normally.
bool IsGreyWavBits(int index) { return index != 4 && index != 5; }

WavChoice BindWav(const settings::SettingsFile& f) {
    WavChoice c;
    auto pick = [&](settings::Key k, int count, int& out) {
        auto n = ParseNumber(f.Read(k));
        auto v = n ? ToInt16(*n) : std::nullopt;
        // A rejected value leaves the default in out: a stored Frequency of "12" keeps index 3.
        if (v && *v >= 0 && *v < count) out = *v;
    };
    pick(settings::key::WavFrequency, int(kWavRateTexts.size()), c.frequency);
    pick(settings::key::WavChannel, int(kWavChannelTexts.size()), c.channel);
    pick(settings::key::WavBits, int(kWavBitsTexts.size()), c.bits);
    return c;
}

bool StoreWavChoice(const settings::SettingsFile& f, const WavChoice& c) {
    bool saved = f.Write(settings::key::WavFrequency, std::to_string(c.frequency));
    // Write stands left of && so that this key is still written after an earlier failure.
    saved = f.Write(settings::key::WavChannel, std::to_string(c.channel)) && saved;
    saved = f.Write(settings::key::WavBits, std::to_string(c.bits)) && saved;
    return saved;
}

void WavDialog::Bind(DialogHost& host) {
    host_ = &host;
    choice = BindWav(host.Settings());
}

bool WavDialog::Apply() {
    if (!host_) return false;
    saved_ = StoreWavChoice(host_->Settings(), choice);
    FormatWriter& w = host_->Writer();
    // The tables are indexed unchecked, so choice must hold valid option indices. Channel index 1
    // becomes 2 channels.
    const bool taken = w.SetFormatPCM(settings::kWavRates[std::size_t(choice.frequency)], choice.channel + 1,
                                      settings::kWavBits[std::size_t(choice.bits)]);
    host_->SetFormatText(w.FormatString());
    return taken && !host_->FormatText().empty();
}

void WavDialog::Restore() {
    if (!host_) return;
    // The default indices 3, 1, 5 must keep matching the literal 44100, 2, 16 passed to the
    // writer.
    choice = WavChoice{};
    FormatWriter& w = host_->Writer();
    (void)w.SetFormatPCM(44100, 2, 16);
    host_->SetFormatText(w.FormatString());
    saved_ = StoreWavChoice(host_->Settings(), choice);
}

void WavDialog::Closing() {
    if (!host_ || !host_->FormatText().empty()) return;
    Restore();
}

}  // namespace pl::dialogs
