// Either program killed in the middle of a save of parts, a join or a conversion leaves its
// partial output, its journal and its temp folders; the next start of either program removes
// them all, and never what another running instance is still writing.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/temp/leftovers.h"
#include "platform/wav/wav_header.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Ten seconds of a stereo tone.
void writeTake(const fs::path& path) {
    constexpr int kRate = 44100, kFrames = kRate * 10;
    std::vector<int16_t> samples(std::size_t(kFrames) * 2);
    for (int i = 0; i < kFrames; ++i)
        samples[2 * std::size_t(i)] = samples[2 * std::size_t(i) + 1] =
            int16_t(8000 * std::sin(2 * M_PI * 440 * i / kRate));
    const auto header = pl::wav::makeHeader({2, kRate, 16}, samples.size() * 2);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
}

// A job started in its own process with this temp folder and home; returns once it writes its
// partial output. byExit: the process then ends itself with exit().
pid_t startJob(const std::string& mode, const fs::path& input, const fs::path& folder, const fs::path& tmp,
               const fs::path& home, bool byExit = false) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const std::string helper = (pl::test::buildDir() / "bin" / "pl_killed_job").string();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(ready[1], 3);
        ::setenv("TMPDIR", tmp.c_str(), 1);
        ::setenv("HOME", home.c_str(), 1);
        ::execl(helper.c_str(), helper.c_str(), mode.c_str(), input.c_str(), folder.c_str(), byExit ? "exit" : nullptr,
                nullptr);
        ::_exit(127);
    }
    ::close(ready[1]);
    char c = 0;
    // The write end closes with the child: a job that ends instead of waiting gives no byte.
    const bool started = child > 0 && ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    if (!started && child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

void killJob(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// The process ids that the temp folders in tmp name as their owners.
std::multiset<long> owners(const fs::path& tmp) {
    std::multiset<long> out;
    for (const auto& e : fs::directory_iterator(tmp)) {
        long pid = -1;
        std::ifstream(e.path() / pl::temp::kOwnerMarker) >> pid;
        out.insert(pid);
    }
    return out;
}

// The partial files in folder, by their owners.
std::multiset<long> partialOwners(const fs::path& folder) {
    std::multiset<long> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        long pid = 0;
        if (pl::temp::isPartialName(e.path().filename().string(), &pid)) out.insert(pid);
    }
    return out;
}

// No temp folder of ours in tmp, and no partial file in folder.
bool noTrace(const fs::path& tmp, const fs::path& folder) {
    for (const auto& e : fs::directory_iterator(tmp))
        if (fs::exists(e.path() / pl::temp::kOwnerMarker)) return false;
    return partialOwners(folder).empty();
}

std::set<std::string> names(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

// What both programs run when they start, in this temp folder.
std::vector<fs::path> startOfAProgram(const fs::path& tmp) {
    std::string old;
    const char* had = std::getenv("TMPDIR");
    if (had) old = had;
    ::setenv("TMPDIR", tmp.c_str(), 1);
    auto removed = pl::temp::removeLeftovers();
    if (had)
        ::setenv("TMPDIR", old.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    return removed;
}

}  // namespace

TEST(KilledJob, TheNextStartRemovesWhatItLeftAndKeepsARunningInstancesFiles) {
    pl::test::ScratchDir tmp, home, work;
    const fs::path input = work / "Take.wav";
    writeTake(input);
    struct Case {
        const char* mode;
        std::size_t tempFolders;  // each job's temp folders: its journal, and the cutter's copy
    } cases[] = {{"save", 2}, {"join", 1}, {"convert", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const fs::path out = work / c.mode;
        fs::create_directory(out);
        std::ofstream(out / "mine.wav") << "the user's own file";
        // Two instances at work in one folder; the first is killed.
        const pid_t killed = startJob(c.mode, input, out, tmp.path(), home.path());
        const pid_t running = startJob(c.mode, input, out, tmp.path(), home.path());
        ASSERT_GT(killed, 0);
        ASSERT_GT(running, 0);
        killJob(killed);
        EXPECT_EQ(partialOwners(out), (std::multiset<long>{killed, running}));
        EXPECT_EQ(owners(tmp.path()).count(killed), c.tempFolders);

        const auto removed = startOfAProgram(tmp.path());
        EXPECT_EQ(removed.size(), c.tempFolders + 1);
        EXPECT_EQ(partialOwners(out), std::multiset<long>{running});
        EXPECT_EQ(owners(tmp.path()).count(running), c.tempFolders);
        EXPECT_EQ(owners(tmp.path()).size(), c.tempFolders);

        // Once the other instance is killed too, its leftovers go at the next start.
        killJob(running);
        (void)startOfAProgram(tmp.path());
        EXPECT_EQ(names(out), std::set<std::string>{"mine.wav"});
        EXPECT_TRUE(names(tmp.path()).empty());
        EXPECT_TRUE(names(home.path()).empty());
        EXPECT_EQ(fs::file_size(input), 44u + 44100u * 10 * 4);
    }
}

// A process ended by exit() while a job on another thread writes its output (Qt's display
// plug-in ends a program so when the display goes away): its partial output and journal stay,
// and the next start removes them.
TEST(KilledJob, TheNextStartRemovesWhatAJobEndedByExitLeft) {
    pl::test::ScratchDir tmp, home, work;
    const fs::path input = work / "Take.wav";
    writeTake(input);
    for (const char* mode : {"save", "join", "convert"}) {
        SCOPED_TRACE(mode);
        const fs::path out = work / mode;
        fs::create_directory(out);
        std::ofstream(out / "mine.wav") << "the user's own file";
        const pid_t ended = startJob(mode, input, out, tmp.path(), home.path(), true);
        ASSERT_GT(ended, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(ended, &status, 0), ended);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(partialOwners(out), std::multiset<long>{ended});

        const auto removed = startOfAProgram(tmp.path());
        EXPECT_FALSE(removed.empty());
        EXPECT_EQ(names(out), std::set<std::string>{"mine.wav"});
        EXPECT_TRUE(names(tmp.path()).empty());
    }
}

// A cutter killed while a part's tags are written leaves no part under the part's name: the
// part, its audio complete but not yet tagged, is still the hidden partial file, which the next
// start removes.
TEST(KilledJob, ACutterKilledWhileTaggingLeavesNoUntaggedPartUnderItsName) {
    pl::test::ScratchDir tmp, home, work;
    const fs::path input = work / "Take.wav";
    writeTake(input);
    const fs::path out = work / "out";
    fs::create_directory(out);
    const pid_t killed = startJob("save-tagging", input, out, tmp.path(), home.path());
    ASSERT_GT(killed, 0);
    killJob(killed);
    EXPECT_EQ(partialOwners(out), std::multiset<long>{killed});
    EXPECT_EQ(names(out).size(), 1u);  // the partial file alone: no "Take-Part 1.mp3"
    (void)startOfAProgram(tmp.path());
    EXPECT_TRUE(names(out).empty());
}

// The programs themselves: each removes at its start what a job of the other one left.
TEST(KilledJob, EachProgramsStartCleansUpAfterEitherProgram) {
    pl::test::ScratchDir tmp, home, work;
    const fs::path input = work / "Take.wav";
    writeTake(input);
    const fs::path out = work / "out";
    fs::create_directory(out);
    struct Case {
        const char* job;
        fs::path program;
    } cases[] = {
        {"convert", pl::test::buildDir() / "bin" / "Drumlane" / "drumlane"},
        {"save", pl::test::buildDir() / "bin" / "quenmark"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.filename().string() + " after a killed " + c.job);
        const pid_t job = startJob(c.job, input, out, tmp.path(), home.path());
        ASSERT_GT(job, 0);
        killJob(job);
        ASSERT_FALSE(noTrace(tmp.path(), out));
        const pid_t program = ::fork();
        if (program == 0) {
            ::setenv("TMPDIR", tmp.path().c_str(), 1);
            ::setenv("HOME", home.path().c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::execl(c.program.c_str(), c.program.c_str(), nullptr);
            ::_exit(127);
        }
        ASSERT_GT(program, 0);
        // The clean-up runs before the first window: wait for it (a failure waits out the minute).
        bool clean = false;
        for (int i = 0; i < 1200 && !(clean = noTrace(tmp.path(), out)); ++i) {
            if (::waitpid(program, nullptr, WNOHANG) == program) break;
            ::usleep(50000);
        }
        killJob(program);
        EXPECT_TRUE(clean);
        EXPECT_EQ(names(out), std::set<std::string>{});
    }
}
