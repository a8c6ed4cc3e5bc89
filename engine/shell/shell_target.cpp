/*
 * Decides which texts may be opened and returns them as a URL, or nothing. Web and mail addresses
 * are settled first by their scheme; what remains is treated as a local path and must exist on
 * disk.
 */
#include "engine/shell/shell_target.h"

#include <QDir>
#include <QFileInfo>

namespace pl {

std::optional<QUrl> ShellOpenTarget(const QString& target, const QString& directory) {
    const QString t = target.trimmed();
    if (t.isEmpty()) return std::nullopt;

    const QUrl url(t, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        if (url.host().isEmpty() || t.contains(QLatin1Char(' '))) return std::nullopt;
        return url;
    }
    if (url.isValid() && scheme == QLatin1String("mailto")) {
        if (url.path().isEmpty() || url.path().contains(QLatin1Char(' '))) return std::nullopt;
        return url;
    }
    // Text without a scheme stays a path, and so does one with a single-letter scheme, such as
    // "c:x".
    QString path = t;
    if (url.isValid() && scheme == QLatin1String("file")) {
        if (!url.isLocalFile()) return std::nullopt;
        path = url.toLocalFile();
    } else if (scheme.size() > 1 && url.isValid()) {
        return std::nullopt;  // any other scheme
    }
    QFileInfo info(path);
    if (info.isRelative()) {
        if (directory.isEmpty()) return std::nullopt;
        // Resolves against the given directory, not the process's working directory.
        info = QFileInfo(QDir(directory), path);
    }
    if (!info.exists()) return std::nullopt;
    // isFile is needed because folders normally carry the execute bit too and would otherwise be
    // refused.
    if (info.isFile() && info.isExecutable()) return std::nullopt;
    return QUrl::fromLocalFile(info.absoluteFilePath());
}

QUrl MailtoLink(const QString& address) {
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(address.trimmed());
    return url;
}

}  // namespace pl
