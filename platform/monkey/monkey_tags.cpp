/*
 * Reads a raw ID3v1 block from the end of a file, and writes simple tags by changing seven fields
 * of the tag already there. Both writers share tagSimple, which reads first, replaces the fields
 * and writes back; they differ in whether the file is the caller's own and whether a failure
 * reason is handed on.
 */
#include <fstream>

#include "platform/monkey/monkey_audio.h"
#include "platform/file/regular_file.h"
#include "platform/tags/audio_tag.h"
#include "platform/tags/tag_kind.h"

namespace pl::monkey {

int32_t GetID3Tag(const std::string& path, Id3v1Block& buffer) {
    if (!file::isRegularFile(path)) return kErrorCannotOpenInput;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return kErrorCannotOpenInput;
    const std::streamoff size = in.tellg();
    if (size < static_cast<std::streamoff>(kId3v1Size)) return kErrorNotAvailable;  // too short to hold one
    // Read into a local block, so that `buffer` stays untouched when the read fails or the marker
    // is absent.
    Id3v1Block block{};
    in.seekg(size - static_cast<std::streamoff>(kId3v1Size));
    if (!in.read(reinterpret_cast<char*>(block.data()), kId3v1Size)) return kErrorCannotOpenInput;
    if (block[0] != 'T' || block[1] != 'A' || block[2] != 'G') return kErrorNotAvailable;
    buffer = block;
    return kSuccess;
}

namespace {

// The seven fields of a simple tag over what the file holds; kind from namedAs.
int32_t tagSimple(const std::string& path, const std::string& namedAs, bool own, const std::string& artist,
                  const std::string& album, const std::string& title, const std::string& comment,
                  const std::string& genre, const std::string& year, const std::string& track, std::string* why) {
    const tags::TagKind kind = tags::kindOf(namedAs);
    // Refused before the file is touched, and without filling `why`: here the result code is the
    // only explanation.
    if (kind != tags::TagKind::Ape && kind != tags::TagKind::Mpc && kind != tags::TagKind::Flac)
        return kErrorBadArgument;
    tags::AudioTag tag;
    tag.TagVersion = 2;
    // Fields other than these seven stay as the file has them.
    if (!tag.ReadTagAs(path, namedAs)) {
        if (why) *why = tag.LastError();
        return kErrorCannotOpenInput;
    }
    // Empty arguments are assigned too, so they replace what was read rather than keeping it.
    tag.Artist = artist;
    tag.Album = album;
    tag.Title = title;
    tag.Comment = comment;
    tag.GenreString = genre;
    const int index = tags::AudioTag::GenreIndex(genre);
    // An empty genre gives 255, a listed one its index, and an unlisted one 12, with its own words
    // kept in GenreString.
    tag.Genre = static_cast<int16_t>(genre.empty() ? 255 : index >= 0 ? index : 12);
    // Takes the leading number, so "3/12" gives 3 and "2004-05-01" gives 2004. Zero, negative or
    // too large values give 0; the limit of 32767 keeps the track within int16_t.
    auto number = [](const std::string& text, long limit) {
        try {
            std::size_t used = 0;
            const long v = std::stol(text, &used);
            return (v > 0 && v <= limit) ? v : 0L;
        } catch (const std::exception&) {
            return 0L;  // no number: no field
        }
    };
    tag.Year = static_cast<int32_t>(number(year, 99999));
    tag.TrackNumber = static_cast<int16_t>(number(track, 32767));
    // The caller's own file may carry a temporary name, so its write needs `namedAs`; otherwise
    // both names are the same path.
    if (own ? tag.WriteOwnTag(path, namedAs) : tag.WriteTag(path)) return kSuccess;
    if (why) *why = tag.LastError();
    return kErrorCannotWriteOutput;
}

}  // namespace

int32_t TagFileSimple(const std::string& path, const std::string& artist, const std::string& album,
                      const std::string& title, const std::string& comment, const std::string& genre,
                      const std::string& year, const std::string& track, int32_t /*flag1*/, int32_t /*flag2*/) {
    return tagSimple(path, path, false, artist, album, title, comment, genre, year, track, nullptr);
}

int32_t TagOwnFileSimple(const std::string& path, const std::string& namedAs, const std::string& artist,
                         const std::string& album, const std::string& title, const std::string& comment,
                         const std::string& genre, const std::string& year, const std::string& track,
                         std::string* why) {
    return tagSimple(path, namedAs, true, artist, album, title, comment, genre, year, track, why);
}

}  // namespace pl::monkey
