#include "platform/temp/sibling_temp.h"
#include "platform/temp/leftovers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pl {

namespace fs = std::filesystem;

Result SiblingTempFile::reserve(const fs::path& target) {
    discard();
    if (target.filename().empty()) return Result::fail(Status::NotFound, "no output file name");
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return Result::fail(Status::NotFound, "the output folder does not exist: " + folder.string());
    // A short name whatever the target's: any name the file system takes as an output also
    // works for its partial file.
    auto partial = temp::createPartialBeside(target);
    if (!partial) return partial.result();
    ::close(partial->fd);
    target_ = target;
    temp_ = partial->path;
    return {};
}

Result SiblingTempFile::commit() {
    if (temp_.empty()) return Result::fail(Status::Failed, "nothing to move onto the output");
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        return Result::fail(Status::CannotWrite,
                            "cannot move the finished file onto " + target_.string() + ": " + std::strerror(errno));
    temp_.clear();
    temp::releasePartial();
    return {};
}

void SiblingTempFile::discard() {
    if (temp_.empty()) return;
    std::error_code ec;
    fs::remove(temp_, ec);
    temp_.clear();
    temp::releasePartial();
}

}  // namespace pl
