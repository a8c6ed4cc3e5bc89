#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/status/status.h"

// What a job leaves behind when the process dies before it could clean up: its private temp
// folders and the hidden partial files it was writing beside outputs. Both carry this process's
// id (the partial file in its name, the temp folder in a marker file inside it), so a later
// start can remove exactly the leftovers of processes that are gone and never touch a live one's.
namespace pl::temp {

// A hidden file beside an output, with a short name (".plpart-<pid>-<n>") whatever the length of
// the output's own name. It keeps a handle on its folder, so that removing it, or moving it onto
// its output, reaches the file where it is now, also when the folder was moved or renamed while
// the job ran. Going away uncommitted, it removes the file.
class PartialFile {
public:
    PartialFile() = default;
    PartialFile(PartialFile&& other) noexcept;
    PartialFile& operator=(PartialFile&& other) noexcept;
    ~PartialFile() { discard(); }

    // The path it was created under.
    const std::filesystem::path& path() const { return path_; }
    // Whether the file is still this object's to commit or remove.
    bool pending() const { return dirFd_ >= 0; }
    // The descriptor it was created with (write-only, mode 0666 less the umask): the caller takes
    // it over and closes it. -1 once taken.
    [[nodiscard]] int takeFd();
    // Moves the file onto target in one step. Fails, keeping the file, when that cannot be done
    // (target's folder is gone, say).
    [[nodiscard]] Result commit(const std::filesystem::path& target);
    // Moves the file onto target in one step, replacing the file that stands there: only for a
    // change the user asked of that very file (its tag, say), never to take a name over.
    [[nodiscard]] Result replace(const std::filesystem::path& target);
    // Removes the file from the folder it is in now (nothing once committed).
    void discard();

private:
    friend Outcome<PartialFile> createPartialBeside(const std::filesystem::path& target);
    void release();

    int fd_ = -1;
    int dirFd_ = -1;  // the folder, followed wherever it is moved
    std::string name_;
    std::filesystem::path path_;
};

// Creates, exclusively, a partial file beside `target` and notes its folder in this process's
// journal, which a later start reads should this process die before the file is gone.
[[nodiscard]] Outcome<PartialFile> createPartialBeside(const std::filesystem::path& target);

// Whether a file name is a partial file made by createPartialBeside; its owner's process id.
[[nodiscard]] bool isPartialName(const std::string& name, long* pid = nullptr);

// Writes the owner marker (process id and start time) into a private temp folder of ours.
void markOwner(const std::filesystem::path& folder);
// The marker's file name inside a temp folder.
inline constexpr const char* kOwnerMarker = ".pellandry-owner";

// What a killed run of either program left: removes the temp folders in tempRoot (whatever
// their names) that hold our owner marker naming a process that is gone, and the partial files
// such a process noted in its journal. A live process's folders and files, and anything without
// our marker, are never touched. Returns what was removed.
std::vector<std::filesystem::path> removeLeftovers(const std::filesystem::path& tempRoot);
// The same in the system temp folder: what both programs run when they start.
std::vector<std::filesystem::path> removeLeftovers();

}  // namespace pl::temp
