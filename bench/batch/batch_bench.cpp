// A folder of WAV files converted through the conversion road (bench_run_road, one process for
// the whole folder, as the batch window does it; its start-up is measured and printed apart) against a shell loop over the reference tool
// with the same settings: MP3 at 128 kbit/s CBR (LAME quality 3, joint stereo) against `lame`,
// FLAC level 5 against `flac -5`. Interleaved runs after a warm-up; median ratios and peak
// memory (a tenth of the work is run too, to show how our memory grows). Every output is
// checked: FLAC bit-exact, MP3 to the right length. The memory figures are each child's own
// (a tiny program's is printed first to show it).
//
//   bench_batch [files] [seconds per file] [runs]      (default 20 files of 180 s, 5 runs)

#include "bench/common/bench_util.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace pl::bench;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 180;
    const int runs = runsArg(argc, argv, 3);
    ScratchFolder dir("bench-batch");
    const fs::path inDir = dir / "in", smallDir = dir / "small", outOurs = dir / "ours", outRef = dir / "ref";
    for (const auto& d : {inDir, smallDir}) fs::create_directories(d);
    std::vector<std::string> inputs, small;
    for (int i = 0; i < files; ++i) {
        inputs.push_back((inDir / ("track" + std::to_string(i + 1) + ".wav")).string());
        writeMusicLikeWav(inputs.back(), 44100, uint64_t(seconds) * 44100);
    }
    for (int i = 0; i < 2; ++i) {
        small.push_back((smallDir / ("short" + std::to_string(i + 1) + ".wav")).string());
        writeMusicLikeWav(small.back(), 44100, uint64_t(std::max(1, seconds / 10)) * 44100);
    }
    if (const std::string why = registerControl(dir, "libWendsley_Encoder.so"); !why.empty()) {
        std::fprintf(stderr, "cannot register the FLAC encoder control: %s\n", why.c_str());
        return 1;
    }
    const auto source = wavSamples(inputs.front());

    // Every input has its output in `out`, and each decodes as it should.
    auto checkAll = [&](const fs::path& out, const std::vector<std::string>& ins, const std::string& ext, bool lossless) {
        return [=, &source]() -> std::string {
            for (const auto& in : ins) {
                const fs::path o = out / (fs::path(in).stem().string() + ext);
                if (!fs::exists(o)) return "no output " + o.filename().string();
                // Every input holds the same piece from its start, so the first file's samples
                // are the reference for the first values of each.
                const auto got = decodeWithFfmpeg(o);
                const uint64_t want = fs::file_size(in) / 2 - 22;
                const std::string why = lossless ? (got.size() == want && std::equal(source.begin(), source.begin() + long(std::min<size_t>(want, source.size())), got.begin())
                                                        ? ""
                                                        : o.filename().string() + ": not the source's samples")
                                                 : checkLength(got, want, 2 * 2 * 2048, o.filename().string());
                if (!why.empty()) return why;
            }
            return "";
        };
    };
    // A shell loop over the tool; `tool` reads its input as "$1" and writes "$2".
    auto loop = [](const fs::path& out, const std::string& tool, const std::string& ext, const fs::path& in) {
        return std::vector<std::string>{"sh", "-c",
                                        "enc() { " + tool + "; }; for f in '" + in.string() +
                                            "'/*.wav; do enc \"$f\" '" + out.string() + "'/\"$(basename \"$f\" .wav)" +
                                            ext + "\" || exit 1; done"};
    };
    auto ours = [&](const std::string& format, const fs::path& out, const std::vector<std::string>& ins) {
        std::vector<std::string> argv{besideMe("bench_run_road"), format, out.string()};
        argv.insert(argv.end(), ins.begin(), ins.end());
        return argv;
    };
    struct Case {
        std::string name, format, tool, ext;
        bool lossless;
    } cases[] = {
        {"WAV->MP3 128k vs lame", "Mp3", "lame --quiet --cbr -b 128 -q 3 -m j \"$1\" \"$2\"", ".mp3", false},
        {"WAV->FLAC 5 vs flac -5", "FLAC", "flac -s -f -5 -o \"$2\" \"$1\"", ".flac", true},
    };
    std::printf("%d files of %d s, stereo 44100 Hz; %d interleaved runs after a warm-up\n", files, seconds, runs);
    for (const auto& d : {outOurs, outRef}) fs::create_directories(d);
    // The peaks below are the children's own: a program that holds nothing reads a few MB.
    const Run tiny = runCommand({"true"});
    std::printf("peak memory of a tiny program (true): %.1f MB\n", tiny.peakKb / 1024.0);
    if (!tiny.ok || tiny.peakKb >= 10 * 1024) {
        std::fprintf(stderr, "the memory figures are not the children's own\n");
        return 1;
    }
    // The road's program started without a file: what start-up costs, paid once per run of the
    // road below (the shell loops pay their tool's start-up once per file).
    {
        std::vector<double> wall, cpu;
        long peak = 0;
        for (int i = 0; i < runs; ++i) {
            const Run r = runCommand({besideMe("bench_run_road"), "Mp3", outOurs.string()});
            if (!r.ok) {
                std::fprintf(stderr, "the road's program does not start\n");
                return 1;
            }
            wall.push_back(r.wall);
            cpu.push_back(r.cpu);
            peak = std::max(peak, r.peakKb);
        }
        std::printf("road start-up (no file): %.3f s wall, %.3f s CPU (medians), %.1f MB; once per road run below\n",
                    median(wall), median(cpu), peak / 1024.0);
    }
    printHeader();
    int failures = 0;
    for (const auto& c : cases) {
        // The output folders are emptied before every run (the road would otherwise pick "name (1)").
        const Side a{"road", ours(c.format, outOurs, inputs), {outOurs}, checkAll(outOurs, inputs, c.ext, c.lossless)};
        const Side b{c.tool.substr(0, c.tool.find(' ')), loop(outRef, c.tool, c.ext, inDir), {outRef},
                     checkAll(outRef, inputs, c.ext, c.lossless)};
        const Comparison r = compare(a, b, runs);
        printComparison(c.name, r);
        if (!r.ok) ++failures;
        const Run little = runCommand(ours(c.format, outOurs, small));
        if (r.ok)
            std::printf("%-26s road peak %.1f MB for a tenth of the work (%.1f MB for all of it)\n", "",
                        little.peakKb / 1024.0, r.oursPeakKb / 1024.0);
        if (!little.ok) ++failures;
    }
    std::printf("ratio = road / shell loop over the tool, every road output verified (goal: CPU at or below 0.95 for\n"
                "MP3 and 1.00 for FLAC)\n");
    return failures == 0 ? 0 : 1;
}
