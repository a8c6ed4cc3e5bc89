// Our side of bench_batch and bench_road: the given files through the conversion road, as the
// batch window drives it (check, prepare, encode with tags, verify, finish, pumping Qt events on
// every progress step), into OUTDIR, all in this one process. Exits 0 only when every file
// converted. Without input files it starts up, makes the road and ends: what start-up costs.
//
//   bench_run_road FORMAT OUTDIR [IN...]      (controls from $PL_COM_REGISTRY)
//
// FORMAT: Mp3 (128 kbit/s CBR, LAME quality 3, joint stereo), Ogg (nominal 128 kbit/s, no
// minimum or maximum), Wav (16-bit stereo 44100 Hz), AAC (LC, MPEG-4, 128 kbit/s, TNS off, no
// bandwidth limit), FLAC (level 5), APE (level 2000), Mpc (quality 5), Wma (profile 39).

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

struct Format {
    const char* name;
    const char* text;  // the output format as the windows name it
};

constexpr Format kFormats[] = {
    {"Mp3", "Mp3"},
    {"Ogg", "Ogg"},
    {"Wav", "Wav"},
    {"Wma", "Wma"},
    {"AAC", "AAC"},
    {"FLAC", "FLAC (Free Lossless Audio Codec)"},
    {"APE", "APE (MonKey's audio)"},
    {"Mpc", "Mpc (Musepack)"},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_run_road FORMAT OUTDIR [IN...]\n");
        return 2;
    }
    const std::string name = argv[1];
    std::string format;
    for (const auto& f : kFormats)
        if (name == f.name) format = f.text;
    if (format.empty()) {
        std::fprintf(stderr, "unknown format %s\n", name.c_str());
        return 2;
    }
    QCoreApplication app(argc, argv);
    const fs::path outDir = argv[2];
    pl::audio::AudioFileWriter writer;
    writer.WMASupport(true);
    bool set = true;
    if (name == "Mp3") set = writer.SetFormatMP3(44100, 128, 2);
    if (name == "Ogg") set = writer.SetFormatOggVorbis(44100, 2, 128, 0, 0, -1);
    if (name == "Wav") set = writer.SetFormatPCM(44100, 2, 16);
    if (name == "Wma") set = writer.SetFormatWMA(39);
    if (!set) {
        std::fprintf(stderr, "the writer refuses %s\n", name.c_str());
        return 2;
    }
    auto writerView = pl::road::wrapWriter(writer);
    pl::road::RoadSettings settings;
    settings.writer = writerView.get();
    settings.flacCompressionLevel = 5;
    settings.apeCompressionLevel = 2000;
    settings.mpcQuality = 5;
    settings.aacQuality = false;
    settings.aacBitRate = 128;
    settings.aacTns = false;
    settings.aacBandwidth = 0;
    settings.aacProfile = "LC";
    settings.aacAdts = "MPEG-4";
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
        if (!job.converted()) {
            std::fprintf(stderr, "%s did not convert: %s\n", argv[i], job.result.text().c_str());
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
