#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Every section and key of the converter's settings file (Quenmark.ini), with its default,
// whether a reader writes that default back when the key is missing, and the exact forms the
// values take. Windows use these names and readers instead of literals of their own.
//
// Value forms:
// - most booleans are "True" / "False" (TrueFalse); [Corvistane] Modepath is "TRUE" / "FALSE"
//   (UpperTrueFalse); [OGG] "1" and "2" are "1" / "0" (OneZero); a boolean counts as true only
//   when it equals the true word exactly (IsTrue, "true" is not true);
// - numbers are plain decimal text, except [LANGUE] VALUE (from the chooser and the language
//   menus) and [Track] COLOR, which carry one leading blank before a non-negative number
//   (SignPlaceNumber in platform/text/rounding.h); readers skip that blank;
// - a value that reads back empty counts as missing.
namespace pl::settings {

struct Key {
    std::string_view section;
    std::string_view name;
};

namespace key {
inline constexpr Key OutputPath{"Corvistane", "OutputPath"};  // output folder; default: desktop
inline constexpr Key Modepath{"Corvistane", "Modepath"};      // save beside the source: "TRUE"/"FALSE"
inline constexpr Key Format{"Corvistane", "Format"};          // one of kFormats
inline constexpr Key TrackColor{"Track", "COLOR"};            // quick window's list text colour
inline constexpr Key OpenFileInitDir{"OpenFile", "INITDIR"};  // add-files dialog's first folder
inline constexpr Key Launch{"LAUNCH", "VALUE"};               // "True" once started
inline constexpr Key DealioInstall{"DEALIO", "INSTALL"};      // read only
inline constexpr Key Language{"LANGUE", "VALUE"};             // language index, " 3"
inline constexpr Key WmaSupport{"WMA", "WMASUPPORT"};
inline constexpr Key WmaNum{"WMA", "Num"};                    // WMA profile 1..51
inline constexpr Key ApeQuality{"APE", "Quality"};
inline constexpr Key FlacQuality{"FLAC", "Quality"};
inline constexpr Key MpcQuality{"MPC", "Quality"};
inline constexpr Key AacQuality{"Aac", "Quality"};
inline constexpr Key AacQualityRate{"Aac", "QualityRate"};
inline constexpr Key AacBitRate{"Aac", "BitRate"};
inline constexpr Key AacProfile{"Aac", "Profile"};
inline constexpr Key AacBandW{"Aac", "BandW"};
inline constexpr Key AacADTS{"Aac", "ADTS"};
inline constexpr Key AacTNS{"Aac", "TNS"};
inline constexpr Key AacLFE{"Aac", "LFE"};
inline constexpr Key AacMidSide{"Aac", "MidSide"};
inline constexpr Key WavFrequency{"Wav", "Frequency"};  // index into kWavRates
inline constexpr Key WavChannel{"Wav", "Channel"};      // 0 mono, 1 stereo
inline constexpr Key WavBits{"Wav", "bits"};            // index into kWavBits

inline constexpr std::array<std::string_view, 22> kNumbers = {
    "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11",
    "12", "13", "14", "15", "16", "17", "18", "19", "20", "21", "22"};
// [Mp3] "1".."22": one LameSettings property each (kMp3Properties[n - 1]).
constexpr Key Mp3(int n) { return {"Mp3", kNumbers[static_cast<std::size_t>(n - 1)]}; }
// [OGG] "1".."7": quality mode, VBR mode, rate, channels, quality x 100, bitrate, max bitrate.
constexpr Key Ogg(int n) { return {"OGG", kNumbers[static_cast<std::size_t>(n - 1)]}; }
// [OGG] "6" holds the minimum bitrate (files written so far keep it there); the nominal bitrate
// has a key of its own, read as "6" when missing.
inline constexpr Key OggNominal{"OGG", "8"};
}  // namespace key

inline constexpr std::array<std::string_view, 22> kMp3Properties = {
    "AbrBitrate", "ATHControl", "Mp3Bitrate", "BitReservoir", "BlockTypesDiffer", "ChannelCount",
    "Emphasis", "EncoderQuality", "ErrorProtection", "SamplingFrequency", "HighpassFrequency",
    "HighpassWidth", "LowpassFrequency", "LowpassWidth", "ShortBlocks", "StrictISOCompliance",
    "StrictMinBitrate", "ChannelMode", "VbrMaxBitrate", "VbrCodingMethod", "VbrQuality",
    "WriteVbrHeader"};

// The output-format box texts stored in [Corvistane] Format.
inline constexpr std::array<std::string_view, 8> kFormats = {
    "Mp3", "Wav", "Ogg", "AAC", "APE (MonKey's audio)", "FLAC (Free Lossless Audio Codec)",
    "Mpc (Musepack)", "Wma"};

struct ApeLevel {
    std::string_view stored;
    int level;  // Monkey's Audio compression level
};
inline constexpr std::array<ApeLevel, 4> kApeLevels = {{{"COMPRESSION_LEVEL_FAST", 1000},
                                                        {"COMPRESSION_LEVEL_NORMAL", 2000},
                                                        {"COMPRESSION_LEVEL_HIGH", 3000},
                                                        {"COMPRESSION_LEVEL_EXTRA_HIGH", 4000}}};

// The FLAC level box's items; item n is level n and is what [FLAC] Quality stores.
inline constexpr std::array<std::string_view, 9> kFlacLevels = {
    "Compression level 0 (Fast)", "Compression level 1", "Compression level 2",
    "Compression level 3", "Compression level 4", "Compression level 5 (Recommanded)",
    "Compression level 6", "Compression level 7", "Compression level 8 (Best)"};

inline constexpr std::array<int, 12> kWavRates = {96000, 88200, 48000, 44100, 32000, 24000,
                                                  22050, 16000, 12000, 11025, 8000,  6000};
inline constexpr std::array<int, 8> kWavBits = {2, 3, 4, 5, 8, 16, 24, 32};

inline constexpr std::string_view TrueFalse(bool b) { return b ? "True" : "False"; }
inline constexpr std::string_view UpperTrueFalse(bool b) { return b ? "TRUE" : "FALSE"; }
inline constexpr std::string_view OneZero(bool b) { return b ? "1" : "0"; }
inline constexpr bool IsTrue(std::string_view v) { return v == "True"; }

// One row of the catalogue: what a reader uses when the key reads back empty.
struct Entry {
    Key key;
    std::string_view fallback;  // "" where the default is computed (OutputPath: the desktop)
    bool writtenBack;           // the reader writes the fallback into the file
};

// Every key with a fixed default. [WMA] Num is the batch window's (the quick window uses 41);
// keys whose missing value means "leave as it is" ([Mp3], [OGG] "2".."7") are not listed.
// [LAUNCH] VALUE and [LANGUE] VALUE are listed for their forms; their readers do more (any
// launch value but "True" counts as a first start; an empty language shows the chooser first).
inline constexpr std::array<Entry, 24> kCatalogue = {{
    {key::OutputPath, "", false},
    {key::Modepath, "TRUE", false},
    {key::Format, "Mp3", false},
    {key::TrackColor, " 16576", true},
    {key::OpenFileInitDir, "", false},
    {key::Launch, "True", true},
    {key::Language, "6", false},
    {key::WmaSupport, "False", true},
    {key::WmaNum, "43", false},
    {key::ApeQuality, "COMPRESSION_LEVEL_NORMAL", true},
    {key::FlacQuality, "5", true},
    {key::MpcQuality, "5", true},
    {key::AacQuality, "False", true},
    {key::AacQualityRate, "100", true},
    {key::AacBitRate, "128", true},
    {key::AacProfile, "Main", true},
    {key::AacBandW, "16000", true},
    {key::AacADTS, "MPEG-2", true},
    {key::AacTNS, "False", true},
    {key::AacLFE, "False", true},
    {key::AacMidSide, "False", true},
    {key::WavFrequency, "3", false},
    {key::WavChannel, "1", false},
    {key::WavBits, "5", false},
}};

// The catalogue row of a key (matched without regard to case), or nothing.
const Entry* Find(Key k);

// What became of a choice that a window puts in force and stores: refused (no such item, nothing
// changed), in force and saved, or in force but not saved (the window tells the user so).
enum class [[nodiscard]] Choice { Refused, Saved, NotSaved };
inline Choice Stored(bool written) { return written ? Choice::Saved : Choice::NotSaved; }

// A program's settings file bound to its path (normally SettingsPath).
class SettingsFile {
public:
    explicit SettingsFile(std::filesystem::path path) : path_(std::move(path)) {}
    const std::filesystem::path& path() const { return path_; }

    // The stored value as it stands ("" when missing).
    std::string Read(Key k) const;
    // Writes one value; false when it could not be saved. Where a user's choice is stored the
    // window tells the user; only defaults written back by a reader may go unsaved silently.
    [[nodiscard]] bool Write(Key k, std::string_view value) const;
    // The stored value, or, when it reads back empty, the catalogue's fallback, written into
    // the file when the catalogue says so.
    std::string ReadOrDefault(Key k) const;

private:
    std::filesystem::path path_;
};

// Typed readers for the keys whose default and write-back rules go beyond ReadOrDefault.

// [Corvistane] OutputPath when it names an existing folder, else the desktop folder
// (GetSpecialFolderPath(16)); nothing is written back.
std::string ReadOutputPath(const SettingsFile& s);

// [LAUNCH] VALUE: true on a first start, that is when the value is anything but "True" exactly
// ("true" counts as not launched); "True" is then written. The caller opens its first-launch page.
bool TakeFirstLaunch(const SettingsFile& s);

// [WMA] WMASUPPORT: true only for "True"; "False" written back when missing.
bool ReadWmaSupport(const SettingsFile& s);

// [APE] Quality: the level of a recognised text, else 2000; the recognised text, else
// "COMPRESSION_LEVEL_NORMAL", is written back.
int ReadApeLevel(const SettingsFile& s);

// [FLAC] Quality: level n of an item text, which is written back unchanged; anything else
// (also "5", what older files hold) gives level 5 and that item's text is written back.
int ReadFlacLevel(const SettingsFile& s);

// [MPC] Quality. Missing: quality 5 and position 5, "5" written back. A number (blanks
// trimmed): that quality, rounded; its list position when it is within -1..9, and then the
// trimmed text is written back, else no position and nothing written. Not a number: nothing.
struct MpcSetting {
    int quality = 5;
    std::optional<int> position = 5;
};
std::optional<MpcSetting> ReadMpcQuality(const SettingsFile& s);

// The APE, FLAC and Musepack levels a converter window encodes with: set by its settings loaders
// and its level lists (a choice is in force even when the file cannot keep it), copied into the
// road's settings when a conversion starts.
struct EncoderLevels {
    int apeCompressionLevel = 2000;  // 1000, 2000, 3000 or 4000
    int flacCompressionLevel = 5;    // 0..8
    int mpcQuality = 5;              // Musepack quality list position
};

// The APE and Musepack level lists both windows show, in the order of kApeLevels and of the
// qualities (the FLAC list is kFlacLevels itself).
inline constexpr std::array<std::string_view, 4> kApeLevelItems = {
    "Compression Fast", "Compression Normal", "Compression High", "Compression Very High (Insane)"};
// The first three end with a blank.
inline constexpr std::array<std::string_view, 10> kMpcQualityItems = {
    "Quality 0 - Very poor ",          "Quality 1 - Poor ",
    "Quality 2 - Low ",                "Quality 3 - Low/Medium (90 kbps)",
    "Quality 4 - Medium (130 kbps)",   "Quality 5 - High (180 kbps)",
    "Quality 6 - Excellent (210 kbps)", "Quality 7 - Excellent (240 kbps)",
    "Quality 8 - Extreme",             "Quality 9 - braindead"};

// A level list's entry chosen by its position: in force at once, then stored; Refused (nothing
// changed) outside the list.
[[nodiscard]] Choice ChooseApeLevelAt(const SettingsFile& file, EncoderLevels& levels, int position);
[[nodiscard]] Choice ChooseFlacLevelAt(const SettingsFile& file, EncoderLevels& levels, int position);
[[nodiscard]] Choice ChooseMpcQualityAt(const SettingsFile& file, EncoderLevels& levels, int position);

// [Aac]: each missing key gets its default written back; a number key that does not hold a
// 16-bit number takes its own default (the file keeps the stored text). BitRate "Auto" leaves the
// bitrate to the encoder (bitRate 0).
inline constexpr int kAacAutoBitRate = 0;
struct AacSettings {
    bool quality = false;
    int qualityRate = 100;
    int bitRate = 128;  // kbit/s, kAacAutoBitRate for "Auto"
    std::string profile = "Main";
    int bandwidth = 16000;
    std::string adts = "MPEG-2";
    bool tns = false;
    bool lfe = false;
    bool midSide = false;
    // "AAC - MPEG-2; Average Bitrate=128 kbits/s", "AAC - MPEG-2; Average Bitrate=Auto" or
    // "AAC - MPEG-4; Quality=100".
    std::string Summary() const;
};
AacSettings ReadAac(const SettingsFile& s);

// [Wav]: the three option indices (missing: 3, 1, 5; not a number: 0; nothing written back)
// and the values they stand for. An index outside its table counts as missing, so a damaged
// file never leaves the writer without a format.
struct WavSettings {
    int frequencyIndex = 3, channelIndex = 1, bitsIndex = 5;
    int rate = 44100, channels = 2, bits = 16;
};
WavSettings ReadWav(const SettingsFile& s);

// [LANGUE] VALUE as a language index: blanks skipped, the leading number rounded (halves to
// even) to a 16-bit integer; nothing when it is empty or out of range.
std::optional<int> LanguageIndex(std::string_view stored);

}  // namespace pl::settings
