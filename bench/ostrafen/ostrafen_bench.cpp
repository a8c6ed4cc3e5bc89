// The Musepack encoder control's job on one core: speed as a multiple of real time (the
// reference is the signal's own duration; goal: at least 100x) and the bitrate it gives, on the
// music-like signal at the default quality. The stream must decode (ffmpeg tool) to the
// source's length, give or take the whole frames that tool gives out.
//
//   ostrafen_bench [minutes] [runs]      (default 10 minutes, 5 runs)

#include "bench/common/bench_util.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

using namespace pl::bench;

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int runs = runsArg(argc, argv, 2);
    ScratchFolder dir("ostrafen-bench");
    const auto wav = dir / "source.wav", out = dir / "ours.mpc";
    const uint64_t frames = uint64_t(minutes) * 60 * 44100;
    writeMusicLikeWav(wav, 44100, frames);
    const double seconds = double(frames) / 44100.0;
    const std::vector<std::string> argv0{besideMe("bench_run_ostrafen"), wav.string(), out.string()};

    std::printf("Musepack encode, %d minutes 44.1 kHz stereo, default quality, one core; warm-up + %d runs\n",
                minutes, runs);
    std::filesystem::remove(out);
    if (!runCommand(argv0, 0).ok) {
        std::printf("FAILED: the encoder did not finish\n");
        return 1;
    }
    const std::string bad = checkLength(decodeWithFfmpeg(out), frames * 2, 2 * 2 * 1152, "Ostrafen's stream");
    if (!bad.empty()) {
        std::printf("FAILED: %s\n", bad.c_str());
        return 1;
    }
    std::vector<double> walls, cpus;
    long peak = 0;
    for (int i = 0; i < runs; ++i) {
        std::filesystem::remove(out);
        const Run r = runCommand(argv0, 0);
        if (!r.ok) {
            std::printf("FAILED: run %d\n", i + 1);
            return 1;
        }
        walls.push_back(r.wall);
        cpus.push_back(r.cpu);
        peak = std::max(peak, r.peakKb);
    }
    const double kbps = double(std::filesystem::file_size(out)) * 8.0 / seconds / 1000.0;
    std::printf("speed: %.1fx real time (wall, median; min %.1fx, max %.1fx), %.1fx by CPU time\n",
                seconds / median(walls), seconds / *std::max_element(walls.begin(), walls.end()),
                seconds / *std::min_element(walls.begin(), walls.end()), seconds / median(cpus));
    std::printf("bitrate: %.1f kbit/s; peak memory %.1f MB\n", kbps, double(peak) / 1024.0);
    std::printf("goal: at least 100x real time\n");
    return 0;
}
