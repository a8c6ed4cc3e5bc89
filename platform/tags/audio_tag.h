#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pl::tags {

// The thirteen fields, in the tag editor's order; a bit (1 << field) of AudioTag::LostFields().
enum class TagField {
    Title, Artist, Album, Genre, GenreString, Copyright, Year, Track, Comment, Composer, Url, EncodedBy,
    OriginalArtist,
};
inline constexpr int kTagFieldCount = 13;
constexpr unsigned fieldBit(TagField f) { return 1u << static_cast<int>(f); }

// Tag fields of one audio file. TagVersion chooses the tag a ReadTag or WriteTag works on:
// on MP3 files 1 is the ID3v1 tag and 2 the ID3v2 tag; Ogg Vorbis (Vorbis comments), WMA (ASF
// attributes), WAV (RIFF INFO), FLAC (Vorbis comments), APE and Musepack (APEv2), M4A (MP4 items)
// files have one tag of their own, which both versions use. Texts are UTF-8.
class AudioTag {
public:
    int TagVersion = 1;  // 1 or 2

    std::string Title, Artist, Album, Comment, Copyright, URL, EncodedBy, Composer, OriginalArtist;
    std::string GenreString;  // the genre as text
    int32_t Year = 0;         // 0: none
    int16_t TrackNumber = 0;  // 1-based (WMA files included); 0: none
    int16_t Genre = 255;      // ID3v1 genre number 0..147; 255: none

    // Fills the fields from the file's tag; a file without that tag gives empty texts, no year, no
    // track and genre 255. Returns false (fields as for no tag) when the file cannot be read.
    bool ReadTag(const std::string& path);
    // Writes the fields into the file's tag, creating it when missing; an empty text or a zero year
    // or track removes that field. Audio and other tags of the file are left as they are: a WAV
    // whose chunks a writer could misplace is refused. On WMA files, attributes that repeat a
    // field under another name ("title", "date" and the like) are dropped, so every reader sees
    // the text written. A year or track whose number is unchanged keeps the text stored for it
    // (a full date, a track with its total). An ID3v1 tag keeps the seven fields it has, as far
    // as Latin-1 and its field lengths hold them (other characters become "?"). Every other
    // field that does not read back as given, a negative year or track included, is named in
    // LostFields().
    // The file changes whole or not at all: the tag goes into a copy, which is checked to read
    // back with the same audio. Where the copy can be the file in every respect (a folder the
    // user may write, the file's owner, group, permissions, ACL, extended attributes and inode
    // flags kept, no second link, a name that can be replaced) it is made beside the file and
    // takes its place; otherwise, or where the file's disk has no room for it, it is made in a
    // private temporary folder (beside the file where that folder lacks the room) and written
    // back into the file itself, once its disk has room for the growth; where no place holds a
    // whole copy, only the part of the new content from its first change on is kept aside and
    // written back (a tag changed within its room needs room for the tag only; a tag that grows
    // in front of the audio, for all that moves). Until then the copy gives no access to anyone
    // but the file's owner. A write-back cut short is finished by the
    // next start of either program (temp::removeLeftovers). A save that fails leaves the file
    // as it was; on a full disk LastError() is "<path>: the disk is full" (the temporary
    // folder's path when that is where the room lacked).
    bool WriteTag(const std::string& path);
    // As ReadTag, for a file whose own name tells nothing of its kind (a job's hidden partial
    // file): `namedAs` is the name it will have.
    bool ReadTagAs(const std::string& path, const std::string& namedAs);
    // Writes the fields into a file that is the caller's own and that nobody else sees yet (a
    // job's hidden partial file, before it goes under `namedAs`, whose ending tells its kind): in
    // place, with no copy and no rename, so the disk needs room for the tag only. The same checks
    // as WriteTag; a save that fails may leave the file damaged, and the caller drops it. On a
    // full disk LastError() is "<namedAs>: the disk is full".
    bool WriteOwnTag(const std::string& path, const std::string& namedAs);
    // The bytes the ID3v2 tag of these fields takes at the head of an MP3 file that has none, as
    // WriteOwnTag writes it (its padding included); 0 when no tag would be written. An empty
    // ID3v2 tag of that size at the head of a file (room an encoder left) is then filled in
    // place, and the audio after it is not written again.
    std::size_t Id3v2Room() const;
    // The Vorbis comment header (an Ogg Vorbis stream's second header packet) of these fields, as
    // WriteOwnTag writes it into a file whose encoder wrote `encoderHeader` (its vendor kept):
    // an encoder that writes this one instead has the tag written afterwards fill its place, and
    // the audio after it is not written again. Empty when encoderHeader is no comment header.
    std::string VorbisCommentHeader(const std::string& encoderHeader) const;
    // Whether the last WriteTag had to leave out text the tag cannot hold, or frames it cannot carry.
    bool TextLost() const { return lostFields_ != 0 || !lostFrames_.empty(); }
    // The fields (fieldBit) the last WriteTag could not store as given.
    unsigned LostFields() const { return lostFields_; }
    // The frames of an ID3v2 tag the last WriteTag could not carry, by their ids as they were
    // stored ("RVA", the volume adjustment of an ID3v2.2 tag, which the ID3v2.4 tag written has
    // no frame for).
    const std::vector<std::string>& LostFrames() const { return lostFrames_; }

    // Name of ID3v1 genre 0..147; the empty text for any other number.
    static std::string GenreName(int index);
    // Index of a genre name (exact spelling), -1 when it is none of the 148.
    static int GenreIndex(const std::string& name);

    const std::string& LastError() const { return error_; }

    void Clear();

private:
    std::string error_;
    unsigned lostFields_ = 0;
    std::vector<std::string> lostFrames_;
};

}  // namespace pl::tags
