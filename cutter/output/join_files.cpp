/*
 * Appends audio files in row order to one output, through a writer the caller supplies. A first
 * pass checks and probes every row and takes the PCM rate and channel count from row 0. A second
 * pass reopens the rows, asks each reader for that format and copies block by block. Once the
 * writer has been tried, each way out except success calls its Abort.
 */
#include "cutter/output/join_files.h"

#include "platform/audio/audio_file_reader.h"
#include "platform/file/regular_file.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace pl::cutter {

const char* joinStatusText(JoinStatus status) {
    switch (status) {
    case JoinStatus::Ok: return "joined";
    case JoinStatus::TooFewFiles: return "at least two files are needed to join";
    case JoinStatus::OutputIsAnInput: return "the output file is one of the files to join";
    case JoinStatus::MissingFile: return "a file to join does not exist";
    case JoinStatus::UnreadableFile: return "a file to join cannot be read";
    case JoinStatus::CannotWrite: return "the output file cannot be written";
    case JoinStatus::WriteFailed: return "writing the output file failed";
    case JoinStatus::Cancelled: return "the join was cancelled";
    }
    return "unknown join status";
}

// A missing b.mp3 reads "a file to join does not exist: b.mp3"; without a detail the status text
// stands alone.
std::string JoinResult::message() const {
    std::string text = joinStatusText(status);
    if (!detail.empty()) text += ": " + detail;
    return text;
}

namespace {

// Same file, also through another spelling of its path or a link.
bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) return true;
    // equivalent gives false when the output does not exist yet, so the paths are compared again
    // with links and dot parts resolved as far as they exist.
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

}  // namespace

JoinResult joinFiles(int rows, const RowPath& rowPath, const std::string& output,
                     pl::audio::AudioFileWriter& writer, const std::atomic<bool>& cancel,
                     const std::function<void(const JoinProgress&)>& progress) {
    if (rows < 2) return {JoinStatus::TooFewFiles, {}};

    // Every row before anything is written: a join that would come out short is refused whole.
    int rate = 0, channels = 0;
    for (int i = 0; i < rows; ++i) {
        const std::string path = rowPath(i);
        switch (const file::FileCheck check = file::checkRegularFile(path)) {
        case file::FileCheck::Regular: break;
        case file::FileCheck::Missing: return {JoinStatus::MissingFile, path};
        default: return {JoinStatus::UnreadableFile, path + ": " + file::fileCheckText(check)};
        }
        // Must come before OpenWrite, which could overwrite a row still to be read.
        if (sameFile(path, output)) return {JoinStatus::OutputIsAnInput, path};
        pl::audio::AudioFileReader probe;
        if (!probe.OpenRead(path, 0, 1) || probe.Status() < 0 || probe.PCMSampleRate() <= 0 || probe.ChannelCount() <= 0)
            return {JoinStatus::UnreadableFile, path};
        // Row 0 sets the format for the whole join: after a 44100 Hz stereo row, a 22050 Hz mono
        // one is also requested as 44100 Hz stereo.
        if (i == 0) {
            rate = probe.PCMSampleRate();
            channels = probe.ChannelCount();
        }
        probe.Close();
    }

    if (!writer.OpenWrite(output, 0) || !writer.SetInputFormat(rate, channels)) {
        const std::string why = writer.LastError();
        writer.Abort();
        return {JoinStatus::CannotWrite, why.empty() ? output : why};
    }
    auto giveUp = [&](JoinStatus status, std::string detail) {
        writer.Abort();
        return JoinResult{status, std::move(detail)};
    };

    int64_t total = 0;
    for (int i = 0; i < rows; ++i) {
        if (cancel) return giveUp(JoinStatus::Cancelled, {});
        const std::string path = rowPath(i);
        pl::audio::AudioFileReader reader;
        if (!reader.OpenRead(path, 0, 1) || !reader.SetInputFormat(rate, channels))
            return giveUp(JoinStatus::UnreadableFile, path);
        const int64_t length = reader.Length();
        int64_t done = 0;
        for (;;) {
            if (cancel) return giveUp(JoinStatus::Cancelled, {});
            const std::vector<int16_t> block = reader.ReadArray(rate);
            // The block holds the values of all channels, so 88200 stereo values give k = 44100.
            // Less than one full sample ends the row, at its end or on an error; the status test
            // after the loop tells which.
            const int64_t k = int64_t(block.size()) / channels;
            if (k < 1) break;
            if (!writer.WriteArray(block)) return giveUp(JoinStatus::WriteFailed, writer.LastError());
            done += k;
            total += k;
            // done is capped at length, so a row that delivers more than it announced stays at
            // 100; a length of zero is never divided by.
            if (progress)
                progress({i, rows, length > 0 ? 100.0 * double(std::min(done, length)) / double(length) : 100.0});
        }
        if (reader.Status() < 0) return giveUp(JoinStatus::UnreadableFile, path);
        reader.Close();
        if (progress) progress({i, rows, 100.0});
    }
    // The join counts as done only once closing has succeeded too.
    if (!writer.Close()) {
        const std::string why = writer.LastError();
        writer.Abort();
        return {JoinStatus::WriteFailed, why};
    }
    JoinResult ok{JoinStatus::Ok, {}};
    ok.samples = total;
    return ok;
}

}  // namespace pl::cutter
