/*
 * Turns the text values of a settings file into typed settings and stores the user's choices as
 * text again. SettingsFile keeps only the path, so no value is cached and each call goes through
 * ReadIniString or WriteIniString. ReadOrDefault takes its fallback from kCatalogue, while the
 * APE, FLAC and Musepack readers use Read and carry their own defaults. Several readers also write
 * to the file, so reading a setting can change it.
 */
#include "engine/shell/settings_catalogue.h"

#include "platform/profile/private_profile.h"
#include "platform/text/rounding.h"
#include "engine/shell/settings_location.h"

#include <system_error>

namespace pl::settings {
namespace {

// Folds only the ASCII letters A to Z, so the result does not depend on the locale. The size check
// comes first because the loop indexes b with a's length.
bool sameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Strips spaces only, not tabs. The result is a view into the caller's text, which must outlive
// it.
std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

}  // namespace

const Entry* Find(Key k) {
    // The returned pointer refers to the constant table, so it stays valid and is never freed.
    // Keys without a row, such as those from Mp3(n), give nullptr.
    for (const Entry& e : kCatalogue)
        if (sameNoCase(e.key.section, k.section) && sameNoCase(e.key.name, k.name)) return &e;
    return nullptr;
}

std::string SettingsFile::Read(Key k) const { return ReadIniString(path_, k.section, k.name); }

bool SettingsFile::Write(Key k, std::string_view value) const {
    return WriteIniString(path_, k.section, k.name, value);
}

std::string SettingsFile::ReadOrDefault(Key k) const {
    std::string v = Read(k);
    if (!v.empty()) return v;
    const Entry* e = Find(k);
    // v is empty here, so a key without a row reads as "" and nothing is written.
    if (!e) return v;
    // A default written back: when that fails, it is written again at the next read.
    if (e->writtenBack) (void)Write(k, e->fallback);
    return std::string(e->fallback);
}

std::string ReadOutputPath(const SettingsFile& s) {
    std::string v = s.Read(key::OutputPath);
    std::error_code ec;
    // With the error_code overload a failed check counts as "not a folder" instead of throwing,
    // and the desktop is used.
    if (!v.empty() && std::filesystem::is_directory(v, ec)) return v;
    return GetSpecialFolderPath(CSIDL_DESKTOPDIRECTORY);
}

bool TakeFirstLaunch(const SettingsFile& s) {
    // Read is needed here, not ReadOrDefault: the catalogue's fallback for this key is "True", so
    // a missing key would look like a program already started.
    if (IsTrue(s.Read(key::Launch))) return false;
    // Not saved, the next start counts as a first one again; nothing is lost.
    (void)s.Write(key::Launch, "True");
    return true;
}

bool ReadWmaSupport(const SettingsFile& s) { return IsTrue(s.ReadOrDefault(key::WmaSupport)); }

// The level readers write the value back in its recognised form; a failure leaves the file as it
// was, which reads the same way next time.
int ReadApeLevel(const SettingsFile& s) {
    std::string v = s.Read(key::ApeQuality);
    for (const ApeLevel& a : kApeLevels) {
        // The match is exact, case included: "COMPRESSION_LEVEL_HIGH" gives 3000, any other
        // spelling ends at the normal level below.
        if (v == a.stored) {
            (void)s.Write(key::ApeQuality, a.stored);
            return a.level;
        }
    }
    (void)s.Write(key::ApeQuality, "COMPRESSION_LEVEL_NORMAL");
    return 2000;
}

int ReadFlacLevel(const SettingsFile& s) {
    std::string v = s.Read(key::FlacQuality);
    for (std::size_t n = 0; n < kFlacLevels.size(); ++n) {
        // The array index is the level, so the order of kFlacLevels must not change: "Compression
        // level 8 (Best)" matches at n = 8.
        if (v == kFlacLevels[n]) {
            (void)s.Write(key::FlacQuality, v);
            return static_cast<int>(n);
        }
    }
    (void)s.Write(key::FlacQuality, kFlacLevels[5]);
    return 5;
}

std::optional<MpcSetting> ReadMpcQuality(const SettingsFile& s) {
    std::string v = s.Read(key::MpcQuality);
    if (v.empty()) {
        (void)s.Write(key::MpcQuality, "5");
        return MpcSetting{};
    }
    std::string_view trimmed = trimBlanks(v);
    auto number = ParseNumber(trimmed);
    if (!number) return std::nullopt;
    auto quality = ToInt32(*number);
    if (!quality) return std::nullopt;
    MpcSetting m;
    m.quality = *quality;
    auto position = ToInt16(*number);
    // The quality was converted to 32 bits, the position to 16 bits and the list range. "7" gives
    // quality 7 and position 7; "12" keeps quality 12 but has no position.
    if (!position || *position < -1 || *position > 9) {
        // MpcSetting starts with position 5, so it must be cleared or the list would show an entry
        // that was not stored.
        m.position.reset();
        return m;
    }
    m.position = *position;
    (void)s.Write(key::MpcQuality, trimmed);
    return m;
}

std::string AacSettings::Summary() const {
    std::string out = "AAC - " + adts + "; ";
    // Quality mode wins: the bitrate is then left out, whatever it holds.
    if (quality) return out + "Quality=" + std::to_string(qualityRate);
    if (bitRate == kAacAutoBitRate) return out + "Average Bitrate=Auto";
    return out + "Average Bitrate=" + std::to_string(bitRate) + " kbits/s";
}

AacSettings ReadAac(const SettingsFile& s) {
    // Keys are read (and missing ones written back) in order; a value that is not a 16-bit
    // number gives that field its default and leaves the others as stored.
    AacSettings r;
    // out is assigned only on success, so the member initialisers of AacSettings serve as the
    // defaults. A stored BitRate of "70000" does not fit 16 bits and leaves 128.
    auto number = [&](Key k, int& out) {
        auto n = ParseNumber(s.ReadOrDefault(k));
        if (auto v = n ? ToInt16(*n) : std::nullopt) out = *v;
    };
    // Anything but the exact word "False" switches the option on, even "false" or "0". This is the
    // reverse of IsTrue, where only "True" counts.
    r.quality = s.ReadOrDefault(key::AacQuality) != "False";
    number(key::AacQualityRate, r.qualityRate);
    // "Auto" is tested before the number is parsed, since as a number it would fail and leave 128
    // instead of the automatic rate.
    if (trimBlanks(s.ReadOrDefault(key::AacBitRate)) == "Auto")
        r.bitRate = kAacAutoBitRate;
    else
        number(key::AacBitRate, r.bitRate);
    r.profile = s.ReadOrDefault(key::AacProfile);
    number(key::AacBandW, r.bandwidth);
    r.adts = s.ReadOrDefault(key::AacADTS);
    r.tns = s.ReadOrDefault(key::AacTNS) != "False";
    r.lfe = s.ReadOrDefault(key::AacLFE) != "False";
    r.midSide = s.ReadOrDefault(key::AacMidSide) != "False";
    return r;
}

WavSettings ReadWav(const SettingsFile& s) {
    auto index = [&](Key k, std::size_t size) {
        auto n = ParseNumber(s.ReadOrDefault(k));
        auto v = n ? ToInt16(*n) : std::nullopt;
        const int i = v ? int(*v) : 0;
        // Text that is no number has become 0 and passes as the first option, while a number
        // outside the table goes on to the fallback: for Frequency, "12" gives index 3, 44100 Hz.
        if (i >= 0 && i < int(size)) return i;
        // Find is dereferenced unchecked, so k must have a row in kCatalogue with a numeric
        // fallback inside its table.
        return int(ParseNumber(Find(k)->fallback).value_or(0));
    };
    WavSettings w;
    w.frequencyIndex = index(key::WavFrequency, kWavRates.size());
    w.channelIndex = index(key::WavChannel, 2);
    w.bitsIndex = index(key::WavBits, kWavBits.size());
    w.rate = kWavRates[static_cast<std::size_t>(w.frequencyIndex)];
    w.channels = w.channelIndex + 1;
    w.bits = kWavBits[static_cast<std::size_t>(w.bitsIndex)];
    return w;
}

std::optional<int> LanguageIndex(std::string_view stored) {
    std::string_view t = trimBlanks(stored);
    if (t.empty()) return std::nullopt;
    // " 3" gives 3. Only the 16-bit range is checked, so the caller must compare the index with
    // the languages it has.
    auto v = ToInt16(LeadingNumber(t));
    if (!v) return std::nullopt;
    return *v;
}

Choice ChooseApeLevelAt(const SettingsFile& file, EncoderLevels& levels, int position) {
    if (position < 0 || position >= int(kApeLevels.size())) return Choice::Refused;
    const ApeLevel& a = kApeLevels[static_cast<std::size_t>(position)];
    // Set before the write, so a NotSaved result still leaves the new level in force. Position 3
    // sets 4000.
    levels.apeCompressionLevel = a.level;
    return Stored(file.Write(key::ApeQuality, a.stored));
}

Choice ChooseFlacLevelAt(const SettingsFile& file, EncoderLevels& levels, int position) {
    if (position < 0 || position >= int(kFlacLevels.size())) return Choice::Refused;
    levels.flacCompressionLevel = position;
    // The item's full text is stored because ReadFlacLevel matches whole texts; a bare "8" would
    // read back as level 5.
    return Stored(file.Write(key::FlacQuality, kFlacLevels[static_cast<std::size_t>(position)]));
}

Choice ChooseMpcQualityAt(const SettingsFile& file, EncoderLevels& levels, int position) {
    if (position < 0 || position >= int(kMpcQualityItems.size())) return Choice::Refused;
    levels.mpcQuality = position;
    // Stores plain digits, which ReadMpcQuality turns back into both quality and position.
    return Stored(file.Write(key::MpcQuality, std::to_string(position)));
}

}  // namespace pl::settings
