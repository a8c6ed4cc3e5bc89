// The conversion road (bench_run_road: check, decode, encode with tags, verify the output, all
// in one process as the windows run it) against the reference tools doing the same work with
// the same settings, side by side in one run:
//
//   - start-up: the road's program started with no file, on its own line;
//   - speed, both sides pinned to one core, interleaved after a warm-up: WAV -> Ogg Vorbis at a
//     nominal 128 kbit/s against ffmpeg's libvorbis (sizes compared too), FLAC -> WAV against
//     `flac -d`, WAV -> AAC at 128 kbit/s with TNS off against the ffmpeg tool's AAC encoder,
//     WAV -> MP3 128 kbit/s CBR against `lame`, WAV -> FLAC level 5 against `flac -5`;
//   - memory: the road's peak for every output format on a short and a ten times longer input.
//
// Every output is checked: lossless ones bit-exact, lossy ones to the right length.
//
//   bench_road [minutes=8] [runs=5] [long minutes=60] [cpu=last]

#include "bench/common/bench_util.h"

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace pl::bench;
namespace fs = std::filesystem;

namespace {

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

// The last CPU this process may run on: the one both sides are pinned to.
int lastCpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    int last = 0;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &set)) last = i;
    return last;
}

}  // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    const int runs = runsArg(argc, argv, 2);
    const int longMinutes = argc > 3 ? std::max(1, std::atoi(argv[3])) : 60;
    const int cpu = argc > 4 ? std::atoi(argv[4]) : lastCpu();
    const int shortMinutes = std::max(1, longMinutes / 10);

    ScratchFolder dir("bench-road");
    for (const char* lib : {"libWendsley.so", "libWendsley_Encoder.so", "libGorsemont.so", "libOstrafen.so"}) {
        if (const std::string why = registerControl(dir, lib); !why.empty()) {
            std::fprintf(stderr, "cannot register %s: %s\n", lib, why.c_str());
            return 1;
        }
    }
    const fs::path inDir = dir / "in", ours = dir / "ours", ref = dir / "ref";
    for (const auto& d : {inDir, ours, ref}) fs::create_directories(d);
    const fs::path wav = inDir / "music.wav", flac = inDir / "music.flac";
    const uint64_t frames = uint64_t(minutes) * 60 * 44100;
    writeMusicLikeWav(wav, 44100, frames);
    if (!runCommand({"flac", "-s", "-f", "-5", "-o", flac.string(), wav.string()}).ok) {
        std::fprintf(stderr, "flac could not make the input\n");
        return 1;
    }
    const auto source = wavSamples(wav);
    const std::string road = besideMe("bench_run_road");
    auto roadArgs = [&](const std::string& format, const fs::path& in) {
        return std::vector<std::string>{road, format, ours.string(), in.string()};
    };
    auto exact = [&](const fs::path& out) {
        return [&source, out] { return checkSameSamples(wavSamples(out), source, out.filename().string()); };
    };
    auto exactDecode = [&](const fs::path& out) {
        return [&source, out] { return checkSameSamples(decodeWithFfmpeg(out), source, out.filename().string()); };
    };
    auto length = [&](const fs::path& out) {
        return [&source, out] {
            return checkLength(decodeWithFfmpeg(out), source.size(), 2 * 2 * 2048, out.filename().string());
        };
    };

    std::printf("the conversion road against the reference tools: %d minutes of 16-bit stereo 44100 Hz music-like\n"
                "signal, both sides pinned to CPU %d, %d interleaved runs after a warm-up\n",
                minutes, cpu, runs);

    // Start-up on its own: the program loads, makes the road and ends without a file.
    double startupCpu = 0;
    {
        std::vector<double> wall, cpuTime;
        long peak = 0;
        bool ok = true;
        for (int i = 0; i < runs; ++i) {
            const Run r = runCommand({road, "Mp3", ours.string()}, cpu);
            ok = ok && r.ok;
            wall.push_back(r.wall);
            cpuTime.push_back(r.cpu);
            peak = std::max(peak, r.peakKb);
        }
        if (!ok) {
            std::printf("start-up                   FAILED\n");
            return 1;
        }
        std::printf("start-up (no file)         %.3f s wall, %.3f s CPU (medians), %.1f MB; counted once in each road run below\n",
                    median(wall), median(cpuTime), peak / 1024.0);
        startupCpu = median(cpuTime);
    }

    struct Case {
        std::string name;
        Side ours, ref;
        double goal;  // CPU ratio
    };
    const fs::path oggOurs = ours / "music.ogg", oggRef = ref / "music.ogg";
    const fs::path wavOurs = ours / "music.wav", wavRef = ref / "music.wav";
    const fs::path aacOurs = ours / "music.aac", aacRef = ref / "music.aac";
    const fs::path mp3Ours = ours / "music.mp3", mp3Ref = ref / "music.mp3";
    const fs::path flacOurs = ours / "music.flac", flacRef = ref / "music.flac";
    const Case cases[] = {
        {"WAV->Ogg 128k vs ffmpeg",
         {"road", roadArgs("Ogg", wav), {ours}, length(oggOurs)},
         {"ffmpeg", {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", wav.string(), "-c:a", "libvorbis", "-b:a", "128k", oggRef.string()},
          {oggRef}, length(oggRef)},
         1.05},
        {"FLAC->WAV vs flac -d",
         {"road", roadArgs("Wav", flac), {ours}, exact(wavOurs)},
         {"flac -d", {"flac", "-s", "-f", "-d", "-o", wavRef.string(), flac.string()}, {wavRef}, exact(wavRef)},
         1.10},
        {"WAV->AAC 128k vs ffmpeg",
         {"road", roadArgs("AAC", wav), {ours}, length(aacOurs)},
         {"ffmpeg", {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", wav.string(), "-c:a", "aac", "-b:a", "128k", "-aac_tns", "0", aacRef.string()},
          {aacRef}, length(aacRef)},
         1.10},
        {"WAV->MP3 128k vs lame",
         {"road", roadArgs("Mp3", wav), {ours}, length(mp3Ours)},
         {"lame", {"lame", "--quiet", "--cbr", "-b", "128", "-q", "3", "-m", "j", wav.string(), mp3Ref.string()}, {mp3Ref},
          length(mp3Ref)},
         1.00},
        {"WAV->FLAC 5 vs flac -5",
         {"road", roadArgs("FLAC", wav), {ours}, exactDecode(flacOurs)},
         {"flac -5", {"flac", "-s", "-f", "-5", "-o", flacRef.string(), wav.string()}, {flacRef}, exactDecode(flacRef)},
         1.00},
    };
    printHeader();
    int failures = 0;
    std::vector<std::string> goals;
    for (const auto& c : cases) {
        const Comparison r = compare(c.ours, c.ref, runs, cpu);
        printComparison(c.name, r);
        if (!r.ok) {
            ++failures;
            continue;
        }
        // The windows convert many files in one process: the goal is judged on the work of a
        // file, the road's start-up (measured above) taken out of each of its runs.
        std::vector<double> inProcess;
        for (size_t i = 0; i < r.oursCpu.size(); ++i)
            inProcess.push_back(r.refCpu[i] > 0 ? (r.oursCpu[i] - startupCpu) / r.refCpu[i] : 0);
        char line[200];
        std::snprintf(line, sizeof line, "%-26s CPU ratio %.3f, %.3f without start-up, goal at most %.2f: %s",
                      c.name.c_str(), median(r.cpuRatio), median(inProcess), c.goal,
                      verdict(median(inProcess) <= c.goal));
        goals.push_back(line);
        if (c.name.starts_with("WAV->Ogg")) {
            std::error_code ec;
            const double a = double(fs::file_size(oggOurs, ec)), b = double(fs::file_size(oggRef, ec));
            std::snprintf(line, sizeof line, "%-26s size %.2f MB against %.2f MB (%+.1f %%), goal within 5 %%: %s", "",
                          a / 1e6, b / 1e6, 100 * (a / b - 1), verdict(b > 0 && std::abs(a / b - 1) <= 0.05));
            goals.push_back(line);
        }
    }
    std::printf("ratio = road / reference; CPU is user + system time of each process\n\n");

    // Memory: one run per format on a short and a ten times longer input.
    std::printf("peak memory of the road per output format, %d against %d minutes of input (one run each)\n",
                shortMinutes, longMinutes);
    std::printf("%-26s %10s %10s %8s\n", "output", "short MB", "long MB", "ratio");
    const fs::path shortWav = inDir / "short.wav", longWav = inDir / "long.wav", longFlac = inDir / "long.flac",
                   shortFlac = inDir / "short.flac";
    fs::remove(wav);  // room for the long input
    fs::remove(flac);
    writeMusicLikeWav(shortWav, 44100, uint64_t(shortMinutes) * 60 * 44100);
    writeMusicLikeWav(longWav, 44100, uint64_t(longMinutes) * 60 * 44100);
    for (const auto& [from, to] : {std::pair{shortWav, shortFlac}, std::pair{longWav, longFlac}}) {
        if (!runCommand({"flac", "-s", "-f", "-5", "-o", to.string(), from.string()}).ok) {
            std::fprintf(stderr, "flac could not make the input\n");
            return 1;
        }
    }
    struct MemoryCase {
        const char* name;
        const char* format;
        fs::path shortIn, longIn;
    } memoryCases[] = {
        {"MP3", "Mp3", shortWav, longWav},        {"Ogg Vorbis", "Ogg", shortWav, longWav},
        {"AAC", "AAC", shortWav, longWav},        {"Musepack", "Mpc", shortWav, longWav},
        {"FLAC", "FLAC", shortWav, longWav},      {"APE", "APE", shortWav, longWav},
        {"WAV", "Wav", shortWav, longWav},        {"WMA", "Wma", shortWav, longWav},
        {"WAV from FLAC", "Wav", shortFlac, longFlac},
    };
    bool memoryFlat = true;
    for (const auto& m : memoryCases) {
        long peaks[2] = {0, 0};
        bool ok = true;
        int i = 0;
        for (const auto& in : {m.shortIn, m.longIn}) {
            for (const auto& e : fs::directory_iterator(ours)) fs::remove_all(e.path());
            const Run r = runCommand({road, m.format, ours.string(), in.string()}, cpu);
            ok = ok && r.ok;
            peaks[i++] = r.peakKb;
        }
        if (!ok) {
            std::printf("%-26s FAILED\n", m.name);
            ++failures;
            continue;
        }
        const double ratio = double(peaks[1]) / double(peaks[0]);
        memoryFlat = memoryFlat && ratio <= 1.10;
        std::printf("%-26s %10.1f %10.1f %8.3f\n", m.name, peaks[0] / 1024.0, peaks[1] / 1024.0, ratio);
        std::fflush(stdout);
    }
    std::printf("\ngoals\n");
    for (const auto& g : goals) std::printf("%s\n", g.c_str());
    std::printf("%-26s long / short at most 1.10 for every format: %s\n", "peak memory", verdict(memoryFlat));
    return failures == 0 ? 0 : 1;
}
