/*
 * Carries a file's tag between the tag library and the texts that the windows show. A load reads
 * TagValues through the store and turns the numbers into texts; a save parses the texts and hands
 * the values back to the store. The model keeps the path, the version and the genre number between
 * calls, so a save needs an earlier load to have set the path. Tracks are converted twice: the
 * store goes between the tag's count and the road's, the model between the road's and the
 * listener's. TagMemory takes the texts from one TagFields to another.
 */
#include "windows/shell/tageditor/tag_fields.h"

#include "engine/road/defaults.h"
#include "platform/tags/audio_tag.h"
#include "platform/tags/tag_kind.h"

#include <charconv>
#include <filesystem>

namespace pl::tagedit {

namespace {

// The last three characters, compared without regard to case, name the file's kind.
bool isWma(const std::string& path) {
    // Without this check size() - 3, being unsigned, would wrap to a huge offset and substr would
    // throw.
    if (path.size() < 3) return false;
    std::string end = path.substr(path.size() - 3);
    // The cast matters for names with bytes above 127: toupper is undefined for a negative char.
    for (char& c : end) c = char(std::toupper(static_cast<unsigned char>(c)));
    return end == "WMA";
}

// Each call works on an AudioTag of its own, so what was read never leaks into a write; only the
// losses of the last write are kept here.
class AudioTagStore final : public TagStore {
public:
    bool read(const std::string& path, int version, TagValues& v, std::string* error) override {
        tags::AudioTag t;
        t.TagVersion = version;
        if (!t.ReadTag(path)) {
            if (error) *error = t.LastError();
            return false;
        }
        v.title = t.Title;
        v.artist = t.Artist;
        v.album = t.Album;
        v.genreString = t.GenreString;
        v.copyright = t.Copyright;
        v.comment = t.Comment;
        v.composer = t.Composer;
        v.url = t.URL;
        v.encodedBy = t.EncodedBy;
        v.originalArtist = t.OriginalArtist;
        v.genre = t.Genre;
        v.year = t.Year;
        // No track stays none: for a WMA file the road's 0 would be its first track.
        v.track = t.TrackNumber > 0 ? road::roadTrackFromTag(path, t.TrackNumber) : (isWma(path) ? -1 : 0);
        return true;
    }

    bool write(const std::string& path, int version, const TagValues& v, std::string* error) override {
        tags::AudioTag t;
        t.TagVersion = version;
        t.Title = v.title;
        t.Artist = v.artist;
        t.Album = v.album;
        t.GenreString = v.genreString;
        t.Copyright = v.copyright;
        t.Comment = v.comment;
        t.Composer = v.composer;
        t.URL = v.url;
        t.EncodedBy = v.encodedBy;
        t.OriginalArtist = v.originalArtist;
        // The range is checked before narrowing: 200 passes through unchanged, while -1 or 300
        // becomes 255, the number for no genre.
        t.Genre = static_cast<int16_t>(v.genre >= 0 && v.genre <= 255 ? v.genre : 255);
        t.Year = v.year;
        const int track = road::tagTrackFromRoad(path, v.track);
        // A track that is not positive after the conversion, or too big for int16_t, is written as
        // 0 instead of wrapping.
        t.TrackNumber = static_cast<int16_t>(track > 0 && track <= 32767 ? track : 0);
        // Cleared before the attempt, so a failed write does not leave the losses of an earlier
        // one to be reported.
        lost_ = 0;
        lostFrames_.clear();
        if (t.WriteTag(path)) {
            lost_ = t.LostFields();
            lostFrames_ = t.LostFrames();
            return true;
        }
        if (error) *error = t.LastError().empty() ? "the tag could not be written" : t.LastError();
        return false;
    }
    unsigned lostFields() const override { return lost_; }
    std::vector<std::string> lostFrames() const override { return lostFrames_; }

private:
    unsigned lost_ = 0;
    std::vector<std::string> lostFrames_;
};

// A whole number from the text, within [lo, hi]; the empty text is 0.
bool parseNumber(const std::string& text, long lo, long hi, long& out) {
    // The empty text is accepted without looking at the range.
    if (text.empty()) {
        out = 0;
        return true;
    }
    long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be used up: "12a" stops early and " 12" does not start, so both are
    // refused, as is a number too big for long. "007" gives 7. On refusal `out` keeps its old
    // value.
    if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) return false;
    out = v;
    return true;
}

std::string fileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

std::unique_ptr<TagStore> makeAudioTagStore() { return std::make_unique<AudioTagStore>(); }

std::string genreName(int row) { return tags::AudioTag::GenreName(row); }

const char* tagStatusText(TagEditStatus s) {
    switch (s) {
    case TagEditStatus::Ok:
        return "The tag was saved.";
    case TagEditStatus::NoFile:
        return "No file is loaded.";
    case TagEditStatus::ReadFailed:
        return "The tag could not be read";
    case TagEditStatus::BadYear:
        return "The year must be a whole number from 0 to 9999.";
    case TagEditStatus::BadTrack:
        return "The track must be a whole number from 0 to 32767.";
    case TagEditStatus::WriteFailed:
        return "The tag could not be saved";
    case TagEditStatus::TextLost:
        return "The tag was saved, but some fields could not be stored as typed.";
    }
    // Reached only by a value outside the enumerators, since each case returns.
    return "";
}

void TagFieldsModel::tell(TagEditStatus status, const std::string& file, const std::string& detail) {
    // The parts keep an empty detail as it is; only the English message puts "unknown reason" in
    // its place. A failed read of a.mp3 with the detail "no access" becomes "The tag could not be
    // read (a.mp3): no access".
    parts_ = {status, file, detail};
    if (status == TagEditStatus::Ok)
        message_.clear();
    else if (status == TagEditStatus::ReadFailed || status == TagEditStatus::WriteFailed)
        message_ = std::string(tagStatusText(status)) + " (" + file + "): " + (detail.empty() ? "unknown reason" : detail);
    else
        message_ = tagStatusText(status);
}

TagEditStatus TagFieldsModel::load(const std::string& path) {
    currentFile_ = path;
    TagValues v;
    std::string error;
    if (!store_.read(path, version_, v, &error)) {
        const int genreRow = fields.genreRow;  // the selected genre row is not reset
        fields = TagFields{};
        fields.genreRow = genreRow;
        saveEnabled_ = false;
        tell(TagEditStatus::ReadFailed, fileName(path), error);
        return TagEditStatus::ReadFailed;
    }
    fields.title = v.title;
    fields.artist = v.artist;
    fields.album = v.album;
    // A number the list has no row for (255 is common) shows as no genre and is kept.
    fields.genreRow = v.genre >= 0 && v.genre < kGenreCount ? v.genre : -1;
    // With genre 200 the row is -1 and 200 is kept, so a save without a pick writes 200 again;
    // with genre 17 both are 17.
    keptGenre_ = fields.genreRow >= 0 ? fields.genreRow : v.genre;
    fields.genreString = v.genreString;
    fields.copyright = v.copyright;
    fields.comment = v.comment;
    fields.year = v.year > 0 ? std::to_string(v.year) : std::string();
    // WMA tracks come counted from 0: shown as the listener counts them.
    const int shown = isWma(path) ? v.track + 1 : v.track;
    // By now 0 means no track for both kinds: a WMA file's -1 has become 0, and its first track,
    // 0, has become 1.
    fields.track = shown > 0 ? std::to_string(shown) : std::string();
    fields.composer = v.composer;
    fields.url = v.url;
    fields.encodedBy = v.encodedBy;
    fields.originalArtist = v.originalArtist;
    saveEnabled_ = true;
    tell(TagEditStatus::Ok);
    return TagEditStatus::Ok;
}

// Both numbers are parsed before the store is called and before any field is changed, so a refused
// year or track leaves the file and the texts as they were.
TagEditStatus TagFieldsModel::save() {
    if (currentFile_.empty()) {
        tell(TagEditStatus::NoFile);
        return TagEditStatus::NoFile;
    }
    TagValues v;
    v.title = fields.title;
    v.artist = fields.artist;
    v.album = fields.album;
    v.genre = fields.genreRow >= 0 ? fields.genreRow : keptGenre_;
    v.copyright = fields.copyright;
    v.comment = fields.comment;
    long year = 0, track = 0;
    // Empty stays empty: no year or track is invented for the file.
    if (!parseNumber(fields.year, 0, 9999, year)) {
        tell(TagEditStatus::BadYear);
        return TagEditStatus::BadYear;
    }
    if (!parseNumber(fields.track, 0, 32767, track)) {
        tell(TagEditStatus::BadTrack);
        return TagEditStatus::BadTrack;
    }
    v.year = int32_t(year);
    const bool wma = isWma(currentFile_);
    // No track on a WMA file stays none (-1 in the road's count).
    v.track = wma ? int(track) - 1 : int(track);
    // The text is rebuilt from the parsed number: "007" turns into "7", and "0" into the empty
    // text.
    if (window_ == Window::Tab) fields.track = track > 0 ? std::to_string(track) : std::string();
    v.url = fields.url;
    v.composer = fields.composer;
    v.encodedBy = fields.encodedBy;
    v.genreString = fields.genreString;
    v.originalArtist = fields.originalArtist;
    // Only a load that succeeds enables Save again.
    if (window_ == Window::Tab) saveEnabled_ = false;
    std::string error;
    if (!store_.write(currentFile_, version_, v, &error)) {
        tell(TagEditStatus::WriteFailed, fileName(currentFile_), error);
        return TagEditStatus::WriteFailed;
    }
    // The number just written becomes the file's own, so a later save with no row selected repeats
    // it rather than the one from the last load.
    keptGenre_ = v.genre;
    // Told as Ok even when fields or frames were lost: message() is then empty, and the caller
    // learns of the loss from the returned TextLost.
    tell(TagEditStatus::Ok);
    lostFields_ = store_.lostFields();
    lostFrames_ = store_.lostFrames();
    return lostFields_ || !lostFrames_.empty() ? TagEditStatus::TextLost : TagEditStatus::Ok;
}

bool TagFieldsModel::lostInId3v1() const {
    return version_ == 1 && tags::kindOf(currentFile_) == tags::TagKind::Mpeg;
}

TagEditStatus TagFieldsModel::setVersion(int version) {
    // Every number but 1 counts as 2. The choice is stored even with no file, and the next load
    // uses it.
    version_ = version == 1 ? 1 : 2;
    if (currentFile_.empty()) return TagEditStatus::Ok;
    return load(currentFile_);
}

void TagFieldsModel::genreRowPicked(int row) {
    fields.genreRow = row;
    // Under ID3v1 the genre text is left alone, and clearing the row (-1) does not erase it in
    // either version.
    if (version_ == 2 && row >= 0) fields.genreString = genreName(row);
}

void TagMemory::copyFrom(const TagFields& f) {
    // The order is shared with pasteInto, which reads by index; a change here must be made there
    // too. Row 3 holds the genre's name and row 4 the free genre text.
    rows = {f.title, f.artist, f.album, f.genreRow >= 0 ? genreName(f.genreRow) : std::string(), f.genreString,
            f.copyright, f.year, f.track, f.comment, f.composer, f.url, f.encodedBy, f.originalArtist};
    filled = true;
}

void TagMemory::pasteInto(TagFields& f) const {
    // `filled` is not looked at here: pasting a memory that was never copied into would empty the
    // texts, so the caller checks first.
    f.title = rows[0];
    f.artist = rows[1];
    f.album = rows[2];
    if (!rows[3].empty()) {
        const int row = tags::AudioTag::GenreIndex(rows[3]);
        // A name the tag library does not know gives a negative index and leaves the selected row
        // alone.
        if (row >= 0) f.genreRow = row;
    }
    f.genreString = rows[4];
    f.copyright = rows[5];
    f.year = rows[6];
    f.track = rows[7];
    f.comment = rows[8];
    f.composer = rows[9];
    f.url = rows[10];
    f.encodedBy = rows[11];
    f.originalArtist = rows[12];
}

}  // namespace pl::tagedit
