#include "engine/road/road_reason_text.h"

#include "engine/shell/language.h"

namespace pl::road {

QString ReasonText(const RoadResult& result) {
    const int line = statusLanguageLine(result.status);
    QString text = line >= 0 ? Lang(line) : QString();
    if (text.isEmpty()) text = QString::fromUtf8(statusText(result.status));
    if (!result.detail.empty()) {
        const int detailLine = detailLanguageLine(result.detail);
        QString detail = detailLine >= 0 ? Lang(detailLine) : QString();
        if (detail.isEmpty()) detail = QString::fromStdString(result.detail);
        text += QStringLiteral(": ") + detail;
    }
    return text;
}

}  // namespace pl::road
