#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/status/status.h"

// Opening a user's file to look at it. Only a regular file is opened: a named pipe would block
// the caller in open() until some other process writes to it, and a socket, a device or a folder
// holds nothing to read as audio. Every reader of a user's file goes through here, or asks
// checkRegularFile before it hands the path to a library that opens it by name.
namespace pl::file {

enum class FileCheck {
    Regular,
    Missing,     // nothing by that name (or a folder on the way is missing)
    NotRegular,  // a folder, named pipe, socket or device
    NoAccess,    // no permission to read it
    Unreadable,  // any other reason it cannot be opened
    TooLarge,    // larger than what the reader takes for its use
};

// Something stands at the path that is not a readable regular file (a pipe, socket, device or
// folder, or one without access): refuse it before any probe opens it. A missing file is not
// this: probes report it in their own words.
[[nodiscard]] inline bool presentButNotRegular(FileCheck check) {
    return check != FileCheck::Regular && check != FileCheck::Missing;
}
// Lower-case text of a check's outcome: "not a regular file", ...
[[nodiscard]] const char* fileCheckText(FileCheck check);
// The check whose text ends `message` (a reason such as "/a/b.mp3: not a regular file"), with
// where that text starts; Regular when it ends with none of them. Lets a program say that
// part in its user's language.
[[nodiscard]] FileCheck fileCheckEnding(std::string_view message, std::size_t* at = nullptr);
// The platform status a check's outcome stands for.
[[nodiscard]] Status fileCheckStatus(FileCheck check);

// What opening `path` for reading would meet. Never blocks: the type is read with stat, and the
// file is opened without waiting (and closed again) to learn whether it can be read.
[[nodiscard]] FileCheck checkRegularFile(const std::string& path);

[[nodiscard]] inline bool isRegularFile(const std::string& path) {
    return checkRegularFile(path) == FileCheck::Regular;
}

// A read-only descriptor (close-on-exec, blocking reads) of a regular file; -1 otherwise, with
// the reason in *why. The type is checked on the descriptor itself, so a file swapped for a pipe
// between the check and the open is refused too.
[[nodiscard]] int openRegularFd(const std::string& path, FileCheck* why = nullptr);

// The same as a stdio stream opened "rb"; nullptr otherwise.
[[nodiscard]] std::FILE* openRegularFile(const std::string& path, FileCheck* why = nullptr);

// The whole content of a regular file of at most maxBytes (a small one: a settings or language
// file, a journal; each use gives the limit that fits it); nothing when it is not one, it is
// larger (*why is TooLarge then, and nothing beyond the limit is read) or a read fails (*why is
// Unreadable then).
[[nodiscard]] std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxBytes,
                                                         FileCheck* why = nullptr);

// A read-write descriptor (close-on-exec) to write `path` from its start. A missing file is
// created exclusively (*created set); one that stands there is opened without following a
// symbolic link and only when it is a regular file with no other name (a link swapped in to
// someone's file is refused), then emptied. -1 otherwise, errno telling why.
[[nodiscard]] int openForRewrite(const std::string& path, bool* created = nullptr);

// Removes what a job failed to finish writing at `path`, only when that is a regular file itself:
// a link is not followed (neither it nor what it names goes), and a device named as the output
// (/dev/full) stays.
void removeRegularFile(const std::string& path);

}  // namespace pl::file
