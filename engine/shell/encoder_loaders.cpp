/*
 * Turns the texts of the settings file into encoder formats and applies them to a window's
 * FormatWriter. The loaders treat unusable values differently: MP3 skips the single key and keeps
 * the property, Ogg Vorbis gives up before it touches the writer, and WAV leaves the conversion to
 * the catalogue's reader. The small helpers at the top do the text comparison and number
 * conversion they share.
 */
#include "engine/shell/encoder_loaders.h"

#include "platform/text/rounding.h"

namespace pl::dialogs {
namespace {

// Folds only the ASCII letters, by hand, so the result does not depend on the locale; all other
// bytes must match exactly.
bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Removes spaces only, not tabs. The result points into the caller's text and must not outlive it.
std::string_view trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

std::optional<int> int32Of(const std::string& text) {
    auto n = ParseNumber(text);
    if (!n) return std::nullopt;
    auto v = ToInt32(*n);
    if (!v) return std::nullopt;
    return int(*v);
}

}  // namespace

std::optional<int> Mp3KeyNumber(std::string_view text, bool sixteenBit) {
    auto n = ParseNumber(text);
    if (!n) return std::nullopt;
    // The narrower conversion makes a value beyond 16 bits count as not convertible, so the cast
    // to int16_t in LoadMp3Settings cannot cut anything off.
    if (sixteenBit) {
        auto v = ToInt16(*n);
        return v ? std::optional<int>(*v) : std::nullopt;
    }
    auto v = ToInt32(*n);
    return v ? std::optional<int>(*v) : std::nullopt;
}

std::optional<bool> Mp3KeyTruth(std::string_view text) {
    std::string_view t = trim(text);
    if (equalNoCase(t, "True")) return true;
    if (equalNoCase(t, "False")) return false;
    auto n = ParseNumber(t);
    if (!n) return std::nullopt;
    // Any number other than 0 is true, negative ones included.
    return *n != 0;
}

bool LoadMp3Settings(const settings::SettingsFile& s, audio::LameSettings& l, FormatWriter& writer) {
    auto read = [&](int n) { return s.Read(settings::key::Mp3(n)); };
    auto num16 = [&](int n, int16_t& out) {
        if (auto v = Mp3KeyNumber(read(n), true)) out = int16_t(*v);
    };
    auto num32 = [&](int n, int32_t& out) {
        if (auto v = Mp3KeyNumber(read(n), false)) out = *v;
    };
    auto truth = [&](int n, bool& out) {
        if (auto v = Mp3KeyTruth(read(n))) out = *v;
    };
    // The numbers are the key names in [Mp3], so they must stay tied to their properties. The
    // reference parameters guard the types: passing a 32-bit property to num16 does not compile.
    num16(1, l.AbrBitrate);
    num16(2, l.ATHControl);
    num32(3, l.Mp3Bitrate);
    truth(4, l.BitReservoir);
    truth(5, l.BlockTypesDiffer);
    num32(6, l.ChannelCount);
    num16(7, l.Emphasis);
    num16(8, l.EncoderQuality);
    truth(9, l.ErrorProtection);
    num32(10, l.SamplingFrequency);
    num32(11, l.HighpassFrequency);
    num32(12, l.HighpassWidth);
    num32(13, l.LowpassFrequency);
    num32(14, l.LowpassWidth);
    truth(15, l.ShortBlocks);
    truth(16, l.StrictISOCompliance);
    truth(17, l.StrictMinBitrate);
    num32(18, l.ChannelMode);
    num32(19, l.VbrMaxBitrate);
    num32(20, l.VbrCodingMethod);
    num16(21, l.VbrQuality);
    truth(22, l.WriteVbrHeader);
    // A refusal does not undo the changes: `l` keeps the values read above even when this returns
    // false.
    return writer.SetFormatMP3Ex(l);
}

const char* ToText(OggLoad status) {
    switch (status) {
    case OggLoad::Ok: return "stored Ogg Vorbis settings in force";
    case OggLoad::Default: return "no stored Ogg Vorbis settings: 44100 Hz, stereo, quality 4";
    case OggLoad::BadValue: return "a stored Ogg Vorbis setting is not a number";
    case OggLoad::Refused: return "the Ogg Vorbis encoder refuses the stored settings";
    }
    return "";
}

OggLoad LoadOggSettings(const settings::SettingsFile& s, FormatWriter& w) {
    using settings::key::Ogg;
    // An empty "1" stands for a section that was never stored, and the other keys are not looked
    // at. The 400 in the default is quality 4 times 100.
    const std::string first = s.Read(Ogg(1));
    if (first.empty())
        return w.SetFormatOggVorbis(44100, 2, 128, 0, 0, 400) ? OggLoad::Default : OggLoad::Refused;
    auto mode = ParseNumber(first);
    auto vbrMode = ParseNumber(s.Read(Ogg(2)));
    if (!mode || !vbrMode) return OggLoad::BadValue;
    std::string nominalText = s.Read(settings::key::OggNominal);
    if (nominalText.empty()) nominalText = s.Read(Ogg(6));
    auto rate = int32Of(s.Read(Ogg(3)));
    auto channels = int32Of(s.Read(Ogg(4)));
    auto quality = int32Of(s.Read(Ogg(5)));
    auto nominal = int32Of(nominalText);
    auto minimum = int32Of(s.Read(Ogg(6)));
    auto maximum = int32Of(s.Read(Ogg(7)));
    // Every key must convert, even one the chosen mode ignores: in quality mode an unreadable "7"
    // still ends in BadValue. All this comes before the first SetFormat call, so the writer's old
    // format survives.
    if (!rate || !channels || !quality || !nominal || !minimum || !maximum) return OggLoad::BadValue;
    // A quality of 40000 passes the 32-bit conversion above but fails here, and is reported as
    // BadValue too.
    auto q16 = ToInt16(*quality);
    if (!q16) return OggLoad::BadValue;
    const int q = *q16;
    bool ok;
    if (*mode == 1) {
        ok = w.SetFormatOggVorbis(*rate, *channels, 128, 0, 0, q);
    } else if (*vbrMode == 1) {
        // Availability is asked first because a refused SetFormat call would leave the writer
        // without a format. -1 selects bitrate mode; the fallback passes the stored quality
        // instead.
        ok = w.IsFormatOggVorbisAvailable(*rate, *channels, *nominal, *minimum, *maximum)
                 ? w.SetFormatOggVorbis(*rate, *channels, *nominal, *minimum, *maximum, -1)
                 : w.SetFormatOggVorbis(*rate, *channels, 128, 0, 0, q);
    } else {
        // Here the stored minimum and maximum are left out: 0 and 0 take their place both in the
        // question and in the call.
        ok = w.IsFormatOggVorbisAvailable(*rate, *channels, *nominal, 0, 0)
                 ? w.SetFormatOggVorbis(*rate, *channels, *nominal, 0, 0, -1)
                 : w.SetFormatOggVorbis(*rate, *channels, 128, 0, 0, q);
    }
    return ok ? OggLoad::Ok : OggLoad::Refused;
}

std::string LoadWavSettings(const settings::SettingsFile& s, FormatWriter& w) {
    const settings::WavSettings wav = settings::ReadWav(s);
    (void)w.SetFormatPCM(wav.rate, wav.channels, wav.bits);
    // The result of SetFormatPCM can be dropped because a refused format shows here as an empty
    // description.
    return w.FormatString();
}

}  // namespace pl::dialogs
