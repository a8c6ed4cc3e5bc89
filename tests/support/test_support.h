#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace pl::test {

// The committed test data folder (tests/data).
std::filesystem::path dataDir();

// The build tree (for built libraries and programs).
std::filesystem::path buildDir();

// A process that is not the test's child (a started program's own child) has ended: gone, or a
// zombie its parent has yet to collect. Waits for it by the clock, up to a limit that only a
// process never ended reaches.
bool processEndedSoon(pid_t pid);

// Bytes this process has written so far (write calls and in-kernel copies alike).
uint64_t bytesWritten();

// A Unix socket bound at path (its name stays after this returns); false when it cannot be.
bool makeSocket(const std::filesystem::path& path);

// A fresh folder for one test, removed when the object goes away.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A small file system of its own, mounted at `at` for the test (root only); empty `why` once
// mounted, else why not (the test skips with it). Unmounted when the object goes away.
class SmallDisk {
public:
    SmallDisk(const std::filesystem::path& at, std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    // Fills the disk with a file "filler" up to `left` bytes free (rounded to its pages); false
    // when it has less than that free already.
    [[nodiscard]] bool leave(std::size_t left) const;
    std::string why;

private:
    std::filesystem::path at_;
};

// The folder `backing` shown at `at` as a folder that gives every file the owner nobody:nogroup
// whoever creates it, as shared folders of virtual machines, FAT and CIFS mounts with uid= and
// squashing NFS servers do (bindfs --force-user, root only); empty `why` once mounted, else why
// not (the test skips with it). Unmounted when the object goes away.
class ForcedOwnerFolder {
public:
    ForcedOwnerFolder(const std::filesystem::path& backing, const std::filesystem::path& at);
    ~ForcedOwnerFolder();
    ForcedOwnerFolder(const ForcedOwnerFolder&) = delete;
    ForcedOwnerFolder& operator=(const ForcedOwnerFolder&) = delete;
    std::string why;

private:
    std::filesystem::path at_;
};

// A FAT file system made in the file `image` and mounted at `at` through FUSE (fusefat, root
// only): no hard links, and renames that cannot refuse to replace. Empty `why` once mounted,
// else why not (the test skips with it). Unmounted when the object goes away.
class FatFolder {
public:
    FatFolder(const std::filesystem::path& image, const std::filesystem::path& at);
    ~FatFolder();
    FatFolder(const FatFolder&) = delete;
    FatFolder& operator=(const FatFolder&) = delete;
    std::string why;

private:
    std::filesystem::path at_;
};

}  // namespace pl::test
