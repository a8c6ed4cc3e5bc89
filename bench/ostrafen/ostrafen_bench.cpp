// The Musepack encoder control's job on one core: speed as a multiple of real time (the
// reference is the signal's own duration) and the bitrate, on the music-like signal at
// qualities 5, 0, 3, 7 and 10. Goals: at least 60x real time at quality 5, quality 5 between
// 150 and 200 kbit/s, the bitrate rising with quality. Every stream must decode (ffmpeg tool)
// to the source's length, give or take the whole frames that tool gives out. Then the bitrate
// of each quality on a denser stereo version of the signal.
//
//   ostrafen_bench [minutes] [runs]      (default 10 minutes, 5 runs per quality)

#include "bench/common/bench_util.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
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

    std::printf("Musepack encode, %d minutes 44.1 kHz stereo, one core; per quality warm-up + %d runs\n", minutes,
                runs);
    std::printf("%8s | %28s | %10s | %12s\n", "quality", "x real time (wall, min-max)", "x by CPU", "kbit/s");
    struct Row {
        int quality;
        double speed, kbps;
    };
    std::vector<Row> rows;
    for (int quality : {5, 0, 3, 7, 10}) {
        const std::vector<std::string> argv0{besideMe("bench_run_ostrafen"), wav.string(), out.string(),
                                             std::to_string(quality)};
        std::filesystem::remove(out);
        if (!runCommand(argv0, 0).ok) {
            std::printf("FAILED: the encoder did not finish at quality %d\n", quality);
            return 1;
        }
        const std::string bad = checkLength(decodeWithFfmpeg(out), frames * 2, 2 * 2 * 1152, "Ostrafen's stream");
        if (!bad.empty()) {
            std::printf("FAILED: quality %d: %s\n", quality, bad.c_str());
            return 1;
        }
        std::vector<double> walls, cpus;
        for (int i = 0; i < runs; ++i) {
            std::filesystem::remove(out);
            const Run r = runCommand(argv0, 0);
            if (!r.ok) {
                std::printf("FAILED: quality %d, run %d\n", quality, i + 1);
                return 1;
            }
            walls.push_back(r.wall);
            cpus.push_back(r.cpu);
        }
        const double kbps = double(std::filesystem::file_size(out)) * 8.0 / seconds / 1000.0;
        const double speed = seconds / median(walls);
        std::printf("%8d | %8.1fx (%5.1fx - %5.1fx)      | %9.1fx | %12.1f\n", quality, speed,
                    seconds / *std::max_element(walls.begin(), walls.end()),
                    seconds / *std::min_element(walls.begin(), walls.end()), seconds / median(cpus), kbps);
        rows.push_back({quality, speed, kbps});
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.quality < b.quality; });
    bool monotone = true;
    for (size_t i = 1; i < rows.size(); ++i) monotone = monotone && rows[i].kbps > rows[i - 1].kbps;
    const Row& q5 = *std::find_if(rows.begin(), rows.end(), [](const Row& r) { return r.quality == 5; });
    std::printf("goals: quality 5 at least 60x real time (%s), 150-200 kbit/s (%s); bitrate rises with quality (%s)\n",
                q5.speed >= 60 ? "met" : "NOT met", q5.kbps >= 150 && q5.kbps <= 200 ? "met" : "NOT met",
                monotone ? "met" : "NOT met");

    // The bitrate depends on the material: the same piece with partials up to 16 kHz and a noise
    // floor of its own in each channel, one encode per quality.
    const auto dense = dir / "dense.wav";
    writeDenseMusicLikeWav(dense, 44100, frames);
    std::printf("denser stereo signal, kbit/s:");
    for (int quality : {0, 3, 5, 7, 10}) {
        std::filesystem::remove(out);
        if (!runCommand({besideMe("bench_run_ostrafen"), dense.string(), out.string(), std::to_string(quality)}, 0).ok) {
            std::printf("\nFAILED: the encoder did not finish the denser signal at quality %d\n", quality);
            return 1;
        }
        std::printf(" q%d %.1f", quality, double(std::filesystem::file_size(out)) * 8.0 / seconds / 1000.0);
    }
    std::printf("\n");
    return 0;
}
