/*
 * Turns the Ogg Vorbis dialog's list and slider positions into rates and bitrates, derives
 * captions and enabled controls, and applies the result. ApplyOgg picks one of three argument sets
 * by mode and offers it to the host's writer. Only after acceptance does it store the keys and
 * update the format text. The rate lookup and the bitrate steps are shared with the MP3 dialog.
 */
#include "engine/shell/ogg_options.h"

#include "engine/shell/encoder_loaders.h"
#include "engine/shell/mp3_options.h"

#include <algorithm>

namespace pl::dialogs {
namespace {

// A position outside 0..14 takes the nearest end; position 9 gives 128.
int step(int pos) { return kBitrateSteps[std::size_t(std::clamp(pos, 0, 14))]; }

}  // namespace

int OggControls::Rate() const { return audio::kMp3Rates[std::clamp(rateIndex, 0, 8)]; }
int OggControls::Bitrate() const { return step(bitratePos); }
int OggControls::MinBitrate() const { return step(minBitratePos); }
int OggControls::MaxBitrate() const { return step(maxBitratePos); }

OggControls BindOgg(int frequency, int channels) {
    OggControls c;
    c.rateIndex = NearestRateIndex(frequency);
    // More than two channels open as stereo: 6 gives 5, clamped to 1.
    c.channelIndex = std::clamp(channels - 1, 0, 1);
    return c;
}

std::string OggBitrateCaption(OggBitrate which, int kbps) {
    const char* name = which == OggBitrate::Nominal ? "nominal" : which == OggBitrate::Min ? "min" : "max";
    return std::string("Current ") + name + " bitrate: " + std::to_string(kbps) + " kbit";
}

std::string OggQualityTip(int quality) {
    std::string text = " " + std::to_string(quality / 100);
    // The remainder gives up to two decimals, with a closing zero dropped: 350 becomes " 3.5", 305
    // becomes " 3.05" and 300 stays " 3".
    int frac = quality % 100;
    if (frac != 0) {
        text += '.';
        text += char('0' + frac / 10);
        if (frac % 10) text += char('0' + frac % 10);
    }
    return text;
}

OggEnables OggRules(bool vbrChecked, bool qualityChecked) {
    OggEnables e{};
    // With quality ticked the VBR tick no longer counts, the same precedence that ApplyOgg
    // follows.
    if (qualityChecked) {
        e.vbrBox = false;
        e.nominal = false;
        e.vbrFrame = false;
        e.qualityFrame = true;
        e.qualitySlider = true;
        return e;
    }
    e.vbrBox = true;
    e.nominal = true;
    e.qualitySlider = false;
    e.vbrFrame = vbrChecked;
    e.qualityFrame = false;
    return e;
}

const char* ToText(OggApply status) {
    switch (status) {
    case OggApply::Ok: return "settings applied";
    case OggApply::IncorrectFormat: return "Incorrect format";
    case OggApply::NotSaved: return "the settings are in force but could not be saved";
    }
    return "";
}

bool WriteOggKeys(const settings::SettingsFile& f, const OggControls& c) {
    using settings::key::Ogg;
    // Each write is evaluated before saved, so a failure does not stop the following keys. The
    // sliders' values are stored in every mode, also where the mode ignores them.
    bool saved = f.Write(Ogg(1), settings::OneZero(c.qualityMode));
    saved = f.Write(Ogg(2), settings::OneZero(c.vbr)) && saved;
    saved = f.Write(Ogg(3), std::to_string(c.Rate())) && saved;
    saved = f.Write(Ogg(4), std::to_string(c.Channels())) && saved;
    saved = f.Write(Ogg(5), std::to_string(c.quality)) && saved;
    saved = f.Write(Ogg(6), std::to_string(c.MinBitrate())) && saved;
    saved = f.Write(Ogg(7), std::to_string(c.MaxBitrate())) && saved;
    saved = f.Write(settings::key::OggNominal, std::to_string(c.Bitrate())) && saved;
    return saved;
}

OggApply ApplyOgg(const OggControls& c, DialogHost& host) {
    FormatWriter& w = host.Writer();
    const int rate = c.Rate(), ch = c.Channels();
    // A negative q marks a bitrate mode, and only then is the writer asked beforehand whether the
    // combination is available. Quality mode passes a fixed 128 and no limits instead of the
    // sliders' values.
    auto accepted = [&](int b, int mn, int mx, int q) {
        if (q < 0 && !w.IsFormatOggVorbisAvailable(rate, ch, b, mn, mx)) return false;
        return w.SetFormatOggVorbis(rate, ch, b, mn, mx, q);
    };
    bool ok;
    if (c.qualityMode)
        ok = accepted(128, 0, 0, std::clamp(c.quality, 0, 1000));
    else if (c.vbr)
        ok = accepted(c.Bitrate(), c.MinBitrate(), c.MaxBitrate(), -1);
    else
        ok = accepted(c.Bitrate(), 0, 0, -1);
    if (!ok) {
        // A refusal may leave the writer without a format: it goes back to the last stored
        // combination, which is the one in force (only accepted ones are stored).
        (void)LoadOggSettings(host.Settings(), w);
        return OggApply::IncorrectFormat;
    }
    // The format is already in force here, so a failed write changes the result but not the format
    // text.
    const bool saved = WriteOggKeys(host.Settings(), c);
    host.SetFormatText(w.FormatString());
    return saved ? OggApply::Ok : OggApply::NotSaved;
}

}  // namespace pl::dialogs
