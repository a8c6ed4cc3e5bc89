/*
 * Maps the cutter's four output formats to their names and file endings and puts the chosen one
 * onto the writer. CutOutputFormat keeps the current choice and the WMA switch. Load must come
 * before Reload or Choose, since until then the switch is off and WMA is turned away. Once a
 * format is settled, these three end in ApplyCutFormat, which takes the encoder details from the
 * settings file and passes a refusal back as false.
 */
#include "engine/cutter/output_format.h"

#include "engine/shell/encoder_loaders.h"

#include <charconv>

namespace pl::cutter {

CutFormat CutFormatFromName(std::string_view name) {
    if (name == "WAV") return CutFormat::Wav;
    if (name == "OGG") return CutFormat::Ogg;
    if (name == "WMA") return CutFormat::Wma;
    return CutFormat::Mp3;
}

const char* CutFormatName(CutFormat format) {
    switch (format) {
    case CutFormat::Wav: return "WAV";
    case CutFormat::Ogg: return "OGG";
    case CutFormat::Wma: return "WMA";
    case CutFormat::Mp3: break;
    }
    return "MP3";
}

std::string CutFormatExtension(CutFormat format) {
    std::string ext = CutFormatName(format);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext;
}

int CutWmaProfile(const settings::SettingsFile& file) {
    std::string text = file.Read(settings::key::WmaNum);
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    if (first == std::string::npos) return 39;
    // from_chars skips no blanks, so they are cut off here: " 12 " is read as 12.
    text = text.substr(first, last - first + 1);
    int profile = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), profile);
    // A number followed by other text stops short of the end, as "12x" does, and falls back to 39
    // like an overflow.
    if (ec != std::errc() || end != text.data() + text.size() || profile < 1 || profile > 51) return 39;
    return profile;
}

bool ApplyCutFormat(CutFormat format, const settings::SettingsFile& file, audio::LameSettings& lame,
                    dialogs::FormatWriter& writer) {
    switch (format) {
    case CutFormat::Wav:
        return writer.SetFormatPCM(44100, 2, 16);
    case CutFormat::Mp3:
        return dialogs::LoadMp3Settings(file, lame, writer);
    case CutFormat::Ogg: {
        const dialogs::OggLoad load = dialogs::LoadOggSettings(file, writer);
        if (load == dialogs::OggLoad::BadValue)  // a damaged key: the defaults rather than a stale format
            return writer.SetFormatOggVorbis(44100, 2, 128, 0, 0, 400);
        return load != dialogs::OggLoad::Refused;
    }
    case CutFormat::Wma: {
        const bool first = writer.SetFormatWMA(39);
        const int profile = CutWmaProfile(file);
        // With a stored profile other than 39, the second call alone decides the result.
        return profile == 39 ? first : writer.SetFormatWMA(profile);
    }
    }
    return false;
}

CutFormat CutOutputFormat::stored(const settings::SettingsFile& file) const {
    const CutFormat format = CutFormatFromName(file.Read(cutkey::Format));
    return format == CutFormat::Wma && !wma_ ? CutFormat::Mp3 : format;
}

bool CutOutputFormat::Load(const settings::SettingsFile& file, audio::LameSettings& lame,
                           dialogs::FormatWriter& writer) {
    // Set before Reload, because stored() turns WMA into MP3 while this is false.
    wma_ = settings::ReadWmaSupport(file);
    return Reload(file, lame, writer);
}

bool CutOutputFormat::Reload(const settings::SettingsFile& file, audio::LameSettings& lame,
                             dialogs::FormatWriter& writer) {
    current_ = stored(file);
    return ApplyCutFormat(current_, file, lame, writer);
}

bool CutOutputFormat::Choose(CutFormat format, const settings::SettingsFile& file, audio::LameSettings& lame,
                             dialogs::FormatWriter& writer) {
    // Reset first, so a refused WMA does not report the failed store of an earlier choice.
    saved_ = true;
    if (format == CutFormat::Wma && !wma_) return false;
    current_ = format;
    // The choice holds for this session even if the write fails; that shows in Saved(), not in the
    // return value.
    saved_ = file.Write(cutkey::Format, CutFormatName(format));
    return ApplyCutFormat(format, file, lame, writer);
}

settings::Choice ChooseWmaProfile(int profile, const settings::SettingsFile& file, dialogs::FormatWriter& writer) {
    // The writer is asked first, so a refused profile does not reach the settings file.
    if (!writer.SetFormatWMA(profile)) return settings::Choice::Refused;
    return settings::Stored(file.Write(settings::key::WmaNum, std::to_string(profile)));
}

std::string CutFormatLine(const std::string& caption, const dialogs::FormatWriter& writer) {
    const std::string format = writer.FormatString();
    return caption + (format.empty() ? writer.LastError() : format);
}

}  // namespace pl::cutter
