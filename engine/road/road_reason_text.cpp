#include "engine/road/road_reason_text.h"

#include "engine/shell/language.h"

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
    if (const int line = detailValuesLine(detail, &values); line >= 0) {
        QString text = Lang(line);
        if (text.isEmpty()) return QString::fromStdString(detail);
        for (const std::string& v : values) text = text.arg(QString::fromStdString(v));
        return text;
    }
    std::size_t at = 0;
    const int line = detailLanguageLine(detail, &at);
    const QString own = line >= 0 ? Lang(line) : QString();
    return own.isEmpty() ? QString::fromStdString(detail) : QString::fromStdString(detail.substr(0, at)) + own;
}

}  // namespace pl::road
