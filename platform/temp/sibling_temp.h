#pragma once

#include <filesystem>
#include <string>

#include "platform/status/status.h"
#include "platform/temp/leftovers.h"

namespace pl {

// A hidden file beside an output file (".plpart-<pid>-<n>" in the same folder, short whatever
// the output's name),
// created exclusively, that the job writes and then moves onto the output in one step. Until
// commit() succeeds the output's name is untouched; the object removes the hidden file when it
// goes away uncommitted, so a failed or cancelled job leaves nothing that looks complete, also
// when the folder was moved meanwhile.
class SiblingTempFile {
public:
    SiblingTempFile() = default;
    ~SiblingTempFile() = default;
    SiblingTempFile(const SiblingTempFile&) = delete;
    SiblingTempFile& operator=(const SiblingTempFile&) = delete;

    // Reserves the hidden name for target; fails when the folder is missing or not writable.
    [[nodiscard]] Result reserve(const std::filesystem::path& target);
    const std::filesystem::path& path() const { return partial_.path(); }
    const std::filesystem::path& target() const { return target_; }

    // Moves the finished file onto the target (replacing a file of that name).
    [[nodiscard]] Result commit();
    // Removes the hidden file from wherever its folder is now (nothing once committed).
    void discard();

private:
    std::filesystem::path target_;
    temp::PartialFile partial_;
};

}  // namespace pl
