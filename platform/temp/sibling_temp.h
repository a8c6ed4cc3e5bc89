#pragma once

#include <filesystem>
#include <string>

#include "platform/status/status.h"
#include "platform/temp/leftovers.h"

namespace pl {

// A hidden file beside an output file (".plpart-<pid>-<n>" in the same folder, short whatever
// the output's name),
// created exclusively, that the job writes through the descriptor it was created with and then
// moves onto the output in one step. Until commit() succeeds the output's name is untouched; the object removes the hidden file when it
// goes away uncommitted, so a failed or cancelled job leaves nothing that looks complete, also
// when the folder was moved meanwhile.
class SiblingTempFile {
public:
    SiblingTempFile() = default;
    ~SiblingTempFile() = default;
    SiblingTempFile(const SiblingTempFile&) = delete;
    SiblingTempFile& operator=(const SiblingTempFile&) = delete;

    // Reserves the hidden name for target; fails when the folder is missing or not writable.
    // `how` says what commit() does when the target's name is taken by then.
    [[nodiscard]] Result reserve(const std::filesystem::path& target, temp::Commit how = temp::Commit::NextFree);
    const std::filesystem::path& path() const { return partial_.path(); }
    const std::filesystem::path& target() const { return target_; }
    // The descriptor the hidden file was created with (write-only): the caller takes it over and
    // closes it; writing through it never reaches another file swapped in under the name.
    // -1 once taken.
    [[nodiscard]] int takeFd() { return partial_.takeFd(); }

    // Moves the finished file onto the target as reserve() was told; written() then names it.
    [[nodiscard]] Result commit();
    // The name the file was committed under (the target, or the next free name); empty before.
    const std::filesystem::path& written() const { return written_; }
    // Removes the hidden file from wherever its folder is now (nothing once committed).
    void discard();
    // A component of ours, handed path() as a placeholder, moved its finished file onto it: that
    // file is the one to commit (PartialFile::adoptReplacement).
    [[nodiscard]] Result adoptReplacement() { return partial_.adoptReplacement(); }

private:
    std::filesystem::path target_;
    std::filesystem::path written_;
    temp::Commit how_ = temp::Commit::NextFree;
    temp::PartialFile partial_;
};

}  // namespace pl
