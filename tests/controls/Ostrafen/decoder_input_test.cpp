// Compressed inputs through the control's job: real decoder programs where installed, and fake
// ones in a PATH folder of the test's own that record how they were started and misbehave on
// purpose. Every run must leave no child process and no descriptor behind.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "controls/Ostrafen/ostrafen_job.h"
#include "ostrafen_test_util.h"
#include "platform/process/child_process.h"
#include "test_support.h"
#include "thread_sleep.h"

namespace fs = std::filesystem;
using namespace pl::ostrafen::test;

namespace {

size_t openDescriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

bool reaped(pid_t pid) {
    errno = 0;
    return pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD &&
           !fs::exists("/proc/" + std::to_string(pid));
}

using Clock = std::chrono::steady_clock;

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> splitNul(const std::string& s) {
    std::vector<std::string> parts;
    for (size_t at = 0; at < s.size();) {
        const size_t end = s.find('\0', at);
        parts.push_back(s.substr(at, end - at));
        at = end == std::string::npos ? s.size() : end + 1;
    }
    return parts;
}

class DecoderInput : public ::testing::Test {
protected:
    static constexpr uint32_t kFrames = 20000;

    void SetUp() override {
        if (const char* p = std::getenv("PATH")) oldPath_ = p;
        fs::create_directories(bin_);
        writeWav(dir_ / "source.wav", {},
                 interleave(tones(kFrames, 44100, {{440.0, 6000.0}, {3000.0, 1500.0}}, 1, 200.0f),
                            tones(kFrames, 44100, {{660.0, 5000.0}}, 2, 200.0f)));
        fdsBefore_ = openDescriptors();
    }
    void TearDown() override {
        ::setenv("PATH", oldPath_.c_str(), 1);
        EXPECT_EQ(openDescriptors(), fdsBefore_) << "a descriptor was left open";
    }

    // PATH of the fake programs' folder, then the system's (for the tools the scripts use).
    void useFakes() { ::setenv("PATH", (bin_.string() + ":" + oldPath_).c_str(), 1); }

    // A fake decoder: records its pid and its arguments (NUL-separated), then runs `body`.
    void fake(const std::string& program, const std::string& body) {
        const fs::path p = bin_ / program;
        std::ofstream(p) << "#!/bin/sh\necho $$ > '" << (dir_ / "pid").string() << "'\nprintf '%s\\0' \"$@\" > '"
                         << (dir_ / "args").string() << "'\n"
                         << body;
        fs::permissions(p, fs::perms::owner_all);
    }
    pid_t fakePid() const { return pid_t(std::atol(readText(dir_ / "pid").c_str())); }

    int32_t encode(const fs::path& in, const fs::path& out, std::function<void(int32_t, int32_t)> progress = {}) {
        return job_.encodeFile(in.string(), out.string(),
                              [&](int32_t total, int32_t done) {
                                  events_.emplace_back(total, done);
                                  if (progress) progress(total, done);
                              });
    }

    // The same music as the source WAV file encoded directly, to the sample.
    void expectDecodesToSource(const fs::path& mpc) {
        if (!reference_.ok) {
            ASSERT_EQ(encode(dir_ / "source.wav", dir_ / "reference.mpc"), 1);
            reference_ = decodeMpc(dir_ / "reference.mpc");
            ASSERT_TRUE(reference_.ok);
            ASSERT_EQ(reference_.left.size(), kFrames);
        }
        const Decoded d = decodeMpc(mpc);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.rate, 44100u);
        EXPECT_EQ(d.samples, uint64_t(kFrames));
        EXPECT_EQ(d.left, reference_.left);
        EXPECT_EQ(d.right, reference_.right);
    }

    pl::ostrafen::EncodeJob job_;
    pl::test::ScratchDir dir_;
    fs::path bin_ = dir_ / "bin";
    std::string oldPath_;
    std::vector<std::pair<int32_t, int32_t>> events_;
    size_t fdsBefore_ = 0;
    Decoded reference_;
};

// Runs an installed tool; false when it is not installed or fails.
bool runTool(const std::string& name, const std::vector<std::string>& args) {
    const auto program = pl::process::findProgram(name, pl::process::searchDirectoriesFromEnvironment());
    if (!program) return false;
    pl::process::ChildProcess tool;
    if (tool.start({*program, args}) != pl::process::ProcessStatus::Ok) return false;
    return tool.wait().ok();
}

}  // namespace

TEST_F(DecoderInput, FlacAndWavPackFilesEncodeToTheirWholeLength) {
    struct Case {
        const char* packer;
        const char* unpacker;
        const char* name;
        std::vector<std::string> args;  // after them, the output and input are appended
    };
    const Case cases[] = {
        {"flac", "flac", "song.flac", {"-s", "-f", "-o"}},
        {"flac", "flac", "-starts with a dash.FLAC", {"-s", "-f", "-o"}},
        {"wavpack", "wvunpack", "song.wv", {"-q", "-y", "-o"}},
        {"wavpack", "wvunpack", "-starts with a dash.wv", {"-q", "-y", "-o"}},
    };
    const fs::path cwd = fs::current_path();
    fs::current_path(dir_.path());  // so that the dashed names stay relative
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dirs = pl::process::searchDirectoriesFromEnvironment();
        if (!pl::process::findProgram(c.packer, dirs) || !pl::process::findProgram(c.unpacker, dirs)) {
            std::printf("skipped %s: %s or %s is not installed (scripts/setup.sh installs them)\n", c.name, c.packer,
                        c.unpacker);
            continue;
        }
        std::vector<std::string> args = c.args;
        args.push_back((dir_ / c.name).string());
        args.push_back((dir_ / "source.wav").string());
        ASSERT_TRUE(runTool(c.packer, args)) << c.packer;
        events_.clear();
        ASSERT_EQ(encode(c.name, "out.mpc"), 1) << job_.lastReason();
        ASSERT_FALSE(events_.empty());
        EXPECT_EQ(events_.back(), std::make_pair(int32_t(kFrames), int32_t(kFrames)));
        expectDecodesToSource(dir_ / "out.mpc");
    }
    fs::current_path(cwd);
}

TEST_F(DecoderInput, TheNameReachesTheProgramAsOneArgumentWithNoShellInBetween) {
    useFakes();
    fake("mac", "exec cat '" + (dir_ / "source.wav").string() + "'\n");
    fake("xmp", "exec tail -c +45 '" + (dir_ / "source.wav").string() + "'\n");  // the samples alone
    const std::string odd = "it's a \"song\" $(touch pwned); `touch pwned` *.ape";
    std::ofstream(dir_ / odd) << "compressed";
    std::ofstream(dir_ / "-lead.ape") << "compressed";
    std::ofstream(dir_ / "tune.MOD") << "module";
    struct Case {
        std::string name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {(dir_ / odd).string(), {(dir_ / odd).string(), "-", "-d"}},
        {"-lead.ape", {"./-lead.ape", "-", "-d"}},
        // Raw output: the defaults of 44.1 kHz, stereo, 16 bits, read up to its end.
        {(dir_ / "tune.MOD").string(), {"-b16", "-c", "-f44100", "-o-", (dir_ / "tune.MOD").string()}},
    };
    const fs::path cwd = fs::current_path();
    fs::current_path(dir_.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ / "args");
        ASSERT_EQ(encode(c.name, dir_ / "out.mpc"), 1) << job_.lastReason();
        EXPECT_EQ(splitNul(readText(dir_ / "args")), c.args);
        EXPECT_TRUE(reaped(fakePid()));
        expectDecodesToSource(dir_ / "out.mpc");
    }
    fs::current_path(cwd);
    EXPECT_FALSE(fs::exists(dir_ / "pwned"));
}

TEST_F(DecoderInput, EveryDecoderFailureNamesTheProgramAndLeavesNothing) {
    // A header announcing all frames, then half of them.
    const std::string half = "head -c " + std::to_string(44 + kFrames * 2) + " '" + (dir_ / "source.wav").string() + "'\n";
    struct Case {
        const char* name;
        const char* input;
        const char* program;  // "" for none
        std::string script;
        const char* reason;
        bool runs;
    };
    const Case cases[] = {
        {"not installed", "in.ape", "", "", "mac not found in PATH", false},
        {"neither of two installed", "in.shn", "", "", "shorten or shortn32 not found in PATH", false},
        {"not a program", "in.ape", "mac", "", "mac cannot be started", false},
        {"fails halfway", "in.ape", "mac", half + "echo 'mac: broken block at 10000' >&2\nexit 3\n",
         "mac exited with status 3: mac: broken block at 10000", true},
        {"fails at once", "in.ape", "mac", "echo 'not an APE file' >&2\nexit 2\n",
         "mac exited with status 2: not an APE file", true},
        {"gives no WAV header", "in.ape", "mac", "echo 'some text'\n", "mac gave no WAV header", true},
        {"gives endless garbage", "in.ape", "mac", "exec cat /dev/zero\n", "mac gave no WAV header", true},
        {"gives no raw audio", "in.mod", "xmp", "echo 'unknown module' >&2\n", "xmp gave no audio: unknown module",
         true},
    };
    std::ofstream(dir_ / "in.ape") << "compressed";
    std::ofstream(dir_ / "in.shn") << "compressed";
    std::ofstream(dir_ / "in.mod") << "module";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(bin_);
        fs::create_directories(bin_);
        fs::remove(dir_ / "pid");
        ::setenv("PATH", bin_.c_str(), 1);
        if (*c.program) {
            useFakes();
            if (c.runs) {
                fake(c.program, c.script);
            } else {
                std::ofstream(bin_ / c.program) << "no interpreter line: the system will not run this\n";
                fs::permissions(bin_ / c.program, fs::perms::owner_all);
            }
        }
        events_.clear();
        EXPECT_EQ(encode(dir_ / c.input, dir_ / "out.mpc"), 0);
        const std::string reason = job_.lastReason();
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_FALSE(fs::exists(dir_ / "out.mpc"));
        if (c.runs) { EXPECT_TRUE(reaped(fakePid())); }
    }
}

TEST_F(DecoderInput, CancelMidStreamEndsTheProgram) {
    useFakes();
    // A header of unknown length, then audio without end.
    writeWav(dir_ / "open.wav", {.dataSizeOverride = 0}, {});
    fake("mac", "cat '" + (dir_ / "open.wav").string() + "'\nexec cat /dev/urandom\n");
    std::ofstream(dir_ / "endless.ape") << "compressed";
    int events = 0;
    EXPECT_EQ(encode(dir_ / "endless.ape", dir_ / "out.mpc",
                     [&](int32_t, int32_t) {
                         if (++events == 20) job_.cancel();
                     }),
              1);
    EXPECT_EQ(events, 21);
    EXPECT_TRUE(reaped(fakePid()));
    const Decoded d = decodeMpc(dir_ / "out.mpc");
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.left.size(), size_t(20 * 1152 - 481));
}

TEST_F(DecoderInput, AModuleIsReadAsRawPcmUpToTheEndOfThePlayersOutput) {
    const auto player = pl::process::findProgram("xmp", pl::process::searchDirectoriesFromEnvironment());
    if (!player) GTEST_SKIP() << "xmp is not installed (scripts/setup.sh installs it)";
    // A four-channel module of one pattern: a looped 64-byte sine started on the first row.
    std::string mod = std::string("tiny").append(16, '\0');
    auto be16 = [&](uint16_t v) { mod += char(v >> 8), mod += char(v & 0xFF); };
    for (int i = 0; i < 31; ++i) {
        mod.append(i == 0 ? std::string("tone").append(18, '\0') : std::string(22, '\0'));
        be16(i == 0 ? 32 : 0);  // length in words
        mod += '\0';
        mod += char(i == 0 ? 64 : 0);  // volume
        be16(0);
        be16(i == 0 ? 32 : 1);  // loop length in words
    }
    mod += char(1);
    mod += char(0x7F);
    mod.append(128, '\0');
    mod += "M.K.";
    std::string pattern(64 * 4 * 4, '\0');
    const uint16_t period = 428;
    pattern[0] = char(period >> 8);
    pattern[1] = char(period & 0xFF);
    pattern[2] = char(1 << 4);  // sample 1
    mod += pattern;
    for (int k = 0; k < 64; ++k) mod += char(int8_t(std::lround(100 * std::sin(2 * M_PI * k / 64))));
    std::ofstream(dir_ / "tune.mod", std::ios::binary) << mod;

    // What the player gives by itself with the same arguments.
    pl::process::ChildProcess direct;
    ASSERT_EQ(direct.start({*player, {"-b16", "-c", "-f44100", "-o-", (dir_ / "tune.mod").string()}}),
              pl::process::ProcessStatus::Ok);
    size_t bytes = 0;
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, direct.output())) > 0;) bytes += n;
    ASSERT_TRUE(direct.wait().ok());
    ASSERT_GT(bytes, 44100u * 4);

    ASSERT_EQ(encode(dir_ / "tune.mod", dir_ / "out.mpc"), 1) << job_.lastReason();
    const Decoded d = decodeMpc(dir_ / "out.mpc");
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.rate, 44100u);
    EXPECT_EQ(d.samples, bytes / 4);
    EXPECT_EQ(d.left.size(), bytes / 4);
    float peak = 0;
    for (float v : d.left) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 1000.0f);
}

// A program that stops writing holds the encode only until a cancel, from whatever thread and
// whenever it comes (before the first frame too): then it is ended with what it started, and the
// unfinished output is removed.
TEST_F(DecoderInput, AStalledProgramEndsWithinMomentsOfACancelFromAnotherThread) {
    useFakes();
    // Ten seconds announced, two given.
    writeWav(dir_ / "long.wav", {}, std::vector<float>(size_t(441000) * 2, 1000.0f));
    const std::string stall = "sleep 30 &\necho $! > '" + (dir_ / "kid").string() + "'\nwait\n";
    struct Case {
        const char* name;
        const char* program;
        const char* input;
        std::string before;  // what it writes before it stalls
        bool frames;         // whether frames are coded before the cancel
    };
    const Case cases[] = {
        {"silent from the start", "flac", "in.flac", "", false},
        {"a header and two seconds of audio", "mac", "in.ape",
         "head -c " + std::to_string(44 + 2 * 44100 * 4) + " '" + (dir_ / "long.wav").string() + "'\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ / "kid");
        std::ofstream(dir_ / c.input) << "compressed";
        fake(c.program, c.before + stall);
        std::atomic<int> coded{0};
        // The encoding thread's sleep from the cancel on (a busy machine does not count).
        std::optional<pl::test::ThreadSleep> sinceCancel;
        const pid_t encoding = ::gettid();
        std::thread canceller([&] {
            // Once its output has run dry: every frame the two seconds give is coded.
            const auto until = Clock::now() + std::chrono::seconds(20);
            while (c.frames && coded < 2 * 44100 / 1152 && Clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            sinceCancel.emplace(encoding);
            job_.cancel();
        });
        events_.clear();
        const int32_t result = encode(dir_ / c.input, dir_ / "out.mpc", [&](int32_t, int32_t) { ++coded; });
        canceller.join();
        ASSERT_TRUE(sinceCancel);
        EXPECT_LT(sinceCancel->asleepSeconds(), 5.0) << "the cancel was not seen while the program was silent";
        EXPECT_EQ(result, 1);
        EXPECT_EQ(job_.lastReason(), "");
        EXPECT_EQ(events_.empty(), !c.frames);
        EXPECT_FALSE(fs::exists(dir_ / "out.mpc"));
        EXPECT_TRUE(reaped(fakePid()));
        EXPECT_TRUE(pl::test::processEndedSoon(pid_t(std::atol(readText(dir_ / "kid").c_str()))))
            << "its own child was left running";
    }
}

TEST_F(DecoderInput, StandardInputThatNeverComesEndsAtACancel) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int savedIn = ::dup(STDIN_FILENO);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
    std::thread canceller([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        job_.cancel();
    });
    const pl::test::ThreadSleep start;  // a busy machine does not count, waits do
    const int32_t result = encode("-", dir_ / "out.mpc");
    canceller.join();
    ::dup2(savedIn, STDIN_FILENO);
    ::close(savedIn);
    ::close(fds[1]);
    EXPECT_LT(start.asleepSeconds(), 5.0);
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(fs::exists(dir_ / "out.mpc"));
}

// Once the audio its header announced is all there, how the program takes its leave does not
// cost the encode: one that lingers is ended and its audio kept. Only its own failure, or audio
// short of its header, fails the encode.
TEST_F(DecoderInput, HowAProgramEndsAfterItsAudioDecidesNothingButItsOwnFailure) {
    useFakes();
    const std::string whole = "cat '" + (dir_ / "source.wav").string() + "'\n";
    const std::string half = "head -c " + std::to_string(44 + kFrames * 2) + " '" + (dir_ / "source.wav").string() + "'\n";
    struct Case {
        const char* name;
        std::string script;
        const char* reason;  // nullptr: the encode is kept
    };
    const Case cases[] = {
        {"closes its output and lingers", whole + "exec >&-\nsleep 30\n", nullptr},
        {"keeps its output open and lingers", whole + "sleep 30\n", nullptr},
        {"closes its output, then fails", whole + "exec >&-\necho 'checksum mismatch' >&2\nexit 1\n",
         "mac exited with status 1: checksum mismatch"},
        {"ends short of its header", half + "exit 0\n", "mac gave 10000 of the 20000 samples its header announced"},
        {"closes early and lingers", half + "exec >&-\nsleep 30\n",
         "mac gave 10000 of the 20000 samples its header announced"},
    };
    std::ofstream(dir_ / "in.ape") << "compressed";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake("mac", c.script);
        fs::remove(dir_ / "out.mpc");
        const pl::test::ThreadSleep start;  // a busy machine does not count, waits do
        const int32_t result = encode(dir_ / "in.ape", dir_ / "out.mpc");
        EXPECT_LT(start.asleepSeconds(), 8.0);
        EXPECT_TRUE(reaped(fakePid()));
        if (!c.reason) {
            ASSERT_EQ(result, 1) << job_.lastReason();
            expectDecodesToSource(dir_ / "out.mpc");
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_NE(job_.lastReason().find(c.reason), std::string::npos) << job_.lastReason();
            EXPECT_FALSE(fs::exists(dir_ / "out.mpc"));
        }
    }
}

// A named pipe would hold the open until something writes to it: it is refused at once, by
// name or through its decoder, and no program is started for it.
TEST_F(DecoderInput, ANamedPipeIsRefusedAtOnce) {
    useFakes();
    fake("flac", "exec cat\n");
    for (const char* name : {"in.wav", "in.flac"}) {
        SCOPED_TRACE(name);
        const fs::path fifo = dir_ / name;
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::atomic<bool> done{false};
        std::thread watchdog([&] {
            // Should the open block after all, a writer that comes and goes lets it return.
            for (int i = 0; i < 1000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!done)
                if (const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
        });
        const pl::test::ThreadSleep start;  // a busy machine does not count, waits do
        const int32_t result = encode(fifo, dir_ / "out.mpc");
        done = true;
        watchdog.join();
        EXPECT_LT(start.asleepSeconds(), 5.0);
        EXPECT_EQ(result, 0);
        EXPECT_NE(job_.lastReason().find("not a regular file"), std::string::npos)
            << job_.lastReason();
        EXPECT_FALSE(fs::exists(dir_ / "pid")) << "a program was started for it";
        EXPECT_FALSE(fs::exists(dir_ / "out.mpc"));
    }
}

// More than two channels come from a packer with an extensible header: it is read as PCM and
// the channels are mixed down as those of any WAV file, so the stream is the one the unpacked
// WAV file gives.
TEST_F(DecoderInput, ASixChannelExtensibleHeaderFromAProgramEncodes) {
    const uint32_t n = 6000;
    const auto l = tones(n, 44100, {{440.0, 6000.0}}, 1, 200.0f), r = tones(n, 44100, {{660.0, 5000.0}}, 2, 200.0f);
    std::vector<float> six;
    for (uint32_t i = 0; i < n; ++i) six.insert(six.end(), {l[i], r[i], 0.5f * l[i], 3000.0f, 0.25f * r[i], 0.5f * l[i]});
    writeWav(dir_ / "six.wav", {.channels = 6}, six);
    writeWav(dir_ / "six-ext.wav", {.channels = 6, .formatTag = 0xFFFE, .fmtExtension = extensibleFmt(1, 16, 0x3F)},
             six);
    ASSERT_EQ(encode(dir_ / "six.wav", dir_ / "direct.mpc"), 1) << job_.lastReason();
    const Decoded want = decodeMpc(dir_ / "direct.mpc");
    ASSERT_TRUE(want.ok);

    // A fake packer's program everywhere; the real one where it is installed.
    useFakes();
    fake("mac", "exec cat '" + (dir_ / "six-ext.wav").string() + "'\n");
    std::ofstream(dir_ / "six.ape") << "compressed";
    std::vector<fs::path> inputs = {dir_ / "six.ape"};
    if (runTool("wavpack", {"-q", "-y", "-o", (dir_ / "six.wv").string(), (dir_ / "six.wav").string()}))
        inputs.push_back(dir_ / "six.wv");
    else
        std::printf("wavpack is not installed: only the fake program's header is read\n");
    for (const fs::path& in : inputs) {
        SCOPED_TRACE(in.filename().string());
        ASSERT_EQ(encode(in, dir_ / "out.mpc"), 1) << job_.lastReason();
        const Decoded d = decodeMpc(dir_ / "out.mpc");
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.samples, n);
        EXPECT_EQ(d.left, want.left);
        EXPECT_EQ(d.right, want.right);
    }
}

// A program that keeps its output open after its audio, or leaves something holding it or
// running, holds the encode a few seconds at most: its audio is kept whole, nothing it started
// is left, and the output's name appears only once the stream is complete. One that still runs
// without closing its output cannot be told from one that stopped sending: the result says so.
TEST_F(DecoderInput, AProgramThatDoesNotLetGoEndsTheEncodeAndLeavesNothing) {
    useFakes();
    const std::string samples = "tail -c +45 '" + (dir_ / "source.wav").string() + "'\n";
    const std::string whole = "cat '" + (dir_ / "source.wav").string() + "'\n";
    // The same audio behind a header that announces no length.
    writeWav(dir_ / "open.wav", {.dataSizeOverride = 0}, {});
    const std::string open = "cat '" + (dir_ / "open.wav").string() + "'\n" + samples;
    const std::string kid = "echo $! >> '" + (dir_ / "kid").string() + "'\n";
    struct Case {
        const char* name;
        const char* program;
        const char* input;
        std::string script;
        bool lingers;  // it runs on without closing its output
    };
    const Case cases[] = {
        {"raw output, then it lingers", "xmp", "in.mod", samples + "sleep 1000 &\n" + kid + "wait\n", true},
        {"raw output, then children in its group and in a new session hold it", "xmp", "in.mod",
         samples + "sleep 1000 &\n" + kid + "setsid sleep 1000 &\n" + kid, false},
        {"a header of no length, then it lingers", "mac", "in.ape", open + "sleep 1000 &\n" + kid + "wait\n", true},
        {"whole audio, then a child of a new session runs on", "mac", "in.ape",
         whole + "setsid sleep 1000 >/dev/null 2>&1 &\n" + kid, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ / "kid");
        fs::remove(dir_ / "out.mpc");
        std::ofstream(dir_ / c.input) << "compressed";
        fake(c.program, c.script);
        bool earlyName = false;
        const pl::test::ThreadSleep start;  // a busy machine does not count, waits do
        const int32_t result = encode(dir_ / c.input, dir_ / "out.mpc",
                                      [&](int32_t, int32_t) { earlyName |= fs::exists(dir_ / "out.mpc"); });
        EXPECT_LT(start.asleepSeconds(), 9.0);
        ASSERT_EQ(result, c.lingers ? 0 : 1) << job_.lastReason();
        if (c.lingers) {
            EXPECT_NE(job_.lastReason().find(std::string(c.program) + " sent nothing for 5 s while it ran"),
                      std::string::npos)
                << job_.lastReason();
        }
        EXPECT_FALSE(earlyName) << "the output's name was taken before the stream was complete";
        EXPECT_TRUE(reaped(fakePid()));
        std::istringstream kids(readText(dir_ / "kid"));
        int started = 0;
        for (pid_t left; kids >> left; ++started)
            EXPECT_FALSE(fs::exists("/proc/" + std::to_string(left))) << "what it started still runs";
        EXPECT_GT(started, 0);
        expectDecodesToSource(dir_ / "out.mpc");
        for (const auto& e : fs::directory_iterator(dir_.path()))
            EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
    }
}

// A program that stops sending while it runs (before its header, after it, or in the middle of
// its audio) ends the encode by itself within moments of the limit, with a reason that names it,
// leaving no process and no hidden file. What it sent before it stopped is kept, but the result
// is no success; a pause shorter than the limit only delays the encode.
TEST_F(DecoderInput, AProgramThatStopsSendingEndsTheEncodeByItself) {
    useFakes();
    writeWav(dir_ / "long.wav", {}, std::vector<float>(size_t(441000) * 2, 1000.0f));  // ten seconds
    const std::string head = "head -c 44 '" + (dir_ / "long.wav").string() + "'\n";
    const std::string some = "head -c 900044 '" + (dir_ / "long.wav").string() + "'\n";
    const std::string raw = "tail -c +45 '" + (dir_ / "source.wav").string() + "'";
    const std::string stall = "sleep 1000 &\necho $! > '" + (dir_ / "kid").string() + "'\nwait\n";
    struct Case {
        const char* name;
        const char* program;
        const char* input;
        std::string script;
        int32_t result;
        const char* reason;
        uint32_t kept;  // samples in the stream; 0: no stream
    };
    const Case cases[] = {
        {"nothing at all", "flac", "in.flac", stall, 0, "flac sent nothing for 5 s while it ran and gave no WAV header",
         0},
        {"a header, then nothing", "wvunpack", "in.wv", head + stall, 0,
         "wvunpack sent nothing for 5 s while it ran and gave no audio", 0},
        {"900 KB of audio, then nothing", "flac", "in.flac", some + stall, 0,
         "flac sent nothing for 5 s while it ran and was ended; the 5.1 s it sent are kept", 225000},
        {"raw audio, then a pause for good", "xmp", "in.mod", raw + " | head -c 40000\n" + stall, 0,
         "xmp sent nothing for 5 s while it ran and was ended; the 0.2 s it sent are kept", 10000},
        {"raw audio with a pause of 3 s", "xmp", "in.mod", raw + " | head -c 40000\nsleep 3\n" + raw +
         " | tail -c +40001\n", 1, "", kFrames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ / "kid");
        fs::remove(dir_ / "out.mpc");
        std::ofstream(dir_ / c.input) << "compressed";
        fake(c.program, c.script);
        events_.clear();
        const pl::test::ThreadSleep start;  // a busy machine does not count, waits do
        EXPECT_EQ(encode(dir_ / c.input, dir_ / "out.mpc"), c.result);
        EXPECT_LT(start.asleepSeconds(), c.result ? 6.0 : 9.0);
        if (*c.reason) {
            EXPECT_NE(job_.lastReason().find(c.reason), std::string::npos) << job_.lastReason();
        } else {
            EXPECT_EQ(job_.lastReason(), "");
        }
        EXPECT_TRUE(reaped(fakePid()));
        if (fs::exists(dir_ / "kid")) {
            EXPECT_TRUE(pl::test::processEndedSoon(pid_t(std::atol(readText(dir_ / "kid").c_str()))))
                << "its own child was left running";
        }
        for (const auto& e : fs::directory_iterator(dir_.path()))
            EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
        ASSERT_EQ(fs::exists(dir_ / "out.mpc"), c.kept > 0);
        if (c.kept) {
            const Decoded d = decodeMpc(dir_ / "out.mpc");
            ASSERT_TRUE(d.ok);
            EXPECT_EQ(d.samples, c.kept);
        }
    }
}

// A cancel returns within half a second even from a program that ignores the request to end,
// whether it comes from the encoder's progress handler or from another thread, while the program
// writes or while it is silent.
TEST_F(DecoderInput, ACancelReturnsAtOnceFromAProgramThatIgnoresIt) {
    useFakes();
    writeWav(dir_ / "open.wav", {.dataSizeOverride = 0}, {});
    writeWav(dir_ / "long.wav", {}, std::vector<float>(size_t(441000) * 2, 1000.0f));
    const std::string deaf = "trap '' TERM\n";
    struct Case {
        const char* name;
        std::string script;
        bool fromThread;
    };
    const Case cases[] = {
        {"writing, from the progress handler",
         deaf + "cat '" + (dir_ / "open.wav").string() + "'\nexec cat /dev/zero\n", false},
        {"writing, from another thread", deaf + "cat '" + (dir_ / "open.wav").string() + "'\nexec cat /dev/zero\n",
         true},
        {"silent after two seconds of ten, from another thread",
         deaf + "head -c " + std::to_string(44 + 2 * 44100 * 4) + " '" + (dir_ / "long.wav").string() +
             "'\nexec sleep 1000\n",
         true},
    };
    std::ofstream(dir_ / "in.ape") << "compressed";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake("mac", c.script);
        std::atomic<int> coded{0};
        // The encoding thread's sleep from the cancel on (a busy machine does not count).
        std::optional<pl::test::ThreadSleep> sinceCancel;
        const pid_t encoding = ::gettid();
        auto cancelNow = [&] {
            sinceCancel.emplace(encoding);
            job_.cancel();
        };
        std::thread canceller;
        if (c.fromThread)
            canceller = std::thread([&] {
                const auto until = Clock::now() + std::chrono::seconds(20);
                while (coded < 40 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                cancelNow();
            });
        const int32_t result = encode(dir_ / "in.ape", dir_ / "out.mpc", [&](int32_t, int32_t) {
            if (++coded == 40 && !c.fromThread) cancelNow();
        });
        if (canceller.joinable()) canceller.join();
        ASSERT_TRUE(sinceCancel);
        EXPECT_LT(sinceCancel->asleepSeconds(), 0.5);
        EXPECT_EQ(result, 1) << job_.lastReason();
        EXPECT_TRUE(reaped(fakePid()));
        fs::remove(dir_ / "out.mpc");
    }
}
