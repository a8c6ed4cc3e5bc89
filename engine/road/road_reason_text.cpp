#include "engine/road/road_reason_text.h"

#include "engine/shell/language.h"

namespace pl::road {

QString ReasonText(const RoadResult& result) {
    const int line = statusLanguageLine(result.status);
    QString text = line >= 0 ? Lang(line) : QString();
    if (text.isEmpty()) text = QString::fromUtf8(statusText(result.status));
    if (!result.detail.empty()) {
        std::size_t at = 0;
        const int detailLine = detailLanguageLine(result.detail, &at);
        QString detail = detailLine >= 0 ? Lang(detailLine) : QString();
        detail = detail.isEmpty() ? QString::fromStdString(result.detail)
                                  : QString::fromStdString(result.detail.substr(0, at)) + detail;
        text += QStringLiteral(": ") + detail;
    }
    return text;
}

}  // namespace pl::road
