// Where a file system has neither no-replace renames nor hard links, a finished file still goes
// onto its name, and a name another file took is still never replaced. This binary stands in for
// such a file system: its own renameat2 and linkat refuse as those file systems do while
// `refusing` is set; its renameat lets another program create the name (where it is free) just
// before the move while `racing` is set.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pl::test::ScratchDir dir;
        const fs::path target = dir / "out.mp3";
        auto partial = pl::temp::createPartialBeside(target);
        ASSERT_TRUE(partial) << partial.text();
        const int fd = partial->takeFd();
        ASSERT_EQ(::write(fd, "finished", 8), 8);
        ::close(fd);
        if (c.taken) std::ofstream(target) << "other";
        refusing = true;
        refused = 0;
        auto moved = partial->commit(target, c.how);
        refusing = false;
        EXPECT_GE(refused, 2);  // both ways were refused and a plain rename did it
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
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), c.taken ? 1 + (*c.written ? 1 : 0) : 1);
    }
}

// Another program creates the output's name between the look at it and the move: its file
// stays, and ours keeps away from it (the next free name, or kept back as asked).
TEST(PlainRenameOnly, ANameCreatedJustBeforeTheMoveIsKept) {
    using pl::temp::Commit;
    for (const Commit how : {Commit::KeepOthers, Commit::NextFree}) {
        SCOPED_TRACE(how == Commit::NextFree ? "next free" : "kept");
        pl::test::ScratchDir dir;
        const fs::path target = dir / "out.mp3";
        auto partial = pl::temp::createPartialBeside(target);
        ASSERT_TRUE(partial) << partial.text();
        const int fd = partial->takeFd();
        ASSERT_EQ(::write(fd, "finished", 8), 8);
        ::close(fd);
        refusing = racing = true;
        raced = 0;
        auto moved = partial->commit(target, how);
        refusing = racing = false;
        // Every file the other program made still holds what it wrote.
        int racers = 0;
        for (const auto& e : fs::directory_iterator(dir.path())) racers += bytesOf(e.path()) == "racer";
        EXPECT_EQ(racers, raced);
        ASSERT_TRUE(moved) << moved.text();
        EXPECT_EQ(bytesOf(*moved), "finished");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1 + raced);
    }
}
