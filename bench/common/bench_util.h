#pragma once

// What every benchmark shares: the test signal, running a command as a child process and
// measuring it, comparing our side with a reference side over interleaved repeated runs, and
// checking what both sides wrote. Our side is always a small driver program of its own (see
// bench/drivers), exec'd like the reference tool, so start-up and memory count alike.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pl::bench {

double secondsSince(const std::chrono::steady_clock::time_point& start);

// A 16-bit WAV of music-like material (chords with note envelopes, a bass line, hi-hat noise
// bursts, panned apart): one fixed 40-second piece, repeated as often as `frames` needs, so a
// longer run measures more of the same material rather than different material. Throws
// std::runtime_error when the file cannot be written.
void writeMusicLikeWav(const std::filesystem::path& path, unsigned rate, uint64_t frames, unsigned channels = 2);
// The same piece made denser, stereo: each voice with its partials up to 16 kHz and a noise floor
// of its own in each channel (the plain piece's floor is the same in both, so above the chords
// it is mono).
void writeDenseMusicLikeWav(const std::filesystem::path& path, unsigned rate, uint64_t frames);

// One finished child process.
struct Run {
    bool ok = false;          // exited with status 0
    int status = -1;          // exit status, or -1 when it did not exit normally
    double wall = 0;          // seconds
    double cpu = 0;           // user + system seconds of the process and its children
    long peakKb = 0;          // peak resident memory of the largest process
};

// Runs argv[0] (searched in PATH) with the arguments, output and error to /dev/null unless
// `quiet` is false. With `cpu` >= 0 the child may use that one CPU only (like taskset -c).
Run runCommand(const std::vector<std::string>& argv, int cpu = -1, bool quiet = true);

// A program beside this benchmark (our driver programs are built into the same folder).
std::string besideMe(const std::string& program);

// One side of a comparison: the command, the files it writes (removed before every run, since
// some tools refuse to overwrite; a folder is emptied), and a check of its output that returns "" when the output
// is right and else says what is wrong.
struct Side {
    std::string label;
    std::vector<std::string> argv;
    std::vector<std::filesystem::path> outputs;
    std::function<std::string()> check;
};

struct Comparison {
    bool ok = false;
    std::string failure;  // why not ok
    int runs = 0;
    std::vector<double> wallRatio, cpuRatio;  // ours / reference, one per interleaved pair
    std::vector<double> oursWall, refWall;
    std::vector<double> oursCpu, refCpu;  // seconds, one per interleaved pair
    long oursPeakKb = 0, refPeakKb = 0;
};

// A warm-up run of each side, then `runs` pairs run interleaved (ours, reference, ours, …).
// Both outputs are checked after the warm-up and after the last pair; any failed run or check
// fails the whole comparison.
Comparison compare(const Side& ours, const Side& ref, int runs, int cpu = -1);

double median(std::vector<double> values);

// Prints the header once, then one line per comparison:
//   name | median wall ratio (min–max) | median CPU ratio (min–max) | our and their median wall
//   seconds | peak MB of each. A failed comparison prints FAILED and its reason.
void printHeader();
void printComparison(const std::string& name, const Comparison& c);

// Decodes any audio file with the ffmpeg tool to interleaved 16-bit samples (empty on failure).
std::vector<int16_t> decodeWithFfmpeg(const std::filesystem::path& file);
// The samples of a canonical 16-bit PCM WAV (header skipped by walking its chunks).
std::vector<int16_t> wavSamples(const std::filesystem::path& file);

// Checks: "" when right, else the reason.
std::string checkSameSamples(const std::vector<int16_t>& got, const std::vector<int16_t>& want, const std::string& what);
std::string checkLength(const std::vector<int16_t>& got, uint64_t wantValues, uint64_t tolerance, const std::string& what);

// A private folder for everything one benchmark writes (inputs, outputs, the registry of its
// controls), removed with all its contents when the benchmark ends.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return dir_; }
    std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }

private:
    std::filesystem::path dir_;
};

// Registers a control library of the build's library folder in a registry inside `dir`, for
// this process and the drivers it starts (PL_COM_REGISTRY). "" when done, else why not.
std::string registerControl(const ScratchFolder& dir, const std::string& library);

// A benchmark of one comparison: prints the title, the table and the line, then `goal`; the
// process's exit status (0 only when both sides ran and checked out).
int runSingle(const std::string& title, const std::string& name, const Side& ours, const Side& ref, int runs,
              const std::string& goal);

// Number of runs from the command line: argv[index] when present, else `fallback`; at least 5.
int runsArg(int argc, char** argv, int index, int fallback = 5);

}  // namespace pl::bench
