#pragma once

#include <string>

#include "engine/road/components.h"

namespace pl::road {

// The fields of a 128-byte ID3v1 block. Texts end at their first NUL (the rest of a field is
// padding, not text); blanks are kept as they stand.
struct Id3v1Fields {
    bool marker = false;  // the block starts with "TAG"
    std::string title, artist, album, year, comment;
    int track = 0;
    int genre = 0;
};

Id3v1Fields parseId3v1(const Id3v1Block& block);

}  // namespace pl::road
