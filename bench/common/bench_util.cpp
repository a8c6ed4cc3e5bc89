/*
 * Makes test signals, runs programs while measuring their wall time, CPU time and peak memory, and
 * judges one program against another. A helper process forked during static initialisation starts
 * the children: runCommand sends it a request through a pipe and blocks until the measurements
 * come back, or forks directly if the helper cannot be used. compare is built on runCommand and
 * deletes old outputs, runs both sides alternately and checks what they wrote. The environment is
 * read afresh for each command, so registerControl has to run before the programs that need its
 * registry.
 */
#include "bench/common/bench_util.h"

#include "platform/com/com.h"
#include "platform/wav/wav_header.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sched.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace pl::bench {

double secondsSince(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

namespace {

// The swell in makePiece is one full sine over this length, so the two must stay tied for the
// repeated piece to join smoothly.
constexpr unsigned kPieceSeconds = 40;

// The 40-second piece, interleaved stereo at `rate`. Dense: every voice carries its partials up
// to 16 kHz and the noise floor is independent in each channel, as a stereo recording's is.
std::vector<int16_t> makePiece(unsigned rate, bool dense) {
    const uint64_t frames = uint64_t(kPieceSeconds) * rate;
    std::vector<int16_t> out;
    out.reserve(frames * 2);
    // The fixed seed makes repeated calls with the same arguments return the same samples, which
    // bench_batch needs: it checks every input against the first file's samples.
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    const double scale[] = {261.63, 293.66, 329.63, 349.23, 392.0, 440.0, 493.88, 523.25};
    // A quarter of a second: at 44100 Hz this is 11025 frames, so the piece holds 160 notes.
    const uint64_t noteLength = rate / 4;
    double hat = 0;
    for (uint64_t start = 0; start < frames; start += noteLength) {
        const uint64_t note = start / noteLength;
        // Steps of 3 and 5 share no factor with 8, so both voices pass through the whole scale;
        // the bass moves once in four notes. Note 1 takes scale[3] = 349.23 Hz, scale[7] * 1.5 =
        // 784.9 Hz and a bass of scale[0] / 4 = 65.4 Hz.
        const double f1 = scale[(note * 3) % 8], f2 = scale[(note * 5 + 2) % 8] * 1.5, bass = scale[(note / 4) % 8] / 4;
        const uint64_t n = std::min(noteLength, frames - start);
        for (uint64_t i = 0; i < n; ++i) {
            const double t = double(start + i) / rate;
            const double local = double(i) / rate;
            // The attack reaches full level after 1/200 s, which avoids a click at the note's
            // start; the decay leaves about 0.47 at its end.
            const double env = std::exp(-3.0 * local) * std::min(1.0, local * 200);
            // One slow swell per piece, so the piece joins itself without a step.
            const double song = 0.55 + 0.45 * std::sin(2 * M_PI * t / kPieceSeconds);
            double tone1 = 0, tone2 = 0;
            // 61 partials are enough for the lowest note: 261.63 * 61 is 15959 Hz, and the next
            // would pass the 16 kHz limit. Higher notes are cut off earlier by the tests below.
            for (int h = 1; h <= (dense ? 61 : 4); ++h) {
                if (!dense || f1 * h < 16000) tone1 += std::sin(2 * M_PI * f1 * h * t) / h;
                if (!dense || f2 * h < 16000) tone2 += std::sin(2 * M_PI * f2 * h * t + h) / (h * h);
            }
            const double b = std::sin(2 * M_PI * bass * t);
            if (i % (rate / 8) == 0) hat = 1.0;
            // The decay is per frame, not per second: the level halves in about 1386 frames, 31 ms
            // at 44100 Hz.
            hat *= 0.9995;
            const double hiss = hat * noise(rng);
            // The dense signal draws one more random value per frame, so its whole noise sequence
            // differs from the plain one's, not just the right channel.
            const double floorL = 0.01 * noise(rng), floorR = dense ? 0.01 * noise(rng) : floorL;
            const double common = song * (0.22 * env * tone1 + 0.25 * b);
            const double l = common + floorL + song * 0.18 * env * tone2 + 0.08 * hiss;
            const double r = common + floorR + song * 0.10 * env * tone2 + 0.12 * hiss * 0.7;
            // Clamping comes before the narrowing, where a peak beyond 16 bits would otherwise
            // wrap to the opposite sign.
            out.push_back(int16_t(std::clamp(std::lround(l * 30000), -32768L, 32767L)));
            out.push_back(int16_t(std::clamp(std::lround(r * 30000), -32768L, 32767L)));
        }
    }
    return out;
}

double cpuOf(const rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Repeats the stereo piece until `frames` are written, cutting the last round short; mono is mixed
// down on the way. Throws if the file cannot be written in full.
void writePiece(const fs::path& path, const std::vector<int16_t>& piece, unsigned rate, uint64_t frames,
                unsigned channels) {
    if (channels != 1 && channels != 2) throw std::runtime_error("the signal is mono or stereo");
    const uint64_t pieceFrames = piece.size() / 2;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path.string());
    // The length is known beforehand, so the header is final when written. Ten stereo minutes at
    // 44100 Hz are 26460000 frames, or 105840000 data bytes.
    const auto h = pl::wav::makeHeader({uint16_t(channels), rate, 16}, frames * channels * 2);
    bool ok = std::fwrite(h.data(), 1, h.size(), f) == h.size();
    std::vector<int16_t> block;
    for (uint64_t done = 0; ok && done < frames;) {
        // For 60 s at 44100 Hz the first round writes all 1764000 frames of the piece and the
        // second starts again at 0 with the remaining 882000.
        const uint64_t at = done % pieceFrames;
        const uint64_t n = std::min(pieceFrames - at, frames - done);
        if (channels == 2) {
            ok = std::fwrite(piece.data() + at * 2, 4, n, f) == n;
        } else {
            block.resize(n);
            // The sum is computed as int, so two loud samples cannot overflow before the halving.
            for (uint64_t i = 0; i < n; ++i) block[i] = int16_t((piece[(at + i) * 2] + piece[(at + i) * 2 + 1]) / 2);
            ok = std::fwrite(block.data(), 2, n, f) == n;
        }
        done += n;
    }
    // fclose is tested first so that the file is closed even after a failed write, and because
    // buffered data may only fail to reach the disk here.
    if (std::fclose(f) != 0 || !ok) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

// At the same rate a short file is the beginning of a longer one, since both are cut from the same
// piece. The whole piece is computed however few frames are asked for.
void writeMusicLikeWav(const fs::path& path, unsigned rate, uint64_t frames, unsigned channels) {
    writePiece(path, makePiece(rate, false), rate, frames, channels);
}

void writeDenseMusicLikeWav(const fs::path& path, unsigned rate, uint64_t frames) {
    writePiece(path, makePiece(rate, true), rate, frames, 2);
}

namespace {

// Children are started by a small helper process forked before main, while this program is
// still small. A child's peak memory (wait4's ru_maxrss) counts the pages it held when it
// exec'd, and a child forked (or vfork'd) from the benchmark itself holds all of the
// benchmark's: every figure would read the benchmark's own size. The helper forks each child,
// waits for it and sends back what it measured.

struct Request {
    // Negative leaves the child unpinned. The struct crosses the pipe as raw bytes, so it may hold
    // plain values only, no pointers or strings.
    int32_t cpu = -1;
    int32_t quiet = 1;
};

// The defaults describe a child that never ran; `started` tells that apart from one that ran and
// was killed, whose status is -1 too.
struct Reply {
    int32_t started = 0;
    int32_t status = -1;
    double wall = 0;
    double cpu = 0;
    long peakKb = 0;
};

// A pipe may take fewer bytes than offered, so the rest is sent in further rounds; an interrupted
// call is repeated.
bool writeAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// End of file before `size` bytes counts as failure. This is how the helper notices that the
// benchmark has closed its end.
bool readAll(int fd, void* data, size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// Sends the count, then each string as length and bytes: {"ls", "-l"} becomes 2, 2, ls, 2, -l, 16
// bytes in all. Lengths rather than terminators keep empty strings intact, and readStrings must
// follow the same layout.
bool writeStrings(int fd, const std::vector<std::string>& v) {
    const uint32_t count = uint32_t(v.size());
    if (!writeAll(fd, &count, sizeof count)) return false;
    for (const auto& s : v) {
        const uint32_t len = uint32_t(s.size());
        if (!writeAll(fd, &len, sizeof len) || !writeAll(fd, s.data(), len)) return false;
    }
    return true;
}

bool readStrings(int fd, std::vector<std::string>& v) {
    uint32_t count = 0;
    if (!readAll(fd, &count, sizeof count)) return false;
    v.assign(count, {});
    for (auto& s : v) {
        uint32_t len = 0;
        if (!readAll(fd, &len, sizeof len)) return false;
        s.resize(len);
        if (!readAll(fd, s.data(), len)) return false;
    }
    return true;
}

// Runs one child: this is the code of both the helper and the fallback.
Reply runChild(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& cwd,
               const Request& rq) {
    // The pointer arrays are built before the fork and borrow the strings of argv and env, which
    // outlive the child's exec. Both lists must end in a null pointer.
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    Reply r;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) return r;
    if (pid == 0) {
        // Pinning before the exec makes the program, and whatever it starts in turn, inherit the
        // CPU. If it fails the child gives up, as an unpinned figure would not be comparable.
        if (rq.cpu >= 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(rq.cpu, &set);
            // _exit skips the exit handlers and stdio buffers copied from the parent, which would
            // otherwise run or be written twice.
            if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(126);
        }
        if (rq.quiet) {
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
        }
        // The helper keeps the folder it was forked in, so the caller's current one is set here
        // for relative paths to work.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        // Returns only on failure; 127 is the shell's own status for a command that was not found.
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    pid_t got;
    do got = wait4(pid, &status, 0, &usage);
    while (got < 0 && errno == EINTR);
    if (got != pid) return r;
    r.started = 1;
    r.wall = secondsSince(start);
    // A child ended by a signal gets -1, so it can never pass for a success.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // On Linux wait4 counts the child together with the children it waited for (a shell loop's
    // tools), and the peak is that of the largest of them.
    r.cpu = cpuOf(usage);
    // Linux reports this in kilobytes, hence the division by 1024 where megabytes are printed.
    r.peakKb = usage.ru_maxrss;
    return r;
}

// Owns the benchmark's ends of the two pipes. Both stay at -1 when the set-up fails, and run then
// reports false.
struct Spawner {
    int toHelper = -1, fromHelper = -1;

    Spawner() {
        int req[2], rep[2];
        // Close-on-exec keeps the pipe ends out of the measured programs; a copy left open there
        // could hide the end of the request pipe from the helper.
        if (pipe2(req, O_CLOEXEC) != 0) return;
        if (pipe2(rep, O_CLOEXEC) != 0) {
            close(req[0]);
            close(req[1]);
            return;
        }
        const pid_t pid = fork();
        if (pid < 0) {
            for (int fd : {req[0], req[1], rep[0], rep[1]}) close(fd);
            return;
        }
        if (pid == 0) {
            // Without this the helper would hold a writing end of its own request pipe and never
            // see it close.
            close(req[1]);
            close(rep[0]);
            serve(req[0], rep[1]);
            _exit(0);
        }
        close(req[0]);
        close(rep[1]);
        toHelper = req[1];
        fromHelper = rep[0];
    }
    ~Spawner() {
        // The helper ends when its request pipe closes.
        if (toHelper >= 0) close(toHelper);
        if (fromHelper >= 0) close(fromHelper);
    }

    // Answers one request at a time, in the order run sends the parts, and ends the process as
    // soon as a read or write fails. An empty argv ends it too, which runCommand rules out
    // beforehand.
    [[noreturn]] static void serve(int in, int out) {
        for (;;) {
            Request rq;
            std::vector<std::string> argv, env, cwd;
            if (!readAll(in, &rq, sizeof rq) || !readStrings(in, argv) || !readStrings(in, env) ||
                !readStrings(in, cwd) || argv.empty())
                _exit(0);
            const Reply r = runChild(argv, env, cwd.empty() ? std::string() : cwd.front(), rq);
            if (!writeAll(out, &r, sizeof r)) _exit(0);
        }
    }

    // Blocks until the child has ended. Replies carry no number to match them to requests, so
    // calls must not overlap.
    bool run(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& cwd,
             const Request& rq, Reply& r) {
        if (toHelper < 0) return false;
        return writeAll(toHelper, &rq, sizeof rq) && writeStrings(toHelper, argv) && writeStrings(toHelper, env) &&
               writeStrings(toHelper, {cwd}) && readAll(fromHelper, &r, sizeof r);
    }
};

// Started before main, while the benchmark holds nothing yet.
Spawner g_spawner;

}  // namespace

Run runCommand(const std::vector<std::string>& argv, int cpu, bool quiet) {
    if (argv.empty()) return {};
    std::vector<std::string> env;
    // Copied at each call because the helper's own environment dates from before main and lacks
    // what registerControl sets later.
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::error_code ec;
    const std::string cwd = fs::current_path(ec).string();
    const Request rq{cpu, quiet ? 1 : 0};
    Reply r;
    // The fallback measures the same way, but its children's peak includes the memory this process
    // held at the fork.
    if (!g_spawner.run(argv, env, cwd, rq, r)) r = runChild(argv, env, cwd, rq);
    Run run;
    if (!r.started) return run;
    run.status = r.status;
    run.ok = r.status == 0;
    run.wall = r.wall;
    run.cpu = r.cpu;
    run.peakKb = r.peakKb;
    return run;
}

std::string besideMe(const std::string& program) {
    std::error_code ec;
    // The link names the running executable, so the result does not depend on the current folder.
    // If it cannot be read, the bare program name is left, to be looked up on PATH.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return (exe.parent_path() / program).string();
}

// Sorts its own copy, because callers keep their lists in run order. An even count averages the
// middle two: {3, 1, 2, 10} gives 2.5; an empty list gives 0.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// On any failure `ok` is left unset and `failure` says why; figures gathered up to then may be
// incomplete.
Comparison compare(const Side& ours, const Side& ref, int runs, int cpu) {
    Comparison c;
    auto once = [&](const Side& side, Run& run) -> bool {
        // Old outputs go before each run, so a file left by an earlier one cannot satisfy the
        // check. Folders are emptied but kept, as the programs write into them.
        for (const auto& out : side.outputs) {
            std::error_code ec;
            if (fs::is_directory(out, ec)) {
                for (const auto& e : fs::directory_iterator(out, ec)) fs::remove_all(e.path(), ec);
            } else {
                fs::remove(out, ec);
            }
        }
        run = runCommand(side.argv, cpu);
        if (!run.ok) {
            c.failure = side.label + " failed (exit status " + std::to_string(run.status) + ")";
            return false;
        }
        return true;
    };
    auto checked = [&](const Side& side) -> bool {
        if (!side.check) return true;
        const std::string why = side.check();
        if (why.empty()) return true;
        c.failure = side.label + ": " + why;
        return false;
    };
    Run a, b;
    // The warm-up round is not recorded. Checking its outputs stops a side that does the wrong
    // work before time is spent on measuring it.
    if (!once(ours, a) || !checked(ours) || !once(ref, b) || !checked(ref)) return c;
    for (int i = 0; i < runs; ++i) {
        if (!once(ours, a) || !once(ref, b)) return c;
        // Ratios are taken pair by pair, so a slowdown of the machine that spans both runs largely
        // cancels out. One entry goes into each list per round, so an index means the same pair in
        // all of them.
        c.wallRatio.push_back(a.wall / b.wall);
        c.cpuRatio.push_back(b.cpu > 0 ? a.cpu / b.cpu : 0);
        c.oursWall.push_back(a.wall);
        c.refWall.push_back(b.wall);
        c.oursCpu.push_back(a.cpu);
        c.refCpu.push_back(b.cpu);
        c.oursPeakKb = std::max(c.oursPeakKb, a.peakKb);
        c.refPeakKb = std::max(c.refPeakKb, b.peakKb);
        ++c.runs;
    }
    // Only the last round's outputs are still there to check; checking between timed runs would
    // disturb the alternation.
    if (!checked(ours) || !checked(ref)) return c;
    c.ok = true;
    return c;
}

void printHeader() {
    // The column widths must match those in printComparison.
    std::printf("%-26s %-26s %9s %8s %8s %8s %8s\n", "path", "wall ratio median (min-max)", "cpu ratio", "ours s",
                "ref s", "ours MB", "ref MB");
}

void printComparison(const std::string& name, const Comparison& c) {
    if (!c.ok) {
        std::printf("%-26s FAILED: %s\n", name.c_str(), c.failure.c_str());
        std::fflush(stdout);
        return;
    }
    // Needs at least one recorded run, since the iterators are dereferenced below; the floor in
    // runsArg provides it.
    const auto [wmin, wmax] = std::minmax_element(c.wallRatio.begin(), c.wallRatio.end());
    char ratio[64];
    std::snprintf(ratio, sizeof ratio, "%.3f (%.3f-%.3f)", median(c.wallRatio), *wmin, *wmax);
    std::printf("%-26s %-26s %9.3f %8.2f %8.2f %8.1f %8.1f\n", name.c_str(), ratio, median(c.cpuRatio),
                median(c.oursWall), median(c.refWall), c.oursPeakKb / 1024.0, c.refPeakKb / 1024.0);
    // Shows each row at once even when the output goes to a pipe or file, as the next comparison
    // may take minutes.
    std::fflush(stdout);
}

std::vector<int16_t> decodeWithFfmpeg(const fs::path& file) {
    const std::string cmd = "ffmpeg -nostdin -v error -i '" + file.string() + "' -f s16le -acodec pcm_s16le - 2>/dev/null";
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {};
    std::vector<int16_t> out;
    std::vector<int16_t> buf(1 << 16);
    size_t n;
    while ((n = std::fread(buf.data(), 2, buf.size(), p)) > 0) out.insert(out.end(), buf.begin(), buf.begin() + long(n));
    // A failed decode discards the samples already read, so callers see an empty list rather than
    // a shortened one.
    if (pclose(p) != 0) return {};
    return out;
}

std::vector<int16_t> wavSamples(const fs::path& file) {
    const auto info = pl::wav::readInfo(file.string());
    // An empty list stands for every failure here, including samples that are not 16-bit; the
    // checks below report it.
    if (!info || info->format.bitsPerSample != 16) return {};
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return {};
    std::vector<int16_t> out(info->dataBytes / 2);
    const bool ok = std::fseek(f, long(info->dataOffset), SEEK_SET) == 0 &&
                    std::fread(out.data(), 2, out.size(), f) == out.size();
    std::fclose(f);
    return ok ? out : std::vector<int16_t>{};
}

std::string checkSameSamples(const std::vector<int16_t>& got, const std::vector<int16_t>& want, const std::string& what) {
    // An unreadable source also arrives as an empty list; without this test it would match an
    // equally empty output.
    if (want.empty()) return "no reference samples for " + what;
    if (got.size() != want.size())
        return what + ": " + std::to_string(got.size()) + " values, expected " + std::to_string(want.size());
    // The sizes are known to be equal here, which this form of mismatch needs, as it takes no end
    // for the second list.
    const auto diff = std::mismatch(got.begin(), got.end(), want.begin());
    if (diff.first != got.end()) return what + ": samples differ from value " + std::to_string(diff.first - got.begin());
    return "";
}

std::string checkLength(const std::vector<int16_t>& got, uint64_t wantValues, uint64_t tolerance, const std::string& what) {
    if (got.empty()) return what + ": does not decode";
    const uint64_t n = got.size();
    // Adding the tolerance on either side avoids an unsigned subtraction that could wrap. With
    // 100000 wanted and a tolerance of 8192, lengths from 91808 to 108192 pass.
    if (n + tolerance < wantValues || n > wantValues + tolerance)
        return what + ": decodes to " + std::to_string(n) + " values, expected " + std::to_string(wantValues);
    return "";
}

ScratchFolder::ScratchFolder(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so the string afterwards holds the real folder name.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder in " + fs::temp_directory_path().string());
    dir_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    // With an error code the removal reports no exception, which must not leave a destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

std::string registerControl(const ScratchFolder& dir, const std::string& library) {
    const auto registry = dir / "registry";
    pl::com::setRegistryPath(registry);
    // setRegistryPath serves this process; the variable carries the same path to the programs
    // started later. Further libraries registered with the same folder share the one registry
    // file.
    setenv("PL_COM_REGISTRY", registry.c_str(), 1);
    std::string error;
    if (pl::com::failed(pl::com::registerLibrary(pl::com::libraryFolder() / library, &error)))
        return error.empty() ? "cannot register " + library : error;
    return "";
}

int runSingle(const std::string& title, const std::string& name, const Side& ours, const Side& ref, int runs,
              const std::string& goal) {
    std::printf("%s; %d interleaved runs after a warm-up\n", title.c_str(), runs);
    printHeader();
    const Comparison r = compare(ours, ref, runs);
    printComparison(name, r);
    std::printf("%s\n", goal.c_str());
    // The goal is only printed: a slow result still returns 0, and 1 means a failed run or check.
    return r.ok ? 0 : 1;
}

int runsArg(int argc, char** argv, int index, int fallback) {
    const int n = argc > index ? std::atoi(argv[index]) : fallback;
    // Fewer than five runs are raised to five, and text that is not a number reads as 0 and ends
    // there too.
    return std::max(5, n);
}

}  // namespace pl::bench
