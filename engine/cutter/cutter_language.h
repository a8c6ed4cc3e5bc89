#pragma once

#include <QString>
#include <array>
#include <filesystem>
#include <string>

// The cutter's language files: "Lang" beside the program holds English.lng, Francais.lng,
// Español.lng and PortuguêsBR.lng, one text a line, id N = line N from 0 (read by the shell's
// LoadLanguageFile into LanguageLines). The choice is kept in Skarvel.ini as [Lang] Val.
namespace pl::cutter {

inline constexpr int kCutterLanguageIds = 213;

// Lines added after the design's: tooltips of a cut point's handles and the waveform's name.
inline constexpr int kTextMoveCutPoint = 129;
inline constexpr int kTextDeleteCutPoint = 130;
inline constexpr int kTextWaveform = 131;
inline constexpr int kTextPosition = 132;  // the recorder's position slider
// A mixer column's controls: "Volume", "Balance", "Select", "Advanced".
inline constexpr int kTextVolume = 115;
inline constexpr int kTextBalance = 116;
inline constexpr int kTextSelect = 117;
inline constexpr int kTextAdvanced = 118;
inline constexpr int kCutterSettingsNotSaved = 133;  // "The settings could not be saved in %1."
inline constexpr int kTextDeleteCutPointAsk = 134;   // the question before a click on a handle deletes
inline constexpr int kTextNudgeEarlier = 135;        // "%1 earlier": a nudge arrow's name, %1 its step
inline constexpr int kTextNudgeLater = 136;          // "%1 later"
inline constexpr int kTextPartsList = 137;           // the parts list's name (its tab reads "Parts information")
inline constexpr int kTextSoundInputGone = 138;   // the sound server went away while recording
inline constexpr int kTextSoundOutputGone = 139;  // ... while playing
// "The language file %1 has %2 lines, but %3 are needed: English is used." (shown in English).
inline constexpr int kCutterLineCountWrong = 140;
// "The folder %1 cannot hold the settings: they are kept in %2."
inline constexpr int kCutterSettingsElsewhere = 141;
inline constexpr int kCutterPlaybackUnavailable = 142;  // "Playback is unavailable: %1"
inline constexpr int kCutterNoSoundOutput = 143;        // "no sound output is available"
// The reasons of a part save that did not end well, in the order of SaveStatus from
// SavedWithoutYear to TagFailed (eleven lines).
inline constexpr int kCutterSaveReasons = 144;
// The reasons of an open that failed, in the order of OpenStatus from Unreadable to Cancelled
// (five lines).
inline constexpr int kCutterOpenReasons = 155;
// The reasons of a join that did not end well, in the order of JoinStatus from SkippedMissing
// to Cancelled (eight lines).
inline constexpr int kCutterJoinReasons = 160;
inline constexpr int kCutterNotRegularFile = 168;    // "not a regular file"
inline constexpr int kCutterNoReadPermission = 169;  // "no permission to read the file"
inline constexpr int kCutterCannotOpen = 170;        // "the file cannot be opened"
inline constexpr int kCutterReasonDetail = 171;      // "%1: %2": a reason, then what it concerns
// The recorder's problems, in the order of RecorderProblem (eight lines).
inline constexpr int kCutterRecorderProblems = 172;
inline constexpr int kCutterNoSoundInput = 180;  // "no sound input is available"
inline constexpr int kCutterFileMissing = 181;   // "the file does not exist"
// The platform's own words at the start of a reason, in the order of file::OwnWords (16 lines).
inline constexpr int kCutterOwnWords = 182;
inline constexpr int kCutterDiskFull = 198;  // "the disk is full"
// "Recordings of a session that ended unexpectedly have been kept in %1", and "... could not be
// moved to %1; they stay in %2".
inline constexpr int kCutterRecordingsKept = 199;
inline constexpr int kCutterRecordingsStayed = 200;
// The sound server's reasons, in the order of sound::kSoundReasons (six lines).
inline constexpr int kCutterSoundReasons = 201;
inline constexpr int kCutterFileTooLarge = 207;  // "the file is too large"
// "Another file took the name %1 meanwhile: saved as %2": an output under the next free name.
inline constexpr int kCutterSavedUnderFreeName = 208;
inline constexpr int kTextLoop = 209;  // the recorder's loop switch
// "%1 was already there: saved as %2": a part of a save into a folder that went
// under the next free name because its own was taken before the save.
inline constexpr int kCutterSavedBesideTakenName = 210;
// "A tag save that ended unexpectedly could not be finished: %1 (%2). The file's new content is
// kept in %3." (the file, why, the copy)
inline constexpr int kCutterUnfinishedTagSave = 211;
inline constexpr int kCutterServerNoAnswer = 212;  // sound::kServerNoAnswer
// The design texts by id: what the cutter shows for an id that a short file lacks.
extern const std::array<const char*, kCutterLanguageIds> kCutterEnglishTexts;

// Text id of the loaded cutter language file, falling back to the design text.
QString Text(int id);

struct CutterLanguage {
    const char* value;    // [Lang] Val
    const char* file;     // file in the Lang folder
    const char* caption;  // the menu entry's own caption, the same in every language
    const char* qtTexts;  // the code of Qt's own texts in that language ("" for English)
};
inline constexpr std::array<CutterLanguage, 4> kCutterLanguages{{
    {"English", "English.lng", "English", ""},
    {"French", "Francais.lng", "Francais", "fr"},
    {"Español", "Español.lng", "Español", "es"},
    {"Portugais", "PortuguêsBR.lng", "Português", "pt_BR"},
}};

// The file for a stored value, compared exactly; English.lng for anything else.
std::string LanguageFileForValue(const std::string& value);

// The language whose file that is; English for any other file.
const CutterLanguage& LanguageOfFile(const std::string& file);

// The choice at start-up from the settings file: the file to load (a name in the Lang folder),
// and whether [Lang] Val is empty, so that "English" is to be stored once that file has loaded
// (a failed load leaves Val as it was).
struct StartupLanguage {
    std::string file;
    bool storeEnglish = false;
};
StartupLanguage ChooseStartupLanguage(const std::filesystem::path& settingsPath);

// The folder "Lang" beside the program, with a trailing "/".
QString CutterLanguageFolder();

}  // namespace pl::cutter
