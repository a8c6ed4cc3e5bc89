/*
 * Saves spans of an open document as audio files of their own, through small source, sink and
 * tag-writer interfaces. SaveOne and SaveAll check the document and hand parts to savePart, which
 * sets the format, has copy write the audio into a hidden file, closes it, tags it and then moves
 * it to its name. That order matters, since the name must not show an unfinished part. A shared
 * running flag carries a Cancel: copy looks at it after a block, SaveAll before a part. Both entry
 * points call restoreFormat, if set, on their way out.
 */
#include "engine/cutter/part_saver.h"

#include "platform/audio/audio_file_reader.h"
#include "platform/audio/audio_file_writer.h"
#include "platform/temp/sibling_temp.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace pl::cutter {

namespace fs = std::filesystem;

namespace {

// Counted in samples per channel, so a stereo block holds up to 200000 values. It is also the step
// at which progress is reported and a Cancel noticed; at 44100 Hz that is about 2.3 seconds of
// audio.
constexpr int64_t kBlock = 100000;

class ReaderAdapter final : public PartSource {
public:
    explicit ReaderAdapter(audio::AudioFileReader& r) : r_(r) {}
    int Status() const override { return r_.Status(); }
    int64_t Length() const override { return r_.Length(); }
    int64_t Seek(int64_t sample) override { return r_.Seek(sample, 3); }
    std::vector<int16_t> ReadArray(int64_t samples) override { return r_.ReadArray(samples); }
    int SampleRate() const override { return r_.PCMSampleRate(); }
    int Channels() const override { return r_.ChannelCount(); }

private:
    audio::AudioFileReader& r_;
};

// Passes calls on to a writer it does not own, which has to outlive it. The three open methods
// differ only in the flag they hand to OpenWrite; savePart uses OpenWriteOwn, as its hidden file
// is already reserved by then.
class WriterAdapter final : public PartSink {
public:
    explicit WriterAdapter(audio::AudioFileWriter& w) : w_(w) {}
    bool SetInputFormat(int rate, int channels) override { return w_.SetInputFormat(rate, channels); }
    bool OpenWrite(const std::string& path) override { return w_.OpenWrite(path, 0); }
    bool OpenWriteNew(const std::string& path) override {
        return w_.OpenWrite(path, audio::AudioFileWriter::kOpenNewName);
    }
    bool OpenWriteOwn(const std::string& path) override {
        return w_.OpenWrite(path, audio::AudioFileWriter::kOpenInPlace);
    }
    void ReserveTagRoom(std::size_t bytes) override { w_.ReserveTagRoom(bytes); }
    void SetVorbisComment(std::function<std::string(const std::string&)> header) override {
        w_.SetVorbisComment(std::move(header));
    }
    std::string Written() const override { return w_.Written(); }
    bool WriteArray(std::span<const int16_t> values) override { return w_.WriteArray(values); }
    bool Close() override { return w_.Close(); }
    void Abort() override { w_.Abort(); }
    std::string LastError() const override { return w_.LastError(); }

private:
    audio::AudioFileWriter& w_;
};

class TagAdapter final : public PartTagWriter {
public:
    bool WriteTag(const tags::AudioTag& tag, const std::string& file, const std::string& namedAs) override {
        tags::AudioTag copy = tag;
        const bool ok = copy.WriteOwnTag(file, namedAs);
        error_ = copy.LastError();
        return ok;
    }
    std::string LastError() const override { return error_; }

private:
    std::string error_;
};

// `what` is a set of characters, not a word: with " ." the text ". a.b ." becomes "a.b".
std::string trimmed(std::string s, const char* what) {
    const auto first = s.find_first_not_of(what);
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(what);
    return s.substr(first, last - first + 1);
}

bool taken(const fs::path& p) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as taken. So does a lookup
    // that fails for a reason other than a missing entry.
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found || (ec && ec != std::errc::no_such_file_or_directory);
}

}  // namespace

std::unique_ptr<PartSource> ReaderSource(audio::AudioFileReader& reader) {
    return std::make_unique<ReaderAdapter>(reader);
}
std::unique_ptr<PartSink> WriterSink(audio::AudioFileWriter& writer) { return std::make_unique<WriterAdapter>(writer); }
std::unique_ptr<PartTagWriter> FileTagWriter() { return std::make_unique<TagAdapter>(); }

const char* SaveStatusText(SaveStatus status) {
    switch (status) {
    case SaveStatus::Saved: return "Saved";
    case SaveStatus::SavedWithoutYear: return "Saved; the year is not a number, so the tags carry no year";
    case SaveStatus::NoDocument: return "No document is open";
    case SaveStatus::EmptyDocument: return "The document holds no audio";
    case SaveStatus::OntoDocument: return "A part cannot be saved onto the document it comes from";
    case SaveStatus::OntoSource: return "The sound cannot be written over the file it is taken from";
    case SaveStatus::FormatRefused: return "The output format was refused";
    case SaveStatus::CannotCreate: return "The output file cannot be created";
    case SaveStatus::ReadFailed: return "The document could not be read to the part's end";
    case SaveStatus::WriteFailed: return "Writing the output file failed";
    case SaveStatus::Cancelled: return "Cancelled";
    case SaveStatus::TagFailed: return "The tags could not be written, so the part was not saved";
    }
    return "Unknown status";
}

std::string SaveResult::message() const {
    std::string text = SaveStatusText(status);
    if (!detail.empty()) text += ": " + detail;
    return text;
}

std::string SafeTitle(const std::string& title) {
    std::string s = title;
    for (char& c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) c = '_';
    }
    s = trimmed(s, " .");
    if (s.size() > 200) {
        // s[cut] is the first byte dropped. If it continues a character, the cut moves back to
        // that character's start: a two-byte character at 199 and 200 moves it to 199.
        std::size_t cut = 200;
        while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;  // whole characters only
        s = trimmed(s.substr(0, cut), " .");
    }
    return s;
}

// A title made only of spaces and dots comes back empty from SafeTitle and is treated as none.
// Titled parts get the format name in capitals, as in "Intro.MP3"; untitled ones are named after
// the document, so part 3 of "song.wav" is "song-Part 3.mp3".
std::string PartFileName(const PartSpan& part, const std::string& documentPath, CutFormat format) {
    const std::string title = SafeTitle(part.title);
    if (!title.empty()) return title + "." + CutFormatName(format);
    std::string name = fs::path(documentPath).filename().string();
    const auto dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    if (name.empty()) name = "Part";
    return name + "-Part " + std::to_string(part.number) + "." + CutFormatExtension(format);
}

// Counts up from 1 in front of the last dot: "Intro.MP3", then "Intro(1).MP3". The name is looked
// up but not reserved, so it can be taken before the part is finished; the commit in savePart then
// picks another.
std::string FreePartPath(const std::string& folder, const std::string& name) {
    const fs::path dir(folder);
    if (!taken(dir / name)) return (dir / name).string();
    const auto dot = name.find_last_of('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    for (unsigned long n = 1;; ++n) {
        const fs::path candidate = dir / (stem + "(" + std::to_string(n) + ")" + ext);
        if (!taken(candidate)) return candidate.string();
    }
}

// Gives 0 for an empty field, the number for a year, and nothing for other text: " 1999 " gives
// 1999, while "19a9" and "12345" give nothing. The limit of four digits also keeps stoi within
// range.
std::optional<int32_t> PartYear(const std::string& text) {
    const std::string s = trimmed(text, " ");
    if (s.empty()) return 0;
    if (s.size() > 4 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoi(s);
}

bool PartSaver::isDocument(const std::string& path) const {
    for (const std::string& doc : documentFiles) {
        if (doc.empty()) continue;
        std::error_code ec;
        // Finds the document behind a hard or symbolic link, which needs both files to exist.
        if (fs::equivalent(path, doc, ec) && !ec) return true;
        // Compares the resolved paths where equivalent has no answer, for instance because the
        // output does not exist yet.
        if (fs::weakly_canonical(path, ec) == fs::weakly_canonical(doc, ec)) return true;
    }
    return false;
}

// A part of 250000 samples is read as 100000, 100000 and 50000, with progress at 40, 80 and 100
// percent. The loop condition is the flag alone, so a finished part ends on the pass after its
// last block, where nothing is left to read.
SaveResult PartSaver::copy(const PartSpan& part, const std::string& path) {
    const int channels = std::max(1, source_.Channels());
    int64_t done = 0;
    do {
        const int64_t want = std::min(part.length - done, kBlock);
        const std::vector<int16_t> block = source_.ReadArray(want);
        // Tested before the empty check, because a finished or zero-length part may read an empty
        // block without any damage. It also keeps a zero length away from the division below.
        if (done >= part.length) break;
        // The document is a WAV of known length: nothing to read before the part's end is damage.
        if (block.empty()) return {SaveStatus::ReadFailed, path, {}};
        if (!sink_.WriteArray(block)) return {SaveStatus::WriteFailed, path + ": " + sink_.LastError(), {}};
        // The block holds the values of all channels, while `done` counts per channel: 200000
        // stereo values advance it by 100000. The cap holds if a read returns more than was asked.
        done = std::min(part.length, done + int64_t(block.size()) / channels);
        if (progress) progress({path, 100.0 * double(done) / double(part.length)});
    } while (keepRunning_);
    // A Cancel during the last block leaves nothing undone, so the part counts as whole and
    // SaveAll notices the flag itself.
    if (done < part.length) return {SaveStatus::Cancelled, path, {}};
    return {};
}

namespace {

// The tags of a part: its title and the tag panel's fields.
tags::AudioTag partTag(const PartSpan& part, const PartTagFields& fields) {
    tags::AudioTag tag;
    tag.Title = part.title;
    tag.Artist = fields.artist;
    tag.Album = fields.album;
    tag.Genre = int16_t(fields.genre);
    tag.Comment = fields.comment;
    tag.Year = PartYear(fields.year).value_or(0);
    tag.TrackNumber = 0;
    tag.EncodedBy = "Skarvel - Tarrowin";
    return tag;
}

// A reason that names the hidden file names the part's own name instead.
std::string shownAs(std::string why, const std::string& hidden, const std::string& path) {
    // The search goes on behind the inserted path, so a path that contains the hidden name cannot
    // make it loop forever.
    for (auto at = why.find(hidden); at != std::string::npos; at = why.find(hidden, at + path.size()))
        why.replace(at, hidden.size(), path);
    return why;
}

}  // namespace

// An entry in `saved` means that a file is in place under that name. A cancelled part has one as
// well, so callers need both `saved` and the status to tell what happened.
SaveResult PartSaver::savePart(CutFormat format, const PartSpan& part, std::string path, const PartTagFields& fields,
                               bool replace) {
    if (isDocument(path)) return {SaveStatus::OntoDocument, path, {}};
    audio::LameSettings& lame = lame_ ? *lame_ : ownLame_;
    if (!ApplyCutFormat(format, settings_, lame, format_))
        return {SaveStatus::FormatRefused, format_.LastError(), {}};
    // A document the writer cannot take as input (its rate or channel count) is said before any file is made.
    if (!sink_.SetInputFormat(source_.SampleRate(), source_.Channels()))
        return {SaveStatus::FormatRefused, sink_.LastError(), {}};
    // The part is finished, tags included, in a hidden file beside its name, and goes under the
    // name once: a save cut short by a crash leaves nothing there. That file goes with `partial`
    // unless moved.
    SiblingTempFile partial;
    if (const Result reserved = partial.reserve(path, replace ? temp::Commit::Replace : temp::Commit::NextFree);
        !reserved.ok())
        return {SaveStatus::CannotCreate, path + ": " + reserved.text(), {}};
    const std::string hidden = partial.path().string();
    const tags::AudioTag tag = partTag(part, fields);
    // The tag's place is made as the audio is written, so that writing the tag moves nothing.
    if (format == CutFormat::Mp3) sink_.ReserveTagRoom(tag.Id3v2Room());
    if (format == CutFormat::Ogg)
        sink_.SetVorbisComment([tag](const std::string& header) { return tag.VorbisCommentHeader(header); });
    if (!sink_.OpenWriteOwn(hidden))
        return {SaveStatus::CannotCreate, path + ": " + shownAs(sink_.LastError(), hidden, path), {}};
    if (progress) progress({path, 0});
    SaveResult result;
    if (source_.Seek(part.start) < 0)
        result = {SaveStatus::ReadFailed, path, {}};
    else
        result = copy(part, path);
    // A failure removes its partial file, so nothing half-written looks complete; a Cancel is
    // the user's choice and keeps what was written, closed and tagged like a whole part.
    const bool cancelled = result.status == SaveStatus::Cancelled;
    if (!result.ok() && !cancelled) {
        sink_.Abort();
        return result;
    }
    if (!sink_.Close()) return {SaveStatus::WriteFailed, path + ": " + shownAs(sink_.LastError(), hidden, path), {}};
    // The descriptor it was reserved with is closed under the hidden name, not after the move.
    if (const int fd = partial.takeFd(); fd >= 0) ::close(fd);

    const std::optional<int32_t> year = PartYear(fields.year);
    // WAV parts carry no tags. The loop runs with versions 1 and 2 for MP3 and with 2 alone for
    // Ogg Vorbis and WMA.
    if (format != CutFormat::Wav) {
        // An Ogg Vorbis or WMA file has one tag, which both versions write: once is enough (a
        // WMA file's tag write moves the audio behind its header).
        for (int version = format == CutFormat::Mp3 ? 1 : 2; version <= 2; ++version) {
            tags::AudioTag pass = tag;
            pass.TagVersion = version;
            if (!tags_.WriteTag(pass, hidden, path)) {
                // Returning before the commit drops the hidden file with `partial`, although its
                // audio is complete.
                result.status = SaveStatus::TagFailed;
                result.detail = shownAs(tags_.LastError(), hidden, path);
                return result;
            }
        }
    }
    if (const Result moved = partial.commit(); !moved.ok())
        return {SaveStatus::WriteFailed, path + ": " + shownAs(moved.text(), hidden, path), {}};
    // The commit chose another name because the wanted one was taken during the save. From here on
    // `path` is the real name, for progress and `saved`.
    if (const std::string written = partial.written().string(); written != path) {
        result.freeNames.emplace_back(path, written);
        path = written;
    }
    if (progress && !cancelled) progress({path, 100});
    result.saved.push_back(path);
    // WAV has no year to lose, and a Cancel must stay visible as the status.
    if (format != CutFormat::Wav && !year && !cancelled) result.status = SaveStatus::SavedWithoutYear;
    return result;
}

SaveResult PartSaver::SaveOne(CutFormat format, const PartSpan& part, const std::string& path,
                              const PartTagFields& fields) {
    keepRunning_ = true;
    SaveResult result;
    if (source_.Status() < 0)
        result = {SaveStatus::NoDocument, {}, {}};
    else if (source_.Length() <= 0)
        result = {SaveStatus::EmptyDocument, {}, {}};
    else
        // The dialog confirmed replacing a file that is there now; nothing else is replaced.
        result = savePart(format, part, path, fields, taken(path));
    keepRunning_ = false;
    if (restoreFormat) restoreFormat();
    return result;
}

// Saves the parts in list order and stops at the first failure or Cancel, leaving the files
// finished before it in place.
SaveResult PartSaver::SaveAll(CutFormat format, const std::vector<PartSpan>& parts, const std::string& folder,
                              const PartTagFields& fields) {
    keepRunning_ = true;
    SaveResult all;
    if (source_.Status() < 0) {
        all.status = SaveStatus::NoDocument;
    } else if (source_.Length() <= 0) {
        all.status = SaveStatus::EmptyDocument;
    } else {
        for (const PartSpan& part : parts) {
            if (!keepRunning_) {  // a Cancel that came with the last block of the part before
                all.status = SaveStatus::Cancelled;
                break;
            }
            const std::string name = PartFileName(part, documentPath, format);
            // Looked up just before the part is saved: of two parts titled "Intro", the second
            // finds the first one's file and becomes "Intro(1).MP3".
            const std::string path = FreePartPath(folder, name);
            SaveResult one = savePart(format, part, path, fields, false);
            // A name already taken is told as one taken meanwhile is: the part is not where
            // the user looks for it.
            if (const std::string own = (fs::path(folder) / name).string(); path != own && !one.saved.empty())
                all.takenNames.emplace_back(own, one.saved.back());
            // Collected before the status is looked at, because a cancelled part has a file as
            // well.
            all.saved.insert(all.saved.end(), one.saved.begin(), one.saved.end());
            all.freeNames.insert(all.freeNames.end(), one.freeNames.begin(), one.freeNames.end());
            if (one.status == SaveStatus::SavedWithoutYear) all.status = one.status;
            if (!one.ok()) {
                all.status = one.status;
                all.detail = one.detail;
                break;
            }
        }
    }
    keepRunning_ = false;
    if (restoreFormat) restoreFormat();
    return all;
}

}  // namespace pl::cutter
