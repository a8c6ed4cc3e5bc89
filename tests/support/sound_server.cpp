/*
 * Runs a private PulseAudio server as a child process, and makes and measures the sound that tests
 * play through it. SoundServer keeps the socket, log and home in one temporary folder, and pid_
 * stays positive while there is a child to reap. start() points this process's PULSE_SERVER at the
 * socket, so pactl() and the tested code reach the same server. The sample functions work on
 * interleaved stereo, two values a frame: some make frames to play, the others judge a recording.
 * BusyCores loads the processor meanwhile.
 */
#include "sound_server.h"

#include <cmath>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace pl::test {

SoundServer::SoundServer() {
    std::string pattern = (fs::temp_directory_path() / "pl-sound-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        why_ = "cannot make a runtime folder";
        return;
    }
    dir_ = pattern;
    start();
}

bool SoundServer::start() {
    const std::string socket = (dir_ / "native").string();
    const std::string home = dir_.string();
    pid_ = fork();
    if (pid_ == 0) {
        // Only the child's environment changes here: home and configuration move into the private
        // folder, and the desktop's bus and display are taken away.
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", (home + "/pulse").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("DISPLAY");
        // Appending keeps the earlier output across restart().
        const int log = open((home + "/server.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        const std::string native = "module-native-protocol-unix socket=" + socket + " auth-anonymous=1";
        // -n skips the default setup, so only these modules load, in this order: the remap source
        // needs testsink to exist. Without daemonizing, the forked process is the server itself
        // and pid_ stays right.
        execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
               "--disable-shm=yes", "--log-target=stderr", ("--load=" + native).c_str(),
               "--load=module-null-sink sink_name=testsink rate=44100 channels=2",
               // An input made from the sink's monitor (programs list no monitors as inputs), so
               // what is played can be recorded back.
               "--load=module-remap-source master=testsink.monitor source_name=testinput",
               // A second input, so a mixer has two lines.
               "--load=module-null-source source_name=testline",
               static_cast<char*>(nullptr));
        // Reached only when execlp() failed. _exit() skips the exit handlers and buffers copied
        // from the parent, which then sees the child as ended.
        _exit(127);
    }
    if (pid_ < 0) {
        why_ = "cannot start pulseaudio";
        return false;
    }
    // Ready when it answers on its socket. A busy machine may take long to start it: the limit
    // only ends a test whose server never comes up.
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // The child is reaped by this call and its number may be given to another process, so pid_
        // is dropped before anything could signal it.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            why_ = "pulseaudio did not start (is it installed?)" + logTail();
            return false;
        }
        // The socket file alone does not show that the server answers. The last command can
        // succeed only once testinput is loaded.
        if (fs::exists(socket) && pactl("info") && pactl("set-default-source testinput")) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    why_ = "pulseaudio did not answer within 90 s" + logTail();
    return false;
}

std::string SoundServer::logTail() const {
    std::ifstream in(dir_ / "server.log");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A log of 1000 bytes is cut to start at 600. The comparison keeps the unsigned subtraction
    // from wrapping on a shorter one.
    return text.empty() ? std::string() : ": " + text.substr(text.size() > 400 ? text.size() - 400 : 0);
}

// Waits until the process is really gone, so restart() does not meet the old server. A second call
// does nothing.
void SoundServer::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

bool SoundServer::restart() {
    kill();
    std::error_code ec;
    fs::remove(dir_ / "native", ec);  // a killed server leaves its socket behind
    return start();
}

SoundServer::~SoundServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        bool reaped = false;
        for (int i = 0; i < 100 && !(reaped = waitpid(pid_, &status, WNOHANG) == pid_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Reaped in any case, so no server outlives its test.
        if (!reaped) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
}

// Everything is read before pclose(), or pactl could block on a full pipe. `output` is filled even
// when the command fails.
bool SoundServer::pactl(const std::string& args, std::string* output) const {
    const std::string cmd = "pactl " + args + " 2>/dev/null";
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return false;
    std::string out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    if (output) *output = out;
    return pclose(p) == 0;
}

// A frame is silent only when both channels are exactly 0. Frames 0, 5, 0, 7, 0 give a span of 3
// with 1 silent inside; all silence gives the default result.
HeardSpan Heard(const std::vector<int16_t>& v) {
    const int64_t n = int64_t(v.size()) / 2;
    int64_t first = -1, last = -1;
    for (int64_t i = 0; i < n; ++i)
        if (v[2 * i] != 0 || v[2 * i + 1] != 0) {
            if (first < 0) first = i;
            last = i;
        }
    if (first < 0) return {};
    HeardSpan h{last - first + 1, 0};
    for (int64_t i = first; i <= last; ++i) h.silentInside += v[2 * i] == 0 && v[2 * i + 1] == 0;
    return h;
}

// The values stay between 3000 and 9000, so no played frame is 0 and a zero frame inside a
// recording is a gap.
std::vector<int16_t> LiftedTone(int frames, int rate) {
    std::vector<int16_t> v(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i)
        v[2 * i] = v[2 * i + 1] = int16_t(6000 + 3000 * std::sin(2 * M_PI * 440 * i / rate));
    return v;
}

// Left: the number's low part, right: its high part, both from 1.
constexpr int64_t kCountBase = 30000;

// Frame 0 is (1, 1), frame 29999 is (30000, 1) and frame 30000 is (1, 2). Starting from 1 keeps
// each frame apart from silence, and the base fits a 16-bit value.
std::vector<int16_t> CountingFrames(int frames) {
    std::vector<int16_t> v(size_t(frames) * 2);
    for (int64_t i = 0; i < frames; ++i) {
        v[size_t(2 * i)] = int16_t(1 + i % kCountBase);
        v[size_t(2 * i + 1)] = int16_t(1 + i / kCountBase);
    }
    return v;
}

std::string CountedHearing::text() const {
    return "heard " + std::to_string(heard) + " frames from " + std::to_string(first) + " to " + std::to_string(last) +
           ", " + std::to_string(repeated) + " repeated, " + std::to_string(skipped) + " skipped, " +
           std::to_string(silentRuns) + " silences inside (the longest " + std::to_string(longestInside) + " frames)";
}

// Turns each frame back into its number, so the samples must arrive unchanged. Numbers 0, 1, 4,
// five silent frames, 4, 5 give 5 heard, 2 skipped, 1 repeated and one silence of 5. Silence is
// counted only when a later frame ends it, and only after a first one, so both ends are left out.
CountedHearing HearCounted(const std::vector<int16_t>& v) {
    CountedHearing h;
    int64_t silence = 0;
    for (size_t i = 0; i + 1 < v.size(); i += 2) {
        if (v[i] == 0 && v[i + 1] == 0) {
            ++silence;
            continue;
        }
        const int64_t n = int64_t(v[i] - 1) + int64_t(v[i + 1] - 1) * kCountBase;
        if (h.last >= 0) {
            if (n <= h.last) ++h.repeated;
            else h.skipped += n - h.last - 1;
            if (silence > 0) {
                ++h.silentRuns;
                h.longestInside = std::max(h.longestInside, silence);
            }
        } else {
            h.first = n;
        }
        silence = 0;
        h.last = n;
        ++h.heard;
    }
    return h;
}

BusyCores::BusyCores(int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The cores this process may run on (a test pinned to two cores busies those two).
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : int(std::thread::hardware_concurrency());
    // Two threads a core: a test pinned to two cores gets four. The lower bound covers
    // hardware_concurrency() giving 0.
    const unsigned n = 2 * unsigned(std::max(1, cores));
    for (unsigned i = 0; i < n; ++i)
        threads_.emplace_back([this, until] {
            // volatile keeps the counting loop from being optimised away.
            volatile uint64_t spin = 0;
            while (!stop_.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < until)
                for (int k = 0; k < 100000; ++k) spin = spin + 1;
        });
}

BusyCores::~BusyCores() {
    // Set before joining, or the join would last until the time runs out. The threads read stop_,
    // so they must end before this object does.
    stop_ = true;
    for (auto& t : threads_) t.join();
}

// Goertzel's recurrence on the left channel gives the power at hz, set against the whole energy. A
// pure sine there reads about 1. LiftedTone() at 440 Hz reads about 4.5 / 40.5 = 0.11, because its
// offset counts in the total. Silence or no samples give 0.
double ToneShare(const std::vector<int16_t>& v, double hz, int rate) {
    const size_t n = v.size() / 2;
    const double k = 2 * std::cos(2 * M_PI * hz / rate);
    double s1 = 0, s2 = 0, total = 0;
    for (size_t i = 0; i < n; ++i) {
        const double x = v[2 * i];
        const double s = x + k * s1 - s2;
        s2 = s1;
        s1 = s;
        total += x * x;
    }
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    return total > 0 ? 2 * power / (double(n) * total) : 0;
}

}  // namespace pl::test
