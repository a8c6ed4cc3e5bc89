// The FLAC decoder control (created by ProgID in bench_run_control, decoding to a WAV file)
// against the `flac -d` tool decoding the same file to a WAV file. Interleaved runs after a
// warm-up; median ratios. Both WAV files must hold the source's samples exactly.
//
//   wendsley_bench [minutes] [runs]      (default 10 minutes, 5 runs)

#include "bench/common/bench_util.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace pl::bench;

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int runs = runsArg(argc, argv, 2);
    ScratchFolder dir("wendsley-bench");
    const auto wav = dir / "source.wav", flac = dir / "source.flac", ours = dir / "ours.wav", ref = dir / "flac.wav";
    writeMusicLikeWav(wav, 44100, uint64_t(minutes) * 60 * 44100);
    if (!runCommand({"flac", "-s", "-f", "-5", "-o", flac.string(), wav.string()}).ok) {
        std::fprintf(stderr, "flac could not encode the source\n");
        return 1;
    }
    if (const std::string why = registerControl(dir, "libWendsley.so"); !why.empty()) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    const auto source = wavSamples(wav);
    const Side a{"Wendsley", {besideMe("bench_run_control"), "wendsley", flac.string(), ours.string()}, {ours},
                 [&] { return checkSameSamples(wavSamples(ours), source, "Wendsley's WAV"); }};
    const Side b{"flac -d", {"flac", "-s", "-f", "-d", "-o", ref.string(), flac.string()}, {ref},
                 [&] { return checkSameSamples(wavSamples(ref), source, "flac's WAV"); }};
    return runSingle("FLAC decode to WAV, " + std::to_string(minutes) + " minutes 44.1 kHz 16-bit stereo",
                     "Wendsley vs flac -d", a, b, runs, "ratio = Wendsley / flac -d (goal: at or below 1.10)");
}
