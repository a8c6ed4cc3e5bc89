#include "platform/temp/sibling_temp.h"
#include "platform/temp/leftovers.h"


namespace pl {

namespace fs = std::filesystem;

Result SiblingTempFile::reserve(const fs::path& target, temp::Commit how) {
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
    target_ = target;
    written_.clear();
    how_ = how;
    partial_ = std::move(*partial);
    return {};
}

Result SiblingTempFile::commit() {
    if (!partial_.pending()) return Result::fail(Status::Failed, "nothing to move onto the output");
    auto moved = partial_.commit(target_, how_);
    if (!moved) return moved.result();
    written_ = std::move(*moved);
    return {};
}

void SiblingTempFile::discard() { partial_.discard(); }

}  // namespace pl
