// Our side of bench_batch: the given WAV files through the conversion road, as the batch window
// drives it (check, prepare, encode with tags, finish, pumping Qt events on every progress
// step), into OUTDIR. Exits 0 only when every file converted.
//
//   bench_run_road Mp3|FLAC OUTDIR IN...      (controls from $PL_COM_REGISTRY)

#include <QCoreApplication>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/road/defaults.h"
#include "engine/road/road.h"
#include "platform/audio/audio_file_writer.h"

namespace fs = std::filesystem;

namespace {

// The window's row as far as the road needs it: events are pumped as the window does.
struct PumpingRow : pl::road::RowView {
    void setProgressText(const std::string&) override {}
    void setTagText(const std::string&) override {}
    void setPercent(int) override {}
    void pumpEvents() override { QCoreApplication::processEvents(); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_run_road Mp3|FLAC OUTDIR IN...\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    const std::string format = std::string(argv[1]) == "FLAC" ? "FLAC (Free Lossless Audio Codec)" : argv[1];
    const fs::path outDir = argv[2];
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
    for (int i = 3; i < argc; ++i) {
        pl::road::FileJob job;
        job.sourcePath = argv[i];
        job.inputPath = job.sourcePath;
        if (road.checkInput(job, row)) {
            road.resetTags(job);
            if (road.prepareInput(job, row) != pl::road::ConversionRoad::Prepared::Failed) {
                job.outputBase = (outDir / pl::road::outputBaseName(job)).string();
                road.encode(job, format, row);
            }
        }
        road.finishFile(job);
        if (job.rowFailed || job.outputPath.empty()) {
            std::fprintf(stderr, "%s did not convert\n", argv[i]);
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
