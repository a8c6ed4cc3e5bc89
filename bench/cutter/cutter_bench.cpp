// Opening a file in the cutter (bench_run_cutter: decoding once into the private temporary WAV
// while gathering the peaks) against a plain decode of the same file by the ffmpeg tool to a
// null output. MP3 (LAME, 192 kbit/s) and FLAC inputs of the same music-like signal, each at
// the given length and at a sixth of it, so the peak memory can be seen not to grow with the
// length. Interleaved runs after a warm-up; median ratios.
//
//   bench_cutter [minutes] [runs]      (default 60 minutes, 5 runs)

#include "bench/common/bench_util.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace pl::bench;

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::max(6, std::atoi(argv[1])) : 60;
    const int runs = runsArg(argc, argv, 2);
    ScratchFolder dir("bench-cutter");
    const std::string ours = besideMe("bench_run_cutter");

    std::printf("cutter open vs plain ffmpeg decode; music-like 16-bit stereo 44100 Hz signal, %d interleaved runs\n",
                runs);
    printHeader();
    int failures = 0;
    for (const int length : {minutes / 6, minutes}) {
        const auto wav = dir / "signal.wav";
        const auto mp3 = dir / ("signal-" + std::to_string(length) + ".mp3");
        const auto flac = dir / ("signal-" + std::to_string(length) + ".flac");
        writeMusicLikeWav(wav, 44100, uint64_t(length) * 60 * 44100);
        if (!runCommand({"lame", "--quiet", "--cbr", "-b", "192", wav.string(), mp3.string()}).ok ||
            !runCommand({"flac", "-s", "-f", "-5", "-o", flac.string(), wav.string()}).ok) {
            std::fprintf(stderr, "lame or flac could not make the inputs\n");
            return 1;
        }
        std::filesystem::remove(wav);
        for (const auto& [kind, file] : {std::pair{"MP3", mp3}, std::pair{"FLAC", flac}}) {
            const Side mine{"ours", {ours, file.string()}, {}, [] { return std::string(); }};
            const Side ref{"ffmpeg", {"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-f", "null", "-"}, {},
                           [] { return std::string(); }};
            const Comparison r = compare(mine, ref, runs);
            printComparison(std::string(kind) + " " + std::to_string(length) + " min open", r);
            if (!r.ok) ++failures;
        }
    }
    std::printf("ratio = ours / reference (goal: at or below 1.20; our peak memory the same at both lengths)\n");
    return failures == 0 ? 0 : 1;
}
