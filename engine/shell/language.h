#pragma once

#include "engine/shell/converter_text_lines.h"

#include <QString>
#include <QStringList>
#include <array>
#include <span>
#include <vector>

// Language files: plain text in the folder "Lang" beside the program, one user-interface text
// a line, no header; text id N is line N counted from 0. UTF-8, or Windows-1252 for a file
// that is not valid UTF-8; lines end in CR LF or LF.
namespace pl {

// The lines of the language file loaded last: a file of n lines gives elements 0..n, the last
// one empty. Replaced whole by every LoadLanguageFile. Read texts through Lang(id).
extern QStringList LanguageLines;

// Lines beyond the design's own ids are named in converter_text_lines.h.
// Number of language ids in use; every shipped language file provides ids 0..kLanguageIds-1.
inline constexpr int kLanguageIds = 180;

// The English design texts, by id: what a window shows for an id that the loaded file lacks.
extern const std::array<const char*, kLanguageIds> kEnglishTexts;

// Line 93 of the French file: how the windows tell that French is in use.
inline constexpr char kFrenchMarker[] = "Langue : Français";
inline constexpr int kFrenchMarkerId = 93;

// WrongLineCount: the file has more or fewer lines than the program needs, so every caption
// after the first one missing or added would be shifted; LanguageLines then holds the English
// texts instead, and the caller names the file in a message.
enum class LanguageLoad { Loaded, Missing, Unreadable, TooLarge, WrongLineCount };
// A language file holds a few hundred short lines: one larger than this is not one.
inline constexpr std::size_t kMaxLanguageBytes = 1 << 20;

// Fills LanguageLines from the file at path. Missing or unreadable: LanguageLines holds one
// empty element and the caller reports it (see windows/shell/widgets/shell_helpers.h, which shows
// "Can't find the Language file" and ends the program). With `english` given, the file must
// have exactly english.size() lines (empty lines at its end not counted, line ends CR LF, LF or
// CR); otherwise LanguageLines holds `english` and the result is WrongLineCount.
[[nodiscard]] LanguageLoad LoadLanguageFile(const QString& path, std::span<const char* const> english = {});

// The number of lines of the file that the last LoadLanguageFile read (empty lines at its end
// not counted): what a WrongLineCount message tells.
int LastLanguageFileLines();

// The message for a WrongLineCount, from the program's English text of it ("The language file
// %1 has %2 lines, but %3 are needed: ..."): a file that cannot be trusted says nothing of its own.
// What a program says when its language file cannot be loaded, before any language is: the
// reader's own words, with the file, for a file too large.
QString LanguageFileMissingText(LanguageLoad load, const QString& path);

QString LineCountMessage(const char* englishText, const QString& path, int needed);

// How many ids the loaded file provides (its line count).
int LanguageLineCount();

// Text id: the loaded line, or the English design text when the file does not reach that id
// (a short or damaged file), or "" for an id beyond the known ones.
QString Lang(int id);

// True when the loaded file is the French one (line 93 holds kFrenchMarker).
bool IsFrenchLoaded();

struct LanguageFileEntry {
    QString name;      // file name less its last four characters ("English")
    QString fileName;  // "English.lng"
    QString path;      // full path
};

// The language files of folder: entries that are not folders and whose names end exactly in
// "lng" (so "x.LNG" is not one), sorted by name (code-point order), so that a stored index
// keeps its meaning whatever order the file system lists them in.
std::vector<LanguageFileEntry> ListLanguageFiles(const QString& folder);

// The folder "Lang" beside the program, with a trailing "/".
QString LanguageFolder();

}  // namespace pl
