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

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

// Where the samples of a WAV file are.
struct DataInfo {
    PcmFormat format;
    uint16_t formatTag = 0;   // 1 PCM, 3 float, 0xFFFE extensible (its sub-format decides)
    // The format the samples are in: the tag, or an extensible header's sub-format (0 when that
    // is not one of the standard format GUIDs).
    uint16_t sampleFormat = 0;
    bool isIntegerPcm = false;  // sampleFormat is PCM
    uint64_t dataOffset = 0;  // file offset of the first sample byte
    uint64_t dataBytes = 0;   // sample bytes actually present (clamped to the file's size)
    uint64_t declaredBytes = 0;
};

// Lower-case words for a header's sample format, for a refusal's reason: "floating-point
// samples, format 3", "an extensible header of an unknown sub-format" ...
[[nodiscard]] std::string sampleFormatText(const DataInfo& info);

// Walks the chunks of a RIFF/WAVE file. Fails for anything that is not a WAV file with a "fmt "
// chunk before its "data" chunk; never reads past the file.
Outcome<DataInfo> readInfo(std::FILE* f);
Outcome<DataInfo> readInfo(const std::string& path);

// The same walk on a stream that may not seek (a pipe), from its current position, which is the
// start of the RIFF header, up to the first sample byte, where the stream is left. Nothing is
// clamped: dataBytes is what the header declares (0 and 0xFFFFFFFF mean "up to the end").
Outcome<DataInfo> readStreamInfo(std::FILE* f);

// A WAV file whose writer ended before it wrote its sizes (the process was killed): its RIFF and
// data sizes become what the file holds after the header, in whole frames, and a part frame at
// the end goes. Only for an integer PCM file whose data runs to its end, as our writers leave
// one; anything else is refused and left as it was. Whether the sizes had to change.
[[nodiscard]] Outcome<bool> settleSizes(const std::string& path);

}  // namespace pl::wav
