#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/status/status.h"

// Writing a finished copy back into a user's file in place (the file keeps its inode, and with
// it its owner, permissions, ACL, attributes and links). A process killed in the middle leaves a
// file that is partly old, partly new: a note in a private temp folder of ours names the file
// (path, device and inode) and the copy, so that the next start finishes the write from the
// copy, or keeps the copy where the note says.
namespace pl::temp {

// Writes copy's content into file through the file's own descriptor: only the bytes from the
// first that differs, and when the length stays, only up to the last that differs. The disk must
// have room for the growth first, so a write that cannot finish for room leaves the file as it
// was. 0, or the errno of the failure; *changed tells whether the file was touched by then.
[[nodiscard]] int writeBack(int copy, int file, bool* changed);

// Writes `part`, the bytes of the file's new content from offset `at` on (or up to where it
// stops differing from the file), into the file at `at`, and gives the file the length newSize,
// as writeBack does.
[[nodiscard]] int writeBackPart(int part, long long at, long long newSize, int file, bool* changed);

// The note of one write-back in progress, in a private temp folder of its own; removed with the
// object once the write is done (or never begun).
class WriteBackNote {
public:
    WriteBackNote();
    ~WriteBackNote();
    WriteBackNote(const WriteBackNote&) = delete;
    WriteBackNote& operator=(const WriteBackNote&) = delete;

    // Notes that `file` (open as fileFd) is about to be written from `copy` (open as copyFd,
    // finished): both are flushed to the disk, then the note, before this returns. A copy of
    // part of the new content (writeBackPart) gives its offset and the new length.
    [[nodiscard]] Result take(const std::filesystem::path& file, int fileFd, const std::filesystem::path& copy, int copyFd,
                              long long at = -1, long long newSize = -1);
    // The write is over and the file whole: the note goes at once.
    void done();
    // The file could not be finished: the note and the copy stay for the next start.
    void keep();

private:
    struct Folder;
    std::unique_ptr<Folder> folder_;
};

// A write-back a dead process left that could not be finished: the file, the copy that holds
// its whole new content (kept), and why.
struct UnfinishedWriteBack {
    std::filesystem::path file;
    std::filesystem::path copy;
    std::string why;
};

// Finishes the write-backs whose notes processes left in the folders of tempRoot that ownerGone
// tells are a dead process's, then removes their notes and copies. A note whose file is no longer the one it names (another device or inode), or whose
// write fails, stays with its copy and is returned. The paths the later clean-up of tempRoot must
// not remove (kept notes' folders, kept copies and the folders that hold them) go into keep.
std::vector<UnfinishedWriteBack> finishWriteBacks(const std::filesystem::path& tempRoot,
                                                  const std::function<bool(const std::filesystem::path&)>& ownerGone,
                                                  std::set<std::filesystem::path>& keep);

// For tests: called with the bytes written into the file so far, before the first block and after
// each (blocks of 1 MiB), and with -1 once the file has its new length, before it is flushed.
void setWriteBackProbe(std::function<void(long long)> probe);

}  // namespace pl::temp
