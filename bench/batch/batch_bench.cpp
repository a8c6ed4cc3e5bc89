// A folder of generated WAV files converted through the conversion road (as the batch window
// drives it: check, prepare, encode with tags, finish, pumping Qt events on every progress step)
// against a shell loop over the ffmpeg command-line tool with the same settings: MP3 at 128 kbit/s
// CBR (LAME quality 3) and FLAC level 5. Prints the time ratio and the peak memory of both. Each
// run happens in a child process, so start-up and memory are measured alike.
//
//   bench_batch [files] [seconds per file]      (default 20 files of 180 s)

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "converter/road/defaults.h"
#include "converter/road/road.h"
#include "platform/audio/audio_file_writer.h"
#include "platform/com/com.h"
#include "bench/common/bench_util.h"
#include "platform/temp/job_temp.h"
#include "platform/wav/wav_header.h"

namespace fs = std::filesystem;

namespace {

void writeSignalWav(const fs::path& path, int seconds, uint32_t seed) {
    const int rate = 44100;
    const int64_t frames = int64_t(seconds) * rate;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path.string());
    auto header = pl::wav::makeHeader({2, rate, 16}, uint64_t(frames) * 4);
    std::fwrite(header.data(), 1, header.size(), f);
    std::vector<int16_t> block(2 * 4096);
    uint32_t noise = seed;
    for (int64_t i = 0; i < frames;) {
        const int64_t n = std::min<int64_t>(4096, frames - i);
        for (int64_t k = 0; k < n; ++k, ++i) {
            noise = noise * 1664525u + 1013904223u;
            const double t = double(i) / rate;
            const double tone = std::sin(2 * M_PI * (220 + 40 * std::sin(t / 7)) * t);
            block[2 * k] = int16_t(9000 * tone + int(noise >> 24) - 128);
            block[2 * k + 1] = int16_t(9000 * std::sin(2 * M_PI * 331 * t) + int((noise >> 16) & 0xFF) - 128);
        }
        std::fwrite(block.data(), sizeof(int16_t), size_t(n) * 2, f);
    }
    if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path.string());
}

// The window's row as far as the road needs it: events are pumped as the window does.
struct PumpingRow : pl::road::RowView {
    void setProgressText(const std::string&) override {}
    void setTagText(const std::string&) override {}
    void setPercent(int) override {}
    void pumpEvents() override { QCoreApplication::processEvents(); }
};

int runRoad(const std::vector<fs::path>& inputs, const fs::path& outDir, const std::string& format,
            const fs::path& registry) {
    int argc = 1;
    char name[] = "bench_batch";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    pl::com::setRegistryPath(registry);
    pl::audio::AudioFileWriter writer;
    if (format == "Mp3" && !writer.SetFormatMP3(44100, 128, 2)) return 2;
    auto writerView = pl::road::wrapWriter(writer);
    pl::road::RoadSettings settings;
    settings.writer = writerView.get();
    settings.flacCompressionLevel = 5;
    pl::road::CancelFlags cancel;
    pl::road::ConversionRoad road(pl::road::RoadPolicy::batch(), cancel, settings);
    PumpingRow row;
    int failed = 0;
    for (const auto& in : inputs) {
        pl::road::FileJob job;
        job.sourcePath = in.string();
        job.inputPath = job.sourcePath;
        if (road.checkInput(job, row)) {
            road.resetTags(job);
            if (road.prepareInput(job, row) != pl::road::ConversionRoad::Prepared::Failed) {
                job.outputBase = (outDir / pl::road::outputBaseName(job)).string();
                road.encode(job, format, row);
            }
        }
        road.finishFile(job);
        if (job.rowFailed || job.outputPath.empty()) ++failed;
    }
    return failed == 0 ? 0 : 1;
}

int runShellLoop(const fs::path& inDir, const fs::path& outDir, const std::string& args, const std::string& ext) {
    const std::string script = "cd '" + inDir.string() + "' && for f in *.wav; do ffmpeg -nostdin -hide_banner " +
                               "-loglevel error -y -i \"$f\" " + args + " '" + outDir.string() +
                               "'/\"${f%.wav}" + ext + "\" || exit 1; done";
    execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    return 127;
}

fs::path libraryFolder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return exe.parent_path().parent_path() / "lib";
}

void clearFolder(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 180;
    pl::JobTempFolder temp("bench-batch");
    const fs::path inDir = temp.path() / "in";
    const fs::path smallDir = temp.path() / "small";
    const fs::path outDir = temp.path() / "out";
    fs::create_directories(inDir);
    fs::create_directories(smallDir);
    fs::create_directories(outDir);
    std::vector<fs::path> inputs, small;
    for (int i = 0; i < files; ++i) {
        const fs::path p = inDir / ("track" + std::to_string(i + 1) + ".wav");
        writeSignalWav(p, seconds, 12345u + unsigned(i));
        inputs.push_back(p);
    }
    // A tenth of the work (two files of a tenth of the length) to show that memory stays flat.
    for (int i = 0; i < 2; ++i) {
        const fs::path p = smallDir / ("short" + std::to_string(i + 1) + ".wav");
        writeSignalWav(p, std::max(1, seconds / 10), 777u + unsigned(i));
        small.push_back(p);
    }
    const fs::path registry = temp.path() / "registry";
    pl::com::setRegistryPath(registry);
    if (pl::com::registerLibrary(libraryFolder() / "libWendsley_Encoder.so") != pl::com::kOk) {
        std::fprintf(stderr, "cannot register the FLAC encoder control from %s\n", libraryFolder().c_str());
        return 1;
    }

    struct Case {
        const char* name;
        std::string format;
        std::string ffmpegArgs;
        std::string ext;
    } cases[] = {
        {"WAV->MP3 128k CBR", "Mp3", "-c:a libmp3lame -b:a 128k -compression_level 3", ".mp3"},
        {"WAV->FLAC 5", "FLAC (Free Lossless Audio Codec)", "-c:a flac -compression_level 5", ".flac"},
    };
    std::printf("%d files of %d s, stereo 44100 Hz; the road (reference: a shell loop over ffmpeg)\n", files, seconds);
    std::printf("%-18s %9s %9s %7s %13s %14s %13s\n", "conversion", "road s", "ffmpeg s", "ratio", "road peak MB",
                "ffmpeg peak MB", "road small MB");
    int failures = 0;
    for (const auto& c : cases) {
        clearFolder(outDir);
        const pl::bench::ChildRun road = pl::bench::runChild([&] { return runRoad(inputs, outDir, c.format, registry); });
        clearFolder(outDir);
        const pl::bench::ChildRun ffmpeg = pl::bench::runChild([&] { return runShellLoop(inDir, outDir, c.ffmpegArgs, c.ext); });
        clearFolder(outDir);
        const pl::bench::ChildRun little = pl::bench::runChild([&] { return runRoad(small, outDir, c.format, registry); });
        clearFolder(outDir);
        if (!road.ok || !ffmpeg.ok || !little.ok) ++failures;
        std::printf("%-18s %9.2f %9.2f %7.3f %13.1f %14.1f %13.1f%s\n", c.name, road.seconds, ffmpeg.seconds,
                    ffmpeg.seconds > 0 ? road.seconds / ffmpeg.seconds : 0.0, road.peakKb / 1024.0,
                    ffmpeg.peakKb / 1024.0, little.peakKb / 1024.0, road.ok && ffmpeg.ok && little.ok ? "" : "  FAILED");
    }
    std::printf("ratio = road time / ffmpeg loop time (goal: at most 1.10)\n");
    return failures == 0 ? 0 : 1;
}
