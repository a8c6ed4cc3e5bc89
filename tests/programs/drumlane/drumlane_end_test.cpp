// The cutter program told to end while it records: by one signal, or by its display going away
// together with the signal (a log-out). Every way ends the program, and the recording is kept
// where the next start finds it, with a header that declares what it holds.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <vector>
#include <optional>
#include <string>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/audio/audio_file_reader.h"
#include "platform/temp/leftovers.h"
#include "platform/wav/wav_header.h"
#include "sound_server.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// A virtual display of the test's own; Xvfb picks a free number and tells it on a pipe.
struct Display {
    pid_t pid = -1;
    std::string name;
    Display() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(fds[1], 1);
            ::execlp("Xvfb", "Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        char c;
        std::string number;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) name = ":" + number;
    }
    void end() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    ~Display() { end(); }
};

// The program (or its recording helper) in this temp folder and home, its start's end of the
// pipe on descriptor 3.
pid_t start(const char* program, int readyFd, const fs::path& tmp, const fs::path& home, const std::string& display) {
    const std::string path = (pl::test::buildDir() / "bin" / "Drumlane" / program).string();
    const pid_t child = ::fork();
    if (child == 0) {
        if (readyFd >= 0) ::dup2(readyFd, 3);
        ::setenv("TMPDIR", tmp.c_str(), 1);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        if (display.empty()) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        } else {
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            ::setenv("DISPLAY", display.c_str(), 1);
        }
        ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return child;
}

// The program, recording; -1 when it never got to record.
pid_t startRecording(const fs::path& tmp, const fs::path& home, const std::string& display) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = start("pl_recording_drumlane", ready[1], tmp, home, display);
    ::close(ready[1]);
    char c = 0;
    // The write end closes with the child: a program that ends instead of recording gives no
    // byte. One that hangs (a message box in the way) fails after a minute.
    pollfd wait{ready[0], POLLIN, 0};
    const bool recording = child > 0 && ::poll(&wait, 1, 60000) == 1 && ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    if (!recording && child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

// The program has its handler of SIGTERM in place (what it does at its start before its window
// shows); false after a minute.
bool handlesSigterm(pid_t pid) {
    for (int i = 0; i < 6000; ++i) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigCgt:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1)) return true;
        ::usleep(10000);
    }
    return false;
}

// Waits for the child to end; false when it is still there after half a minute (a program that
// ignores the signal), which then is killed.
bool ended(pid_t pid, int* status) {
    for (int i = 0; i < 3000; ++i) {
        if (::waitpid(pid, status, WNOHANG) == pid) return true;
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, status, 0);
    return false;
}

// The next start of the program moves the recording kept in this temp folder where the user
// finds it, and says so; a signal while it says so ends it too. The one file there, after
// checks that it is a WAV file whose header declares what it holds; empty when there is none.
fs::path keptRecording(const fs::path& tmp, const fs::path& home) {
    const pid_t next = start("drumlane", -1, tmp, home, "");
    EXPECT_GT(next, 0);
    if (next <= 0) return {};
    EXPECT_TRUE(handlesSigterm(next));
    ::kill(next, SIGTERM);
    int status = 0;
    EXPECT_TRUE(ended(next, &status)) << "the next start did not end at a signal";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const fs::path folder = home / "Music" / "Drumlane recordings";
    EXPECT_TRUE(fs::is_directory(folder));
    if (!fs::is_directory(folder)) return {};
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path());
    EXPECT_EQ(files.size(), 1u);
    if (files.size() != 1) return {};
    const fs::path file = files[0];
    EXPECT_EQ(file.extension(), ".wav");
    const auto info = pl::wav::readInfo(file.string());
    EXPECT_TRUE(info.ok()) << info.text();
    if (!info.ok()) return {};
    EXPECT_EQ(info->declaredBytes, fs::file_size(file) - info->dataOffset);
    // The next start's clean-up left nothing of the program's behind.
    for (const auto& e : fs::directory_iterator(tmp))
        EXPECT_NE(e.path().filename().string().rfind("pellandry", 0), 0u) << e.path();
    return file;
}

// A WAV file of frames that each say their own number.
void writeCounted(const fs::path& path, int frames) {
    std::ofstream out(path, std::ios::binary);
    const auto h = pl::wav::makeHeader({2, 44100, 16}, uint32_t(frames) * 4);
    out.write(reinterpret_cast<const char*>(h.data()), std::streamsize(h.size()));
    const std::vector<int16_t> counted = pl::test::CountingFrames(frames);
    out.write(reinterpret_cast<const char*>(counted.data()), std::streamsize(counted.size() * 2));
}

// One line the recording helper told ("<frames> <loud>"); false when the helper ended or said
// nothing for a minute.
bool readTold(int fd, int64_t* frames, bool* loud) {
    std::string line;
    char c = 0;
    for (;;) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, 60000) != 1 || ::read(fd, &c, 1) != 1) return false;
        if (c == '\n') break;
        line += c;
    }
    const size_t space = line.find(' ');
    if (space == std::string::npos) return false;
    *frames = std::stoll(line.substr(0, space));
    *loud = line.substr(space + 1) == "1";
    return true;
}

}  // namespace

TEST(DrumlaneEnd, EveryWayOfEndingKeepsTheRecordingWithTheSizesItHolds) {
    pl::test::SoundServer server;
    if (!server.running()) GTEST_SKIP() << "no private sound server: " << server.why();
    const struct Case {
        const char* name;
        int signal;
        bool onDisplay;  // on a display of its own, which goes away with the signal
        enum { Quit, Exit, Killed } end;  // as by Quit; by the toolkit's exit; by the kernel
    } cases[] = {
        {"SIGTERM", SIGTERM, false, Case::Quit},
        {"SIGHUP", SIGHUP, false, Case::Quit},
        {"SIGINT", SIGINT, false, Case::Quit},
        {"SIGTERM and the display gone", SIGTERM, true, Case::Exit},
        {"SIGKILL", SIGKILL, false, Case::Killed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pl::test::ScratchDir tmp, home;
        std::optional<Display> display;
        if (c.onDisplay) {
            display.emplace();
            ASSERT_FALSE(display->name.empty()) << "Xvfb did not start";
        }
        const pid_t program = startRecording(tmp.path(), home.path(), display ? display->name : "");
        ASSERT_GT(program, 0);
        if (display) display->end();
        ::kill(program, c.signal);
        int status = 0;
        ASSERT_TRUE(ended(program, &status)) << "one signal did not end the program";
        if (c.end == Case::Killed) {
            EXPECT_TRUE(WIFSIGNALED(status));
        } else {
            EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        }
        if (c.end == Case::Quit) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }

        // The next start moves it where the user finds it, as a WAV file that says what it holds.
        const fs::path file = keptRecording(tmp.path(), home.path());
        ASSERT_FALSE(file.empty());
        const int64_t frames = int64_t(pl::wav::readInfo(file.string())->declaredBytes / 4);
        EXPECT_GE(frames, 22050);  // at least the first block
        pl::audio::AudioFileReader reader;
        ASSERT_TRUE(reader.OpenRead(file.string(), 0, 1));
        EXPECT_EQ(reader.Length(), frames);
        EXPECT_EQ(reader.PCMSampleRate(), 44100);
        EXPECT_EQ(reader.ChannelCount(), 2);
    }
}

// The display goes away while counted frames are being recorded: the toolkit ends the program
// at once, and the kept recording holds every frame the recorder had taken in before (the last
// count it told, at the least), each counted frame once and in order, the block being filled
// included.
TEST(DrumlaneEnd, TheDisplayGoneKeepsEveryFrameReceived) {
    pl::test::SoundServer server;
    if (!server.running()) GTEST_SKIP() << "no private sound server: " << server.why();
    pl::test::ScratchDir tmp, home, media;
    Display display;
    ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
    const int counted = 44100 * 30;
    writeCounted(media.path() / "counted.wav", counted);

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    ::setenv("PL_TELL_POSITION", "1", 1);
    const pid_t program = start("pl_recording_drumlane", ready[1], tmp.path(), home.path(), display.name);
    ::unsetenv("PL_TELL_POSITION");
    ::close(ready[1]);
    ASSERT_GT(program, 0);
    char c = 0;
    pollfd wait{ready[0], POLLIN, 0};
    ASSERT_TRUE(::poll(&wait, 1, 60000) == 1 && ::read(ready[0], &c, 1) == 1 && c == 'r') << "never recorded";

    // The counted frames play into the server's sink, whose monitor the program records.
    const pid_t player = ::fork();
    if (player == 0) {
        ::execlp("paplay", "paplay", "--device=testsink", (media.path() / "counted.wav").c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(player, 0);
    // Ended while the count is heard, some way into it, the last count told taken as what the
    // program had at least.
    int64_t frames = 0, loudFrom = -1, first = -1;
    bool loud = false;
    bool told = true;
    while ((told = readTold(ready[0], &frames, &loud)) && (loudFrom < 0 || frames < loudFrom + 33075)) {
        if (first < 0) first = frames;
        if (loud && loudFrom < 0) loudFrom = frames;
        if (loudFrom < 0 && frames > first + 60 * 44100) break;  // a minute of silence recorded
    }
    ASSERT_TRUE(told) << "the program stopped telling";
    ASSERT_GE(loudFrom, 0) << "the counted frames never reached the program";
    ::fcntl(ready[0], F_SETFL, O_NONBLOCK);
    while (::poll(&wait, 1, 0) == 1 && readTold(ready[0], &frames, &loud)) {
    }
    const int64_t received = frames;
    display.end();
    int status = 0;
    // The descriptor stays open until the program has ended, so that its telling never meets a
    // closed pipe.
    ASSERT_TRUE(ended(program, &status)) << "the program outlived its display";
    ::close(ready[0]);
    ::kill(player, SIGKILL);
    ::waitpid(player, nullptr, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);

    const fs::path file = keptRecording(tmp.path(), home.path());
    ASSERT_FALSE(file.empty());
    pl::audio::AudioFileReader reader;
    ASSERT_TRUE(reader.OpenRead(file.string(), 0, 1));
    EXPECT_GE(reader.Length(), received) << "frames the program had taken in are missing";
    const std::vector<int16_t> values = reader.ReadArray(int32_t(reader.Length()));
    const pl::test::CountedHearing h = pl::test::HearCounted(values);
    EXPECT_EQ(h.first, 0) << h.text();
    EXPECT_EQ(h.heard, h.last + 1) << h.text();
    EXPECT_EQ(h.repeated, 0) << h.text();
    EXPECT_EQ(h.skipped, 0) << h.text();
}
