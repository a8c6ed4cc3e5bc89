#include "engine/road/road.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "engine/road/defaults.h"
#include "engine/road/id3v1.h"
#include "platform/file/regular_file.h"
#include "platform/file/write_failure.h"
#include "platform/wav/wav_header.h"
#include "platform/monkey/monkey_audio.h"
#include "platform/temp/job_temp.h"
#include "platform/temp/sibling_temp.h"
#include "platform/monkey/monkey_percent.h"
#include "platform/text/rounding.h"

namespace fs = std::filesystem;

namespace pl::road {

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The kind of a file is told by the end of its path, without regard to case; no dot is needed.
bool endsWith(const std::string& path, const char* suffix) {
    const std::string s(suffix);
    if (path.size() < s.size()) return false;
    return lower(path.substr(path.size() - s.size())) == s;
}

bool endsWithAny(const std::string& path, std::initializer_list<const char*> suffixes) {
    return std::any_of(suffixes.begin(), suffixes.end(), [&](const char* s) { return endsWith(path, s); });
}

std::string fileName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool existsNonEmpty(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && fs::file_size(path, ec) > 0 && !ec;
}

bool pathTaken(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

std::string trimBlanks(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

int percentOf(double done, double total) {
    if (total <= 0) return 0;
    return static_cast<int>(std::clamp<long long>(RoundHalfEven(100.0 * done / total), 0, 100));
}

// A field holding blanks only was padding, not text.
std::string unpadded(const std::string& s) { return trimBlanks(s).empty() ? std::string() : s; }

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether an output can be written at all: its folder exists and takes new files, and its name
// fits the file system. Tells why not.
RoadResult probeOutput(const std::string& output) {
    const std::string folder = folderOf(output);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return {RoadStatus::OutputNotWritable, folder};
    long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (nameMax <= 0) nameMax = NAME_MAX;
    if (static_cast<long>(fileName(output).size()) > nameMax) return {RoadStatus::NameTooLong, fileName(output)};
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return {RoadStatus::OutputNotWritable, folder};
    return {};
}

// A reason that names a hidden partial file of the output's folder (the one the output was
// written into, or a component's own beside it) names the output instead: that is the name the
// user knows.
std::string namingOutput(std::string reason, const fs::path& folder, const std::string& output) {
    const std::string dir = folder.string() + "/";
    for (std::size_t at = reason.find(dir); at != std::string::npos; at = reason.find(dir, at)) {
        const std::size_t name = at + dir.size();
        std::size_t end = name;
        // A partial name: a dot, then letters, digits and dashes.
        while (end < reason.size() && (std::isalnum(static_cast<unsigned char>(reason[end])) || reason[end] == '-' ||
                                       (end == name && reason[end] == '.')))
            ++end;
        if (pl::temp::isPartialName(reason.substr(name, end - name))) {
            reason.replace(at, end - at, output);
            at += output.size();
        } else {
            at = name;
        }
    }
    return reason;
}

// Why writing into a folder failed: a full disk, or the encoder itself.
RoadStatus writeFailure(const std::string& output) {
    struct statvfs st {};
    if (::statvfs(folderOf(output).c_str(), &st) == 0 &&
        static_cast<unsigned long long>(st.f_bavail) * st.f_frsize < 1024ULL * 1024ULL)
        return RoadStatus::DiskFull;
    return RoadStatus::EncoderFailed;
}

// What a WAV source's header announces, in seconds, when the file holds less than that; 0 when
// the content is no WAV, is whole, or the header leaves the size open (a writer that streamed it).
double declaredWavSeconds(const std::string& path) {
    if (sniffContent(path) != Content::RiffWave) return 0;
    const auto info = pl::wav::readInfo(path);
    if (!info || info->format.blockAlign() == 0 || info->format.sampleRate == 0) return 0;
    if (info->declaredBytes == 0 || info->declaredBytes >= 0xFFFFFF00u) return 0;
    if (info->dataBytes >= info->declaredBytes) return 0;
    return static_cast<double>(info->declaredBytes / info->format.blockAlign()) / info->format.sampleRate;
}

enum class Encoder { Wma, Mp3, Ogg, Wav, Aac, Ape, Flac, Mpc, None };

struct FormatEntry {
    const char* text;
    Encoder encoder;
    const char* ext;
};

constexpr FormatEntry kFormats[] = {
    {"Wma", Encoder::Wma, ".wma"},
    {"Mp3", Encoder::Mp3, ".mp3"},
    {"Ogg", Encoder::Ogg, ".ogg"},
    {"Wav", Encoder::Wav, ".wav"},
    {"AAC", Encoder::Aac, ".aac"},
    {"APE (MonKey's audio)", Encoder::Ape, ".ape"},
    {"FLAC (Free Lossless Audio Codec)", Encoder::Flac, ".flac"},
    {"Mpc (Musepack)", Encoder::Mpc, ".mpc"},
};

const FormatEntry* formatFor(const std::string& text) {
    for (const auto& f : kFormats)
        if (text == f.text) return &f;
    return nullptr;
}

}  // namespace

RoadResult checkSource(const std::string& path) {
    switch (const file::FileCheck check = file::checkRegularFile(path)) {
    case file::FileCheck::Regular: return {};
    case file::FileCheck::Missing: return {RoadStatus::FileMissing, {}};
    default: return {RoadStatus::CannotRead, file::fileCheckText(check)};
    }
}

RoadPolicy RoadPolicy::batch() { return RoadPolicy{}; }

RoadPolicy RoadPolicy::quick() {
    RoadPolicy p;
    p.checkInputs = false;
    p.rowTexts = false;
    p.tagDoneText.clear();
    p.encodedBy = "Brandlow";
    p.id3v1GenreTextAsDigits = false;
    p.cancelOrder = {Component::AacEncoder,  Component::AacDecoder, Component::Mp4AacDecoder,
                     Component::FlacDecoder, Component::Ac3Decoder, Component::AlacDecoder,
                     Component::MpcEncoder,  Component::MpcDecoder};
    return p;
}

bool lengthsAgree(double inputSeconds, double outputSeconds) {
    return std::fabs(outputSeconds - inputSeconds) <= 0.15 + 0.02 * inputSeconds;
}

std::string extensionForFormat(const std::string& formatText) {
    const auto* f = formatFor(formatText);
    return f ? f->ext : std::string();
}

std::string freeOutputName(std::string& base, const std::string& ext) {
    if (!pathTaken(base + ext)) return base + ext;
    for (unsigned long n = 1;; ++n) {
        const std::string candidate = base + "(" + std::to_string(n) + ")";
        if (!pathTaken(candidate + ext)) {
            base = candidate;
            return base + ext;
        }
    }
}

std::string outputBaseName(const FileJob& job) {
    const std::string name = fileName(job.decoded ? job.sourcePath : job.inputPath);
    const auto dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(0, dot);
}

namespace {
// Marks the span of a Monkey's Audio compression, also when the call throws.
class Compressing {
public:
    explicit Compressing(bool& flag) : flag_(flag) { flag_ = true; }
    ~Compressing() { flag_ = false; }
    Compressing(const Compressing&) = delete;
    Compressing& operator=(const Compressing&) = delete;

private:
    bool& flag_;
};
}  // namespace

struct ConversionRoad::Impl : ComponentEvents {
    RoadPolicy policy;
    CancelFlags& cancel;
    pl::CancelFlag monkeyKill{0};  // the Monkey's Audio calls' kill flag: cleared per call, set by cancelComponents
    bool monkeyEncodes = false;    // the Monkey's Audio call running compresses (its reports are the row's percentage)
    RoadSettings settings;
    std::unique_ptr<PcmReader> ownReader;
    std::unique_ptr<PcmWriter> ownWriter;
    std::unique_ptr<TagComponent> ownTags;
    std::unique_ptr<Components> ownComponents;
    std::unique_ptr<JobTempFolder> temp;
    RowView* row = nullptr;
    FileJob* rowJob = nullptr;  // the file whose tags writeOutputTags writes
    std::string shownText;      // the row's Progress text as last written
    std::string measureWhy;     // what the default measure found wrong with the last output

    Impl(const RoadPolicy& p, CancelFlags& c, const RoadSettings& s) : policy(p), cancel(c), settings(s) {
        if (!settings.reader) {
            ownReader = makeDefaultReader();
            settings.reader = ownReader.get();
        }
        if (!settings.writer) {
            ownWriter = makeDefaultWriter();
            settings.writer = ownWriter.get();
        }
        if (!settings.tags) {
            ownTags = makeDefaultTags();
            settings.tags = ownTags.get();
        }
        if (!settings.components) {
            ownComponents = makeDefaultComponents();
            settings.components = ownComponents.get();
        }
        if (!settings.measureOutput)
            settings.measureOutput = [this](const std::string& path) { return measuredSeconds(path, &measureWhy); };
        settings.components->setEvents(this);
    }
    ~Impl() override {
        if (settings.components) settings.components->setEvents(nullptr);
    }

    Components& comp() { return *settings.components; }
    bool cancelled() const { return cancel.all || cancel.current; }

    void setText(const std::string& text) {
        shownText = text;
        if (row && policy.rowTexts) row->setProgressText(text);
    }
    void setPercent(int p) {
        if (row) row->setPercent(p);
    }
    void resetPercent() {
        if (row) row->resetPercent();
    }
    void pump() {
        if (row) row->pumpEvents();
    }

    // A new empty file in the job's private folder, named after `source` with its kind's
    // ending taken off.
    std::string newTemp(const std::string& source, std::size_t cut) {
        if (!temp) temp = std::make_unique<JobTempFolder>("pellandry-road");
        std::string stem = fileName(source);
        stem = stem.substr(0, stem.size() > cut ? stem.size() - cut : 0);
        while (!stem.empty() && stem.back() == '.') stem.pop_back();
        // The temp folder's own name limit; a long source name still gives a short temp name.
        if (stem.size() > 64) stem.resize(64);
        if (stem.empty()) stem = "audio";
        return temp->createFile(stem, ".wav").string();
    }
    void dropTemp(const std::string& path) {
        if (temp && !path.empty()) temp->remove(path);
    }

    // The first reason found is the one kept; a cancel is always named as such.
    static void note(FileJob& job, RoadStatus status, const std::string& detail = {}) {
        if (job.result.ok()) job.result = {status, detail};
    }
    void fail(FileJob& job, RoadStatus status, const std::string& detail = {}) {
        if (cancelled()) {
            status = RoadStatus::Cancelled;
            if (!job.result.ok() && job.result.status != RoadStatus::Cancelled) job.result = {};
        }
        // A component that could not be created is the cause, whatever it answered.
        const std::string missing = comp().LastError();
        if (!missing.empty() && status != RoadStatus::Cancelled) note(job, RoadStatus::ControlMissing, missing);
        note(job, status, detail);
        job.rowFailed = true;
        resetPercent();
        setText(policy.errorText);
    }

    // --- progress events -------------------------------------------------------------------

    void encoderPercent(int p) {
        const std::string text = std::to_string(p) + " %";
        if (text != shownText) {
            setText(text);
            setPercent(p);
        }
        pump();
    }

    void componentProgress(Component c, int32_t first, int32_t second) override {
        switch (c) {
        case Component::AacDecoder:
        case Component::Mp4AacDecoder:
        case Component::Ac3Decoder:
        case Component::FlacDecoder:
            setPercent(std::clamp(first, 0, 100));
            pump();
            break;
        case Component::AlacDecoder:  // (bytes written, total bytes); the first report is (0, 0)
            if (first != 0 && second != 0) {
                setPercent(percentOf(first, second));
                pump();
            }
            break;
        case Component::MpcDecoder:  // (total, done)
            if (first != 0 && second != 0) {
                setPercent(percentOf(second, first));
                pump();
            }
            break;
        case Component::MpcEncoder:  // (total, done)
            if (first == 0 || second == 0) return;
            encoderPercent(percentOf(second, first));
            break;
        case Component::AacEncoder:  // (read, total)
            if (second > 0) {
                encoderPercent(percentOf(first, second));
            } else {
                pump();
            }
            break;
        case Component::FlacEncoder:
            encoderPercent(std::clamp(first, 0, 100));
            break;
        case Component::Monkey:  // (percent x 1000, 0); the same library decompresses and compresses
            if (monkeyEncodes) {
                encoderPercent(MonkeyPercent(first));
            } else {
                setPercent(MonkeyPercent(first));
                pump();
            }
            break;
        }
    }

    // --- tags --------------------------------------------------------------------------------

    // The input's own tag through the tag layer, at full length. False when it gave nothing.
    bool readId3Component(FileJob& job, const std::string& path, bool pumpAfter = true) {
        if (!settings.tags) return false;
        Id3Values v;
        (void)settings.tags->readTag(path, 1, v);
        if (v.title.empty() && v.artist.empty()) {
            v = Id3Values{};
            (void)settings.tags->readTag(path, 2, v);
        }
        // Copied into the job before any event pumping, so nothing the user clicks meanwhile
        // can change what this file carries.
        TagFields& t = job.tags;
        const bool any = !unpadded(v.title).empty() || !unpadded(v.artist).empty() || !unpadded(v.album).empty() ||
                         !unpadded(v.comment).empty() || !unpadded(v.genreString).empty() || v.year > 0 ||
                         v.track > 0 || (v.genre >= 0 && v.genre <= 147);
        if (any) {
            t.title = unpadded(v.title);
            t.artist = unpadded(v.artist);
            t.album = unpadded(v.album);
            t.comment = unpadded(v.comment);
            t.genre = v.genre >= 0 && v.genre <= 147 ? v.genre : kNoGenre;
            t.genreString = unpadded(v.genreString).empty() ? genreName(t.genre) : v.genreString;
            t.year = v.year > 0 ? std::to_string(v.year) : std::string();
            t.track = v.track > 0 ? v.track + (endsWith(path, "wma") ? 1 : 0) : 0;
        }
        if (pumpAfter) pump();
        return any;
    }

    void takeId3v1(FileJob& job, const Id3v1Fields& f) {
        job.tags.title = unpadded(f.title);
        job.tags.artist = unpadded(f.artist);
        job.tags.album = unpadded(f.album);
        job.tags.year = unpadded(f.year);
        job.tags.comment = unpadded(f.comment);
        job.tags.track = f.track;
        // A byte outside the 148 genres means no genre.
        job.tags.genre = f.genre <= 147 ? f.genre : kNoGenre;
    }

    // The ID3v1 block of an APE, Musepack or FLAC input. False when there is none.
    bool readBlockTags(FileJob& job, const std::string& path) {
        Id3v1Block block{};
        if (!comp().id3v1(path, block)) return false;
        const auto fields = parseId3v1(block);
        if (!fields.marker) return false;
        takeId3v1(job, fields);
        if (job.tags.genre == kNoGenre)
            job.tags.genreString.clear();
        else if (policy.id3v1GenreTextAsDigits)
            job.tags.genreString = std::to_string(job.tags.genre);
        else
            job.tags.genreString = genreName(job.tags.genre);
        return true;
    }

    // The ID3 values the carried tags give an output named namedAs (both versions alike).
    Id3Values id3Values(const std::string& namedAs) const {
        const TagFields& t = rowJob->tags;
        Id3Values v;
        v.title = unpadded(t.title);
        v.artist = unpadded(t.artist);
        v.album = unpadded(t.album);
        const int genre = t.genre >= 0 && t.genre <= 147 ? t.genre : kNoGenre;
        v.genre = genre;
        v.genreString = unpadded(trimBlanks(t.genreString));
        if (!v.genreString.empty() && (genre == 12 || genre == kNoGenre)) {
            const int i = genreIndex(t.genreString);
            if (i >= 0) v.genre = i;
        }
        v.comment = unpadded(t.comment);
        v.year = year();
        // 103 stands for none in some taggers' files and is written as 1.
        const int track = t.track == 103 ? 1 : t.track;
        v.track = track > 0 ? (endsWith(namedAs, "wma") ? track - 1 : track) : -1;
        v.encodedBy = policy.encodedBy;
        return v;
    }
    // Years that are no number or 0 mean none.
    int32_t year() const {
        const auto yearNumber = ParseNumber(rowJob->tags.year);
        return yearNumber && *yearNumber > 0 ? ToInt32(*yearNumber).value_or(0) : 0;
    }

    // The carried tags into an output before it goes under its name: `file` is its hidden
    // partial file, `namedAs` the name it is to have (its ending tells the kind of tag). Written
    // in place, so a disk with room for the output has room for its tags. False with the tag
    // layer's reason.
    bool writeOutputTags(const std::string& file, const std::string& namedAs, std::string& why) {
        TagFields& t = rowJob->tags;
        const int32_t year = this->year();
        if (t.track == 103) t.track = 1;
        if (endsWithAny(namedAs, {"ape", "flac", "mpc"})) {
            const int genre = t.genre >= 0 && t.genre <= 147 ? t.genre : kNoGenre;
            const std::string genreText = unpadded(trimBlanks(t.genreString));
            const std::string g = genre == 12 || genre == kNoGenre ? genreText : genreName(genre);
            if (!comp().tagOwnFileSimple(file, namedAs, unpadded(t.artist), unpadded(t.album), unpadded(t.title),
                                         unpadded(t.comment), g, year > 0 ? std::to_string(year) : std::string(),
                                         t.track > 0 ? std::to_string(t.track) : std::string(), &why))
                return false;
        } else {
            const Id3Values v = id3Values(namedAs);
            // An Ogg Vorbis or WMA output has one tag, which both versions write: once is
            // enough (a WMA file's tag write moves the audio behind its header).
            for (int version = endsWithAny(namedAs, {"ogg", "wma"}) ? 2 : 1; version <= 2; ++version)
                if (!settings.tags->writeOwnTag(file, namedAs, version, v, &why)) return false;
            if (endsWith(namedAs, "wav")) return true;
        }
        if (row && !policy.tagDoneText.empty()) row->setTagText(policy.tagDoneText);
        return true;
    }

    // An output written into its hidden partial file is finished there, then goes under its name
    // once: its tags written in place, its length checked, the move (the next free name when
    // another file took the name meanwhile). Nothing stands at the name before. False, with the
    // row failed and the hidden file gone, when a step fails; output: the name it went under.
    bool finishOutput(FileJob& job, SiblingTempFile& partial, std::string& output, bool tagged) {
        if (cancelled()) {
            fail(job, RoadStatus::Cancelled);
            return false;
        }
        // The descriptor it was reserved with is closed under the hidden name, not after the move.
        if (const int fd = partial.takeFd(); fd >= 0) ::close(fd);
        // A component may have moved its own finished file onto the hidden name.
        if (const Result ours = partial.adoptReplacement(); !ours.ok()) {
            fail(job, RoadStatus::OutputNotWritable, ours.text());
            return false;
        }
        const std::string hidden = partial.path().string();
        if (tagged) {
            // An output without the tags it should carry is not kept as converted: the row says
            // why, and a full disk is said as such.
            if (std::string why; !writeOutputTags(hidden, output, why)) {
                if (file::diskFullEnding(why))
                    fail(job, RoadStatus::DiskFull, output);
                else
                    fail(job, RoadStatus::TagsNotWritten, why);
                return false;
            }
        }
        // A tag column's "OK" stays only on a row whose output is kept.
        auto untag = [&] {
            if (row && !policy.tagDoneText.empty()) row->setTagText({});
            return false;
        };
        if (!verify(job, hidden)) return untag();
        if (const Result moved = partial.commit(); !moved.ok()) {
            fail(job, writeFailure(output), moved.text());
            return untag();
        }
        output = partial.written().string();
        return true;
    }

    // --- the block copier ----------------------------------------------------------------------

    // Copies input through the window's reader and writer into target, a file of ours nobody
    // sees (an output's hidden partial file, or a temporary file), which the writer's file
    // replaces; shownAs names it in reasons. False (row marked failed, nothing left at target) on
    // cancel, error or an input without samples. Counts what the input gave into job.inputSeconds.
    bool pumpPcm(FileJob& job, const std::string& input, const std::string& target, const std::string& shownAs) {
        PcmReader& reader = *settings.reader;
        PcmWriter* writer = settings.writer;
        resetPercent();
        bool writerOpen = false;
        auto failure = [&](RoadStatus why, const std::string& detail = {}) {
            if (writerOpen) writer->abort();
            reader.close();
            fail(job, why, detail);
            return false;
        };
        if (!writer) return failure(RoadStatus::EncoderFailed);
        if (!reader.open(input)) return failure(RoadStatus::CannotRead, input == job.sourcePath ? input : "");
        if (!writer->open(target)) return failure(writeFailure(target), shownAs);
        writerOpen = true;
        const int rate = reader.sampleRate();
        const int channels = reader.channels();
        if (rate <= 0 || channels <= 0) return failure(RoadStatus::CannotRead);
        if (!writer->setInputFormat(rate, channels)) return failure(RoadStatus::EncoderFailed, writer->lastError());
        const int64_t blockSize = int64_t(rate) * channels;
        const double length = static_cast<double>(reader.length());
        if (input == job.sourcePath && job.announcedSeconds <= 0) job.announcedSeconds = length / rate;
        double position = 0;
        int64_t values = 0;
        for (;;) {
            if (cancelled()) return failure(RoadStatus::Cancelled);
            const auto block = reader.read(blockSize);
            if (block.empty()) break;
            if (!writer->write(block)) return failure(writeFailure(target), shownAs);
            values += static_cast<int64_t>(block.size());
            position += static_cast<double>(block.size()) / channels;
            if (position > length) position = length;
            int percent = length > 0 ? static_cast<int>(RoundHalfEven(100.0 * position / length)) : 100;
            if (percent == 0) percent = 1;
            if (percent > 100) percent = 100;
            setPercent(percent);
            const std::string text = std::to_string(percent) + " %";
            if (text != shownText) setText(text);
            pump();
        }
        if (cancelled()) return failure(RoadStatus::Cancelled);
        if (reader.failed() && values == 0) return failure(RoadStatus::CannotRead);
        if (values == 0) return failure(RoadStatus::NoAudio);
        // A read error part way is an input that ended early: what came is kept, and the
        // comparison with the announced length marks the file.
        job.inputSeconds = static_cast<double>(values) / channels / rate;
        if (input == job.sourcePath) job.loss = reader.loss();
        writerOpen = false;
        if (!writer->close()) {
            reader.close();
            fail(job, writeFailure(target), shownAs);
            return false;
        }
        reader.close();
        setText("100 %");
        resetPercent();
        return true;
    }

    // A decoded temporary WAV moved onto the WAV output's hidden partial file, when its content
    // is exactly what the writer would write (the same PCM layout, canonical, whole) and it lies
    // on the output's file system: the audio is not written again. NotSuitable: nothing happened,
    // the caller copies it through the writer. Failed: the row is marked.
    enum class Adopted { NotSuitable, Done, Failed };
    Adopted adoptDecodedWav(FileJob& job, SiblingTempFile& partial) {
        const auto want = settings.writer ? settings.writer->pcmFormat() : std::nullopt;
        if (!want) return Adopted::NotSuitable;
        const auto info = pl::wav::readInfo(job.inputPath);
        if (!info) return Adopted::NotSuitable;
        const pl::wav::PcmFormat& f = info->format;
        if (info->formatTag != 1 || !info->isIntegerPcm || f != *want || f.blockAlign() == 0)
            return Adopted::NotSuitable;
        // Whole, and nothing but the samples after them (the writer writes no trailing chunk).
        std::error_code ec;
        const uint64_t size = fs::file_size(job.inputPath, ec);
        if (ec || info->dataBytes == 0 || info->dataBytes != info->declaredBytes ||
            size != info->dataOffset + info->dataBytes + (info->dataBytes & 1))
            return Adopted::NotSuitable;
        if (cancelled()) {
            fail(job, RoadStatus::Cancelled);
            return Adopted::Failed;
        }
        // The reserved file has the permissions of any new file; the temporary one is private.
        struct stat reservedMode {};
        if (::stat(partial.path().c_str(), &reservedMode) != 0) return Adopted::NotSuitable;
        (void)::chmod(job.inputPath.c_str(), reservedMode.st_mode & 07777);
        if (::rename(job.inputPath.c_str(), partial.path().c_str()) != 0) return Adopted::NotSuitable;
        job.inputSeconds = static_cast<double>(info->dataBytes / f.blockAlign()) / f.sampleRate;
        setText("100 %");
        resetPercent();
        return Adopted::Done;
    }

    // After the output is complete: an input whose decoder lost audio, or that ended well before
    // its announced length, is marked; an output that does not decode to what the input gave
    // fails. The announced length of some inputs is a rough guess (a VBR MP3 without a header),
    // so without a loss the decoder saw only a large shortfall marks the file.
    bool verify(FileJob& job, const std::string& output) {
        const bool lostInside = job.loss.any() && !job.loss.cut;
        // Less than announced, by more than the decoder says it lost: the input ends early.
        const bool endsEarly = job.announcedSeconds > 0 &&
                               job.inputSeconds + (lostInside ? job.loss.seconds : 0) < job.announcedSeconds * 0.9 - 0.5;
        if (lostInside && !(endsEarly && job.loss.from >= job.inputSeconds - 0.5)) {
            job.partial = true;
            note(job, RoadStatus::InputDamaged, lossDetail(job.loss.seconds, job.loss.from));
        } else if (job.loss.cut) {
            job.partial = true;
            note(job, RoadStatus::InputTruncated, shortDetail(job.inputSeconds, job.inputSeconds + job.loss.seconds));
        } else if (endsEarly) {
            job.partial = true;
            note(job, RoadStatus::InputTruncated, shortDetail(job.inputSeconds, job.announcedSeconds));
        } else if (job.loss.endMissing) {
            job.partial = true;
            note(job, RoadStatus::InputTruncated, endMissingDetail(job.inputSeconds));
        } else if (!job.loss.unmeasured.empty()) {
            job.partial = true;
            note(job, RoadStatus::InputDamaged, job.loss.unmeasured);
        }
        // The Tag column's "OK" would pass the row for a whole file.
        if (job.partial && row && !policy.tagDoneText.empty()) row->setTagText({});
        measureWhy.clear();
        const std::optional<double> got = settings.measureOutput(output);
        if (!got || !lengthsAgree(job.inputSeconds, *got)) {
            job.partial = false;
            job.result = {};
            // An output that does not decode at all is said in words, with what the reader found.
            if (got)
                fail(job, RoadStatus::OutputUnverified, shortDetail(*got, job.inputSeconds));
            else
                fail(job, RoadStatus::OutputUndecodable, measureWhy);
            return false;
        }
        return true;
    }
};

ConversionRoad::ConversionRoad(const RoadPolicy& policy, CancelFlags& cancel, const RoadSettings& settings)
    : d_(new Impl(policy, cancel, settings)) {}

ConversionRoad::~ConversionRoad() = default;

RoadSettings& ConversionRoad::settings() { return d_->settings; }
const RoadPolicy& ConversionRoad::policy() const { return d_->policy; }

std::string ConversionRoad::tempFolder() const {
    if (!d_->temp) d_->temp = std::make_unique<JobTempFolder>("pellandry-road");
    return d_->temp->path().string();
}

void ConversionRoad::resetTags(FileJob& job) const { job.tags = TagFields{}; }

bool ConversionRoad::checkInput(FileJob& job, RowView& row) {
    Impl& d = *d_;
    d.row = &row;
    d.shownText = "0 %";
    d.comp().clearError();
    const std::string& path = job.sourcePath;
    job.kind = inputKind(path);
    if (!d.policy.checkInputs) return true;
    // Nothing is probed that is not a regular file: a named pipe would hold every decoder.
    if (const RoadResult source = checkSource(path); !source.ok()) {
        job.rowFailed = true;
        Impl::note(job, source.status, source.detail);
        d.setText(d.policy.cantProceedText);
        return false;
    }
    bool ok = false;
    RoadStatus why = RoadStatus::TooShort;
    std::string whyDetail;
    try {
        double seconds = 0;
        switch (*job.kind) {
        case InputKind::Reader:
            if (d.settings.reader->open(path)) {
                seconds = static_cast<double>(d.settings.reader->durationMs()) / 1000.0;
                d.settings.reader->close();
                ok = true;
            } else {
                why = sniffContent(path) == Content::Unreadable ? RoadStatus::CannotRead : RoadStatus::UnknownContent;
            }
            break;
        case InputKind::AacFamily:
            if (d.comp().alacIsAlac(path))
                seconds = d.comp().alacDuration(path);
            else if (d.comp().aacIsMp4(path))
                seconds = d.comp().mp4AacDuration(path);
            else
                seconds = d.comp().aacDuration(path);
            ok = seconds > 1;
            break;
        case InputKind::Ape:
            seconds = d.comp().apeDuration(path);
            ok = seconds > 1;
            break;
        case InputKind::Flac:
            seconds = d.comp().flacDuration(path);
            ok = seconds > 1;
            break;
        case InputKind::Musepack:
            seconds = d.comp().mpcDuration(path);
            ok = seconds > 1;
            break;
        case InputKind::Ac3:  // taken without being measured
            ok = true;
            break;
        }
        if (ok) job.announcedSeconds = seconds;
    } catch (const std::exception& e) {
        ok = false;
        why = RoadStatus::CannotRead;
        whyDetail = e.what();
    }
    if (ok) return true;
    job.rowFailed = true;
    const std::string missing = d.comp().LastError();
    if (!missing.empty())
        Impl::note(job, RoadStatus::ControlMissing, missing);
    else
        Impl::note(job, why, whyDetail);
    if (endsWith(path, "wma"))
        d.setText(d.policy.drmText);
    else if (endsWith(path, "aac"))
        d.setText(d.policy.unknownFormatText);
    else
        d.setText(d.policy.cantProceedText);
    return false;
}

ConversionRoad::Prepared ConversionRoad::prepareInput(FileJob& job, RowView& row) {
    Impl& d = *d_;
    d.row = &row;
    d.rowJob = &job;
    d.shownText = "0 %";  // a new row starts at "0 %", also where no check ran before
    if (job.inputPath.empty()) job.inputPath = job.sourcePath;
    if (!job.kind) job.kind = inputKind(job.sourcePath);
    job.decoded = false;
    // The decoder's own reason is the detail; a decode that filled the temporary folder says so.
    auto failed = [&](RoadStatus why = RoadStatus::DecoderFailed) {
        const ComponentFailure& f = d.comp().LastFailure();
        d.fail(job, f.outOfSpace ? RoadStatus::TempSpaceFull : why, d.cancelled() ? std::string() : f.reason);
        return Prepared::Failed;
    };
    // A decoder counts only when it said so, was not cancelled and wrote samples; what it lost
    // of the input on the way is the job's.
    auto decodedOk = [&](bool answer, const std::string& out) {
        job.loss = d.comp().LastLoss();
        return answer && !d.cancelled() && existsNonEmpty(out);
    };
    const std::string in = job.sourcePath;
    if (const RoadResult source = checkSource(in); !source.ok()) {
        d.fail(job, source.status, source.detail);
        return Prepared::Failed;
    }
    try {
        Components& c = d.comp();
        switch (*job.kind) {
        case InputKind::Reader:
            // WAV and AVI files carry no tag the road reads.
            if (!endsWithAny(in, {"wav", "avi"})) d.readId3Component(job, in);
            break;
        case InputKind::AacFamily: {
            // Tags come from the source: the decoded file has none.
            d.readId3Component(job, in, false);
            const std::string out = d.newTemp(in, endsWith(in, "alac") ? 4 : 3);
            job.decoded = true;
            job.inputPath = out;
            bool ok;
            if (c.alacIsAlac(in))
                ok = c.alacDecodeFile(in, out);
            else if (c.aacIsMp4(in))
                ok = c.mp4AacDecode(in, out);
            else
                ok = c.aacDecode(in, out);
            if (!decodedOk(ok, out)) return failed();
            break;
        }
        case InputKind::Flac: {
            if (!c.flacInitialisation(in)) return failed();
            // Vorbis comments at full length through the tag layer; the ID3v1 block only when
            // the file has no comments at all.
            if (!d.readId3Component(job, in, false)) (void)d.readBlockTags(job, in);
            const std::string out = d.newTemp(in, 4);
            job.decoded = true;
            job.inputPath = out;
            if (!decodedOk(c.flacDecode(out), out)) return failed();
            break;
        }
        case InputKind::Ac3: {
            d.readId3Component(job, in);
            const std::string out = d.newTemp(in, 3);
            job.decoded = true;
            job.inputPath = out;
            if (!decodedOk(c.ac3Decode(in, out), out)) return failed();
            break;
        }
        case InputKind::Ape: {
            // The file's own APEv2 (or ID3v2) tag, else its ID3v1 block.
            if (!d.readId3Component(job, in, false)) (void)d.readBlockTags(job, in);
            const std::string out = d.newTemp(in, 3);
            job.decoded = true;
            job.inputPath = out;
            d.monkeyKill = 0;
            if (!decodedOk(c.apeDecompress(in, out, &d.monkeyKill), out)) return failed();
            break;
        }
        case InputKind::Musepack: {
            if (!d.readId3Component(job, in)) (void)d.readBlockTags(job, in);
            const std::string out = d.newTemp(in, 3);
            job.decoded = true;
            job.inputPath = out;
            if (!decodedOk(c.mpcDecodeFile(in, out), out)) return failed();
            break;
        }
        }
    } catch (const std::exception& e) {
        d.fail(job, RoadStatus::DecoderFailed, e.what());
        return Prepared::Failed;
    }
    return job.decoded ? Prepared::Decoded : Prepared::Nothing;
}

void ConversionRoad::encode(FileJob& job, const std::string& formatText, RowView& row) {
    Impl& d = *d_;
    d.row = &row;
    d.rowJob = &job;
    job.outputPath.clear();
    if (job.inputPath.empty()) job.inputPath = job.sourcePath;
    if (d.cancel.all) {
        job.rowFailed = true;
        Impl::note(job, RoadStatus::Cancelled);
        return;
    }
    const FormatEntry* format = formatFor(formatText);
    if (!format) {
        d.fail(job, RoadStatus::UnknownFormat, formatText);
        return;
    }
    // One evidence rule for every output format: a WAV source announces what its header declares,
    // so a file cut short is marked the same whichever encoder reads it.
    if (!job.decoded) job.announcedSeconds = std::max(job.announcedSeconds, declaredWavSeconds(job.inputPath));
    std::string output;
    bool ok = false;
    try {
        output = freeOutputName(job.outputBase, format->ext);
        if (const RoadResult where = probeOutput(output); !where.ok()) {
            d.fail(job, where.status, where.detail);
            return;
        }
        // Every format is written into a hidden partial file beside the output, finished there
        // and moved under the output's name once: nothing stands at that name before.
        SiblingTempFile partial;
        if (auto reserved = partial.reserve(output, pl::temp::Commit::NextFree); !reserved.ok()) {
            d.fail(job, RoadStatus::OutputNotWritable, reserved.text());
            return;
        }
        const std::string hidden = partial.path().string();
        // Whatever reason the row gets names the output, not the hidden file.
        struct NameTheOutput {
            FileJob& job;
            fs::path folder;
            const std::string& output;
            ~NameTheOutput() { job.result.detail = namingOutput(std::move(job.result.detail), folder, output); }
        } const nameTheOutput{job, partial.path().parent_path(), output};
        bool tagged = true;
        switch (format->encoder) {
        case Encoder::Wma: {
            PcmReader& reader = *d.settings.reader;
            if (!reader.open(job.inputPath)) {
                d.fail(job, RoadStatus::CannotRead);
                return;
            }
            if (d.settings.writer) (void)d.settings.writer->setInputFormat(reader.sampleRate(), reader.channels());
            reader.close();
            ok = d.pumpPcm(job, job.inputPath, hidden, output);
            break;
        }
        case Encoder::Wav:
            // A decoded file that already is what the output asks for becomes the output: the
            // audio is written once.
            if (job.decoded) {
                if (const Impl::Adopted a = d.adoptDecodedWav(job, partial); a != Impl::Adopted::NotSuitable) {
                    ok = a == Impl::Adopted::Done;
                    break;
                }
            }
            ok = d.pumpPcm(job, job.inputPath, hidden, output);
            break;
        case Encoder::Mp3:
            // Room for the ID3v2 tag before the audio: the tag fills it, and the audio is
            // written once instead of moving behind a tag put in front of it.
            if (d.settings.writer)
                d.settings.writer->reserveTagRoom(d.settings.tags->id3v2Room(output, d.id3Values(output)));
            ok = d.pumpPcm(job, job.inputPath, hidden, output);
            break;
        case Encoder::Ogg:
            // The encoder's comment header made the tag it is to carry: writing the tag then
            // moves nothing.
            if (d.settings.writer) {
                d.settings.writer->setVorbisComment(
                    [tags = d.settings.tags, output, values = d.id3Values(output)](const std::string& header) {
                        return tags->vorbisCommentHeader(output, values, header);
                    });
            }
            ok = d.pumpPcm(job, job.inputPath, hidden, output);
            break;
        case Encoder::Aac:
        case Encoder::Ape:
        case Encoder::Flac:
        case Encoder::Mpc: {
            const WavConsumer consumer = format->encoder == Encoder::Aac    ? WavConsumer::Aac
                                         : format->encoder == Encoder::Ape  ? WavConsumer::Ape
                                         : format->encoder == Encoder::Flac ? WavConsumer::Flac
                                                                            : WavConsumer::Musepack;
            std::string source = job.inputPath;
            std::string intermediate;
            // Only a WAV whose content the component takes goes to it as it stands; anything
            // else (whatever its name) is copied through the reader into canonical 16-bit PCM.
            const DirectWav direct = directWav(source, consumer);
            if (direct.ok) {
                job.inputSeconds = static_cast<double>(direct.frames) / direct.rate;
                if (job.announcedSeconds <= 0 && !job.decoded) job.announcedSeconds = job.inputSeconds;
            } else {
                intermediate = d.newTemp(source, 3);
                if (!d.settings.writer ||
                    !d.settings.writer->setFormatPcm(d.settings.frequency, d.settings.channels, 16)) {
                    d.fail(job, RoadStatus::EncoderFailed, d.settings.writer ? d.settings.writer->lastError() : "");
                    return;
                }
                // A failed copy is not handed on: it would encode into an output that looks whole.
                if (!d.pumpPcm(job, source, intermediate, intermediate)) {
                    d.dropTemp(intermediate);
                    return;
                }
                source = intermediate;
            }
            // Every control is handed the hidden partial file as its output: the AAC encoder
            // writes into it, the others move their own finished file onto it (a placeholder of
            // ours, which they replace).
            Components& c = d.comp();
            bool answer = false;
            const RoadSettings& s = d.settings;
            if (format->encoder == Encoder::Aac) {
                AacEncoderSettings a;
                a.sampleRate = s.frequency;
                a.channels = static_cast<int16_t>(s.channels);
                a.midSide = s.aacMidSide;
                a.useLfe = s.aacLfe;
                a.outputFormat = 0;
                a.mpegVersion = s.aacAdts == "MPEG-2" ? 1 : 0;
                a.objectType = s.aacProfile == "Main" ? 0 : 1;
                a.bandwidth = s.aacBandwidth;
                a.bitrate = s.aacQuality ? 0 : s.aacBitRate;
                a.useTns = s.aacTns;
                a.quantQuality = s.aacQuality ? s.aacQualityRate : 0;
                answer = c.aacEncode(source, hidden, a);
                tagged = false;  // AAC outputs carry no tag
            } else if (format->encoder == Encoder::Ape) {
                d.monkeyKill = 0;
                const Compressing compressing(d.monkeyEncodes);
                answer = c.apeCompress(source, hidden, s.apeCompressionLevel, &d.monkeyKill);
            } else if (format->encoder == Encoder::Flac) {
                answer = c.flacEncode(source, hidden, static_cast<int16_t>(s.flacCompressionLevel));
            } else {
                answer = c.mpcEncodeFile(source, hidden, s.mpcQuality);
            }
            // The temporary sources go as soon as the component is done with them.
            d.dropTemp(intermediate);
            if (job.decoded) d.dropTemp(job.inputPath);
            if (d.cancelled()) {
                d.fail(job, RoadStatus::Cancelled);
                break;
            }
            if (!answer || !existsNonEmpty(hidden)) {
                // The encoder's own reason is the detail.
                const ComponentFailure& f = c.LastFailure();
                d.fail(job, f.outOfSpace ? RoadStatus::DiskFull : writeFailure(output), f.reason);
                break;
            }
            d.resetPercent();
            ok = true;
            break;
        }
        case Encoder::None:
            break;
        }
        if (ok && !d.cancelled() && existsNonEmpty(hidden) && d.finishOutput(job, partial, output, tagged)) {
            job.outputPath = output;
            return;
        }
    } catch (const std::exception& e) {
        d.fail(job, RoadStatus::EncoderFailed, e.what());
    }
    // What was written goes with the hidden partial file; a file that stands at the output's
    // name is never ours and stays.
    if (d.cancelled()) d.fail(job, RoadStatus::Cancelled);
    if (job.result.ok()) Impl::note(job, RoadStatus::EncoderFailed);
    job.rowFailed = true;
}

void ConversionRoad::cancelComponents() {
    for (Component c : d_->policy.cancelOrder) d_->comp().cancel(c);
    d_->monkeyKill = 1;
}

const pl::CancelFlag& ConversionRoad::monkeyKillFlag() const { return d_->monkeyKill; }

void ConversionRoad::finishFile(FileJob&) {
    if (d_->temp) d_->temp->removeAll();
    d_->row = nullptr;
    d_->rowJob = nullptr;
}

}  // namespace pl::road
