/*
 * Cuts an ID3v1 block into its fields at fixed offsets; they are filled whatever the block holds,
 * so callers must test marker first.
 */
#include "engine/road/id3v1.h"

namespace pl::road {

namespace {

std::string field(const Id3v1Block& block, std::size_t offset, std::size_t length) {
    std::string s;
    for (std::size_t i = offset; i < offset + length; ++i) {
        if (block[i] == 0) break;
        s.push_back(static_cast<char>(block[i]));
    }
    return s;
}

}  // namespace

Id3v1Fields parseId3v1(const Id3v1Block& block) {
    Id3v1Fields f;
    f.marker = block[0] == 'T' && block[1] == 'A' && block[2] == 'G';
    f.title = field(block, 3, 30);
    f.artist = field(block, 33, 30);
    f.album = field(block, 63, 30);
    f.year = field(block, 93, 4);
    // 29 bytes from 97 end at 125, which keeps the track byte at 126 out of the text.
    f.comment = field(block, 97, 29);
    f.track = block[126];
    f.genre = block[127];
    return f;
}


}  // namespace pl::road
