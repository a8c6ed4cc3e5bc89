/*
 * Turns a road result into the text a converter window shows. A detail is first split into the
 * program's own words and the words of a library or the system; ReasonText puts only the former,
 * translated, after the status's sentence, and ReasonToolTip adds the latter on a new line.
 */
#include "engine/road/road_reason_text.h"

#include "engine/shell/language.h"
#include "engine/shell/reason_language.h"
#include "platform/file/own_words.h"
#include "platform/file/regular_file.h"
#include "platform/file/write_failure.h"

namespace pl::road {

namespace {

// A detail parted into what the road and the platform say in their own words (with a path) and
// what a library or the system said after them, or instead of them.
struct Parted {
    std::string ours;
    std::string theirs;
};

Parted parted(const std::string& detail) {
    if (detail.empty() || detail == kNoDecodedFile || detailWords(detail, nullptr)) return {detail, {}};
    std::size_t at = 0;
    if (file::ownWordsOpening(detail, &at)) {
        const std::size_t colon = detail.find(": ", at);
        if (colon == std::string::npos) return {detail, {}};
        // The ": " belongs to neither half, hence the + 2.
        return {detail.substr(0, colon), detail.substr(colon + 2)};
    }
    if (file::diskFullEnding(detail) || file::fileCheckEnding(detail) != file::FileCheck::Regular) return {detail, {}};
    if (detail.front() == '/') return {detail, {}};  // a path alone
    // No test knew the wording, so all of it counts as foreign and shows in the tooltip only.
    return {{}, detail};
}

}  // namespace

QString ReasonText(const RoadResult& result) {
    const int line = statusLanguageLine(result.status);
    // The line is -1 for a status without a translation; that and an empty language line both end
    // in the English text.
    QString text = line >= 0 ? Lang(line) : QString();
    if (text.isEmpty()) text = QString::fromUtf8(statusText(result.status));
    // The two-argument arg() fills both places in one pass, so a "%1" inside a path in the detail
    // is not taken for a marker.
    if (const std::string ours = parted(result.detail).ours; !ours.empty())
        text = Lang(kLangReasonDetail).arg(text, DetailText(ours));
    return text;
}

QString ReasonToolTip(const RoadResult& result) {
    QString text = ReasonText(result);
    if (const std::string theirs = parted(result.detail).theirs; !theirs.empty())
        text += QLatin1Char('\n') + QString::fromStdString(theirs);
    return text;
}

QString DetailText(const std::string& detail) {
    std::vector<std::string> values;
    if (const DetailWords* words = detailWords(detail, &values)) {
        QString text = words->line >= 0 ? Lang(words->line) : QString();
        if (text.isEmpty()) text = QString::fromUtf8(words->pattern);
        // Lengths are written with the language's decimal mark.
        QString mark = Lang(kLangDecimalMark);
        if (mark.isEmpty()) mark = QStringLiteral(".");
        // Each arg() call fills the lowest marker left, so the values must come in marker order.
        // With "," as the mark, "3.5 s" goes in as "3,5 s".
        for (const std::string& v : values) text = text.arg(QString::fromStdString(v).replace(QLatin1Char('.'), mark));
        return text;
    }
    if (detail == kNoDecodedFile) return Lang(kLangNoDecodedFile);
    // Holds line numbers, not texts, so building it once still follows a later change of language.
    static const ReasonLines kLines{kLangOwnWords,         kLangFileMissing, kLangNotRegularFile, kLangNoReadPermission,
                                    kLangCannotOpen,       statusLanguageLine(RoadStatus::DiskFull), kLangFileTooLarge};
    return ReasonInLanguage(detail, kLines, &Lang);
}

}  // namespace pl::road
