// Where a file system has neither no-replace renames nor hard links, a finished file still goes
// onto its name, and a name another file took is still never replaced. Each test runs in such a
// file system (FAT, through FUSE, where it can be mounted) and in a folder for which this binary
// stands in for one: its own renameat2 and linkat refuse as those file systems do while
// `refusing` is set. Its renameat lets another program create the name (where it is free) just
// before the move while `racing` is set.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iostream>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/temp/leftovers.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {
bool refusing = false;
int refused = 0;
bool racing = false;
int raced = 0;  // files the other program created
}  // namespace

extern "C" int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned flags) noexcept {
    if (refusing && (flags & RENAME_NOREPLACE)) {
        ++refused;
        errno = EINVAL;
        return -1;
    }
    using Real = int (*)(int, const char*, int, const char*, unsigned);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "renameat2"));
    return real(olddirfd, oldpath, newdirfd, newpath, flags);
}

extern "C" int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags) noexcept {
    if (refusing) {
        ++refused;
        errno = EPERM;
        return -1;
    }
    using Real = int (*)(int, const char*, int, const char*, int);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "linkat"));
    return real(olddirfd, oldpath, newdirfd, newpath, flags);
}

extern "C" int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath) noexcept {
    if (racing) {
        // Another program saves a file of its own under the name, as programs do: only where
        // no file stands.
        const int fd = ::open(newpath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ++raced;
            (void)!::write(fd, "racer", 5);
            ::close(fd);
        }
    }
    using Real = int (*)(int, const char*, int, const char*);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "renameat"));
    return real(olddirfd, oldpath, newdirfd, newpath);
}

namespace {

std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The folders the tests run in: one this binary refuses no-replace renames and links for, and
// a real FAT folder when one can be mounted.
struct Folders {
    pl::test::ScratchDir seamed, fatRoot;
    pl::test::FatFolder fat{fatRoot / "fat.img", fatRoot / "mnt"};
    Folders() {
        if (!fat.why.empty()) std::cout << "[ SKIPPED  ] the FAT folder: " << fat.why << std::endl;
    }
    // Each case's own empty folder in each kind, and whether this binary refuses for it.
    std::vector<std::pair<fs::path, bool>> fresh(const std::string& name) const {
        std::vector<std::pair<fs::path, bool>> out{{seamed / name, true}};
        if (fat.why.empty()) out.push_back({fatRoot / "mnt" / name, false});
        for (const auto& [dir, seam] : out) fs::create_directory(dir);
        return out;
    }
};

}  // namespace

TEST(PlainRenameOnly, FinishedFilesCommitAndTakenNamesAreKept) {
    using pl::temp::Commit;
    const struct {
        const char* what;
        Commit how;
        bool taken;           // another file stands at the name when the commit comes
        const char* written;  // the name the finished file gets; "" when the commit fails
    } cases[] = {
        {"free name", Commit::KeepOthers, false, "out.mp3"},
        {"taken, kept", Commit::KeepOthers, true, ""},
        {"taken, next free", Commit::NextFree, true, "out(1).mp3"},
    };
    const Folders folders;
    int n = 0;
    for (const auto& c : cases)
    for (const auto& [dir, seam] : folders.fresh("case" + std::to_string(++n))) {
        SCOPED_TRACE(std::string(c.what) + (seam ? ", stand-in" : ", FAT"));
        const fs::path target = dir / "out.mp3";
        auto partial = pl::temp::createPartialBeside(target);
        ASSERT_TRUE(partial) << partial.text();
        const int fd = partial->takeFd();
        ASSERT_EQ(::write(fd, "finished", 8), 8);
        ::close(fd);
        if (c.taken) std::ofstream(target) << "other";
        refusing = seam;
        refused = 0;
        auto moved = partial->commit(target, c.how);
        refusing = false;
        if (seam) { EXPECT_GE(refused, 2); }  // both ways were refused and a plain rename did it
        if (*c.written) {
            ASSERT_TRUE(moved) << moved.text();
            EXPECT_EQ(*moved, dir / c.written);
            EXPECT_EQ(bytesOf(dir / c.written), "finished");
            EXPECT_FALSE(partial->pending());
        } else {
            EXPECT_FALSE(moved);
            EXPECT_NE(moved.text().find("took the name"), std::string::npos) << moved.text();
            EXPECT_TRUE(partial->pending());
        }
        if (c.taken) {
            EXPECT_EQ(bytesOf(target), "other");
        }
        partial->discard();
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), c.taken ? 1 + (*c.written ? 1 : 0) : 1);
    }
}

// Another program creates the output's name between the look at it and the move: its file
// stays, and ours keeps away from it (the next free name, or kept back as asked).
TEST(PlainRenameOnly, ANameCreatedJustBeforeTheMoveIsKept) {
    using pl::temp::Commit;
    const Folders folders;
    int n = 0;
    for (const Commit how : {Commit::KeepOthers, Commit::NextFree})
    for (const auto& [dir, seam] : folders.fresh("case" + std::to_string(++n))) {
        SCOPED_TRACE(std::string(how == Commit::NextFree ? "next free" : "kept") + (seam ? ", stand-in" : ", FAT"));
        const fs::path target = dir / "out.mp3";
        auto partial = pl::temp::createPartialBeside(target);
        ASSERT_TRUE(partial) << partial.text();
        const int fd = partial->takeFd();
        ASSERT_EQ(::write(fd, "finished", 8), 8);
        ::close(fd);
        refusing = seam;
        racing = true;
        raced = 0;
        auto moved = partial->commit(target, how);
        refusing = racing = false;
        // Every file the other program made still holds what it wrote.
        int racers = 0;
        for (const auto& e : fs::directory_iterator(dir)) racers += bytesOf(e.path()) == "racer";
        EXPECT_EQ(racers, raced);
        ASSERT_TRUE(moved) << moved.text();
        EXPECT_EQ(bytesOf(*moved), "finished");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1 + raced);
    }
}
