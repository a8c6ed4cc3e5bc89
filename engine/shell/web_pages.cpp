/*
 * Builds each address from the header's two constants; the site constant ends in a slash, so page
 * names are appended to it directly.
 */
#include "engine/shell/web_pages.h"

#include "engine/shell/language.h"
#include "engine/shell/product.h"
#include "engine/shell/shell_target.h"

#include <QUrlQuery>

namespace pl {

QString HomePageAddress() {
    const QString site = QString::fromLatin1(kWebSite);
    return IsFrenchLoaded() ? site : site + QStringLiteral("indexEn.html");
}

QString SetupPageAddress() { return QString::fromLatin1(kWebSite) + QStringLiteral("SetupConverter.php"); }

QUrl AboutMailLink() {
    QUrl url = MailtoLink(QString::fromLatin1(kMailAddress));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), QString::fromLatin1(kProductName));
    // Replaces the whole query, so the subject is the link's only item.
    url.setQuery(query);
    return url;
}

}  // namespace pl
