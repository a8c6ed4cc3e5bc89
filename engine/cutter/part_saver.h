#pragma once

// Saving parts of the cutter's document: one part into a chosen file, or every part into a
// folder, copied from the document's reader to the writer in blocks of at most 100000 samples,
// then tagged (all formats but WAV). Each part is written and tagged in a hidden file beside its
// name and goes under that name once finished, so nothing untagged or half-written ever stands
// there. A Cancel keeps the part written so far (closed, tagged); a failure (a write error, a
// full disk, tags that cannot be written) removes its partial file. No widgets: the window shows
// the save dialog or the folder browser, shows the progress this class reports and pumps its
// events there.
//
// Thread model: everything runs on the window thread. A Cancel click arrives re-entrantly while
// the progress callback pumps events and clears the KeepRunning flag, which the copy tests after
// every block.

#include "engine/cutter/output_format.h"
#include "platform/tags/audio_tag.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace pl::audio {
class AudioFileReader;
class AudioFileWriter;
}  // namespace pl::audio

namespace pl::cutter {

// The document's samples (the reader on the document's WAV).
class PartSource {
public:
    virtual ~PartSource() = default;
    virtual int Status() const = 0;  // negative: no document to read
    virtual int64_t Length() const = 0;
    [[nodiscard]] virtual int64_t Seek(int64_t sample) = 0;  // the position reached, negative on failure
    virtual std::vector<int16_t> ReadArray(int64_t samples) = 0;
    virtual int SampleRate() const = 0;
    virtual int Channels() const = 0;
};
std::unique_ptr<PartSource> ReaderSource(audio::AudioFileReader& reader);

// Where the samples go, in the format the FormatWriter side set.
class PartSink {
public:
    virtual ~PartSink() = default;
    [[nodiscard]] virtual bool SetInputFormat(int sampleRate, int channels) = 0;
    [[nodiscard]] virtual bool OpenWrite(const std::string& path) = 0;
    // As OpenWrite, but the finished file never replaces anything: when another file took the
    // name meanwhile, it goes under the next free one, which Written() names.
    [[nodiscard]] virtual bool OpenWriteNew(const std::string& path) { return OpenWrite(path); }
    // The file the last successful Close wrote; empty when the sink does not tell.
    virtual std::string Written() const { return {}; }
    // A hidden file of the saver's own that nobody else sees: written where it stands, Close
    // completes it there and moves nothing.
    [[nodiscard]] virtual bool OpenWriteOwn(const std::string& path) = 0;
    // For the next MP3 file: room of that many bytes for its ID3v2 tag before the audio, so the
    // tag written afterwards does not move the audio.
    virtual void ReserveTagRoom(std::size_t /*bytes*/) {}
    // For the next Ogg Vorbis file: turns the encoder's comment header into the one written (the
    // part's tag, so that writing it afterwards moves nothing).
    virtual void SetVorbisComment(std::function<std::string(const std::string&)> /*header*/) {}
    [[nodiscard]] virtual bool WriteArray(std::span<const int16_t> values) = 0;
    [[nodiscard]] virtual bool Close() = 0;  // the file complete under its name
    virtual void Abort() = 0;  // the partial file removed, the target untouched
    virtual std::string LastError() const = 0;
};
std::unique_ptr<PartSink> WriterSink(audio::AudioFileWriter& writer);

class PartTagWriter {
public:
    virtual ~PartTagWriter() = default;
    // Into `file`, the part's hidden file, which goes under `namedAs` afterwards (its ending
    // tells the kind of tag).
    [[nodiscard]] virtual bool WriteTag(const tags::AudioTag& tag, const std::string& file, const std::string& namedAs) = 0;
    virtual std::string LastError() const = 0;
};
std::unique_ptr<PartTagWriter> FileTagWriter();

enum class SaveStatus {
    Saved,
    SavedWithoutYear,  // saved and tagged, but the year box holds no number: the tags carry none
    NoDocument,        // the reader has nothing open: nothing written
    EmptyDocument,
    OntoDocument,      // the chosen file is the document itself
    OntoSource,        // the sound of a file cannot be extracted onto that same file
    FormatRefused,     // the writer refused the output format
    CannotCreate,      // the output file cannot be created
    ReadFailed,        // the document gave no samples before the part's end
    WriteFailed,       // the encoder or the disk failed
    Cancelled,         // the part being written is kept as far as it got, closed and tagged;
                       // later parts are not written
    TagFailed,         // its tags could not be written: the part is not saved
};
const char* SaveStatusText(SaveStatus status);

struct SaveResult {
    SaveStatus status = SaveStatus::Saved;
    std::string detail;               // the file concerned, and the writer's reason
    std::vector<std::string> saved;   // the files written; after a Cancel the last one is shorter
    // The files that went under the next free name because another file took the name chosen
    // while they were written: the name chosen, then the name written.
    std::vector<std::pair<std::string, std::string>> freeNames = {};
    // The parts of a save into a folder that went under another name because a file stood at
    // their own when the save began: the part's own name, then the name written.
    std::vector<std::pair<std::string, std::string>> takenNames = {};
    [[nodiscard]] bool ok() const { return status == SaveStatus::Saved || status == SaveStatus::SavedWithoutYear; }
    [[nodiscard]] std::string message() const;
};

// One part of the document.
struct PartSpan {
    int64_t start = 0;
    int64_t length = 0;
    std::string title;
    int number = 1;  // in the name of an untitled part: "<document>-Part <number>.<ext>"
};

// The tag panel's fields. genre is the ID3v1 genre number, 255 for none.
struct PartTagFields {
    std::string artist, album, comment, year;
    int genre = 255;
};

struct SaveProgress {
    std::string path;
    double percent = 0;  // of this part, 0..100
};

// A title as one file name component: separators and control characters become "_", blanks and
// dots at either end are dropped (no "..", no hidden file), at most 200 bytes; empty when
// nothing is left.
std::string SafeTitle(const std::string& title);
// The proposed name of a part: the safe title with the format's name ("Intro.MP3"), else the
// document's name without its ending, "-Part ", the number and the lower-case ending.
std::string PartFileName(const PartSpan& part, const std::string& documentPath, CutFormat format);
// folder/name, or folder/name(n) for the smallest n that names no existing file.
std::string FreePartPath(const std::string& folder, const std::string& name);
// The year box as a tag year: empty is none (0), a number of up to four digits; nothing otherwise.
std::optional<int32_t> PartYear(const std::string& text);

class PartSaver {
public:
    PartSaver(PartSource& source, dialogs::FormatWriter& format, PartSink& sink, PartTagWriter& tags,
              std::atomic<bool>& keepRunning)
        : source_(source), format_(format), sink_(sink), tags_(tags), keepRunning_(keepRunning) {}

    // Where the stored encoder settings are read, and the window's MP3 settings object.
    void SetSettings(settings::SettingsFile file, audio::LameSettings* lame) {
        settings_ = std::move(file);
        lame_ = lame;
    }
    // Run after every save, successful or not, to put the stored output format back.
    std::function<void()> restoreFormat;
    // After every block; the window shows it and pumps its events here.
    std::function<void(const SaveProgress&)> progress;
    // The document's files (the chosen one and the WAV the reader reads): never written over.
    std::vector<std::string> documentFiles;
    // The document's path, for the names of untitled parts.
    std::string documentPath;

    // One part into path (chosen in the save dialog). A file that stands there now is replaced,
    // as the dialog asked; one that takes the name while the part is written is not.
    [[nodiscard]] SaveResult SaveOne(CutFormat format, const PartSpan& part, const std::string& path,
                                     const PartTagFields& fields);
    // Every part into folder, each under its own free name; the first failure or a Cancel ends
    // the job.
    [[nodiscard]] SaveResult SaveAll(CutFormat format, const std::vector<PartSpan>& parts, const std::string& folder,
                                     const PartTagFields& fields);

private:
    SaveResult savePart(CutFormat format, const PartSpan& part, std::string path, const PartTagFields& fields,
                        bool replace);
    SaveResult copy(const PartSpan& part, const std::string& path);
    bool isDocument(const std::string& path) const;

    PartSource& source_;
    dialogs::FormatWriter& format_;
    PartSink& sink_;
    PartTagWriter& tags_;
    std::atomic<bool>& keepRunning_;
    settings::SettingsFile settings_{""};
    audio::LameSettings* lame_ = nullptr;
    audio::LameSettings ownLame_;
};

}  // namespace pl::cutter
