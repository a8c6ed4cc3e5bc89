// Our APE compressor (bench_run_ape) against the Java compressor (libjmac-java) at each of the
// four levels, once with every core the machine gives and once with both sides pinned to one
// core. Interleaved runs after a warm-up; median ratios. Both outputs must decode bit-exact to
// the source (checked with the ffmpeg tool's APE decoder); sizes are printed side by side.
//
//   ape_bench [seconds] [runs]      (default 120 seconds of signal, 5 runs)

#include "bench/common/bench_util.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace pl::bench;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const unsigned seconds = argc > 1 ? unsigned(std::max(1, std::atoi(argv[1]))) : 120;
    const int runs = runsArg(argc, argv, 2);
    const fs::path jar = "/usr/share/java/jmac.jar";
    if (!fs::exists(jar) || !runCommand({"java", "-version"}).ok) {
        std::fprintf(stderr, "the reference (java and %s) is not installed: nothing to compare with\n", jar.c_str());
        return 1;
    }
    ScratchFolder dir("ape-bench");
    const auto wav = dir / "signal.wav", ours = dir / "ours.ape", theirs = dir / "java.ape";
    writeMusicLikeWav(wav, 44100, uint64_t(seconds) * 44100);
    const auto source = wavSamples(wav);
    auto exact = [&](const fs::path& out) {
        return [&source, out] { return checkSameSamples(decodeWithFfmpeg(out), source, out.filename().string()); };
    };
    std::printf("APE compressor, %u s 16-bit stereo signal; reference: libjmac-java; %d interleaved runs after a warm-up\n",
                seconds, runs);
    printHeader();
    int failures = 0;
    for (const int cpu : {-1, 0}) {
        for (int level = 1; level <= 4; ++level) {
            const Side a{"ours", {besideMe("bench_run_ape"), std::to_string(level * 1000), wav.string(), ours.string()},
                         {ours}, exact(ours)};
            const Side b{"java", {"java", "-jar", jar.string(), "c" + std::to_string(level), wav.string(), theirs.string()},
                         {theirs}, exact(theirs)};
            const Comparison r = compare(a, b, runs, cpu);
            printComparison("level " + std::to_string(level * 1000) + (cpu < 0 ? " all cores" : " one core"), r);
            if (!r.ok) {
                ++failures;
                continue;
            }
            std::error_code e1, e2;
            const auto s1 = fs::file_size(ours, e1), s2 = fs::file_size(theirs, e2);
            if (cpu < 0 && !e1 && !e2)
                std::printf("%-26s ours %llu bytes, java %llu bytes (%+.3f %%)\n", "", (unsigned long long)s1,
                            (unsigned long long)s2, 100.0 * (double(s1) - double(s2)) / double(s2));
        }
    }
    std::printf("goals: one-core wall ratio at or below 0.333 at every level; sizes within 0.5 %%\n");
    return failures == 0 ? 0 : 1;
}
