#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace pl::wav {

// Walks RIFF chunks one after the other from the stream's current position. The stream may be
// a pipe: a body is skipped by seeking where the stream can, by reading where it cannot. Every
// body is followed by a pad byte when its size is odd.
class ChunkWalker {
public:
    // `offset` is where in the file the stream stands now.
    explicit ChunkWalker(std::FILE* f, uint64_t offset = 0) : f_(f), offset_(offset) {}

    struct Chunk {
        char id[4];
        uint32_t size;  // as the header says, without the pad byte
        bool is(const char (&name)[5]) const { return std::memcmp(id, name, 4) == 0; }
    };

    // Skips what is left of the current chunk and reads the next chunk's header. False when
    // the input ends (or fails) first.
    bool next(Chunk& chunk);
    // Reads up to n bytes of the current body; returns the bytes read.
    std::size_t read(void* dst, std::size_t n);
    // File offset of the next byte the walk reads (right after next(): the body's first byte).
    uint64_t offset() const { return offset_; }

private:
    bool skipRest();

    std::FILE* f_;
    uint64_t offset_;
    uint64_t left_ = 0;  // of the current body and its pad byte
};

}  // namespace pl::wav
