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

// Creates, exclusively, a hidden file beside `target` with a short name (".plpart-<pid>-<n>"),
// whatever the length of the target's own name, and notes its folder in this process's journal.
// Returns the open descriptor (mode 0666 less the umask) and the path.
struct PartialFile {
    int fd = -1;
    std::filesystem::path path;
};
[[nodiscard]] Outcome<PartialFile> createPartialBeside(const std::filesystem::path& target);

// Tells the journal that a partial file made by createPartialBeside is gone (renamed onto its
// target or removed).
void releasePartial();

// Whether a file name is a partial file made by createPartialBeside; its owner's process id.
[[nodiscard]] bool isPartialName(const std::string& name, long* pid = nullptr);

// Writes the owner marker (process id and start time) into a private temp folder of ours.
void markOwner(const std::filesystem::path& folder);
// The marker's file name inside a temp folder.
inline constexpr const char* kOwnerMarker = ".pellandry-owner";

// Whether the process that wrote a marker is still the one running under its id.
[[nodiscard]] bool ownerAlive(const std::filesystem::path& folder);

// Removes the temp folders (named "pellandry*" in tempRoot, ours, with a marker) whose owner is
// gone, and the partial files those owners noted in their journals. Returns what was removed.
std::vector<std::filesystem::path> removeLeftovers(const std::filesystem::path& tempRoot);
// The same in the system temp folder.
std::vector<std::filesystem::path> removeLeftovers();

}  // namespace pl::temp
