#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/status/status.h"
#include "platform/temp/write_back.h"

// What a job leaves behind when the process dies before it could clean up: its private temp
// folders and the hidden partial files it was writing beside outputs. Both carry this process's
// id (the partial file in its name, the temp folder in a marker file inside it), so a later
// start can remove exactly the leftovers of processes that are gone and never touch a live one's.
namespace pl::temp {

// How a finished file goes onto its name.
enum class Commit {
    Replace,     // whatever stands at the name goes: a placeholder of ours in a private folder, or
                 // a name the user chose and confirmed to overwrite
    NextFree,    // never replaces: a name taken meanwhile gives way to the next free one
    KeepOthers,  // never replaces: a name taken meanwhile fails the commit, the file kept
};

// How a job's finished file goes onto target: a file standing there now is the caller's to
// replace; one that takes the name while the job runs is never replaced.
[[nodiscard]] Commit commitFor(const std::filesystem::path& target);

// The name after `name` in the programs' numbering: "x.mp3" gives "x(1).mp3", "x(1).mp3" gives
// "x(2).mp3".
[[nodiscard]] std::filesystem::path nextNumberedName(const std::filesystem::path& name);

// Moves the file `name` of the folder dirFd onto target without ever replacing what stands there
// (renameat2 with RENAME_NOREPLACE, or a hard link and an unlink where the file system refuses
// that, or where it has neither, a rename onto an empty file of ours that reserved the name
// first); with NextFree the next numbered names are tried while taken. The name written, or why
// not (the file stays where it was).
[[nodiscard]] Outcome<std::filesystem::path> moveWithoutReplacing(int dirFd, const std::string& name,
                                                                  const std::filesystem::path& target, Commit how);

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
    // Moves the file onto target in one step, replacing what stands there. Fails, keeping the
    // file, when that cannot be done (target's folder is gone, say) or when what stands under
    // the hidden name is no longer the file it created (someone swapped in a link: moving that
    // onto the output would have the tags written through it).
    [[nodiscard]] Result commit(const std::filesystem::path& target);
    // The same as `how` says (see Commit); the name the file now has.
    [[nodiscard]] Outcome<std::filesystem::path> commit(const std::filesystem::path& target, Commit how);
    // Removes the file from the folder it is in now (nothing once committed).
    void discard();
    // Leaves the file where it is, no longer this object's: a copy that a note of an unfinished
    // write-back still names (see write_back.h).
    void keep() { release(); }
    // The name was handed to a component of ours as a placeholder to replace, and it moved its
    // own finished file onto it: that file becomes the one this object commits or removes.
    // The file it created still standing there is taken as it is, whoever the folder made its
    // owner. Refused (nothing changes) when what stands there is not a regular file with that one
    // name on the same file system, owned as the folder owns the files this process creates (a
    // link or another user's file swapped in, say).
    [[nodiscard]] Result adoptReplacement();

private:
    friend Outcome<PartialFile> createPartialBeside(const std::filesystem::path& target, mode_t mode);
    void release();

    // Whether the name still holds the file this object created (not a link or file swapped in).
    [[nodiscard]] Result stillOurs() const;

    int fd_ = -1;
    int dirFd_ = -1;  // the folder, followed wherever it is moved
    dev_t dev_ = 0;   // the file it created
    ino_t ino_ = 0;
    uid_t owner_ = 0;  // the owner the folder gave it: this process's user, or a folder's fixed one
    std::string name_;
    std::filesystem::path path_;
};

// Creates, exclusively, a partial file beside `target` and notes its folder in this process's
// journal, which a later start reads should this process die before the file is gone. `mode`
// (less the umask) is what it is created with: a copy of a user's file starts with no access
// for anyone else.
[[nodiscard]] Outcome<PartialFile> createPartialBeside(const std::filesystem::path& target, mode_t mode = 0666);

// Whether a file name is a partial file made by createPartialBeside; its owner's process id.
[[nodiscard]] bool isPartialName(const std::string& name, long* pid = nullptr);

// Writes the owner marker (process id and start time) into a private temp folder of ours.
void markOwner(const std::filesystem::path& folder);
// The marker's file name inside a temp folder.
inline constexpr const char* kOwnerMarker = ".pellandry-owner";

// The name the recorder's temp folders start with ("pellandry-rec-XXXXXX"). What a recorder of a
// gone process left in one is a recording of the user's: removeLeftovers never deletes it, and
// keepRecordings moves it where the user finds it.
inline constexpr const char* kRecordingFolderPrefix = "pellandry-rec";

struct KeptRecordings {
    std::filesystem::path wanted;               // where they were to go
    std::filesystem::path folder;               // where they went (empty: none moved)
    std::vector<std::filesystem::path> files;   // the recordings now there
    std::vector<std::filesystem::path> stayed;  // recordings that could not be moved, where they still are
    std::string why;                            // why the first of those stayed
};

// Moves the recordings that recorders of gone processes left in tempRoot into the folder `name`
// in home (created when missing; while something that is not a folder of ours stands at that
// name, the next numbered one), each named after when it was last written ("Recording
// 2026-12-18 10-41-05.wav"), never replacing a file. A WAV file (by its content) is named
// ".wav" whatever name it had, and gets the sizes of the whole frames it holds, as a recorder
// killed before it finished its file could not write them. A recording that cannot be moved
// stays where it was. The emptied folders go with the next removeLeftovers.
[[nodiscard]] KeptRecordings keepRecordings(const std::filesystem::path& tempRoot, const std::filesystem::path& home,
                                            const std::string& name);
// The same from the system temp folder.
[[nodiscard]] KeptRecordings keepRecordings(const std::filesystem::path& home, const std::string& name);

// What a killed run of either program left: removes the temp folders in tempRoot (whatever
// their names) that hold our owner marker naming a process that is gone (a zombie counts as
// gone), and the partial files such a process noted in its journal. A live process's folders
// and files, anything without our marker (a marker that is a link, or not a small regular file,
// is none), and a recorder's folder that still holds a recording are never touched. A write-back
// into a user's file that such a process left unfinished is finished first (finishWriteBacks);
// one that cannot be keeps its copy. Returns what was removed.
// The write-backs left unfinished go into *unfinished, when given.
std::vector<std::filesystem::path> removeLeftovers(const std::filesystem::path& tempRoot,
                                                   std::vector<UnfinishedWriteBack>* unfinished = nullptr);
// The same in the system temp folder: what both programs run when they start.
std::vector<std::filesystem::path> removeLeftovers(std::vector<UnfinishedWriteBack>* unfinished = nullptr);

}  // namespace pl::temp
