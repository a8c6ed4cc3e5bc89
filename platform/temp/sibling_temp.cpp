#include "platform/temp/sibling_temp.h"
#include "platform/temp/leftovers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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
    // A short name whatever the target's: any name the file system takes as an output also
    // works for its partial file.
    fs::path candidate;
    std::string why;
    const int fd = temp::createPartialBeside(target, &candidate, &why);
    if (fd < 0) return fail(why);
    ::close(fd);
    target_ = target;
    temp_ = candidate;
    return true;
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
    temp::releasePartial();
    return true;
}

void SiblingTempFile::discard() {
    if (temp_.empty()) return;
    std::error_code ec;
    fs::remove(temp_, ec);
    temp_.clear();
    temp::releasePartial();
}

}  // namespace pl
