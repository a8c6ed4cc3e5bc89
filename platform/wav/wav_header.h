#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/status/status.h"

namespace pl::wav {

// Integer PCM layout of a WAV file.
struct PcmFormat {
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;  // 8 (unsigned), 16, 24, 32 (signed)

    uint32_t bytesPerSample() const { return bitsPerSample / 8u; }
    uint32_t blockAlign() const { return channels * bytesPerSample(); }
    uint32_t byteRate() const { return sampleRate * blockAlign(); }
    bool operator==(const PcmFormat&) const = default;
};

constexpr std::size_t kHeaderSize = 44;
using HeaderBytes = std::array<uint8_t, kHeaderSize>;

// The canonical 44-byte RIFF/WAVE PCM header. RIFF size = data + 36, plus 1 when the data size is
// odd (the pad byte that follows odd data counts in the RIFF size, not in the data size).
// Sizes that do not fit in 32 bits saturate at 0xFFFFFFFF.
HeaderBytes makeHeader(const PcmFormat& fmt, uint64_t dataBytes);

// Where the samples of a WAV file are.
struct DataInfo {
    PcmFormat format;
    uint16_t formatTag = 0;   // 1 PCM, 3 float, 0xFFFE extensible (its sub-format decides)
    bool isIntegerPcm = false;
    uint64_t dataOffset = 0;  // file offset of the first sample byte
    uint64_t dataBytes = 0;   // sample bytes actually present (clamped to the file's size)
    uint64_t declaredBytes = 0;
};

// Walks the chunks of a RIFF/WAVE file. Fails for anything that is not a WAV file with a "fmt "
// chunk before its "data" chunk; never reads past the file.
Outcome<DataInfo> readInfo(std::FILE* f);
Outcome<DataInfo> readInfo(const std::string& path);

}  // namespace pl::wav
