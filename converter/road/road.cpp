/*
 * Takes one audio file at a time from source to encoded output. The calls for a file run in order:
 * resetTags and checkInput, then prepareInput, which gathers tags and decodes special formats to a
 * temporary WAV, then encode, then finishFile, which empties the temporary folder. The FileJob
 * carries the state between them: inputPath moves from the source to the decoded copy, and tags
 * travel from the old file to the new one. Progress comes back through componentProgress to the
 * current row, and the shared CancelFlags are looked at between steps.
 */
#include "converter/road/road.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "converter/road/defaults.h"
#include "converter/road/id3v1.h"
#include "platform/monkey/monkey_audio.h"
#include "platform/temp/job_temp.h"
#include "shell/core/monkey_progress.h"
#include "shell/core/rounding.h"

namespace fs = std::filesystem;

namespace pl::road {

namespace {

std::string lower(std::string s) {
    // The cast matters: tolower is undefined for negative values, which bytes of non-ASCII names
    // can be where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The kind of a file is told by the end of its path, without regard to case; no dot is needed.
bool endsWith(const std::string& path, const char* suffix) {
    // Only the path is lowered, so suffixes have to be given in lower case.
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
    // On an error file_size returns the largest value, which passes the > 0 test; the check of ec
    // at the end is what turns that into false.
    return fs::is_regular_file(path, ec) && fs::file_size(path, ec) > 0 && !ec;
}

bool pathTaken(const fs::path& p) {
    std::error_code ec;
    // The link itself is looked at, not its target, so a dangling symbolic link also counts as
    // taken and is not written through.
    return fs::exists(fs::symlink_status(p, ec));
}

std::string currentYear() {
    const auto now = std::chrono::system_clock::now();
    // This is the year in UTC, so around New Year it can differ from the local one.
    const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(now)};
    return std::to_string(static_cast<int>(ymd.year()));
}

std::string trimBlanks(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

// Keeps odd reports within the bar: 1 of 3 gives 33, 50 of 40 gives 100 instead of 125, and an
// unknown total (zero or less) gives 0.
int percentOf(double done, double total) {
    if (total <= 0) return 0;
    return static_cast<int>(std::clamp<long long>(RoundHalfEven(100.0 * done / total), 0, 100));
}

enum class Encoder { Wma, Mp3, Ogg, Wav, Aac, Ape, Flac, Mpc, None };

struct FormatEntry {
    const char* text;
    Encoder encoder;
    const char* ext;
};

// The texts are matched exactly, case included, so "aac" finds nothing while "AAC" does. The
// endings carry their dot because freeOutputName appends them as they are.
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

RoadPolicy RoadPolicy::batch() { return RoadPolicy{}; }

RoadPolicy RoadPolicy::quick() {
    RoadPolicy p;
    p.checkInputs = false;
    p.rowTexts = false;
    p.tagDoneText.clear();
    p.encodedBy = "Brandlow";
    p.defaultGenre = 0;
    p.defaultGenreSelection = 9;
    p.noTagGenre = 0;
    p.mpcNoTagYearSelection = "2009";
    p.id3v1GenreTextAsDigits = false;
    // The APE codec is not in this list because cancelComponents stops it through MonkeyKillFlag
    // whatever the list holds.
    p.cancelOrder = {Component::AacEncoder,  Component::AacDecoder, Component::Mp4AacDecoder,
                     Component::FlacDecoder, Component::Ac3Decoder, Component::AlacDecoder,
                     Component::MpcEncoder,  Component::MpcDecoder};
    return p;
}

std::string extensionForFormat(const std::string& formatText) {
    const auto* f = formatFor(formatText);
    return f ? f->ext : std::string();
}

// Finds a name not yet in use and changes base to match, so the caller knows which one was chosen.
// If "song.mp3" and "song(1).mp3" exist, base becomes "song(2)" and the result is "song(2).mp3".
// Numbers are added to the base as passed in, so calling again with the changed base can give
// "song(2)(1)". The file is not created, so the name is free only at the time of the check.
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
    // After decoding, inputPath names a temporary file, so the name comes from the source. Just
    // the last ending is cut: "a.b.mp3" gives "a.b". A name without a dot gives an empty string.
    const std::string name = fileName(job.decoded ? job.sourcePath : job.inputPath);
    const auto dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(0, dot);
}

// Holds the state behind ConversionRoad and receives the components' progress. The settings
// pointers refer either to parts the caller supplied, which must outlive this object, or to the
// defaults kept in the own... members. row and rowJob are borrowed for the file in hand, and row
// may be null.
struct ConversionRoad::Impl : ComponentEvents {
    RoadPolicy policy;
    CancelFlags& cancel;
    RoadSettings settings;
    std::unique_ptr<PcmReader> ownReader;
    std::unique_ptr<PcmWriter> ownWriter;
    std::unique_ptr<TagComponent> ownTags;
    std::unique_ptr<Components> ownComponents;
    std::unique_ptr<JobTempFolder> temp;
    RowView* row = nullptr;
    std::string shownText;  // the row's Progress text as last written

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
            // The default here is null, so settings.tags can stay null after construction and is
            // tested before use.
            ownTags = makeDefaultTags();
            settings.tags = ownTags.get();
        }
        if (!settings.components) {
            ownComponents = makeDefaultComponents();
            settings.components = ownComponents.get();
        }
        settings.components->setEvents(this);
    }
    ~Impl() override {
        // Supplied components can live longer than this object, so they must not keep a pointer to
        // it. Default ones still exist here, since members are destroyed after this body.
        if (settings.components) settings.components->setEvents(nullptr);
    }

    Components& comp() { return *settings.components; }
    bool cancelled() const { return cancel.all || cancel.current; }

    void setText(const std::string& text) {
        // Remembered even when the policy shows no row texts, because the progress code compares
        // against it to tell whether the percentage has changed.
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
        // The folder is made on first need, so a job that decodes nothing leaves the disk alone.
        if (!temp) temp = std::make_unique<JobTempFolder>("pellandry-road");
        std::string stem = fileName(source);
        // cut counts the letters of the ending without its dot: "song.flac" with 4 gives "song.",
        // and the loop below takes the dot. A name that is nothing but an ending, such as ".ape",
        // ends up empty and becomes "audio".
        stem = stem.substr(0, stem.size() > cut ? stem.size() - cut : 0);
        while (!stem.empty() && stem.back() == '.') stem.pop_back();
        if (stem.empty()) stem = "audio";
        return temp->createFile(stem, ".wav").string();
    }
    void dropTemp(const std::string& path) {
        if (temp && !path.empty()) temp->remove(path);
    }

    void fail(FileJob& job) {
        job.rowFailed = true;
        resetPercent();
        setText(policy.errorText);
    }

    // --- progress events -------------------------------------------------------------------

    void encoderPercent(int p) {
        const std::string text = std::to_string(p) + " %";
        // Encoders may report the same percentage many times; the row is redrawn only on a change,
        // but events are pumped each time so the window keeps responding.
        if (text != shownText) {
            setText(text);
            setPercent(p);
        }
        pump();
    }

    // The meaning of the two numbers depends on the component: some send a ready percentage in the
    // first, others send amounts done and total in differing order. Decoders move just the bar,
    // while the AAC, FLAC and MPC encoders also write the percentage as text. Pumping runs the
    // row's event handling in the middle of a component call, so the job's state must be
    // consistent by then.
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
        case Component::Monkey:
            // Both APE directions arrive here as one component, so neither writes a percentage
            // text.
            setPercent(MonkeyPercent(first));
            pump();
            break;
        }
    }

    // --- tags --------------------------------------------------------------------------------

    void readId3Component(FileJob& job, const std::string& path) {
        if (!settings.tags) return;
        Id3Values v;
        settings.tags->readTag(path, 1, v);
        // The second tag version is asked only when the first gave neither title nor artist. The
        // values are reset before that, so leftovers of the first read do not mix with the second.
        if (v.title.empty() && v.artist.empty()) {
            v = Id3Values{};
            settings.tags->readTag(path, 2, v);
        }
        // Copied into the job before any event pumping, so nothing the user clicks meanwhile
        // can change what this file carries.
        TagFields& t = job.tags;
        t.title = v.title;
        t.artist = v.artist;
        t.album = v.album;
        t.genre = v.genre;
        t.genreString = v.genreString.empty() ? genreName(v.genre) : v.genreString;
        t.comment = v.comment;
        // A missing year becomes "0" here, which writeOutputTags later replaces with the current
        // year.
        t.year = std::to_string(v.year);
        // Track numbers of wma files are held one higher in the job, and writeOutputTags takes the
        // one off again for wma outputs: a stored 4 is 5 in the job and goes to an mp3 as 5, to a
        // wma as 4.
        t.track = v.track + (endsWith(path, "wma") ? 1 : 0);
        pump();
    }

    // Leaves genreString alone; the callers decide whether the number, its name or an earlier text
    // goes there.
    void takeId3v1(FileJob& job, const Id3v1Fields& f) {
        job.tags.title = f.title;
        job.tags.artist = f.artist;
        job.tags.album = f.album;
        job.tags.year = f.year;
        job.tags.comment = f.comment;
        job.tags.track = f.track;
        job.tags.genre = f.genre;
    }

    // APE and Musepack inputs: the ID3v1 block when there is one, else the defaults.
    void readBlockTags(FileJob& job, const std::string& path, const std::string& noTagYear, bool keepOwnGenre) {
        Id3v1Block block{};
        const bool has = comp().id3v1(path, block);
        const auto fields = parseId3v1(block);
        // Both tests are needed: the block starts out zeroed, so a failed read has no marker, and
        // a successful read may still return bytes that are no tag.
        if (has && fields.marker) {
            // With the digits policy genre 17 gives the text "17". Otherwise a text already in the
            // job stays, and "Rock" is filled in only where that text is blank.
            takeId3v1(job, fields);
            if (policy.id3v1GenreTextAsDigits)
                job.tags.genreString = std::to_string(fields.genre);
            else if (trimBlanks(job.tags.genreString).empty())
                job.tags.genreString = genreName(fields.genre);
            return;
        }
        // Saved before the defaults overwrite them. The Musepack road asks to keep them, since
        // readId3Component may have filled them in just before; APE inputs skip that step and pass
        // false.
        const int ownGenre = job.tags.genre;
        const std::string ownGenreText = job.tags.genreString;
        job.tags.title.clear();
        job.tags.artist.clear();
        job.tags.album.clear();
        job.tags.comment.clear();
        job.tags.genreString.clear();
        job.tags.year = noTagYear;
        job.tags.track = policy.noTagTrack;
        job.tags.genre = policy.noTagGenre;
        // A genre the file's own tag gave is kept rather than replaced by a made-up one.
        if (keepOwnGenre && !trimBlanks(ownGenreText).empty()) {
            job.tags.genre = ownGenre;
            job.tags.genreString = ownGenreText;
        }
    }

    // Writes the tags of rowJob to a finished file, by the components for ape, flac and mpc and by
    // the tag component for the rest. rowJob must be set, which prepareInput and encode do. It
    // also runs for the intermediate WAV, and its corrections of year and track stay in the job,
    // so a later write to the final file sees them.
    void writeOutputTags(const std::string& output) {
        try {
            TagFields& t = rowJob->tags;
            if (endsWithAny(output, {"ape", "flac", "mpc"})) {
                // Genre 12 is "Other" in the table and marks a genre known only by its text, so
                // the text is passed on; other numbers are turned into their names.
                const std::string genre = t.genre == 12 ? t.genreString : genreName(t.genre);
                if (!comp().tagFileSimple(output, t.artist, t.album, t.title, t.comment, genre, t.year,
                                          std::to_string(t.track)))
                    return;
            } else {
                if (!settings.tags) return;
                // Version 1 goes first, and a failure ends the work: the other version is not
                // tried and the row does not report tags.
                for (int version = 1; version <= 2; ++version) {
                    Id3Values v;
                    v.title = t.title;
                    v.artist = t.artist;
                    v.album = t.album;
                    v.genre = t.genre;
                    v.genreString = trimBlanks(t.genreString);
                    // A text that matches a table entry gets its real number, so 12 with "Rock" is
                    // written as 17. Without a match 12 stays and the text carries the genre.
                    if (!v.genreString.empty() && t.genre == 12) {
                        for (int i = 0; i < 148; ++i)
                            if (genreName(i) == t.genreString) {
                                v.genre = i;
                                break;
                            }
                    }
                    v.comment = t.comment;
                    const auto year = ParseNumber(t.year);
                    // A year that is no number, or is 0, becomes the current one, in the job too.
                    if (!year || *year == 0) t.year = currentYear();
                    const auto y = ToInt32(ParseNumber(t.year).value_or(0));
                    v.year = y.value_or(0);
                    if (t.track == 0 || t.track == 103) t.track = 1;
                    v.track = endsWith(output, "wma") ? t.track - 1 : t.track;
                    v.encodedBy = policy.encodedBy;
                    if (!settings.tags->writeTag(output, version, v)) return;
                }
                // WAV files get their tags without a word in the row; this covers the intermediate
                // WAV as well, where the real output is still to come.
                if (endsWith(output, "wav")) return;
            }
            if (row && !policy.tagDoneText.empty()) row->setTagText(policy.tagDoneText);
        } catch (...) {
            // Tags are a bonus: the conversion itself still counts.
        }
    }

    // --- the block copier ----------------------------------------------------------------------

    // Copies input into output through the window's reader and writer, then tags the output.
    // False (row marked failed, nothing left at output) on cancel, error or an input without
    // samples.
    bool pumpPcm(FileJob& job, const std::string& input, const std::string& output) {
        PcmReader& reader = *settings.reader;
        PcmWriter* writer = settings.writer;
        resetPercent();
        bool writerOpen = false;
        // The shared way out after an error. abort is called only once the writer has opened its
        // file, so a failure before that point does not touch the output.
        auto failure = [&] {
            if (writerOpen) writer->abort();
            reader.close();
            fail(job);
            return false;
        };
        if (!writer) return failure();
        if (!reader.open(input)) return failure();
        if (!writer->open(output)) return failure();
        writerOpen = true;
        const int rate = reader.sampleRate();
        const int channels = reader.channels();
        if (rate <= 0 || channels <= 0) return failure();
        if (!writer->setInputFormat(rate, channels)) return failure();
        // One second of sound in samples over all channels: 44100 Hz stereo gives 88200. The
        // product is formed in 64 bits so large rates cannot overflow it.
        const int64_t blockSize = int64_t(rate) * channels;
        const double length = static_cast<double>(reader.length());
        double position = 0;
        int64_t values = 0;
        for (;;) {
            // Looked at before each block, so a cancel takes effect after at most one further
            // block.
            if (cancelled()) return failure();
            const auto block = reader.read(blockSize);
            // An empty block means the end or an error; reader.failed() after the loop tells them
            // apart.
            if (block.empty()) break;
            if (!writer->write(block)) return failure();
            values += static_cast<int64_t>(block.size());
            // Blocks count samples of all channels while the position counts them per channel, as
            // the length does: 88200 stereo values move it by 44100.
            position += static_cast<double>(block.size()) / channels;
            if (position > length) position = length;
            // Without a known length the bar shows 100. At least 1 is shown once something was
            // copied: the first second of ten minutes is 0.17 percent, rounds to 0 and becomes 1.
            int percent = length > 0 ? static_cast<int>(RoundHalfEven(100.0 * position / length)) : 100;
            if (percent == 0) percent = 1;
            if (percent > 100) percent = 100;
            setPercent(percent);
            const std::string text = std::to_string(percent) + " %";
            if (text != shownText) setText(text);
            pump();
        }
        // The cancel is tested again because pump may have let one in after the last block. An
        // input that gave no samples fails here too, instead of leaving an empty file that looks
        // converted.
        if (cancelled() || reader.failed() || values == 0) return failure();
        // Cleared before close, so a writer whose close fails is not aborted as well; that branch
        // closes the reader and marks the row itself.
        writerOpen = false;
        if (!writer->close()) {
            reader.close();
            fail(job);
            return false;
        }
        reader.close();
        // Tags go in after the writer has closed the file, since another component opens it by
        // name.
        writeOutputTags(output);
        setText("100 %");
        resetPercent();
        return true;
    }

    FileJob* rowJob = nullptr;  // the file whose tags writeOutputTags writes
};

ConversionRoad::ConversionRoad(const RoadPolicy& policy, CancelFlags& cancel, const RoadSettings& settings)
    : d_(new Impl(policy, cancel, settings)) {}

ConversionRoad::~ConversionRoad() = default;

RoadSettings& ConversionRoad::settings() { return d_->settings; }
const RoadPolicy& ConversionRoad::policy() const { return d_->policy; }

// Asking for the path creates the folder if need be; it is the one newTemp uses, and finishFile
// empties it.
std::string ConversionRoad::tempFolder() const {
    if (!d_->temp) d_->temp = std::make_unique<JobTempFolder>("pellandry-road");
    return d_->temp->path().string();
}

// Gives a job fresh defaults before its own tags are read. Without this the values of an earlier
// run could show through, as not every input kind fills in each field.
void ConversionRoad::resetTags(FileJob& job) const {
    job.tags = TagFields{};
    job.tags.year = currentYear();
    job.tags.genre = job.selectionRoad ? d_->policy.defaultGenreSelection : d_->policy.defaultGenre;
    job.tags.track = 1;
}

// Tests whether a file can be converted at all, before any work is done. Kinds with a decoder
// component are judged by duration, which must be greater than 1, so exactly 1 fails; other kinds
// pass if the reader can open them. An exception counts as a failure, and the row text then
// depends on the file's ending.
bool ConversionRoad::checkInput(FileJob& job, RowView& row) {
    Impl& d = *d_;
    d.row = &row;
    d.shownText = "0 %";
    if (!d.policy.checkInputs) return true;
    const std::string& path = job.sourcePath;
    bool ok = false;
    try {
        const bool decoderKind =
            endsWithAny(path, {"aac", "ape", "apl", "m4a", "flac", "ac3", "alac", "mpc", "mp+"});
        bool opened = false;
        if (!decoderKind) opened = d.settings.reader->open(path);
        if (!decoderKind && !opened) {
            ok = false;
        } else if (endsWithAny(path, {"aac", "m4a", "alac"})) {
            // The ALAC question comes first, since an ALAC track can sit in the same m4a container
            // as AAC; prepareInput asks in the same order to pick its decoder.
            double seconds = 0;
            if (d.comp().alacIsAlac(path) == 1)
                seconds = d.comp().alacDuration(path);
            else if (d.comp().aacIsMp4(path))
                seconds = d.comp().mp4AacDuration(path);
            else
                seconds = d.comp().aacDuration(path);
            ok = seconds > 1;
        } else if (endsWithAny(path, {"ape", "apl"})) {
            ok = d.comp().apeDuration(path) > 1;
        } else if (endsWith(path, "flac")) {
            ok = d.comp().flacDuration(path) > 1;
        } else if (endsWithAny(path, {"mpc", "mp+"})) {
            ok = d.comp().mpcDuration(path) > 1;
        } else {
            // The file was opened just as a test; encode opens it afresh.
            d.settings.reader->close();
            ok = true;
        }
    } catch (...) {
        ok = false;
    }
    if (ok) return true;
    job.rowFailed = true;
    if (endsWith(path, "wma"))
        d.setText(d.policy.drmText);
    else if (endsWith(path, "aac"))
        d.setText(d.policy.unknownFormatText);
    else
        d.setText(d.policy.cantProceedText);
    return false;
}

// Turns the input into something the reader or an encoder can take and collects its tags. The
// blocks below are tried in turn by the ending of inputPath. A decoder's block sets inputPath to a
// temporary .wav, which none of the later blocks match, so a file is decoded once. Tags have to be
// read before that switch, as the decoded copy does not have them. Files that need no decoder get
// their tags through the tag component and return Nothing.
ConversionRoad::Prepared ConversionRoad::prepareInput(FileJob& job, RowView& row) {
    Impl& d = *d_;
    d.row = &row;
    d.rowJob = &job;
    d.shownText = "0 %";  // a new row starts at "0 %", also where no check ran before
    if (job.inputPath.empty()) job.inputPath = job.sourcePath;
    job.decoded = false;
    auto failed = [&] {
        d.fail(job);
        return Prepared::Failed;
    };
    // A decoder counts only when it said so, was not cancelled and wrote samples.
    auto decodedOk = [&](bool answer, const std::string& out) {
        return answer && !d.cancelled() && existsNonEmpty(out);
    };
    try {
        Components& c = d.comp();
        // AAC family: the M4A/ALAC decoder when the track is ALAC, else the AAC decoders.
        if (endsWithAny(job.inputPath, {"aac", "m4a", "alac"})) {
            // Copied, because inputPath is pointed at the temporary file before the decoder runs.
            const std::string in = job.inputPath;
            const std::string out = d.newTemp(in, endsWith(in, "alac") ? 4 : 3);
            job.decoded = true;
            job.inputPath = out;
            bool ok;
            // The decoders answer differently: the ALAC one says 1 for success, the AAC ones say
            // -1 for failure. decodedOk then also asks for a file with something in it.
            if (c.alacIsAlac(in) == 1)
                ok = c.alacDecodeFile(in, out) == 1;
            else if (c.aacIsMp4(in))
                ok = c.mp4AacDecode(in, out) != -1;
            else
                ok = c.aacDecode(in, out) != -1;
            if (!decodedOk(ok, out)) return failed();
        }
        // Tags through the outside tag component.
        if (!endsWithAny(job.inputPath, {"aac", "wav", "avi", "ape", "apl", "flac"}))
            d.readId3Component(job, job.inputPath);
        if (endsWith(job.inputPath, "flac")) {
            const std::string in = job.inputPath;
            // This comes first because flacTags and flacDecode take no input path; they work on
            // the file named here.
            if (c.flacInitialisation(in) != 1) return failed();
            const FlacTags ft = c.flacTags();
            job.tags.title = ft.title;
            job.tags.artist = ft.artist;
            job.tags.album = ft.album;
            job.tags.year = ft.year;
            job.tags.comment = ft.comment;
            job.tags.track = 1;
            job.tags.genre = 9;
            job.tags.genreString = ft.genre;
            // The file's own genre text decides the number; 9 stays only when it has none.
            const std::string ownGenre = trimBlanks(ft.genre);
            // "Rock" becomes 17, while a text outside the table becomes 12 and is kept in
            // genreString for the output.
            if (!ownGenre.empty()) {
                job.tags.genre = 12;
                for (int i = 0; i < 148; ++i)
                    if (genreName(i) == ownGenre) {
                        job.tags.genre = i;
                        break;
                    }
            }
            // Without a title the FLAC tags are taken as missing and an ID3v1 block replaces the
            // whole set. Its genre text is cleared first so the line below derives it from the new
            // number.
            if (trimBlanks(job.tags.title).empty()) {
                Id3v1Block block{};
                if (c.id3v1(in, block)) {
                    const auto f = parseId3v1(block);
                    d.takeId3v1(job, f);
                    job.tags.genreString.clear();
                }
                if (trimBlanks(job.tags.genreString).empty()) job.tags.genreString = genreName(job.tags.genre);
            }
            const std::string out = d.newTemp(in, 4);
            job.decoded = true;
            job.inputPath = out;
            if (!decodedOk(c.flacDecode(out), out)) return failed();
        }
        if (endsWith(job.inputPath, "ac3")) {
            const std::string in = job.inputPath;
            const std::string out = d.newTemp(in, 3);
            job.decoded = true;
            job.inputPath = out;
            if (!decodedOk(c.ac3Decode(in, out), out)) return failed();
        }
        if (endsWithAny(job.inputPath, {"ape", "apl"})) {
            const std::string in = job.inputPath;
            d.readBlockTags(job, in, d.policy.apeNoTagYear, false);
            const std::string out = d.newTemp(in, 3);
            job.decoded = true;
            job.inputPath = out;
            // cancelComponents leaves the flag at 1; without this reset a cancel of an earlier
            // file would stop this one at once.
            pl::monkey::MonkeyKillFlag = 0;
            // Here 0 means success, unlike the FLAC, AC3 and Musepack calls.
            if (!decodedOk(c.apeDecompress(in, out, &pl::monkey::MonkeyKillFlag) == 0, out)) return failed();
        }
        if (endsWithAny(job.inputPath, {"mpc", "mp+"})) {
            const std::string in = job.inputPath;
            d.readBlockTags(job, in, job.selectionRoad ? d.policy.mpcNoTagYearSelection : d.policy.mpcNoTagYear,
                            true);
            const std::string out = d.newTemp(in, 3);
            job.decoded = true;
            job.inputPath = out;
            if (!decodedOk(c.mpcDecodeFile(in, out) == 1, out)) return failed();
        }
    } catch (...) {
        return failed();
    }
    return job.decoded ? Prepared::Decoded : Prepared::Nothing;
}

// Encodes the prepared input to a free name built from job.outputBase and sets outputPath only on
// success, so an empty outputPath means there is no result. Wma, Mp3, Ogg and Wav go through
// pumpPcm; the other formats go to a component encoder, which is fed a WAV. Leaving the switch
// with break leads to the common check and cleanup at the end, while the early returns in it
// happen before an encoder has created the output.
void ConversionRoad::encode(FileJob& job, const std::string& formatText, RowView& row) {
    Impl& d = *d_;
    d.row = &row;
    d.rowJob = &job;
    job.outputPath.clear();
    if (job.inputPath.empty()) job.inputPath = job.sourcePath;
    if (d.cancel.all) {
        job.rowFailed = true;
        return;
    }
    const FormatEntry* format = formatFor(formatText);
    if (!format) {
        d.fail(job);
        return;
    }
    std::string output;
    bool ok = false;
    try {
        // May change job.outputBase as well, by adding a number when the plain name is taken.
        output = freeOutputName(job.outputBase, format->ext);
        switch (format->encoder) {
        case Encoder::Wma: {
            PcmReader& reader = *d.settings.reader;
            if (!reader.open(job.inputPath)) {
                job.rowFailed = true;
                return;
            }
            // The writer is told the source's rate and channels before pumpPcm opens it; pumpPcm
            // itself can do so only after opening. The reader is closed again because pumpPcm
            // opens it anew.
            if (d.settings.writer) (void)d.settings.writer->setInputFormat(reader.sampleRate(), reader.channels());
            reader.close();
            ok = d.pumpPcm(job, job.inputPath, output);
            break;
        }
        case Encoder::Mp3:
        case Encoder::Ogg:
        case Encoder::Wav:
            ok = d.pumpPcm(job, job.inputPath, output);
            break;
        case Encoder::Aac:
        case Encoder::Ape:
        case Encoder::Flac:
        case Encoder::Mpc: {
            std::string source = job.inputPath;
            std::string intermediate;
            // Inputs that do not end in wav, such as an mp3, are first copied to a temporary
            // 16-bit WAV at the chosen rate and channels. Decoded inputs already are WAV and skip
            // this.
            if (lower(source.size() >= 3 ? source.substr(source.size() - 3) : source) != "wav") {
                intermediate = d.newTemp(source, 3);
                if (!d.settings.writer ||
                    !d.settings.writer->setFormatPcm(d.settings.frequency, d.settings.channels, 16)) {
                    d.fail(job);
                    return;
                }
                // A failed copy is not handed on: it would encode into an output that looks whole.
                if (!d.pumpPcm(job, source, intermediate)) return;
                source = intermediate;
            }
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
                // Bit rate and quality exclude each other: the one not chosen is passed as 0.
                a.bitrate = s.aacQuality ? 0 : s.aacBitRate;
                a.useTns = s.aacTns;
                a.quantQuality = s.aacQuality ? s.aacQualityRate : 0;
                answer = c.aacEncode(source, output, a);
            } else if (format->encoder == Encoder::Ape) {
                pl::monkey::MonkeyKillFlag = 0;
                answer = c.apeCompress(source, output, s.apeCompressionLevel, &pl::monkey::MonkeyKillFlag) == 0;
            } else if (format->encoder == Encoder::Flac) {
                answer = c.flacEncode(source, output, static_cast<int16_t>(s.flacCompressionLevel));
            } else {
                answer = c.mpcEncodeFile(source, output, s.mpcQuality) == 1;
            }
            // The temporary sources go as soon as the component is done with them.
            d.dropTemp(intermediate);
            // Only a decoded input is a temporary file; otherwise inputPath is the user's own
            // source and must stay. Once dropped, the decoded copy cannot feed a second encode.
            if (job.decoded) d.dropTemp(job.inputPath);
            // The encoder's answer alone is not enough: a cancel or a missing or empty output also
            // counts as failure, and the break leads to the cleanup below with ok still false.
            if (d.cancelled() || !answer || !existsNonEmpty(output)) {
                d.fail(job);
                break;
            }
            // AAC outputs are left without tags here; ape, flac and mpc get theirs through the
            // components.
            if (format->encoder != Encoder::Aac) d.writeOutputTags(output);
            d.resetPercent();
            ok = true;
            break;
        }
        case Encoder::None:
            break;
        }
    } catch (...) {
        ok = false;
        d.fail(job);
    }
    // Checked once more for both roads, so a cancel that arrives while tags are being written
    // still discards the output.
    if (ok && !d.cancelled() && existsNonEmpty(output)) {
        job.outputPath = output;
        return;
    }
    job.rowFailed = true;
    // What a failed or cancelled encoder left would look like a finished file. The name was
    // free when the encoder started, so whatever is there now is ours.
    std::error_code ec;
    // An empty output means no name was chosen yet. The error code form keeps a failed removal
    // from throwing out of encode.
    if (!output.empty() && fs::is_regular_file(output, ec)) fs::remove(output, ec);
}

// Tells the components to stop, in the policy's order, and raises the flag the APE functions were
// given. It does not set the CancelFlags: pumpPcm and the checks after each component look at
// those, so the caller has to set them as well.
void ConversionRoad::cancelComponents() {
    for (Component c : d_->policy.cancelOrder) d_->comp().cancel(c);
    pl::monkey::MonkeyKillFlag = 1;
}

// Comes after the last use of a decoded input, since that lives in the folder emptied here. The
// row and job pointers are dropped so that a late progress report finds no row instead of one that
// may be gone.
void ConversionRoad::finishFile(FileJob&) {
    if (d_->temp) d_->temp->removeAll();
    d_->row = nullptr;
    d_->rowJob = nullptr;
}

}  // namespace pl::road
