/*
 * Opens, reads, empties and removes files by path while refusing whatever is not a regular file.
 * openRegularFd does the checking for reads: openRegularFile, readRegularFile and checkRegularFile
 * build on it and pass on its FileCheck. openForRewrite has its own checks and reports through
 * errno instead. The remaining functions turn a FileCheck into a text or a Status, or find it
 * again from the end of a message.
 */
#include "platform/file/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pl::file {

namespace {

// ENOTDIR counts as missing: in "/a/b.mp3/c" a file stands where a folder should be. Errors
// without a case, such as EMFILE, become Unreadable.
FileCheck fromErrno(int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return FileCheck::Missing;
    case EACCES:
    case EPERM:
        return FileCheck::NoAccess;
    case ENXIO:  // a socket, or a device with nothing behind it
    case ENODEV:
        return FileCheck::NotRegular;
    default:
        return FileCheck::Unreadable;
    }
}

}  // namespace

const char* fileCheckText(FileCheck check) {
    switch (check) {
    case FileCheck::Regular: return "a regular file";
    case FileCheck::Missing: return "the file does not exist";
    case FileCheck::NotRegular: return "not a regular file";
    case FileCheck::NoAccess: return "no permission to read the file";
    case FileCheck::Unreadable: return "the file cannot be opened";
    case FileCheck::TooLarge: return "the file is too large";
    }
    return "the file cannot be opened";
}

// Regular is left out of the list because its text, "a regular file", also ends "not a regular
// file". It is the answer for no match instead.
FileCheck fileCheckEnding(std::string_view message, std::size_t* at) {
    for (const FileCheck check :
         {FileCheck::Missing, FileCheck::NotRegular, FileCheck::NoAccess, FileCheck::Unreadable, FileCheck::TooLarge}) {
        const std::string_view text = fileCheckText(check);
        // The size is compared first, as the subtraction would wrap for a message shorter than the
        // text.
        if (message.size() >= text.size() && message.substr(message.size() - text.size()) == text) {
            if (at) *at = message.size() - text.size();
            return check;
        }
    }
    return FileCheck::Regular;
}

Status fileCheckStatus(FileCheck check) {
    switch (check) {
    case FileCheck::Regular: return Status::Ok;
    case FileCheck::Missing: return Status::NotFound;
    case FileCheck::NotRegular: return Status::NotRegularFile;
    case FileCheck::NoAccess:
    case FileCheck::Unreadable: return Status::CannotOpen;
    case FileCheck::TooLarge: return Status::Malformed;
    }
    return Status::CannotOpen;
}

int openRegularFd(const std::string& path, FileCheck* why) {
    FileCheck outcome = FileCheck::Regular;
    int fd = -1;
    struct stat st {};
    // The type first, so that nothing but a regular file is ever opened (opening a device can
    // have effects of its own).
    if (path.empty()) {
        outcome = FileCheck::Missing;
    } else if (::stat(path.c_str(), &st) != 0) {
        outcome = fromErrno(errno);
    } else if (!S_ISREG(st.st_mode)) {
        outcome = FileCheck::NotRegular;
    } else {
        // Without waiting, in case the name was swapped for a pipe since the stat.
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            outcome = fromErrno(errno);
        } else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            outcome = FileCheck::NotRegular;
        } else {
            // O_NONBLOCK served only the open; it is cleared here, with the other flags kept, so
            // that callers get blocking reads.
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) outcome = FileCheck::Unreadable;
        }
        if (outcome != FileCheck::Regular && fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (why) *why = outcome;
    return fd;
}

std::FILE* openRegularFile(const std::string& path, FileCheck* why) {
    const int fd = openRegularFd(path, why);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "rb");
    // After a successful fdopen the stream owns the descriptor and fclose closes it. On failure it
    // is still ours to close.
    if (!f) {
        ::close(fd);
        if (why) *why = FileCheck::Unreadable;
    }
    return f;
}

std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxBytes, FileCheck* why) {
    const int fd = openRegularFd(path, why);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // bytes.size() never exceeds maxBytes, so the subtraction below cannot wrap. With maxBytes
        // 100000, a first read of 65536 leaves 34464; a second of 40000 is refused, while one of
        // exactly 34464 is kept.
        if (n > 0) {
            // Counted as it comes: the file may grow after any look at its size.
            if (static_cast<std::size_t>(n) > maxBytes - bytes.size()) {
                ::close(fd);
                if (why) *why = FileCheck::TooLarge;
                return std::nullopt;
            }
            bytes.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            // End of file; an empty file yields an empty string, not nullopt.
            break;
        } else if (errno != EINTR) {
            ::close(fd);
            if (why) *why = FileCheck::Unreadable;
            return std::nullopt;
        }
    }
    ::close(fd);
    return bytes;
}

int openForRewrite(const std::string& path, bool* created) {
    if (created) *created = false;
    // O_EXCL makes the call fail with EEXIST if anything has the name, even a dangling link, so
    // *created is true only for a file made here.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) {
        if (created) *created = true;
        return fd;
    }
    if (errno != EEXIST) return -1;
    // Without waiting: a pipe swapped in is refused below, not waited on.
    fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st {};
    int err = 0;
    // ftruncate is the last step of the chain, so a file refused by an earlier check keeps its
    // content. A second hard link gives EMLINK, another file type EINVAL.
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode) || st.st_nlink != 1)
        err = S_ISREG(st.st_mode) ? EMLINK : EINVAL;
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || ::ftruncate(fd, 0) != 0)
        err = errno;
    if (err != 0) {
        ::close(fd);
        // Set after close, which may overwrite errno.
        errno = err;
        return -1;
    }
    return fd;
}

void removeRegularFile(const std::string& path) {
    struct stat st {};
    // lstat describes a link itself rather than its target, so a symbolic link fails S_ISREG and
    // stays.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
}

FileCheck checkRegularFile(const std::string& path) {
    FileCheck why = FileCheck::Unreadable;
    const int fd = openRegularFd(path, &why);
    if (fd >= 0) ::close(fd);
    return why;
}

}  // namespace pl::file
