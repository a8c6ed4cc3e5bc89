#include "engine/cutter/join_files.h"

#include "platform/audio/audio_file_reader.h"
#include "platform/file/regular_file.h"
#include "platform/temp/leftovers.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace pl::cutter {

const char* joinStatusText(JoinStatus status) {
    switch (status) {
    case JoinStatus::Ok: return "Joined";
    case JoinStatus::SkippedMissing: return "Joined without the listed files that no longer exist";
    case JoinStatus::TooFewFiles: return "At least two files are needed to join";
    case JoinStatus::OutputIsAnInput: return "The output file is one of the files to join";
    case JoinStatus::MissingFile: return "None of the listed files exists any more";
    case JoinStatus::UnreadableFile: return "A file to join cannot be read";
    case JoinStatus::CannotWrite: return "The output file cannot be written";
    case JoinStatus::WriteFailed: return "Writing the output file failed";
    case JoinStatus::Cancelled: return "The join was cancelled";
    }
    return "Unknown join status";
}

std::string JoinResult::message() const {
    std::string text = joinStatusText(status);
    if (!detail.empty()) text += ": " + detail;
    return text;
}

namespace {

// A row's file with what the reader said about it.
std::string unreadable(const std::string& path, const pl::audio::AudioFileReader& reader) {
    const std::string why = reader.ErrorText();
    return why.empty() ? path : path + ": " + why;
}

// Same file, also through another spelling of its path or a link.
bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) return true;
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

// Nothing at all at the path (a folder or a device there is not "gone", and is refused).
bool gone(const std::string& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::not_found;
}

// Why a row's file that is there cannot be joined into output; nothing when it may be read.
std::optional<JoinResult> refusedRow(const std::string& path, const std::string& output) {
    if (const file::FileCheck check = file::checkRegularFile(path); check != file::FileCheck::Regular)
        return JoinResult{JoinStatus::UnreadableFile, path + ": " + file::fileCheckText(check)};
    if (sameFile(path, output)) return JoinResult{JoinStatus::OutputIsAnInput, path};
    return std::nullopt;
}

}  // namespace

JoinResult joinFiles(int rows, const RowPath& rowPath, const std::string& output,
                     pl::audio::AudioFileWriter& writer, const pl::CancelFlag& cancel,
                     const std::function<void(const JoinProgress&)>& progress) {
    if (rows < 2) return {JoinStatus::TooFewFiles, {}};

    // Every row before anything is written: a file that is there but cannot be joined refuses
    // the whole join. A row whose file no longer exists is skipped when the join reaches it, and
    // the result names it. The first file that is there decides the output's rate and channels.
    int rate = 0, channels = 0;
    for (int i = 0; i < rows; ++i) {
        const std::string path = rowPath(i);
        if (gone(path)) continue;
        if (auto refused = refusedRow(path, output)) return *refused;
        pl::audio::AudioFileReader probe;
        if (!probe.OpenRead(path, 0, 1) || probe.Status() < 0 || probe.PCMSampleRate() <= 0 || probe.ChannelCount() <= 0)
            return {JoinStatus::UnreadableFile, unreadable(path, probe)};
        if (rate == 0) {
            rate = probe.PCMSampleRate();
            channels = probe.ChannelCount();
        }
        probe.Close();
    }
    if (rate == 0) return {JoinStatus::MissingFile, {}};

    const bool replace = pl::temp::commitFor(output) == pl::temp::Commit::Replace;
    if (!writer.OpenWrite(output, replace ? 0 : pl::audio::AudioFileWriter::kOpenNewName) ||
        !writer.SetInputFormat(rate, channels)) {
        const std::string why = writer.LastError();
        writer.Abort();
        return {JoinStatus::CannotWrite, why.empty() ? output : why};
    }
    // A failure removes what was written, so no file is left that looks complete.
    auto giveUp = [&](JoinStatus status, std::string detail) {
        writer.Abort();
        return JoinResult{status, std::move(detail)};
    };
    int64_t total = 0;
    std::vector<std::string> skipped;
    // A Cancel is the user's choice: the output keeps the blocks written so far and is closed.
    auto cancelled = [&]() {
        JoinResult r{JoinStatus::Cancelled, {}};
        r.samples = total;
        if (!writer.Close()) {
            const std::string why = writer.LastError();
            writer.Abort();
            return JoinResult{JoinStatus::WriteFailed, why};
        }
        r.written = writer.Written();
        return r;
    };

    for (int i = 0; i < rows; ++i) {
        if (cancel) return cancelled();
        const std::string path = rowPath(i);
        // Gone before the join, or removed while it runs.
        if (gone(path)) {
            skipped.push_back(path);
            continue;
        }
        // Checked again: the row may have been moved, or its file put back, since the check.
        if (auto refused = refusedRow(path, output)) return giveUp(refused->status, std::move(refused->detail));
        pl::audio::AudioFileReader reader;
        if (!reader.OpenRead(path, 0, 1) || !reader.SetInputFormat(rate, channels))
            return giveUp(JoinStatus::UnreadableFile, unreadable(path, reader));
        const int64_t length = reader.Length();
        int64_t done = 0;
        for (;;) {
            if (cancel) return cancelled();
            const std::vector<int16_t> block = reader.ReadArray(rate);
            const int64_t k = int64_t(block.size()) / channels;
            if (k < 1) break;
            if (!writer.WriteArray(block)) return giveUp(JoinStatus::WriteFailed, writer.LastError());
            done += k;
            total += k;
            if (progress)
                progress({i, rows, length > 0 ? 100.0 * double(std::min(done, length)) / double(length) : 100.0});
        }
        if (reader.Status() < 0) return giveUp(JoinStatus::UnreadableFile, unreadable(path, reader));
        reader.Close();
        if (progress) progress({i, rows, 100.0});
    }
    if (!writer.Close()) {
        const std::string why = writer.LastError();
        writer.Abort();
        return {JoinStatus::WriteFailed, why};
    }
    JoinResult ok{skipped.empty() ? JoinStatus::Ok : JoinStatus::SkippedMissing, {}};
    for (const std::string& path : skipped) ok.detail += (ok.detail.empty() ? "" : ", ") + path;
    ok.samples = total;
    ok.written = writer.Written();
    return ok;
}

}  // namespace pl::cutter
