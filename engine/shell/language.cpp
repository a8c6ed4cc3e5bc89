/*
 * Holds the texts of the current language in one global list and looks them up by line number.
 * LoadLanguageFile replaces the whole list on each call, and Lang falls back to the built-in
 * English for ids the list does not reach. The list ends with one extra empty entry, which
 * LanguageLineCount leaves out. The list and the last file's line count are shared without a lock,
 * so a load must not overlap with lookups from another thread.
 */
#include "engine/shell/language.h"

#include "platform/text/legacy_text.h"
#include "engine/shell/settings_location.h"
#include "platform/file/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <optional>

namespace pl {

QStringList LanguageLines{QString()};

namespace {
int lastFileLines = 0;
}  // namespace

LanguageLoad LoadLanguageFile(const QString& path, std::span<const char* const> english) {
    // Resetting first means that every early return below leaves a list without lines, and Lang
    // then answers in English.
    LanguageLines = QStringList{QString()};
    lastFileLines = 0;
    if (path.isEmpty()) return LanguageLoad::Missing;
    // Only a regular file: a named pipe chosen as the language would block the start for good.
    file::FileCheck check = file::FileCheck::Unreadable;
    const std::optional<std::string> bytes =
        file::readRegularFile(QFile::encodeName(path).toStdString(), kMaxLanguageBytes, &check);
    if (!bytes) {
        // A folder of that name counts as no file at all.
        if (check == file::FileCheck::Missing || QFileInfo(path).isDir()) return LanguageLoad::Missing;
        if (check == file::FileCheck::TooLarge) return LanguageLoad::TooLarge;
        return LanguageLoad::Unreadable;
    }

    std::string text = text::decodeText(*bytes);
    // A line ends at CR LF, LF or a lone CR.
    QStringList lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        std::size_t next = end;
        // Steps over one line end. In "a\r\nb" the CR is at 1 and the next line starts at 3; a
        // lone CR or LF moves on by 1, so two LFs in a row give an empty line.
        if (next < text.size()) next += text.compare(next, 2, "\r\n") == 0 ? 2 : 1;
        lines << QString::fromUtf8(text.data() + start, qsizetype(end - start));
        start = next;
    }
    // Empty lines after the last text (an editor's extra line end) are no lines of the file.
    qsizetype counted = lines.size();
    while (counted > 0 && lines[counted - 1].isEmpty()) --counted;
    // Stored before the check, so that LineCountMessage can name the count of a file that was
    // turned down.
    lastFileLines = int(counted);
    // Ids are positions in the file, so one line too many or too few could shift the texts after
    // it; the whole file is then replaced by the caller's English. An empty `english` skips the
    // check.
    if (!english.empty() && counted != qsizetype(english.size())) {
        LanguageLines.clear();
        for (const char* t : english) LanguageLines << QString::fromUtf8(t);
        LanguageLines << QString();
        return LanguageLoad::WrongLineCount;
    }
    lines << QString();
    LanguageLines = lines;
    return LanguageLoad::Loaded;
}

int LastLanguageFileLines() { return lastFileLines; }

QString LineCountMessage(const char* englishText, const QString& path, int needed) {
    // The count is that of the latest LoadLanguageFile call, so the message must be built before
    // another file is loaded.
    return QString::fromUtf8(englishText).arg(QFileInfo(path).fileName()).arg(lastFileLines).arg(needed);
}

int LanguageLineCount() { return int(LanguageLines.size()) - 1; }

QString Lang(int id) {
    // A line that is present but empty is returned empty; English steps in only for ids past the
    // end.
    if (id >= 0 && id < LanguageLineCount()) return LanguageLines[id];
    if (id >= 0 && id < kLanguageIds) return QString::fromUtf8(kEnglishTexts[std::size_t(id)]);
    return QString();
}

bool IsFrenchLoaded() {
    return kFrenchMarkerId < LanguageLineCount() &&
           LanguageLines[kFrenchMarkerId] == QString::fromUtf8(kFrenchMarker);
}

std::vector<LanguageFileEntry> ListLanguageFiles(const QString& folder) {
    std::vector<LanguageFileEntry> out;
    QDir dir(folder);
    const auto entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                           QDir::Name);
    for (const QFileInfo& e : entries) {
        if (e.isDir()) continue;
        QString name = e.fileName();
        if (!name.endsWith(QLatin1String("lng"), Qt::CaseSensitive)) continue;
        // Cuts four characters, "French.lng" to "French". The max matters for a file named just
        // "lng": left() with a negative length would return the whole name.
        out.push_back({name.left(std::max<qsizetype>(0, name.size() - 4)), name, e.absoluteFilePath()});
    }
    // Compares by character code, so the order is the same in every locale and capitals come
    // before small letters.
    std::sort(out.begin(), out.end(), [](const LanguageFileEntry& a, const LanguageFileEntry& b) {
        return a.fileName < b.fileName;
    });
    return out;
}

QString LanguageFolder() {
    return QString::fromStdString((ProgramFolder() / "Lang").string()) + QLatin1Char('/');
}

QString LanguageFileMissingText(LanguageLoad load, const QString& path) {
    QString text = QStringLiteral("Can't find the Language file");
    // Only a file that is too large is named with its path; the other outcomes get the plain
    // sentence.
    if (load == LanguageLoad::TooLarge)
        text += QStringLiteral("\n\n") + path + QStringLiteral(": ") + QString::fromLatin1(file::fileCheckText(file::FileCheck::TooLarge));
    return text;
}

}  // namespace pl
