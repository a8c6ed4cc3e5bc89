#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace pl {

// What ShellOpen may open: an existing local folder or file that is not a program (a path, absolute or relative to
// directory, or a file: URL), an http(s) address with a host, or a mailto: address. Anything
// else (a command line, a program, another scheme, a missing file) gives nothing: no text is ever run as
// a command.
std::optional<QUrl> ShellOpenTarget(const QString& target, const QString& directory = QString());

// A mailto: link for address, built as a URL (no blank slips in between "mailto:" and the
// address, and characters that need it are encoded).
QUrl MailtoLink(const QString& address);

}  // namespace pl
