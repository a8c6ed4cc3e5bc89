// Partial files keep short names, and a fresh start removes exactly what a dead process left:
// its private temp folders and the partial files it was writing, never a live process's.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/temp/job_temp.h"
#include "platform/temp/leftovers.h"
#include "platform/temp/partial_stream.h"
#include "platform/temp/sibling_temp.h"
#include "platform/wav/wav_header.h"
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

// A child process that runs `job` (which keeps what it made on the heap) and then waits to be
// killed; returns once the job is done (-1 when the child could not start).
pid_t startWaitingChild(const std::function<void()>& job) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        job();
        (void)!::write(ready[1], "r", 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    const bool started = child > 0 && ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    return started ? child : -1;
}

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

    // The child starts a job as the road does, then dies in the middle of it.
    const pid_t child = startWaitingChild([&] {
        auto* job = new pl::JobTempFolder("pellandry-road");
        (void)job->createFile("decoded", ".wav");
        auto* partial = new pl::SiblingTempFile;
        if (!partial->reserve(out / "theirs.aac").ok()) ::_exit(1);
        std::ofstream(partial->path()) << "half an encoding";
    });
    ASSERT_GT(child, 0);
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

// A program ended by exit() (as the display's plug-in ends it when the display goes away) while
// a job on another thread writes a partial file: the next start finds that file and removes it.
TEST(Leftovers, PartialFilesOfAProcessEndedByExitAreRemovedAtTheNextStart) {
    pl::test::ScratchDir tmp, out;
    TempRoot root(tmp.path());
    std::fflush(nullptr);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::thread job([&] {
            pl::SiblingTempFile partial;
            if (!partial.reserve(out / "song.ogg").ok()) ::_exit(1);
            std::ofstream(partial.path()) << "half an encoding";
            (void)!::write(ready[1], "r", 1);
            for (;;) ::pause();  // still writing when the process ends
        });
        char c = 0;
        (void)!::read(ready[0], &c, 1);
        std::exit(0);
    }
    ::close(ready[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(ready[0]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string childPartial = ".plpart-" + std::to_string(child) + "-";
    const auto left = names(out.path());
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(left[0].rfind(childPartial, 0), 0u) << left[0];

    const auto removed = pl::temp::removeLeftovers(tmp.path());
    EXPECT_TRUE(names(out.path()).empty());
    EXPECT_TRUE(names(tmp.path()).empty());
    EXPECT_EQ(removed.size(), 2u);  // the partial file and the journal's folder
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

namespace {

std::string contentOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder of ours in root whose owner looks gone: this process's id with another start time.
fs::path deadFolder(const fs::path& root, const std::string& name) {
    fs::create_directory(root / name);
    std::ofstream(root / name / pl::temp::kOwnerMarker) << ::getpid() << " 1\n";
    return root / name;
}

}  // namespace

// What stands at the output's name when the job ends (another job's output, a file someone wrote
// meanwhile) is never replaced unless the caller asked for that.
TEST(PartialFile, ACommitReplacesOnlyWhenAskedAndOtherwiseTakesTheNextFreeName) {
    pl::test::ScratchDir tmp, out;
    TempRoot root(tmp.path());
    const struct {
        pl::temp::Commit how;
        std::vector<std::string> taken;  // written at these names while the job runs
        const char* written;             // where ours ends up; empty: the commit fails
    } cases[] = {
        {pl::temp::Commit::Replace, {"song.mp3"}, "song.mp3"},
        {pl::temp::Commit::NextFree, {}, "song.mp3"},
        {pl::temp::Commit::NextFree, {"song.mp3"}, "song(1).mp3"},
        {pl::temp::Commit::NextFree, {"song.mp3", "song(1).mp3"}, "song(2).mp3"},
        {pl::temp::Commit::KeepOthers, {"song.mp3"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.written) + " after " + std::to_string(c.taken.size()));
        pl::SiblingTempFile partial;
        ASSERT_TRUE(partial.reserve(out / "song.mp3", c.how).ok());
        const int fd = partial.takeFd();
        ASSERT_EQ(::write(fd, "ours", 4), 4);
        ::close(fd);
        for (const std::string& name : c.taken) std::ofstream(out / name) << "theirs";
        const pl::Result moved = partial.commit();
        if (*c.written) {
            ASSERT_TRUE(moved.ok()) << moved.text();
            EXPECT_EQ(partial.written(), out / c.written);
            EXPECT_EQ(contentOf(out / c.written), "ours");
        } else {
            EXPECT_FALSE(moved.ok());
            EXPECT_NE(moved.text().find("song.mp3"), std::string::npos) << moved.text();
            partial.discard();
        }
        for (const std::string& name : c.taken) {
            if (name != c.written) { EXPECT_EQ(contentOf(out / name), "theirs") << name; }
        }
        EXPECT_EQ(names(out.path()).size(), c.taken.size() + (*c.written && c.how != pl::temp::Commit::Replace));
        fs::remove_all(out.path());
        fs::create_directory(out.path());
    }
    const std::pair<const char*, const char*> numbered[] = {
        {"x.mp3", "x(1).mp3"}, {"x(1).mp3", "x(2).mp3"}, {"x(9).mp3", "x(10).mp3"},
        {"x(07).mp3", "x(07)(1).mp3"}, {"x().mp3", "x()(1).mp3"}, {"a.b.wav", "a.b(1).wav"}, {"plain", "plain(1)"}};
    for (const auto& [from, to] : numbered) EXPECT_EQ(pl::temp::nextNumberedName(out / from), out / to) << from;
}

// Someone who can write in the output folder swaps a link to a file of their choice in for the
// hidden file: the job writes through the descriptor that created it, and the link is never
// moved onto the output (the tags would be written through it).
TEST(PartialFile, ALinkSwappedInForTheHiddenFileIsNeitherWrittenNorCommitted) {
    pl::test::ScratchDir tmp, out, elsewhere;
    TempRoot root(tmp.path());
    const fs::path victim = elsewhere / "victim.txt";
    std::ofstream(victim) << "precious";
    for (const pl::temp::Commit how : {pl::temp::Commit::Replace, pl::temp::Commit::NextFree}) {
        pl::SiblingTempFile partial;
        ASSERT_TRUE(partial.reserve(out / "song.mp3", how).ok());
        const int fd = partial.takeFd();
        fs::remove(partial.path());
        fs::create_symlink(victim, partial.path());
        EXPECT_EQ(::write(fd, "audio", 5), 5);
        ::close(fd);
        const pl::Result moved = partial.commit();
        EXPECT_FALSE(moved.ok());
        EXPECT_NE(moved.text().find("another file"), std::string::npos) << moved.text();
        EXPECT_FALSE(fs::exists(fs::symlink_status(out / "song.mp3")));
        EXPECT_EQ(contentOf(victim), "precious");
        partial.discard();
        EXPECT_TRUE(names(out.path()).empty());
    }
}

// A component handed the hidden name as a placeholder moves its own finished file onto it: that
// file is adopted and committed, as is the file created there when nothing replaced it. A link,
// a file that has a second name elsewhere, or another user's file put there instead is refused
// and never moved onto the output. The same in a folder that gives every new file an owner of
// its own (a shared folder, a FAT mount with uid=): the files this process creates there are
// still its own.
TEST(PartialFile, OnlyTheFileCreatedOrAFileMovedOntoTheHiddenNameIsAdopted) {
    pl::test::ScratchDir tmp, plain, forcedBacking, forcedMount;
    TempRoot root(tmp.path());
    pl::test::ForcedOwnerFolder forced(forcedBacking.path(), forcedMount.path());
    if (!forced.why.empty()) std::cout << "[ SKIPPED  ] the forced-owner folder: " << forced.why << std::endl;
    enum What { Untouched, MovedIn, Link, SecondName, OtherUsers };
    for (const fs::path& base : {plain.path(), forced.why.empty() ? forcedMount.path() : fs::path()}) {
        if (base.empty()) continue;
        const bool ownerForced = base == forcedMount.path();
        SCOPED_TRACE(ownerForced ? "forced owner" : "plain folder");
        const fs::path out = base / "out", elsewhere = base / "elsewhere";
        fs::create_directories(out);
        fs::create_directories(elsewhere);
        const fs::path victim = elsewhere / "victim.txt";
        std::ofstream(victim) << "precious";
        for (const What what : {Untouched, MovedIn, Link, SecondName, OtherUsers}) {
            SCOPED_TRACE(what);
            // Another user's file can only be made where owners are kept, and by root.
            if (what == OtherUsers && (ownerForced || ::geteuid() != 0)) continue;
            pl::SiblingTempFile partial;
            ASSERT_TRUE(partial.reserve(out / "song.mp3").ok());
            if (what == Untouched) {
                const int fd = partial.takeFd();
                ASSERT_EQ(::write(fd, "audio", 5), 5);
                ::close(fd);
            } else if (what == MovedIn || what == OtherUsers) {
                std::ofstream(out / "finished") << "audio";
                if (what == OtherUsers) {
                    ASSERT_EQ(::chown((out / "finished").c_str(), 65534, 65534), 0);
                }
                fs::rename(out / "finished", partial.path());
            } else {
                fs::remove(partial.path());
                if (what == Link)
                    fs::create_symlink(victim, partial.path());
                else
                    fs::create_hard_link(victim, partial.path());
            }
            const bool ours = what == Untouched || what == MovedIn;
            const pl::Result adopted = partial.adoptReplacement();
            EXPECT_EQ(adopted.ok(), ours) << adopted.text();
            const pl::Result moved = partial.commit();
            EXPECT_EQ(moved.ok(), ours) << moved.text();
            if (ours) {
                EXPECT_EQ(contentOf(out / "song.mp3"), "audio");
                fs::remove(out / "song.mp3");
            } else {
                EXPECT_FALSE(fs::exists(fs::symlink_status(out / "song.mp3")));
            }
            partial.discard();
            EXPECT_TRUE(names(out).empty());
            EXPECT_EQ(contentOf(victim), "precious");
        }
    }
}

// A folder is ours only by a marker that is a small regular file itself: a link to a file that
// names a dead process, or a huge file, makes it someone else's. A process killed and not yet
// reaped (a zombie) is gone.
TEST(Leftovers, OnlyASmallRegularMarkerMakesAFolderOursAndAZombieIsGone) {
    pl::test::ScratchDir tmp, elsewhere;
    std::ofstream(elsewhere / "names-a-dead-process") << ::getpid() << " 1\n";
    fs::create_directory(tmp / "linked");
    std::ofstream(tmp / "linked" / "theirs.txt") << "keep";
    fs::create_symlink(elsewhere / "names-a-dead-process", tmp / "linked" / pl::temp::kOwnerMarker);
    const fs::path huge = deadFolder(tmp.path(), "huge");
    fs::resize_file(huge / pl::temp::kOwnerMarker, 1ull << 30);  // sparse: no disk taken
    // Still a dead one's with its marker well under the limit.
    const fs::path small = deadFolder(tmp.path(), "small");

    const pid_t child = startWaitingChild([&] {
        TempRoot childRoot(tmp.path());
        (void)(new pl::JobTempFolder("pellandry-road"))->createFile("decoded", ".wav");
    });
    ASSERT_GT(child, 0);
    ::kill(child, SIGKILL);
    // A zombie until reaped.
    for (int i = 0; i < 500; ++i) {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string line;
        std::getline(stat, line);
        if (line.find(") Z ") != std::string::npos) break;
        ::usleep(10000);
    }
    fs::path zombies;
    for (const auto& e : fs::directory_iterator(tmp.path()))
        if (e.path().filename().string().rfind("pellandry-road-", 0) == 0) zombies = e.path();
    ASSERT_FALSE(zombies.empty());

    auto removed = pl::temp::removeLeftovers(tmp.path());
    std::sort(removed.begin(), removed.end());
    std::vector<fs::path> expected{small, zombies};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);
    EXPECT_TRUE(fs::exists(tmp / "linked" / "theirs.txt"));
    EXPECT_TRUE(fs::exists(huge));
    ::waitpid(child, nullptr, 0);
}

// The cutter ended while recording: the next start of either program never deletes the
// recording; the cutter's moves it into a folder of the user's, under a name no file had.
TEST(Leftovers, ADeadRecordersRecordingIsKeptWhereTheUserFindsIt) {
    pl::test::ScratchDir tmp, home;
    const std::string prefix = std::string(pl::temp::kRecordingFolderPrefix) + "-";
    // Two recorders' folders, each with a take written at the same second, and an unused file.
    const auto when = fs::file_time_type::clock::now();
    for (const char* id : {"aaaaaa", "bbbbbb"}) {
        const fs::path dir = deadFolder(tmp.path(), prefix + id);
        std::ofstream(dir / "Recorded File-1.wav") << "take " << id;
        fs::last_write_time(dir / "Recorded File-1.wav", when);
        std::ofstream(dir / "Recorded File-2.wav");
    }
    EXPECT_TRUE(pl::temp::removeLeftovers(tmp.path()).empty());
    // Someone's file where the folder would go: the folder takes the next name.
    std::ofstream(home / "Recordings") << "someone's";

    const pl::temp::KeptRecordings kept = pl::temp::keepRecordings(tmp.path(), home.path(), "Recordings");
    EXPECT_TRUE(kept.stayed.empty()) << kept.why;
    EXPECT_EQ(kept.folder, home / "Recordings(1)");
    EXPECT_EQ(contentOf(home / "Recordings"), "someone's");
    ASSERT_EQ(kept.files.size(), 2u);
    std::vector<std::string> takes;
    for (const fs::path& f : kept.files) {
        EXPECT_EQ(f.parent_path(), kept.folder);
        EXPECT_EQ(f.filename().string().rfind("Recording ", 0), 0u) << f;
        EXPECT_EQ(f.extension(), ".wav");
        takes.push_back(contentOf(f));
    }
    EXPECT_NE(kept.files[0], kept.files[1]);
    std::sort(takes.begin(), takes.end());
    EXPECT_EQ(takes, (std::vector<std::string>{"take aaaaaa", "take bbbbbb"}));
    // Emptied of recordings, the folders go with the clean-up.
    EXPECT_EQ(pl::temp::removeLeftovers(tmp.path()).size(), 2u);
    EXPECT_TRUE(names(tmp.path()).empty());

    // From a temp folder on another file system (a copy that becomes the file only when whole).
    struct stat shm {}, here {};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(home.path().c_str(), &here) != 0 || shm.st_dev == here.st_dev ||
        ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second file system to record on";
    char shmRoot[] = "/dev/shm/pl-rec-XXXXXX";
    ASSERT_NE(::mkdtemp(shmRoot), nullptr);
    const fs::path dir = deadFolder(shmRoot, prefix + "cccccc");
    std::ofstream(dir / "Recorded File-1.wav") << "take cccccc";
    const pl::temp::KeptRecordings copied = pl::temp::keepRecordings(shmRoot, home.path(), "Recordings");
    EXPECT_TRUE(copied.stayed.empty()) << copied.why;
    ASSERT_EQ(copied.files.size(), 1u);
    EXPECT_EQ(contentOf(copied.files[0]), "take cccccc");
    EXPECT_FALSE(fs::exists(dir / "Recorded File-1.wav"));
    fs::remove_all(shmRoot);
}

// A recorder killed before it finished its file leaves it under its hidden name, its header
// declaring less than it holds (nothing at all, or the sizes of some earlier block) and maybe a
// part frame at the end: the kept recording is a ".wav" whose sizes are the whole frames it holds.
TEST(Leftovers, AKilledRecordersFileIsKeptAsAWavThatDeclaresItsFrames) {
    pl::test::ScratchDir tmp, home;
    const struct {
        const char* name;
        uint64_t declared;  // data bytes the header declares
        uint64_t held;      // data bytes after the header
    } cases[] = {
        {"never sized", 0, 4 * 1000},
        {"sized at an earlier block", 4 * 500, 4 * 1000},
        {"a part frame at the end", 0, 4 * 1000 + 3},
        {"sized right", 4 * 1000, 4 * 1000},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = deadFolder(tmp.path(), std::string(pl::temp::kRecordingFolderPrefix) + "-k" + std::to_string(++n));
        std::ofstream(dir / "Recorded File-1.wav");  // the name it was to get, never written
        {
            std::ofstream take(dir / ".plpart-4242-1", std::ios::binary);
            const auto header = pl::wav::makeHeader({2, 44100, 16}, c.declared);
            take.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
            take << std::string(c.held, '\x11');
        }
        const pl::temp::KeptRecordings kept = pl::temp::keepRecordings(tmp.path(), home.path(), "Recordings");
        EXPECT_TRUE(kept.stayed.empty()) << kept.why;
        ASSERT_EQ(kept.files.size(), 1u);
        const fs::path file = kept.files[0];
        EXPECT_EQ(file.extension(), ".wav");
        EXPECT_EQ(fs::file_size(file), 44u + 4 * 1000);
        const auto info = pl::wav::readInfo(file.string());
        ASSERT_TRUE(info.ok()) << info.text();
        EXPECT_EQ(info->declaredBytes, 4u * 1000);
        std::ifstream in(file, std::ios::binary);
        char riff[8];
        in.read(riff, 8);
        EXPECT_EQ(uint8_t(riff[4]) | uint8_t(riff[5]) << 8 | uint8_t(riff[6]) << 16 | uint8_t(riff[7]) << 24, 36 + 4 * 1000);
        fs::remove(file);
    }
    // A file of another kind keeps its own ending and its bytes.
    const fs::path dir = deadFolder(tmp.path(), std::string(pl::temp::kRecordingFolderPrefix) + "-other");
    std::ofstream(dir / "notes.txt") << "not audio";
    const pl::temp::KeptRecordings kept = pl::temp::keepRecordings(tmp.path(), home.path(), "Recordings");
    ASSERT_EQ(kept.files.size(), 1u);
    EXPECT_EQ(kept.files[0].extension(), ".txt");
    EXPECT_EQ(contentOf(kept.files[0]), "not audio");
}
