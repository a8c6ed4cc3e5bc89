#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pl::audio {

// Converts interleaved 16-bit blocks from one rate and channel count to another (resampling and
// remixing; more than two channels mixed to stereo with the usual weights). Streaming: convert()
// returns what is ready, finish() returns what the resampler still holds.
class PcmConverter {
public:
    // Throws std::invalid_argument for rates outside 1..1,000,000 Hz or channels outside 1..8.
    PcmConverter(int inRate, int inChannels, int outRate, int outChannels);
    ~PcmConverter();
    PcmConverter(const PcmConverter&) = delete;
    PcmConverter& operator=(const PcmConverter&) = delete;

    int inRate() const { return inRate_; }
    int inChannels() const { return inChannels_; }
    int outRate() const { return outRate_; }
    int outChannels() const { return outChannels_; }

    // Appends the converted samples of `frames` input samples to `out`.
    void convert(const int16_t* in, std::size_t frames, std::vector<int16_t>& out);
    // Appends the samples still held back by the resampler; the converter can then start afresh.
    void finish(std::vector<int16_t>& out);
    // Drops everything held back (after a seek).
    void reset();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int inRate_, inChannels_, outRate_, outChannels_;
};

}  // namespace pl::audio
