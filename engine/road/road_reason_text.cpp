#include "engine/road/road_reason_text.h"

#include "engine/shell/language.h"
#include "engine/shell/reason_language.h"

namespace pl::road {

QString ReasonText(const RoadResult& result) {
    const int line = statusLanguageLine(result.status);
    QString text = line >= 0 ? Lang(line) : QString();
    if (text.isEmpty()) text = QString::fromUtf8(statusText(result.status));
    if (!result.detail.empty()) text = Lang(kLangReasonDetail).arg(text, DetailText(result.detail));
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
        for (const std::string& v : values) text = text.arg(QString::fromStdString(v).replace(QLatin1Char('.'), mark));
        return text;
    }
    if (detail == kNoDecodedFile) return Lang(kLangNoDecodedFile);
    static const ReasonLines kLines{kLangOwnWords,         kLangFileMissing, kLangNotRegularFile, kLangNoReadPermission,
                                    kLangCannotOpen,       statusLanguageLine(RoadStatus::DiskFull), kLangFileTooLarge};
    return ReasonInLanguage(detail, kLines, &Lang);
}

}  // namespace pl::road
