/*
 * Steps through RIFF chunks by moving two counters together, the file offset and the bytes left of
 * the current body, so that each header read starts where the previous body and its pad end.
 */
#include "platform/wav/riff_chunks.h"

#include <algorithm>
#include <cstring>

#include <sys/types.h>

namespace pl::wav {

bool ChunkWalker::skipRest() {
    if (left_ == 0) return true;
    // A seek may land past the end of the file and still succeed; the next header read then comes
    // up short and ends the walk.
    if (fseeko(f_, off_t(left_), SEEK_CUR) == 0) {
        offset_ += left_;
        left_ = 0;
        return true;
    }
    uint8_t sink[4096];
    while (left_ > 0) {
        const std::size_t want = std::size_t(std::min<uint64_t>(left_, sizeof sink));
        const std::size_t got = std::fread(sink, 1, want, f_);
        offset_ += got;
        left_ -= got;
        if (got != want) return false;
    }
    return true;
}

bool ChunkWalker::next(Chunk& chunk) {
    if (!skipRest()) return false;
    uint8_t h[8];
    const std::size_t got = std::fread(h, 1, 8, f_);
    offset_ += got;
    if (got != 8) return false;
    std::memcpy(chunk.id, h, 4);
    chunk.size = uint32_t(h[4]) | uint32_t(h[5]) << 8 | uint32_t(h[6]) << 16 | uint32_t(h[7]) << 24;
    // Size 5 leaves 6 bytes to pass, so read() would hand out the pad byte to a caller that asks
    // for more than chunk.size.
    left_ = uint64_t(chunk.size) + (chunk.size & 1);
    return true;
}

std::size_t ChunkWalker::read(void* dst, std::size_t n) {
    const std::size_t got = std::fread(dst, 1, std::size_t(std::min<uint64_t>(n, left_)), f_);
    offset_ += got;
    left_ -= got;
    return got;
}

}  // namespace pl::wav
