#pragma once

#include <cstdint>
#include <string>

namespace pl::audio {

// What the pages of an Ogg file tell of one logical stream: whether pages of it are missing or
// damaged between good ones (a page counts only with its checksum right), where the first such
// hole starts, and whether the file holds the page that ends it.
struct OggPages {
    bool read = false;            // the file was read
    bool hole = false;            // pages missing or damaged inside the stream
    int64_t granuleBeforeHole = 0;  // the stream's last granule position before the first hole
    bool ended = true;            // every stream in the file has its end-of-stream page
    int64_t preSkip = 0;          // an Opus stream's priming, which its granule positions count
};

// Reads the whole file page by page, following the stream of its first page.
[[nodiscard]] OggPages scanOggPages(const std::string& path);

}  // namespace pl::audio
