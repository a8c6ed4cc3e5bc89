// Partial files keep short names, and a fresh start removes exactly what a dead process left:
// its private temp folders and the partial files it was writing, never a live process's.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <fstream>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/temp/job_temp.h"
#include "platform/temp/leftovers.h"
#include "platform/temp/partial_stream.h"
#include "platform/temp/sibling_temp.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

class TempRoot {
public:
    explicit TempRoot(const fs::path& dir) {
        if (const char* t = std::getenv("TMPDIR")) old_ = t;
        setenv("TMPDIR", dir.c_str(), 1);
    }
    ~TempRoot() {
        if (old_.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", old_.c_str(), 1);
    }

private:
    std::string old_;
};

std::vector<std::string> names(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(PartialFile, ShortNameWhateverTheTargetsLength) {
    pl::test::ScratchDir tmp, out;
    TempRoot root(tmp.path());
    const fs::path target = out / (std::string(250, 'n') + ".flac");  // 255 bytes, the limit
    pl::SiblingTempFile partial;
    const pl::Result reserved = partial.reserve(target);
    ASSERT_TRUE(reserved.ok()) << reserved.text();
    long pid = 0;
    EXPECT_TRUE(pl::temp::isPartialName(partial.path().filename().string(), &pid));
    EXPECT_EQ(pid, ::getpid());
    EXPECT_LT(partial.path().filename().string().size(), 32u);
    // While it exists the journal is in the temp folder; once it is moved, nothing is left.
    EXPECT_EQ(names(tmp.path()).size(), 1u);
    std::ofstream(partial.path()) << "audio";
    const pl::Result moved = partial.commit();
    ASSERT_TRUE(moved.ok()) << moved.text();
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(names(out.path()), std::vector<std::string>{target.filename().string()});
    EXPECT_TRUE(names(tmp.path()).empty());

    for (const char* name : {".plpart-12-3", ".plpart-1-1"}) EXPECT_TRUE(pl::temp::isPartialName(name)) << name;
    for (const char* name : {".plpart-", ".plpart-12", ".plpart-12-", ".plpart-x-1", "plpart-1-1", ".song.mp3.part"})
        EXPECT_FALSE(pl::temp::isPartialName(name)) << name;
}

TEST(Leftovers, AKilledProcessLeavesNothingAfterTheNextStartAndALiveOneKeepsAll) {
    pl::test::ScratchDir tmp, out;
    TempRoot root(tmp.path());
    // This process is alive: its own temp folder and partial file must survive the clean-up.
    pl::JobTempFolder mine("pellandry-road");
    (void)mine.createFile("song", ".wav");
    pl::SiblingTempFile myPartial;
    ASSERT_TRUE(myPartial.reserve(out / "mine.mp3").ok());
    // Someone else's files that only look alike.
    std::ofstream(out / ".plpart-1-1") << "not journaled";
    fs::create_directory(tmp / "pellandry-unmarked");

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child starts a job as the road does, then dies in the middle of it.
        pl::JobTempFolder job("pellandry-road");
        (void)job.createFile("decoded", ".wav");
        pl::SiblingTempFile partial;
        if (!partial.reserve(out / "theirs.aac").ok()) ::_exit(1);
        std::ofstream(partial.path()) << "half an encoding";
        (void)!::write(ready[1], "r", 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    // What the killed child leaves: its temp folder, its journal and its partial file.
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string childPartial = ".plpart-" + std::to_string(child) + "-";
    auto childFiles = [&] {
        int n = 0;
        for (const auto& name : names(out.path())) n += name.rfind(childPartial, 0) == 0;
        return n;
    };
    ASSERT_EQ(childFiles(), 1);
    const auto before = names(tmp.path());
    ASSERT_GE(before.size(), 4u);  // ours, our journal, the child's two, the unmarked one

    const auto removed = pl::temp::removeLeftovers(tmp.path());
    EXPECT_EQ(removed.size(), 3u);  // the child's partial file and its two folders
    EXPECT_EQ(childFiles(), 0);
    EXPECT_TRUE(fs::exists(myPartial.path()));
    EXPECT_TRUE(fs::exists(out / ".plpart-1-1"));
    EXPECT_TRUE(fs::exists(mine.path()));
    EXPECT_TRUE(fs::exists(tmp / "pellandry-unmarked"));
    EXPECT_EQ(names(tmp.path()).size(), before.size() - 2);
    // A second start finds nothing more to do.
    EXPECT_TRUE(pl::temp::removeLeftovers(tmp.path()).empty());
}

// The user moves or renames the output folder while the job writes: a job that then fails still
// removes its partial file, from the folder's new place, and its journal goes with it.
TEST(PartialFile, AFailedJobRemovesItsFileFromAMovedFolder) {
    pl::test::ScratchDir tmp, work;
    TempRoot root(tmp.path());
    struct Way {
        const char* name;
        std::function<void(const fs::path& target, const std::function<void()>& move)> run;
    } ways[] = {
        {"discarded",
         [](const fs::path& target, const std::function<void()>& move) {
             pl::SiblingTempFile partial;
             ASSERT_TRUE(partial.reserve(target).ok());
             std::ofstream(partial.path()) << "half an encoding";
             move();
             partial.discard();
         }},
        {"commit fails, then dropped",
         [](const fs::path& target, const std::function<void()>& move) {
             pl::SiblingTempFile partial;
             ASSERT_TRUE(partial.reserve(target).ok());
             std::ofstream(partial.path()) << "a whole encoding";
             move();
             const pl::Result moved = partial.commit();
             EXPECT_FALSE(moved.ok());
             EXPECT_NE(moved.text().find(target.string()), std::string::npos) << moved.text();
         }},
        {"written through its descriptor, dropped",
         [](const fs::path& target, const std::function<void()>& move) {
             auto partial = pl::temp::createPartialBeside(target);
             ASSERT_TRUE(partial.ok()) << partial.text();
             const int fd = partial->takeFd();
             move();
             EXPECT_EQ(::write(fd, "abc", 3), 3);
             ::close(fd);
         }},
        {"written through its stream, commit fails, then dropped",
         [](const fs::path& target, const std::function<void()>& move) {
             pl::temp::PartialStream partial;
             ASSERT_TRUE(partial.open(target, 4096));
             EXPECT_GE(std::fputs("a whole encoding", partial.get()), 0);
             move();
             EXPECT_FALSE(partial.commit());
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        fs::create_directory(work / "album");
        std::ofstream(work / "album" / "song.wav") << "the user's file";
        way.run(work / "album" / "song.mp3", [&] { fs::rename(work / "album", work / "moved"); });
        EXPECT_EQ(names(work / "moved"), std::vector<std::string>{"song.wav"});
        EXPECT_FALSE(fs::exists(work / "album"));
        EXPECT_TRUE(names(tmp.path()).empty());  // the journal too
        fs::remove_all(work / "moved");
    }
}

// A dead owner's id may already name another running process: partial files carry only the id,
// so the dead one's journal waits for a later start rather than take the live one's file. What
// cannot be ours (a folder without a marker, a pipe where the marker should be) is left alone,
// at once.
TEST(Leftovers, AnIdInUseAgainKeepsPartialFilesAndForeignFoldersStay) {
    pl::test::ScratchDir tmp, out;
    TempRoot root(tmp.path());
    pl::SiblingTempFile mine;
    ASSERT_TRUE(mine.reserve(out / "mine.mp3").ok());
    // A process that ran earlier under this same id (another start time) and died.
    const std::string earlier = std::to_string(::getpid()) + " 1\n";
    fs::create_directory(tmp / "pellandry-journal-old");
    std::ofstream(tmp / "pellandry-journal-old" / pl::temp::kOwnerMarker) << earlier;
    std::ofstream(tmp / "pellandry-journal-old" / "partial-folders-1") << out.path().string() << '\0';
    fs::create_directory(tmp / "drumlane-old");
    std::ofstream(tmp / "drumlane-old" / pl::temp::kOwnerMarker) << earlier;
    std::ofstream(tmp / "drumlane-old" / "tempCut-1.wav") << "the whole source";
    fs::create_directory(tmp / "piped");
    ASSERT_EQ(::mkfifo((tmp / "piped" / pl::temp::kOwnerMarker).c_str(), 0600), 0);

    const auto removed = pl::temp::removeLeftovers(tmp.path());
    EXPECT_EQ(removed, std::vector<fs::path>{tmp / "drumlane-old"});
    EXPECT_TRUE(fs::exists(mine.path()));
    EXPECT_TRUE(fs::exists(tmp / "pellandry-journal-old" / "partial-folders-1"));
    EXPECT_TRUE(fs::is_fifo(tmp / "piped" / pl::temp::kOwnerMarker));
}
