// Outside programs started from an argument vector: where they are found, what they get, what
// we keep of them, and that each one is reaped however it ends.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/process/child_process.h"
#include "test_support.h"
#include "thread_sleep.h"

namespace fs = std::filesystem;
using namespace pl::process;

namespace {

fs::path writeScript(const fs::path& p, const std::string& body, fs::perms mode = fs::perms::owner_all) {
    std::ofstream(p) << body;
    fs::permissions(p, mode);
    return p;
}

std::string readAll(std::FILE* f) {
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
}

using Clock = std::chrono::steady_clock;

bool reaped(pid_t pid) {
    errno = 0;
    return ::waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD && !fs::exists("/proc/" + std::to_string(pid));
}

}  // namespace

TEST(ProcessSearch, OnlyAbsoluteDirectoriesOfPathCount) {
    struct Case {
        const char* path;
        std::vector<fs::path> want;
    };
    const Case cases[] = {
        {"/usr/bin:/bin", {"/usr/bin", "/bin"}},
        {":/usr/bin::", {"/usr/bin"}},           // empty entries mean the current folder
        {".:bin:./x:/opt/a b", {"/opt/a b"}},    // so do relative ones
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(searchDirectories(c.path), c.want) << c.path;
}

TEST(ProcessSearch, FindsTheFirstExecutableFileAndNeverTheCurrentFolder) {
    pl::test::ScratchDir dir;
    for (const char* d : {"a", "b", "here"}) fs::create_directories(dir / d);
    writeScript(dir / "a" / "tool", "", fs::perms::owner_read | fs::perms::owner_write);  // not executable
    fs::create_directories(dir / "a" / "folder");
    writeScript(dir / "b" / "tool", "#!/bin/sh\n");
    writeScript(dir / "b" / "folder", "#!/bin/sh\n");
    writeScript(dir / "here" / "planted", "#!/bin/sh\n");
    const std::vector<fs::path> dirs{dir / "a", dir / "b"};

    const fs::path cwd = fs::current_path();
    fs::current_path(dir / "here");
    struct Case {
        const char* name;
        std::optional<fs::path> want;
    };
    const Case cases[] = {
        {"tool", dir / "b" / "tool"},
        {"folder", dir / "b" / "folder"},
        {"planted", std::nullopt},
        {"./planted", std::nullopt},
        {"b/tool", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(findProgram(c.name, dirs), c.want) << c.name;
    fs::current_path(cwd);
}

TEST(ChildProcess, ArgumentsArriveOneByOneWithNoShellInBetween) {
    pl::test::ScratchDir dir;
    const fs::path echo = writeScript(dir / "echo args", "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\"\n");
    const std::vector<std::string> args{"two words", "it's \"quoted\"", "$(touch " + (dir / "ran").string() + ")",
                                        "; touch x", "", "-n", "*", "new\nline"};
    ChildProcess child;
    std::string why;
    ASSERT_EQ(child.start({echo, args}, &why), ProcessStatus::Ok) << why;
    const std::string out = readAll(child.output());
    EXPECT_TRUE(child.wait().ok());
    std::vector<std::string> got;
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\0', at);
        got.push_back(out.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(got.size(), args.size() + 1);
    EXPECT_EQ(got[0], echo.string());  // the script's path, as the kernel passes it on
    EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.end()), args);
    EXPECT_FALSE(fs::exists(dir / "ran"));
}

TEST(ChildProcess, GetsTheGivenInputOrNothingAndNoOtherDescriptor) {
    pl::test::ScratchDir dir;
    std::ofstream(dir / "in.txt") << "the input";
    const auto cat = findProgram("cat", searchDirectoriesFromEnvironment());
    const auto test = findProgram("test", searchDirectoriesFromEnvironment());
    ASSERT_TRUE(cat && test);

    const int in = ::open((dir / "in.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(in, 0);
    ChildProcess withInput;
    ASSERT_EQ(withInput.start({*cat, {}, in}), ProcessStatus::Ok);
    ::close(in);
    EXPECT_EQ(readAll(withInput.output()), "the input");
    EXPECT_TRUE(withInput.wait().ok());

    ChildProcess withoutInput;  // reads /dev/null, never our own standard input
    ASSERT_EQ(withoutInput.start({*cat, {}}), ProcessStatus::Ok);
    EXPECT_EQ(readAll(withoutInput.output()), "");
    EXPECT_TRUE(withoutInput.wait().ok());

    // A descriptor opened without close-on-exec by other code is still not handed down.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GT(leaked, 2);
    struct Case {
        int fd;
        ProcessStatus want;
    };
    for (const Case& c : {Case{0, ProcessStatus::Ok}, Case{1, ProcessStatus::Ok}, Case{2, ProcessStatus::Ok},
                          Case{leaked, ProcessStatus::ExitedWithError}, Case{leaked + 1, ProcessStatus::ExitedWithError}}) {
        ChildProcess probe;
        ASSERT_EQ(probe.start({*test, {"-e", "/proc/self/fd/" + std::to_string(c.fd)}}), ProcessStatus::Ok);
        EXPECT_EQ(probe.wait().status, c.want) << "descriptor " << c.fd;
    }
    ::close(leaked);
}

TEST(ChildProcess, EndsAreReportedWithTheLastErrorLine) {
    pl::test::ScratchDir dir;
    struct Case {
        const char* name;
        const char* script;
        ProcessStatus want;
        int code;
        const char* lastLine;
    };
    const Case cases[] = {
        {"clean", "#!/bin/sh\necho fine\n", ProcessStatus::Ok, 0, ""},
        {"error", "#!/bin/sh\necho first >&2\nprintf 'broken stream\\r\\n  \\n' >&2\nexit 3\n",
         ProcessStatus::ExitedWithError, 3, "broken stream"},
        {"signal", "#!/bin/sh\necho dying >&2\nkill -SEGV $$\n", ProcessStatus::KilledBySignal, SIGSEGV, "dying"},
    };
    for (const Case& c : cases) {
        ChildProcess child;
        ASSERT_EQ(child.start({writeScript(dir / c.name, c.script), {}}), ProcessStatus::Ok) << c.name;
        (void)readAll(child.output());
        const ExitStatus s = child.wait();
        EXPECT_EQ(s.status, c.want) << c.name;
        EXPECT_EQ(s.code, c.code) << c.name;
        EXPECT_EQ(child.lastErrorLine(), c.lastLine) << c.name;
    }
}

TEST(ChildProcess, AFileTheSystemWillNotRunIsNeverHandedToAShell) {
    pl::test::ScratchDir dir;
    const fs::path noMagic = writeScript(dir / "plain", "touch " + (dir / "ran").string() + "\n");
    ChildProcess child;
    std::string why;
    EXPECT_EQ(child.start({noMagic, {}}, &why), ProcessStatus::CannotStart);
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(child.running());
    EXPECT_EQ(child.start({dir / "missing", {}}, &why), ProcessStatus::CannotStart);
    EXPECT_FALSE(fs::exists(dir / "ran"));
}

TEST(ChildProcess, StoppingEndsAndReapsEvenAProgramThatIgnoresTheRequest) {
    pl::test::ScratchDir dir;
    struct Case {
        const char* name;
        const char* script;
        int signal;
    };
    const Case cases[] = {
        {"polite", "#!/bin/sh\necho ready\nexec sleep 60\n", SIGTERM},
        {"stubborn", "#!/bin/sh\ntrap '' TERM\necho ready\nexec sleep 60\n", SIGKILL},
    };
    for (const Case& c : cases) {
        ChildProcess child;
        ASSERT_EQ(child.start({writeScript(dir / c.name, c.script), {}}), ProcessStatus::Ok);
        char line[8] = {};
        ASSERT_TRUE(std::fgets(line, sizeof line, child.output()));  // it is past its trap
        const pid_t pid = child.pid();
        const ExitStatus s = child.stop(std::chrono::milliseconds(200));
        EXPECT_EQ(s.status, ProcessStatus::KilledBySignal) << c.name;
        EXPECT_EQ(s.code, c.signal) << c.name;
        EXPECT_TRUE(reaped(pid)) << c.name;
    }

    // Going out of scope while it runs is a stop.
    pid_t pid = -1;
    {
        ChildProcess child;
        ASSERT_EQ(child.start({writeScript(dir / "left", "#!/bin/sh\nexec sleep 60\n"), {}}), ProcessStatus::Ok);
        pid = child.pid();
    }
    EXPECT_TRUE(reaped(pid));
}

TEST(ChildProcess, AProgramWhoseReaderHasGoneEndsEvenWhenWeIgnoreBrokenPipes) {
    const auto yes = findProgram("yes", searchDirectoriesFromEnvironment());
    ASSERT_TRUE(yes);
    const auto old = std::signal(SIGPIPE, SIG_IGN);
    ChildProcess child;
    ASSERT_EQ(child.start({*yes, {}}), ProcessStatus::Ok);
    char buf[64];
    ASSERT_EQ(std::fread(buf, 1, sizeof buf, child.output()), sizeof buf);
    const ExitStatus s = child.wait();  // our end closes first, so it is told by SIGPIPE
    std::signal(SIGPIPE, old);
    EXPECT_EQ(s.status, ProcessStatus::KilledBySignal);
    EXPECT_EQ(s.code, SIGPIPE);
}

// A stop ends what the program started as well: a wrapper script's commands are no orphans.
TEST(ChildProcess, StoppingEndsTheProgramsOwnChildrenToo) {
    pl::test::ScratchDir dir;
    ChildProcess child;
    ASSERT_EQ(child.start({writeScript(dir / "wrapper", "#!/bin/sh\nsleep 60 &\necho $!\nwait\n"), {}}),
              ProcessStatus::Ok);
    char line[32] = {};
    ASSERT_TRUE(std::fgets(line, sizeof line, child.output()));
    const pid_t grandchild = pid_t(std::atol(line));
    ASSERT_GT(grandchild, 0);
    const pid_t pid = child.pid();
    const ExitStatus s = child.stop(std::chrono::milliseconds(500));
    EXPECT_TRUE(s.stopped);
    EXPECT_TRUE(reaped(pid));
    EXPECT_TRUE(pl::test::processEndedSoon(grandchild));
}

// Nothing a program started outlives it, however the program ends and wherever what it started
// went: its own group, a new session, a grandchild of a new session. What is left is ended and
// reaped at once, and our standing as the reaper of orphans is given back afterwards.
TEST(ChildProcess, NothingTheProgramStartedOutlivesIt) {
    pl::test::ScratchDir dir;
    const std::string kid = "echo $! > '" + (dir / "kid").string() + "'\n";
    struct Case {
        const char* name;
        std::string script;
        bool stop;  // stopped while it runs, else it exits by itself
    };
    const Case cases[] = {
        {"a child in its group, holding the output", "sleep 60 &\n" + kid, false},
        {"a child in a session of its own", "setsid sleep 60 >/dev/null 2>&1 &\n" + kid, false},
        {"a grandchild below a new session",
         "setsid sh -c 'sleep 60 & echo $! > \"$0\"; wait' '" + (dir / "kid").string() + "' >/dev/null 2>&1 &\n"
         "while [ ! -s '" + (dir / "kid").string() + "' ]; do sleep 0.01; done\n",
         false},
        {"a child in a session of its own, the program stopped",
         "setsid sleep 60 >/dev/null 2>&1 &\n" + kid + "echo ready\nexec sleep 60\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "kid");
        ChildProcess child;
        ASSERT_EQ(child.start({writeScript(dir / "program", "#!/bin/sh\n" + c.script), {}}), ProcessStatus::Ok);
        const pid_t pid = child.pid();
        if (c.stop) {
            char line[8] = {};
            ASSERT_TRUE(std::fgets(line, sizeof line, child.output()));
            EXPECT_TRUE(child.stop().stopped);
        } else {
            EXPECT_TRUE(child.wait().ok());
        }
        std::ifstream kidFile(dir / "kid");
        pid_t left = 0;
        kidFile >> left;
        ASSERT_GT(left, 0);
        EXPECT_TRUE(reaped(pid));
        EXPECT_FALSE(fs::exists("/proc/" + std::to_string(left))) << "what it started still runs";
        int subreaper = -1;
        ASSERT_EQ(::prctl(PR_GET_CHILD_SUBREAPER, &subreaper), 0);
        EXPECT_EQ(subreaper, 0);
    }
}

// Every wait on a program wakes for a cancel raised on another thread: a read of its output
// (before anything came, and after some did), and the wait for its end. A read can also be
// given a deadline. What the program wrote is read before any of that is looked at.
TEST(ChildProcess, WaitsWakeForACancelFromAnotherThreadOrADeadline) {
    pl::test::ScratchDir dir;
    const fs::path silent = writeScript(dir / "silent", "#!/bin/sh\nexec sleep 60\n");
    const fs::path some = writeScript(dir / "some", "#!/bin/sh\necho some\nexec sleep 60\n");
    // Output for longer than the idle limit, never quiet for as long.
    const fs::path trickle =
        writeScript(dir / "trickle", "#!/bin/sh\nfor i in 1 2 3 4 5 6; do echo $i; sleep 0.1; done\nexec sleep 60\n");
    struct Case {
        const char* name;
        fs::path program;
        std::string before;  // read before the wait
        bool byDeadline;
        bool waitForEnd;  // cancel the wait for its end instead of a read
        bool byIdle = false;
    };
    const Case cases[] = {
        {"silent, cancelled", silent, "", false, false},
        {"some output, then cancelled", some, "some\n", false, false},
        {"some output, then past its deadline", some, "some\n", true, false},
        {"its end awaited, cancelled", silent, "", false, true},
        {"output trickling, then quiet past its idle limit", trickle, "1\n2\n3\n4\n5\n6\n", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pl::CancelFlag cancel{0};
        ChildProcess child;
        ASSERT_EQ(child.start({c.program, {}}), ProcessStatus::Ok);
        std::FILE* out = child.output(&cancel);
        ASSERT_NE(out, nullptr);
        std::thread canceller;
        if (c.byDeadline)
            child.setOutputDeadline(Clock::now() + std::chrono::milliseconds(300));
        else if (c.byIdle)
            child.setOutputIdleLimit(std::chrono::milliseconds(300));
        else
            canceller = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                cancel = 1;
            });
        const pl::test::ThreadSleep start;  // a busy machine does not count, waits do
        if (c.waitForEnd) {
            const ExitStatus s = child.wait(std::chrono::seconds(30), std::chrono::milliseconds(500), &cancel);
            EXPECT_TRUE(s.stopped);
        } else {
            EXPECT_EQ(readAll(out), c.before);
            EXPECT_TRUE(std::ferror(out));
            EXPECT_EQ(child.outputStop(),
                      c.byDeadline ? ReadStop::TimedOut : c.byIdle ? ReadStop::Idle : ReadStop::Cancelled);
            EXPECT_TRUE(child.stop().stopped);
        }
        EXPECT_LT(start.asleepSeconds(), 5.0);
        if (canceller.joinable()) canceller.join();
        EXPECT_FALSE(child.running());
    }
}
