// The AAC encoder control's job (bench_run_gorsemont, set as the converter windows set it: LC,
// MPEG-4, mid/side, no TNS, 128 kbit/s) against the ffmpeg tool's AAC encoder with the same
// bitrate and TNS off too. Interleaved runs after a warm-up; median ratios. Both streams must
// decode to the source's length (give or take the codec's priming and padding).
//
//   gorsemont_bench [minutes] [runs]      (default 10 minutes, 5 runs)

#include "bench/common/bench_util.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace pl::bench;

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int runs = runsArg(argc, argv, 2);
    ScratchFolder dir("gorsemont-bench");
    const auto wav = dir / "source.wav", ours = dir / "ours.aac", ref = dir / "ffmpeg.aac";
    const uint64_t frames = uint64_t(minutes) * 60 * 44100;
    writeMusicLikeWav(wav, 44100, frames);
    const uint64_t tolerance = 2 * 3 * 1024;
    const Side a{"Gorsemont", {besideMe("bench_run_gorsemont"), wav.string(), ours.string()}, {ours},
                 [&] { return checkLength(decodeWithFfmpeg(ours), frames * 2, tolerance, "Gorsemont's stream"); }};
    const Side b{"ffmpeg aac", {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", wav.string(), "-c:a", "aac", "-b:a", "128k",
                                "-aac_tns", "0", ref.string()},
                 {ref}, [&] { return checkLength(decodeWithFfmpeg(ref), frames * 2, tolerance, "ffmpeg's stream"); }};
    return runSingle("AAC encode, " + std::to_string(minutes) +
                         " minutes 44.1 kHz stereo at 128 kbit/s, TNS off on both sides",
                     "Gorsemont vs ffmpeg aac", a, b, runs, "ratio = Gorsemont / ffmpeg (goal: at or below 1.10)");
}
