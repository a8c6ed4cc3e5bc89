/*
 * Copies sound block by block from a source to a sink, calling the progress callback after each
 * block. Conditions that rule the job out are tested before the output is opened, so those returns
 * leave nothing to undo. The caller shares the keepRunning flag: it is raised on entry, read
 * between blocks and lowered on every return.
 */
#include "engine/cutter/sound_extract.h"

#include "platform/temp/leftovers.h"

#include <algorithm>
#include <filesystem>

namespace pl::cutter {

namespace fs = std::filesystem;

SaveResult ExtractSound(PartSource& source, const std::string& input, const std::string& output, PartSink& sink,
                        std::atomic<bool>& keepRunning, const std::function<void(const SaveProgress&)>& progress) {
    keepRunning = true;
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag = false; }
    } done{keepRunning};

    if (source.Status() < 0 || source.Length() <= 0) return {SaveStatus::EmptyDocument, input, {}};
    std::error_code ec;
    // The canonical names can be compared even when the output does not exist yet; equivalent also
    // catches a second name for one file, such as a hard link.
    if (fs::weakly_canonical(input, ec) == fs::weakly_canonical(output, ec) || fs::equivalent(input, output, ec))
        return {SaveStatus::OntoSource, output, {}};
    const int channels = std::max(1, source.Channels());
    if (!sink.SetInputFormat(source.SampleRate(), channels)) return {SaveStatus::FormatRefused, sink.LastError(), {}};
    // The dialog confirmed replacing a file that is there now; one that takes the name while the
    // sound is written is not replaced.
    const bool replace = pl::temp::commitFor(output) == pl::temp::Commit::Replace;
    if (!(replace ? sink.OpenWrite(output) : sink.OpenWriteNew(output)))
        return {SaveStatus::CannotCreate, output + ": " + sink.LastError(), {}};
    const int64_t block = int64_t(source.SampleRate()) * channels;
    const int64_t length = source.Length();
    int64_t pos = 0;
    do {
        const std::vector<int16_t> values = source.ReadArray(block);
        if (values.empty()) break;
        if (!sink.WriteArray(values)) {
            // The reason is fetched before Abort, which might change the sink's last error.
            const std::string why = sink.LastError();
            sink.Abort();
            return {SaveStatus::WriteFailed, output + ": " + why, {}};
        }
        // values counts all channels while pos counts frames: 88200 stereo values advance it by
        // 44100.
        pos = std::min(length, pos + int64_t(values.size()) / channels);
        if (progress) progress({output, 100.0 * double(pos) / double(length)});
    } while (keepRunning);
    // A cancel that arrives with the last block still counts as Saved, since pos has reached
    // length.
    const bool cancelled = !keepRunning && pos < length;
    if (!sink.Close()) return {SaveStatus::WriteFailed, output + ": " + sink.LastError(), {}};
    const std::string written = sink.Written().empty() ? output : sink.Written();
    if (progress) progress({written, 100});
    return {cancelled ? SaveStatus::Cancelled : SaveStatus::Saved, {}, {written}};
}

}  // namespace pl::cutter
