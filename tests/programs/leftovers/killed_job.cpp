// A job of either program that gets killed half-way: it starts a save of parts, a join or a
// conversion as the windows run them, and once its partial output is being written it tells the
// test (one byte on descriptor 3) and waits to be killed. With "exit" the job runs on a thread of
// its own and, once it writes, the main thread ends the process with exit(), as Qt's display
// plug-in does when the display goes away.
//
//   killed_job save|save-tagging|join|convert <input.wav> <output folder> [exit]
//
// save-tagging saves the parts in MP3 and waits to be killed when the first part's tags are
// being written.
#include "engine/cutter/cut_document.h"
#include "engine/cutter/join_files.h"
#include "engine/cutter/part_saver.h"
#include "engine/road/defaults.h"
#include "engine/road/road.h"
#include "engine/shell/format_writer.h"
#include "platform/audio/audio_file_writer.h"
#include "platform/temp/leftovers.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int kReadyFd = 3;
// Where the job says it writes: the test, or with "exit" the main thread.
int readyFd = kReadyFd;

// Called from the job's progress: from here on the process only waits for its end.
[[noreturn]] void readyToBeKilled() {
    (void)!::write(readyFd, "r", 1);
    for (;;) ::pause();
}

// Tags as the cutter writes them, but the first write waits for the kill.
struct KilledWhileTagging final : pl::cutter::PartTagWriter {
    bool WriteTag(const pl::tags::AudioTag&, const std::string&, const std::string&) override { readyToBeKilled(); }
    std::string LastError() const override { return {}; }
};

int save(const std::string& input, const fs::path& folder, bool killWhileTagging) {
    pl::cutter::KeepRunningFlag keepRunning{true};
    pl::cutter::CutDocument document(keepRunning);
    if (document.Open(input, nullptr) != pl::cutter::OpenStatus::Opened) return 2;
    pl::audio::AudioFileWriter writer;
    auto format = pl::dialogs::WrapWriter(writer);
    auto source = pl::cutter::ReaderSource(document.Reader());
    auto sink = pl::cutter::WriterSink(writer);
    auto fileTags = pl::cutter::FileTagWriter();
    KilledWhileTagging killingTags;
    pl::cutter::PartTagWriter& tags = killWhileTagging ? static_cast<pl::cutter::PartTagWriter&>(killingTags) : *fileTags;
    pl::cutter::PartSaver saver(*source, *format, *sink, tags, keepRunning);
    saver.documentPath = input;
    if (!killWhileTagging) saver.progress = [](const pl::cutter::SaveProgress&) { readyToBeKilled(); };
    const int64_t half = document.TotalSamples() / 2;
    const std::vector<pl::cutter::PartSpan> parts = {{0, half, "", 1}, {half, half, "", 2}};
    (void)saver.SaveAll(killWhileTagging ? pl::cutter::CutFormat::Mp3 : pl::cutter::CutFormat::Wav, parts,
                        folder.string(), {"Band", "", "", "", 8});
    return 3;
}

int join(const std::string& input, const fs::path& folder) {
    pl::audio::AudioFileWriter writer;
    if (!writer.SetFormatPCM(44100, 2, 16)) return 2;
    pl::CancelFlag cancel{0};
    (void)pl::cutter::joinFiles(
        2, [&](int) { return input; }, (folder / "Joined.wav").string(), writer, cancel,
        [](const pl::cutter::JoinProgress&) { readyToBeKilled(); });
    return 3;
}

// The road also pumps events before the encoder starts: the kill waits for the partial output.
struct KilledRow : pl::road::RowView {
    fs::path folder;
    void setProgressText(const std::string&) override {}
    void setTagText(const std::string&) override {}
    void setPercent(int) override {}
    void pumpEvents() override {
        for (const auto& entry : fs::directory_iterator(folder))
            if (pl::temp::isPartialName(entry.path().filename().string())) readyToBeKilled();
    }
};

int convert(const std::string& input, const fs::path& folder) {
    pl::audio::AudioFileWriter writer;
    if (!writer.SetFormatMP3(44100, 128, 2)) return 2;
    auto writerView = pl::road::wrapWriter(writer);
    pl::road::UnavailableComponents components;
    pl::road::RoadSettings settings;
    settings.writer = writerView.get();
    settings.components = &components;
    pl::road::CancelFlags cancel;
    pl::road::ConversionRoad road(pl::road::RoadPolicy::batch(), cancel, settings);
    KilledRow row;
    row.folder = folder;
    pl::road::FileJob job;
    job.sourcePath = job.inputPath = input;
    if (!road.checkInput(job, row)) return 2;
    road.resetTags(job);
    if (road.prepareInput(job, row) == pl::road::ConversionRoad::Prepared::Failed) return 2;
    job.outputBase = (folder / pl::road::outputBaseName(job)).string();
    road.encode(job, "Mp3", row);
    return 3;
}

int run(const std::string& mode, const std::string& input, const fs::path& folder) {
    if (mode == "save") return save(input, folder, false);
    if (mode == "save-tagging") return save(input, folder, true);
    if (mode == "join") return join(input, folder);
    if (mode == "convert") return convert(input, folder);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4) return run(argv[1], argv[2], argv[3]);
    if (argc != 5 || std::string(argv[4]) != "exit") return 1;
    int ready[2];
    if (::pipe(ready) != 0) return 1;
    readyFd = ready[1];
    std::thread([argv] { ::_exit(run(argv[1], argv[2], argv[3])); }).detach();
    char c = 0;
    if (::read(ready[0], &c, 1) != 1) return 1;
    (void)!::write(kReadyFd, "r", 1);
    std::exit(0);
}
