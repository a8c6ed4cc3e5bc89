/*
 * Builds, reads and repairs the headers of WAV files. readStreamInfo does the chunk walk and
 * reports the sizes as declared; readInfo measures the file first, runs that walk and clamps the
 * result to the bytes present. settleSizes needs the unclamped figures to tell whether the header
 * disagrees with the file, so it calls readStreamInfo directly, then patches the two size fields
 * in place. Numbers go through the little-endian helpers, whatever the byte order of the machine.
 */
#include "platform/wav/wav_header.h"
#include "platform/file/file_closer.h"
#include "platform/file/regular_file.h"
#include "platform/wav/riff_chunks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace pl::wav {
namespace {

// Keeps the low 16 bits only; put32 relies on that when it passes its whole value for the lower
// half.
void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}
uint32_t get16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t get32(const uint8_t* p) { return get16(p) | (get16(p + 2) << 16); }

// A data size saturated here reads back as 0xFFFFFFFF, which readInfo takes as "up to the end of
// the file", so samples beyond 4 GiB are still found.
uint32_t sat32(uint64_t v) {
    return v > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : uint32_t(v);
}

Result malformed(const char* text) { return Result::fail(Status::Malformed, text); }

}  // namespace

HeaderBytes makeHeader(const PcmFormat& fmt, uint64_t dataBytes) {
    HeaderBytes h{};
    std::memcpy(&h[0], "RIFF", 4);
    // The RIFF size leaves out its own 8 leading bytes: 5 data bytes give 5 + 36 + 1 = 42, for a
    // file of 50 with the pad.
    put32(&h[4], sat32(dataBytes + 36 + (dataBytes & 1)));
    std::memcpy(&h[8], "WAVEfmt ", 8);
    put32(&h[16], 16);
    put16(&h[20], 1);
    put16(&h[22], fmt.channels);
    put32(&h[24], fmt.sampleRate);
    put32(&h[28], fmt.byteRate());
    put16(&h[32], fmt.blockAlign());
    put16(&h[34], fmt.bitsPerSample);
    std::memcpy(&h[36], "data", 4);
    put32(&h[40], sat32(dataBytes));
    return h;
}

namespace {

// The tail shared by the GUIDs of the standard formats: {000000xx-0000-0010-8000-00AA00389B71}.
constexpr uint8_t kGuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The format of the samples a "fmt " body of `n` bytes describes.
uint16_t sampleFormatOf(const uint8_t* b, size_t n) {
    const uint16_t tag = uint16_t(get16(b));
    // A plain tag is the answer itself. An extensible one only points to the GUID, whose first
    // four bytes hold the format number and whose other twelve must match kGuidTail; a short body
    // or a foreign GUID gives 0.
    if (tag != kFormatExtensible) return tag;
    // cbSize 22 at least, then valid bits, channel mask and the sub-format GUID.
    if (n < 40 || get16(b + 16) < 22 || get16(b + 26) != 0 || std::memcmp(b + 28, kGuidTail, 12) != 0) return 0;
    // Bytes 01 00 here give 1, integer PCM; the upper half of the number was already checked to be
    // zero.
    return uint16_t(get16(b + 24));
}

}  // namespace

std::string sampleFormatText(const DataInfo& info) {
    const bool extensible = info.formatTag == kFormatExtensible;
    const std::string number = std::to_string(info.sampleFormat);
    std::string kind;
    switch (info.sampleFormat) {
    case 0: return extensible ? "an extensible header of an unknown sub-format" : "an unknown sample format (0)";
    case kFormatPcm: kind = "integer PCM samples"; break;
    case kFormatFloat: kind = "floating-point samples"; break;
    default: kind = "compressed or other non-PCM samples"; break;
    }
    // An extensible header holding floats gives "floating-point samples, extensible header of
    // sub-format 3".
    return kind + (extensible ? ", extensible header of sub-format " : ", format ") + number;
}

Outcome<DataInfo> readStreamInfo(std::FILE* f) {
    uint8_t riff[12];
    if (!f || std::fread(riff, 1, 12, f) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return malformed("not a RIFF/WAVE file");

    DataInfo info;
    bool haveFmt = false;
    // The 12 bytes just read count, so that offsets are true file positions when the stream began
    // at the start of the file.
    ChunkWalker walk(f, 12);
    ChunkWalker::Chunk chunk;
    while (walk.next(chunk)) {
        if (chunk.is("fmt ")) {
            uint8_t b[40] = {};
            if (chunk.size < 16) return malformed("format chunk too short");
            // 40 bytes reach to the end of the sub-format GUID; whatever a longer body holds is
            // skipped by the next call of next().
            const size_t n = std::min<size_t>(chunk.size, sizeof b);
            if (walk.read(b, n) != n) return malformed("truncated format chunk");
            info.formatTag = uint16_t(get16(b));
            info.format.channels = uint16_t(get16(b + 2));
            info.format.sampleRate = get32(b + 4);
            info.format.bitsPerSample = uint16_t(get16(b + 14));
            info.sampleFormat = sampleFormatOf(b, n);
            info.isIntegerPcm = info.sampleFormat == kFormatPcm;
            haveFmt = true;
        } else if (chunk.is("data")) {
            // The walk only goes forward, as a pipe demands, so a format chunk found after the
            // samples would come too late.
            if (!haveFmt) return malformed("data chunk before the format chunk");
            // With a 16-byte format chunk directly before the data this is 12 + 8 + 16 + 8 = 44.
            info.dataOffset = walk.offset();
            info.declaredBytes = info.dataBytes = chunk.size;
            return info;
        }
    }
    return malformed(haveFmt ? "no data chunk" : "no format chunk");
}

Outcome<DataInfo> readInfo(std::FILE* f) {
    // Seeking to the end measures the file, so a pipe is refused here; readStreamInfo is the call
    // for one.
    if (!f || std::fseek(f, 0, SEEK_END) != 0) return Result::fail(Status::CannotRead, "cannot read the file");
    const long endPos = std::ftell(f);
    if (endPos < 0) return Result::fail(Status::CannotRead, "cannot read the file");
    const uint64_t fileSize = uint64_t(endPos);
    std::fseek(f, 0, SEEK_SET);

    auto read = readStreamInfo(f);
    if (!read) return read;
    DataInfo& info = *read;
    const uint64_t size = info.declaredBytes;
    // Cannot wrap for a file that keeps its size: the data header was read in full, so its end
    // lies within the file.
    const uint64_t present = fileSize - info.dataOffset;
    // Streams written without a final size (0 or 0xFFFFFFFF) run to the end of the file.
    info.dataBytes = (size == 0 || size == 0xFFFFFFFFu || size > present) ? present : size;
    if (info.format.channels == 0 || info.format.bitsPerSample == 0 || info.format.sampleRate == 0)
        return malformed("invalid format chunk");
    // Zero when a sample has fewer than 8 bits; the test avoids a division by zero and leaves
    // dataBytes unrounded. Otherwise a part frame is dropped: 1003 bytes at 4 per frame become
    // 1000.
    const uint32_t align = info.format.blockAlign();
    if (align) info.dataBytes -= info.dataBytes % align;
    return read;
}

Outcome<DataInfo> readInfo(const std::string& path) {
    file::FileCheck check = file::FileCheck::Regular;
    std::FILE* f = file::openRegularFile(path, &check);
    if (!f) return Result::fail(file::fileCheckStatus(check), file::fileCheckText(check));
    // The temporary owner lives until the whole return expression is done, so the stream stays
    // open during the walk.
    return readInfo(file::UniqueFile(f).get());
}

Outcome<bool> settleSizes(const std::string& path) {
    // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_NONBLOCK keeps the
    // open from waiting on a special file before fstat can reject it.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return Result::fail(Status::CannotWrite, path + ": " + std::strerror(errno));
    struct stat st {};
    std::FILE* f = nullptr;
    // The type is checked on the open descriptor, so it belongs to the very file that gets
    // patched. fdopen comes last: on each failure the descriptor is still ours to close.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !(f = ::fdopen(fd, "r+b"))) {
        ::close(fd);
        return Result::fail(Status::CannotRead, path + ": not a regular file");
    }
    file::UniqueFile owned(f);
    // The header as it stands, not as readInfo clamps it to the file.
    std::fseek(f, 0, SEEK_SET);
    auto info = readStreamInfo(f);
    if (!info) return info.result();
    if (!info->isIntegerPcm || info->format.blockAlign() == 0) return Result::fail(Status::Malformed, sampleFormatText(*info));
    const uint64_t size = uint64_t(st.st_size);
    if (info->dataOffset > size || info->dataOffset < 12) return malformed("truncated header");
    const uint64_t present = size - info->dataOffset;
    // With a 44-byte header, 4-byte frames and a file of 1047 bytes, present is 1003 and data
    // 1000; the RIFF size becomes 1036 and the file is cut to 1044.
    const uint64_t data = present - present % info->format.blockAlign();
    // False means success with nothing to change, not a failure.
    if (info->declaredBytes == data && data == present) return false;
    uint8_t riff[4], dataSize[4];
    put32(riff, sat32(info->dataOffset - 8 + data + (data & 1)));
    put32(dataSize, sat32(data));
    const int out = ::fileno(f);
    // pwrite takes explicit offsets and bypasses the stream's buffer and position. The data size
    // sits in the 4 bytes before the first sample, wherever other chunks have pushed it.
    const bool ok = ::pwrite(out, riff, 4, 4) == 4 &&
                    ::pwrite(out, dataSize, 4, off_t(info->dataOffset - 4)) == 4 &&
                    (data == present || ::ftruncate(out, off_t(info->dataOffset + data)) == 0);
    if (!ok) return Result::fail(Status::CannotWrite, path + ": " + std::strerror(errno));
    return true;
}

}  // namespace pl::wav
