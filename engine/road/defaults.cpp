/*
 * Connects the road's reader, tag and component interfaces to the platform libraries, and measures
 * how much audio a file holds. The reader adapters only forward, while the tag component also
 * converts genres and track numbers between the road's values and the library's. MonkeyComponents
 * turns result codes into a bool and records the reason and any lost audio, which the road reads
 * after the call. For a finished output, measuredSeconds() walks the file first and decodes it
 * only when the walk does not know the format.
 */
#include "engine/road/defaults.h"

#include "engine/road/control_components.h"
#include "engine/road/road.h"
#include "platform/audio/audio_file_reader.h"
#include "platform/monkey/monkey_audio.h"
#include "platform/tags/audio_tag.h"
#include "platform/verify/output_walk.h"

#include <strings.h>

namespace pl::road {

namespace {

// Borrows its reader: the object behind r_ must outlive the adapter, and destroying the adapter
// closes nothing.
class ReaderAdapter final : public PcmReader {
public:
    explicit ReaderAdapter(audio::AudioFileReader& r) : r_(r) {}
    bool open(const std::string& path) override { return r_.OpenRead(path, 0, 1); }
    int sampleRate() const override { return r_.PCMSampleRate(); }
    int channels() const override { return r_.ChannelCount(); }
    int64_t length() const override { return r_.Length(); }
    int64_t durationMs() const override { return r_.DurationMs(); }
    std::vector<int16_t> read(int64_t count) override { return r_.ReadArray(count); }
    // An empty block from read() can mean the end or an error; this tells the two apart.
    bool failed() const override { return r_.Status() < 0; }
    pl::audio::AudioLoss loss() const override { return r_.Loss(); }
    void close() override { r_.Close(); }

private:
    audio::AudioFileReader& r_;
};

class OwnedReader final : public PcmReader {
public:
    OwnedReader() : a_(r_) {}
    bool open(const std::string& path) override { return a_.open(path); }
    int sampleRate() const override { return a_.sampleRate(); }
    int channels() const override { return a_.channels(); }
    int64_t length() const override { return a_.length(); }
    int64_t durationMs() const override { return a_.durationMs(); }
    std::vector<int16_t> read(int64_t count) override { return a_.read(count); }
    bool failed() const override { return a_.failed(); }
    pl::audio::AudioLoss loss() const override { return a_.loss(); }
    void close() override { a_.close(); }

private:
    // Must stay declared before a_, which refers to it: members are built in this order and
    // destroyed in reverse.
    audio::AudioFileReader r_;
    ReaderAdapter a_;
};

// Looks at the last three letters in any case, with no dot needed. The size test keeps the pointer
// from starting before a shorter path.
bool isWma(const std::string& path) {
    return path.size() >= 3 && strncasecmp(path.c_str() + path.size() - 3, "wma", 3) == 0;
}

// The tag component over our tag library. The road counts WMA track numbers from 0, as the
// tag component it was made for reported them, and adds one itself; our library counts them
// from 1, so they are shifted here to keep a WMA track number unchanged end to end.
class AudioTagComponent final : public TagComponent {
public:
    // Fills v even when ReadTag() fails, since the road ignores the answer and judges by the
    // values it finds.
    bool readTag(const std::string& path, int version, Id3Values& v) override {
        tags::AudioTag t;
        t.TagVersion = version;
        const bool ok = t.ReadTag(path);
        v.title = t.Title;
        v.artist = t.Artist;
        v.album = t.Album;
        v.comment = t.Comment;
        v.genreString = t.GenreString;
        // A number from 0 to 147 wins, then the genre text is looked up. Text the table does not
        // know gives 12 and stays in genreString, which the road prefers over the number 12 when
        // it writes APE, FLAC and Musepack tags. With neither, the result is kNoGenre.
        if (t.Genre >= 0 && t.Genre <= 147)
            v.genre = t.Genre;
        else if (!t.GenreString.empty())
            v.genre = tags::AudioTag::GenreIndex(t.GenreString) >= 0 ? tags::AudioTag::GenreIndex(t.GenreString) : 12;
        else
            v.genre = kNoGenre;
        v.year = t.Year;
        v.track = roadTrackFromTag(path, t.TrackNumber);
        return ok;
    }
    bool writeOwnTag(const std::string& path, const std::string& namedAs, int version, const Id3Values& v,
                     std::string* why) override {
        tags::AudioTag t;
        t.TagVersion = version;
        // Keep what the file already holds beyond the carried fields.
        (void)t.ReadTagAs(path, namedAs);
        // Comes after the read, so that the carried values replace those the file held.
        setFields(t, namedAs, v);
        if (t.WriteOwnTag(path, namedAs)) return true;
        if (why) *why = t.LastError();
        return false;
    }
    // Builds the tag with the same setFields() as writeOwnTag(), so the room reserved before an
    // MP3 is encoded matches the tag written into it later.
    std::size_t id3v2Room(const std::string& namedAs, const Id3Values& v) const override {
        tags::AudioTag t;
        t.TagVersion = 2;
        setFields(t, namedAs, v);
        return t.Id3v2Room();
    }
    std::string vorbisCommentHeader(const std::string& namedAs, const Id3Values& v,
                                    const std::string& encoderHeader) const override {
        tags::AudioTag t;
        t.TagVersion = 2;
        setFields(t, namedAs, v);
        return t.VorbisCommentHeader(encoderHeader);
    }

private:
    static void setFields(tags::AudioTag& t, const std::string& namedAs, const Id3Values& v) {
        t.Title = v.title;
        t.Artist = v.artist;
        t.Album = v.album;
        t.Comment = v.comment;
        // Anything outside 0 to 147, kNoGenre included, is handed to the library as 255.
        t.Genre = static_cast<int16_t>(v.genre >= 0 && v.genre <= 147 ? v.genre : 255);
        t.GenreString = v.genreString;
        t.Year = v.year;
        const int track = tagTrackFromRoad(namedAs, v.track);
        // The library's field has 16 bits: a track of 40000 would wrap to -25536, so whatever lies
        // outside 1 to 32767 becomes 0.
        t.TrackNumber = static_cast<int16_t>(track > 0 && track <= 32767 ? track : 0);
        t.EncodedBy = v.encodedBy;
    }
};

}  // namespace

// A WMA tag's track 5 becomes 4 for the road, and tagTrackFromRoad() makes it 5 again; an MP3's 5
// stays 5 both ways. The test for more than 0 keeps a 0 from turning into -1.
int roadTrackFromTag(const std::string& path, int tagTrack) {
    return isWma(path) && tagTrack > 0 ? tagTrack - 1 : tagTrack;
}

// A negative track is none (a WMA's 0 is its first track, as the road counts).
int tagTrackFromRoad(const std::string& path, int roadTrack) {
    return roadTrack < 0 ? 0 : isWma(path) ? roadTrack + 1 : roadTrack;
}

std::string genreName(int genre) { return tags::AudioTag::GenreName(genre); }

int genreIndex(const std::string& name) { return tags::AudioTag::GenreIndex(name); }

std::optional<double> decodedSeconds(const std::string& path, std::string* why) {
    audio::AudioFileReader r;
    r.WMASupport(true);
    // Reads the error text at the moment of failure, so each early return reports what the reader
    // says then.
    auto none = [&] {
        if (why) *why = r.ErrorText();
        return std::nullopt;
    };
    if (!r.OpenRead(path)) return none();
    const int rate = r.PCMSampleRate();
    const int channels = r.ChannelCount();
    // Also keeps the division at the end from dividing by zero.
    if (rate <= 0 || channels <= 0) return none();
    int64_t values = 0;
    for (;;) {
        const auto block = r.ReadArray(int64_t(rate) * 4);
        if (block.empty()) break;
        values += static_cast<int64_t>(block.size());
    }
    // The loop ends on an empty block for an error too. A file that stops part way must give
    // nothing, not the length reached so far.
    if (r.Status() < 0) return none();
    // The count covers all channels: 882000 values in stereo at 44100 Hz are 441000 per channel,
    // or 10 seconds.
    return static_cast<double>(values) / channels / rate;
}

std::optional<double> measuredSeconds(const std::string& path, std::string* why) {
    const verify::Walk walk = verify::walkAudioFile(path);
    // Only a format the walk does not know goes on to the decoder; damage or an unreadable file is
    // a final answer.
    switch (walk.status) {
    case verify::WalkStatus::Whole: return walk.seconds();
    case verify::WalkStatus::NotWalkable: return decodedSeconds(path, why);
    case verify::WalkStatus::Damaged:
    case verify::WalkStatus::Unreadable: break;
    }
    // Format F, status text S and detail D give "F S: D"; an empty format drops the blank and an
    // empty detail drops the colon.
    if (why) *why = std::string(walk.format) + (*walk.format ? " " : "") + verify::walkStatusText(walk.status) +
                    (walk.detail.empty() ? "" : ": " + walk.detail);
    return std::nullopt;
}

// The same number means different things by convention: 0 is a failure from a control but a
// success from an outside decoder, where only -1 fails.
bool succeeded(AnswerConvention convention, int32_t answer) {
    switch (convention) {
    case AnswerConvention::Control: return answer == 1;
    case AnswerConvention::Monkey: return answer == monkey::kSuccess;
    case AnswerConvention::OutsideDecoder: return answer != -1;
    }
    return false;
}

// On failure the caller's block is left untouched. A true answer does not prove a tag, so the road
// still tests the "TAG" marker.
bool MonkeyComponents::id3v1(const std::string& path, Id3v1Block& block) {
    monkey::Id3v1Block b{};
    if (monkey::GetID3Tag(path, b) != 0) return false;
    std::copy(b.begin(), b.end(), block.begin());
    return true;
}

// The reason comes back through `why` alone; unlike the two calls below, this one records no
// ComponentFailure.
bool MonkeyComponents::tagOwnFileSimple(const std::string& path, const std::string& namedAs, const std::string& artist,
                                        const std::string& album, const std::string& title, const std::string& comment,
                                        const std::string& genre, const std::string& year, const std::string& track,
                                        std::string* why) {
    return monkey::TagOwnFileSimple(path, namedAs, artist, album, title, comment, genre, year, track, why) ==
           monkey::kSuccess;
}

bool MonkeyComponents::apeCompress(const std::string& in, const std::string& out, int32_t level,
                                   const pl::CancelFlag* killFlag) {
    int32_t percentage = 0;
    std::string why;
    const int32_t result = monkey::CompressFile(
        in, out, level, &percentage,
        [this](int32_t v) {
            // The raw value is passed on; the road turns it into a percentage and decides by its
            // own flag whether compression or decompression is running.
            progress(Component::Monkey, v, 0);
            return 0;
        },
        killFlag, &why);
    const bool ok = succeeded(AnswerConvention::Monkey, result);
    // Set on success too, so that an earlier reason does not linger. The failure never claims a
    // full disk here; the road then checks the free space itself.
    setFailure(ok ? ComponentFailure{} : ComponentFailure{why.empty() ? monkey::resultText(result) : why, false});
    return ok;
}

bool MonkeyComponents::apeDecompress(const std::string& in, const std::string& out, const pl::CancelFlag* killFlag) {
    int32_t percentage = 0;
    std::string why;
    audio::AudioLoss lost;
    const int32_t result = monkey::DecompressFile(
        in, out, &percentage,
        [this](int32_t v) {
            progress(Component::Monkey, v, 0);
            return 0;
        },
        killFlag, &why, &lost);
    const bool ok = succeeded(AnswerConvention::Monkey, result);
    // A full disk is flagged because the output is the road's temporary WAV, and the road then
    // reports the temporary folder as full.
    setFailure(ok ? ComponentFailure{} : ComponentFailure{why, result == monkey::kErrorDiskFull});
    // Set whatever the result: the road copies the loss after each decode, and an empty one
    // replaces that of the file before.
    setLoss(lost);
    return ok;
}

int32_t MonkeyComponents::apeDuration(const std::string& path) { return monkey::GetDurationTrack(path); }

std::unique_ptr<PcmReader> wrapReader(audio::AudioFileReader& reader) {
    return std::make_unique<ReaderAdapter>(reader);
}

std::unique_ptr<PcmReader> makeDefaultReader() { return std::make_unique<OwnedReader>(); }

std::unique_ptr<TagComponent> makeDefaultTags() { return std::make_unique<AudioTagComponent>(); }

std::unique_ptr<Components> makeDefaultComponents() { return std::make_unique<ControlComponents>(); }

}  // namespace pl::road
