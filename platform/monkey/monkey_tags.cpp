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
    Id3v1Block block{};
    in.seekg(size - static_cast<std::streamoff>(kId3v1Size));
    if (!in.read(reinterpret_cast<char*>(block.data()), kId3v1Size)) return kErrorCannotOpenInput;
    if (block[0] != 'T' || block[1] != 'A' || block[2] != 'G') return kErrorNotAvailable;
    buffer = block;
    return kSuccess;
}

int32_t TagFileSimple(const std::string& path, const std::string& artist, const std::string& album,
                      const std::string& title, const std::string& comment, const std::string& genre,
                      const std::string& year, const std::string& track, int32_t /*flag1*/, int32_t /*flag2*/) {
    const tags::TagKind kind = tags::kindOf(path);
    if (kind != tags::TagKind::Ape && kind != tags::TagKind::Mpc && kind != tags::TagKind::Flac)
        return kErrorBadArgument;
    tags::AudioTag tag;
    tag.TagVersion = 2;
    // Fields other than these seven stay as the file has them.
    if (!tag.ReadTag(path)) return kErrorCannotOpenInput;
    tag.Artist = artist;
    tag.Album = album;
    tag.Title = title;
    tag.Comment = comment;
    tag.GenreString = genre;
    const int index = tags::AudioTag::GenreIndex(genre);
    tag.Genre = static_cast<int16_t>(genre.empty() ? 255 : index >= 0 ? index : 12);
    auto number = [](const std::string& text, long limit) {
        try {
            std::size_t used = 0;
            const long v = std::stol(text, &used);
            return (v > 0 && v <= limit) ? v : 0L;
        } catch (...) {
            return 0L;
        }
    };
    tag.Year = static_cast<int32_t>(number(year, 99999));
    tag.TrackNumber = static_cast<int16_t>(number(track, 32767));
    return tag.WriteTag(path) ? kSuccess : kErrorCannotWriteOutput;
}

}  // namespace pl::monkey
