#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "controls/Perrowit/bit_reader.h"
#include "controls/Perrowit/mp4_parser.h"

namespace pl::perrowit {

// The codec configuration carried in the codec data (bytes 24..47).
struct AlacConfig {
    uint32_t frameLength = 0;
    uint8_t compatibleVersion = 0;
    uint8_t sampleSize = 0;
    uint8_t historyMultiplier = 0;
    uint8_t initialHistory = 0;
    uint8_t kLimit = 0;
    uint8_t channels = 0;
    uint16_t maxRun = 0;
    uint32_t maxFrameBytes = 0;
    uint32_t averageBitRate = 0;
    uint32_t sampleRate = 0;
};

enum class AlacFrameStatus {
    Decoded,    // the output buffer holds the frame
    Skipped,    // a kind of frame we do not decode: the output buffer is as it was
    Malformed,  // the frame contradicts itself or the configuration; nothing sensible to write
};

const char* frameStatusText(AlacFrameStatus s);

class LosslessDecoder {
public:
    const AlacConfig& config() const { return config_; }
    // Bytes one sample instant takes in the output (channels x sample size / 8).
    uint32_t bytesPerFrame() const { return bytesPerFrame_; }

    // Decodes one packet into `out` (little-endian interleaved PCM). `packet` must have
    // kPacketSlack readable bytes after `packetBytes`. `byteCount` is always set to the
    // frame's samples per channel x bytesPerFrame(). Never writes past outCapacity.
    [[nodiscard]] AlacFrameStatus decodeFrame(const uint8_t* packet, std::size_t packetBytes,
                                          uint8_t* out, std::size_t outCapacity,
                                          uint32_t& byteCount);

private:
    friend std::unique_ptr<LosslessDecoder> CreateLosslessDecoder(uint16_t, uint16_t,
                                                                  const std::vector<uint8_t>&,
                                                                  std::size_t,
                                                                  const MessageSink&);
    LosslessDecoder() = default;

    bool decodeResiduals(BitReader& br, int32_t* out, uint32_t n, unsigned width,
                         uint32_t multiplier);

    AlacConfig config_;
    uint16_t outChannels_ = 0;
    uint32_t outBytesPerSample_ = 0;
    uint32_t bytesPerFrame_ = 0;
    MessageSink say_;
    std::vector<int32_t> residualA_, residualB_, outputA_, outputB_, lowA_, lowB_;
};

// Reads the configuration from the codec data and sizes the buffers. Refuses (nullptr, one
// message) codec data too short to hold a configuration, a frame length of 0, a frame that
// could not fit in `maxFrameOutputBytes`, or an output layout of no bytes.
std::unique_ptr<LosslessDecoder> CreateLosslessDecoder(uint16_t sampleSize, uint16_t channels,
                                                       const std::vector<uint8_t>& codecData,
                                                       std::size_t maxFrameOutputBytes,
                                                       const MessageSink& messages = writeToStderr);

inline AlacFrameStatus DecodeAlacFrame(LosslessDecoder& d, const uint8_t* packet,
                                   std::size_t packetBytes, uint8_t* out,
                                   std::size_t outCapacity, uint32_t& byteCount) {
    return d.decodeFrame(packet, packetBytes, out, outCapacity, byteCount);
}

}  // namespace pl::perrowit
