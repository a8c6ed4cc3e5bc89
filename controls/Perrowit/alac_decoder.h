#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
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
    Decoded,      // the output buffer holds the frame
    Unsupported,  // a kind of frame we do not decode (reason() says which); nothing to write
    Malformed,    // the frame contradicts itself or the configuration; nothing sensible to write
};

class LosslessDecoder {
public:
    const AlacConfig& config() const { return config_; }
    // Bytes one sample instant takes in the output (channels x sample size / 8).
    uint32_t bytesPerFrame() const { return bytesPerFrame_; }

    // Decodes one packet into `out` (little-endian interleaved PCM). `packet` must have
    // kPacketSlack readable bytes after `packetBytes`. `byteCount` is always set to the
    // frame's samples per channel x bytesPerFrame(). Never writes past outCapacity. A frame
    // that is not Decoded leaves its reason in reason(). With `frameBytes` the frame may end
    // before `packetBytes` (a packet whose size is unknown): it receives the bytes the frame took.
    [[nodiscard]] AlacFrameStatus decodeFrame(const uint8_t* packet, std::size_t packetBytes,
                                          uint8_t* out, std::size_t outCapacity,
                                          uint32_t& byteCount, std::size_t* frameBytes = nullptr);
    // Why the last frame was not decoded.
    const std::string& reason() const { return reason_; }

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
    std::string reason_;
    AlacFrameStatus refuse(AlacFrameStatus status, std::string why) {
        reason_ = std::move(why);
        return status;
    }
    std::vector<int32_t> residualA_, residualB_, outputA_, outputB_, lowA_, lowB_;
};

// Reads the configuration from the codec data and sizes the buffers. Refuses (nullptr, one
// message saying why) what it cannot decode: other than one or two channels, sample sizes other
// than 16 and 24 bits, codec data too short to hold a configuration, a frame length of 0 or a
// frame that could not fit in `maxFrameOutputBytes`.
std::unique_ptr<LosslessDecoder> CreateLosslessDecoder(uint16_t sampleSize, uint16_t channels,
                                                       const std::vector<uint8_t>& codecData,
                                                       std::size_t maxFrameOutputBytes,
                                                       const MessageSink& messages = {});

inline AlacFrameStatus DecodeAlacFrame(LosslessDecoder& d, const uint8_t* packet,
                                   std::size_t packetBytes, uint8_t* out,
                                   std::size_t outCapacity, uint32_t& byteCount,
                                   std::size_t* frameBytes = nullptr) {
    return d.decodeFrame(packet, packetBytes, out, outCapacity, byteCount, frameBytes);
}

}  // namespace pl::perrowit
