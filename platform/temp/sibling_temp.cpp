#include "platform/temp/sibling_temp.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace pl {

namespace fs = std::filesystem;

bool SiblingTempFile::reserve(const fs::path& target, std::string* error) {
    discard();
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (target.filename().empty()) return fail("no output file name");
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return fail("the output folder does not exist: " + folder.string());
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(rd()));
        const fs::path candidate = folder / ("." + target.filename().string() + "." + suffix + ".part");
        // 0666 less the umask: the finished file gets the permissions of any new file.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            target_ = target;
            temp_ = candidate;
            return true;
        }
        if (errno != EEXIST) return fail("cannot create a file in " + folder.string() + ": " + std::strerror(errno));
    }
    return fail("cannot find a free temporary name in " + folder.string());
}

bool SiblingTempFile::commit(std::string* error) {
    if (temp_.empty()) {
        if (error) *error = "nothing to move onto the output";
        return false;
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        if (error) *error = "cannot move the finished file onto " + target_.string() + ": " + std::strerror(errno);
        return false;
    }
    temp_.clear();
    return true;
}

void SiblingTempFile::discard() {
    if (temp_.empty()) return;
    std::error_code ec;
    fs::remove(temp_, ec);
    temp_.clear();
}

}  // namespace pl
