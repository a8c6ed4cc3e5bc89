#pragma once

// The encoder's input: a PCM WAV file (told by its content), a headerless PCM file (.raw,
// .cdr, .pcm: 44.1 kHz, 2 channels, 16 bits) or standard input ("-", "/dev/stdin"). Blocks of
// up to 1152 sample frames go into a PcmWindow, scaled to 16-bit units and down-mixed to two
// channels.

#include <cstdint>
#include <cstdio>
#include <string>

#include "controls/Ostrafen/encode_status.h"
#include "controls/Ostrafen/encoder_seam.h"

namespace pl::ostrafen {

struct InputInfo {
    double sampleRate = 0;
    uint32_t bitsPerSample = 0;
    uint32_t bytesPerSample = 0;
    uint32_t channels = 0;
    uint64_t totalSamples = 0;  // per channel; the fallback count when the header does not say
    bool raw = false;
};

class PcmInput {
public:
    PcmInput() = default;
    ~PcmInput();
    PcmInput(const PcmInput&) = delete;
    PcmInput& operator=(const PcmInput&) = delete;

    // Opens and reads the header. CannotOpenInput or NotPcmWav on failure.
    [[nodiscard]] EncodeStatus open(const std::string& name);
    const InputInfo& info() const { return info_; }

    // Reads up to n (<= 1152) frames into positions 448.. of all four buffers. Returns the
    // frames read; silent is set when the block is digital silence (or empty).
    uint32_t readBlock(uint32_t n, PcmWindow& w, bool& silent);
    bool atEnd() const { return atEnd_; }
    bool failed() const { return failed_; }

private:
    [[nodiscard]] bool readWavHeader();
    void convert(const uint8_t* bytes, uint32_t frames, PcmWindow& w) const;

    std::FILE* f_ = nullptr;
    bool ownsFile_ = false;
    InputInfo info_;
    uint64_t bytesLeft_ = UINT64_MAX;  // of the data chunk; UINT64_MAX: up to the end of input
    bool atEnd_ = false;
    bool failed_ = false;
    uint8_t buffer_[kFrameSamples * 8 * 4];
};

// Count of samples per channel assumed when a header's data size is unusable.
uint64_t fallbackSampleCount(uint32_t sampleRate);

}  // namespace pl::ostrafen
