/*
 * Decodes the fixed-offset ID3v1 tag block and maps genre numbers to names. parseId3v1 cuts out
 * the fields whether or not the block starts with "TAG", and marker tells the caller which it was.
 * The genre stays a plain number until genreName turns it into text.
 */
#include "converter/road/id3v1.h"

#include <array>

#include "converter/road/road.h"

namespace pl::road {

namespace {

std::string field(const Id3v1Block& block, std::size_t offset, std::size_t length) {
    std::string s;
    // Stops at the first zero byte or at the end of the field, so a title that fills its 30 bytes
    // needs no terminator. Padding blanks are kept.
    for (std::size_t i = offset; i < offset + length; ++i) {
        if (block[i] == 0) break;
        s.push_back(static_cast<char>(block[i]));
    }
    return s;
}

// The position is the genre number, so entries must not move: 0 is Blues, 9 Metal, 12 Other, 17
// Rock. The road also compares tag texts with these spellings exactly.
constexpr std::array<const char*, 148> kGenres = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop",
    "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game",
    "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative",
    "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial",
    "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40",
    "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave", "Psychadelic", "Rave",
    "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical",
    "Rock & Roll", "Hard Rock", "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob",
    "Latin", "Revival", "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock",
    "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic",
    "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus",
    "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad", "Power Ballad",
    "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "A capella", "Euro-House",
    "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror", "Indie", "BritPop",
    "Negerpunk", "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal", "Black Metal", "Crossover",
    "Contemporary Christian", "Christian Rock", "Merengue", "Salsa", "Thrash Metal", "Anime", "JPop",
    "Synthpop",
};

}  // namespace

Id3v1Fields parseId3v1(const Id3v1Block& block) {
    Id3v1Fields f;
    f.marker = block[0] == 'T' && block[1] == 'A' && block[2] == 'G';
    f.title = field(block, 3, 30);
    f.artist = field(block, 33, 30);
    f.album = field(block, 63, 30);
    f.year = field(block, 93, 4);
    // 29 bytes, 97 to 125, because byte 126 is taken as the track number. A comment that used all
    // 30 bytes of the older layout has its last character read as a track.
    f.comment = field(block, 97, 29);
    f.track = block[126];
    f.genre = block[127];
    return f;
}

std::string genreName(int genre) {
    // Numbers outside 0 to 147, such as the customary 255 for no genre, give an empty name.
    if (genre < 0 || genre >= static_cast<int>(kGenres.size())) return {};
    return kGenres[static_cast<std::size_t>(genre)];
}

}  // namespace pl::road
