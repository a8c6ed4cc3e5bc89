// The M4A/ALAC decoder control (created by ProgID in bench_run_control, writing a WAV file)
// against the ffmpeg tool decoding the same file to a WAV file. Interleaved runs after a
// warm-up; median ratios. Both WAV files must hold the source's samples exactly.
//
//   bench_alac [minutes] [runs]      (default 10 minutes, 5 runs)

#include "bench/common/bench_util.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace pl::bench;

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int runs = runsArg(argc, argv, 2);
    ScratchFolder dir("alac-bench");
    const auto wav = dir / "source.wav", m4a = dir / "source.m4a", ours = dir / "ours.wav", ref = dir / "ffmpeg.wav";
    writeMusicLikeWav(wav, 44100, uint64_t(minutes) * 60 * 44100);
    if (!runCommand({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", wav.string(), "-c:a", "alac", "-map_metadata",
                     "-1", "-f", "ipod", m4a.string()})
             .ok) {
        std::fprintf(stderr, "ffmpeg could not make the ALAC file\n");
        return 1;
    }
    if (const std::string why = registerControl(dir, "libPerrowit.so"); !why.empty()) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    const auto source = wavSamples(wav);
    const Side a{"Perrowit", {besideMe("bench_run_control"), "perrowit", m4a.string(), ours.string()}, {ours},
                 [&] { return checkSameSamples(wavSamples(ours), source, "Perrowit's WAV"); }};
    const Side b{"ffmpeg", {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", m4a.string(), "-c:a", "pcm_s16le", ref.string()},
                 {ref}, [&] { return checkSameSamples(wavSamples(ref), source, "ffmpeg's WAV"); }};
    return runSingle("ALAC decode to WAV, " + std::to_string(minutes) + " minutes 44.1 kHz 16-bit stereo",
                     "Perrowit vs ffmpeg", a, b, runs, "ratio = Perrowit / ffmpeg (goal: at or below 1.0)");
}
