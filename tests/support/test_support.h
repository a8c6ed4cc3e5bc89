#pragma once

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

}  // namespace pl::test
