#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The stages that turn one frame of samples into the bytes of an APE 3.99 frame. Every stage
// is the exact inverse of what the decoders do, in 32-bit wrapping arithmetic, so a decoder
// that replays the same adaptation restores the samples bit for bit.
namespace pl::ape::detail {

// Range coder (31-bit low, bytes out, carry resolved through a pending byte and a run of
// 0xFF bytes). Bytes go to a caller-sized buffer: at most 12 per coded value plus 16.
class RangeEncoder {
public:
    // Starts a frame's coded part at `out`: the first byte the decoder skips, then the code.
    void start(uint8_t* out);
    // Symbol of the fixed 16-bit overflow model, or an escape followed by the raw value.
    void encodeOverflow(uint32_t overflow) {
        normalize();
        const uint32_t r = range_ >> 16;
        if (overflow < kModelSymbols) {
            low_ += r * kOverflowCounts[overflow];
            range_ = r * (kOverflowCounts[overflow + 1] - kOverflowCounts[overflow]);
        } else {
            encodeLargeOverflow(overflow, r);
        }
    }
    // `value` (< total) out of `total` equally likely values; `inverse` is 1.0 / total.
    void encodeUniform(uint32_t value, uint32_t total, double inverse) {
        normalize();
        // The quotient through the reciprocal, corrected to the exact integer one.
        uint32_t r = static_cast<uint32_t>(range_ * inverse);
        if (uint64_t(r) * total > range_) --r;
        else if (uint64_t(r + 1) * total <= range_) ++r;
        low_ += r * value;
        range_ = r;
    }
    void encodeUniform(uint32_t value, uint32_t total) {
        normalize();
        const uint32_t r = range_ / total;
        low_ += r * value;
        range_ = r;
    }
    // `bits` (<= 16) raw bits.
    void encodeBits(uint32_t value, int bits) {
        normalize();
        const uint32_t r = range_ >> bits;
        low_ += r * value;
        range_ = r;
    }
    // Writes the final bytes so that the decoder can read (and skip past) everything it takes;
    // returns the end of the written bytes.
    uint8_t* finish();

private:
    static constexpr uint32_t kModelSymbols = 21;
    static const uint32_t kOverflowCounts[kModelSymbols + 1];

    void normalize() {
        if (range_ <= (1u << 23)) shiftOut();
    }
    void shiftOut();
    void encodeLargeOverflow(uint32_t overflow, uint32_t r);
    void put(uint32_t byte) { *out_++ = static_cast<uint8_t>(byte); }

    uint8_t* out_ = nullptr;
    uint32_t low_ = 0;
    uint32_t range_ = 0;
    uint32_t buffer_ = 0;
    uint32_t pending_ = 0;  // 0xFF bytes waiting for a possible carry
};

// Adaptive sign-LMS filter over 16-bit history ("neural network" stage).
class NNFilter {
public:
    NNFilter(int order, int shift);
    void reset();
    // Replaces each prediction residual by the filter's residual, in place.
    void compress(int32_t* data, std::size_t count);

private:
    int order_;
    int shift_;
    int32_t avg_ = 0;
    std::size_t pos_ = 0;
    std::vector<int16_t> coeffs_;
    std::vector<int16_t> input_;  // saturated past inputs, sliding window
    std::vector<int16_t> adapt_;  // adaptation steps, sliding window
};

// Per-channel state of the 3.95+ predictor (first-order pre-filter, 4-tap adaptive stage on
// the channel itself and 5-tap stage on the other channel).
struct ChannelPredictor {
    int32_t lastA = 0;
    int32_t filterA = 0;
    int32_t filterB = 0;
    int32_t a[4] = {};
    int32_t adaptA[4] = {};
    int32_t b[5] = {};
    int32_t adaptB[5] = {};
    int32_t coeffsA[4] = {};
    int32_t coeffsB[5] = {};
    void reset();
};

// Frame flags stored after the CRC when its top bit is set.
constexpr uint32_t kFrameStereoSilence = 3;
constexpr uint32_t kFrameMonoSilence = 1;
constexpr uint32_t kFramePseudoStereo = 4;

// Encodes whole frames. Buffers are sized once for the largest frame.
class FrameEncoder {
public:
    FrameEncoder(int32_t level, int channels, std::size_t maxBlocks);

    // Appends one frame (CRC word, flags, coded values) to `out`. `ch1` is ignored for mono.
    // `crc` is the CRC-32 of the frame's PCM bytes as they appear in the WAV file.
    void encode(const int32_t* ch0, const int32_t* ch1, std::size_t blocks, uint32_t crc,
                std::vector<uint8_t>& out);

private:
    void predictStereo(const int32_t* ch0, const int32_t* ch1, std::size_t blocks);
    void predictMono(const int32_t* ch0, std::size_t blocks);
    void filter(std::vector<NNFilter>& chain, int32_t* data, std::size_t blocks);

    int channels_;
    std::vector<NNFilter> filtersX_, filtersY_;  // applied from the last to the first
    std::vector<int32_t> x_, y_;
    std::vector<uint8_t> coded_;
};

}  // namespace pl::ape::detail
