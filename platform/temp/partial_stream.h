#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>

#include "platform/file/file_closer.h"
#include "platform/temp/leftovers.h"

namespace pl::temp {

// A partial file beside a target (createPartialBeside) written through a stdio stream. commit()
// closes the stream and moves the file onto the target; going away uncommitted, the object
// closes the stream and then removes the file, wherever its folder is now.
class PartialStream {
public:
    // Creates the file beside target and opens it for writing, with a buffer of bufferBytes when
    // given; `how` says what commit() does when the target's name is taken by then (Replace: the
    // caller's own placeholder stands there). False, errno telling why, when either fails. Called
    // once.
    [[nodiscard]] bool open(const std::filesystem::path& target, std::size_t bufferBytes = 0,
                            Commit how = Commit::Replace);
    // The stream; null until open() succeeded, and once committed.
    std::FILE* get() const { return file_.get(); }
    // Flushes and closes the stream, then moves the file onto the target. False, errno telling
    // why, when a write failed (now or earlier, as the stream recorded), the close or the move
    // (EEXIST: the name was taken meanwhile and `how` was KeepOthers).
    [[nodiscard]] bool commit();

private:
    std::filesystem::path target_;
    Commit how_ = Commit::Replace;
    PartialFile partial_;
    file::UniqueFile file_;  // declared after partial_, so closed before the file is removed
};

}  // namespace pl::temp
