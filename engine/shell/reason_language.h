#pragma once

#include <QString>
#include <string>

// A reason handed up from below the programs, in the user's language: the platform's own words
// that start it (platform/file/own_words.h) or the file check's outcome that ends it
// ("<path>: not a regular file", "<path>: the disk is full") come from the program's language lines; a path and a library's
// or the system's words stay as they are, and so does a reason in none of these words.
namespace pl {

// Where a program's language files hold those words.
struct ReasonLines {
    int ownWords;     // the first of file::kOwnWordsCount lines, in the order of file::OwnWords
    int fileMissing;  // "the file does not exist"
    int notRegular;   // "not a regular file"
    int noAccess;     // "no permission to read the file"
    int cannotOpen;   // "the file cannot be opened"
    int diskFull;     // "the disk is full"
    int tooLarge;     // "the file is too large"
};

// text: the program's reader of its language lines.
[[nodiscard]] QString ReasonInLanguage(const std::string& reason, const ReasonLines& lines, QString (*text)(int));

}  // namespace pl
