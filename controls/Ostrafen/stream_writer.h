#pragma once

// The SV8 stream: "MPCK", then packets (two-letter key, size code, CRC for SH, payload). Frames
// are coded into bits(); every 64th frame closes an audio packet. Every write is checked: after
// the first failure each call answers false and nothing more reaches the output.

#include <cstdint>
#include <vector>

#include "controls/Ostrafen/bit_writer.h"
#include "controls/Ostrafen/output.h"

namespace pl::ostrafen {

struct StreamHeader {
    uint64_t samples = 0;      // per channel
    uint32_t sampleRate = 44100;
    int32_t maxBand = 31;
    uint32_t channels = 2;     // 1 or 2
    bool midSide = false;
};

constexpr int kFramesPerPacket = 64;
constexpr uint32_t kSeekPower = 1;  // one seek entry for every 2 audio packets

// 0..3 for 44100, 48000, 37800 and 32000 Hz; -1 for any other rate.
int sampleRateIndex(uint32_t rate);

class StreamWriter {
public:
    explicit StreamWriter(Output& out);

    BitWriter& bits() { return bits_; }
    int framesInPacket() const { return framesInPacket_; }
    bool failed() const { return failed_; }

    [[nodiscard]] bool begin();  // "MPCK"
    [[nodiscard]] bool writeStreamHeader(const StreamHeader& h);
    [[nodiscard]] bool writeReplayGain();
    [[nodiscard]] bool writeEncoderInfo(float profileValue, bool pns);
    [[nodiscard]] bool writeSeekOffsetPlaceholder();
    // After each coded frame: closes the audio packet at its 64th frame.
    [[nodiscard]] bool frameCoded();
    // Ends the stream: the last partial audio packet, the seek table (patching SO) and SE.
    [[nodiscard]] bool finish();
    // Writes SH again in place, padded to its first size, and returns to the end.
    [[nodiscard]] bool rewriteStreamHeader(const StreamHeader& h);

    const std::vector<uint64_t>& seekTable() const { return seekTable_; }

private:
    void codeStreamHeader(const StreamHeader& h);
    [[nodiscard]] bool writePacket(const char key[2], bool withCrc, size_t minBody, size_t* bodyOut = nullptr);
    [[nodiscard]] bool writeAudioPacket();
    [[nodiscard]] bool put(const void* data, size_t size);

    Output& out_;
    BitWriter bits_;
    bool failed_ = false;
    int framesInPacket_ = 0;
    uint64_t audioPackets_ = 0;
    uint64_t streamStart_ = 0;
    uint64_t seekOffsetPos_ = 0;
    size_t headerBody_ = 0;
    std::vector<uint64_t> seekTable_;  // audio packet offsets from the stream start
};

}  // namespace pl::ostrafen
