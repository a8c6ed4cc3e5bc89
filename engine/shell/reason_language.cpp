/*
 * Puts an error reason into the user's language by recognising fixed wording at its start or end,
 * swapping that part for a line from text and keeping the remainder. The first match wins: opening
 * words, then a full disk, then a file check.
 */
#include "engine/shell/reason_language.h"

#include "platform/file/own_words.h"
#include "platform/file/regular_file.h"
#include "platform/file/write_failure.h"

namespace pl {

QString ReasonInLanguage(const std::string& reason, const ReasonLines& lines, QString (*text)(int)) {
    std::size_t at = 0;
    if (const auto words = file::ownWordsOpening(reason, &at)) {
        // The number of the recognised words is added to the first line's id, so the language
        // lines must follow the same order.
        const QString own = text(lines.ownWords + int(*words));
        const QString rest = QString::fromStdString(reason.substr(at));
        // Words a path follows take it in their place; a whole sentence keeps what follows it.
        return own.contains(QLatin1String("%1")) ? own.arg(rest) : own + rest;
    }
    if (file::diskFullEnding(reason, &at)) return QString::fromStdString(reason.substr(0, at)) + text(lines.diskFull);
    int line = -1;
    switch (file::fileCheckEnding(reason, &at)) {
    case file::FileCheck::Missing: line = lines.fileMissing; break;
    case file::FileCheck::NotRegular: line = lines.notRegular; break;
    case file::FileCheck::NoAccess: line = lines.noAccess; break;
    case file::FileCheck::Unreadable: line = lines.cannotOpen; break;
    case file::FileCheck::TooLarge: line = lines.tooLarge; break;
    // Nothing to swap: the reason comes back whole.
    case file::FileCheck::Regular: return QString::fromStdString(reason);
    }
    return QString::fromStdString(reason.substr(0, at)) + text(line);
}

}  // namespace pl
