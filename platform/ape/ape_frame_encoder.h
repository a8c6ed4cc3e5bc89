#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The stages that turn one frame of samples into the bytes of an APE 3.99 frame. Every stage
// is the exact inverse of what the decoders do, in 32-bit wrapping arithmetic, so a decoder
// that replays the same adaptation restores the samples bit for bit.
namespace pl::ape::detail {

// The AVX2 kernels are used when the processor has them; tests switch them off to check that
// the baseline kernels write the same bytes.
void allowAvx2(bool allowed);

// Range coder with a 31-bit low end. Bytes go to a caller-sized buffer (at most 12 per coded
// value, plus 16): a carry out of `low` is added into the bytes already written, and the bytes
// of a normalisation are stored without a branch, as whether one is due cannot be predicted.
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
    // `value` (< total) out of `total` equally likely values; `reciprocal` is
    // reciprocal32(total), which turns the division into a multiplication.
    void encodeUniform(uint32_t value, uint32_t total, uint64_t reciprocal) {
        normalize();
        uint32_t r = static_cast<uint32_t>((range_ * reciprocal) >> 32);
        if (uint64_t(r) * total > range_) --r;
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

    // floor(2^32 / d) + 1 for 0 < d < 2^16: floor(n * it / 2^32) is n / d or one more, for
    // n < 2^32. The double quotient floors exactly, as 2^32 / d is never within 2^-16 below an
    // integer it could round up to; the floating divider is much quicker than the integer one.
    static uint64_t reciprocal32(uint32_t d) { return static_cast<uint64_t>(static_cast<int64_t>(4294967296.0 / d)) + 1; }

private:
    static constexpr uint32_t kModelSymbols = 21;
    static const uint32_t kOverflowCounts[kModelSymbols + 1];

    void normalize() {
        // Range never falls below 2^7, so at most three bytes are due.
        const uint32_t shifts = (range_ <= (1u << 23)) + (range_ <= (1u << 15)) + (range_ <= (1u << 7));
        if (low_ & (1u << 31)) carry();
        // The next three bytes of the code, stored whether or not they are due.
        const uint32_t word = __builtin_bswap32(low_ << 1);
        __builtin_memcpy(out_, &word, 4);
        out_ += shifts;
        const uint32_t bits = 8 * shifts;
        low_ = static_cast<uint32_t>((uint64_t(low_) << bits) & 0x7FFFFFFFu);
        range_ = static_cast<uint32_t>(uint64_t(range_) << bits);
    }
    // Inline, like everything the per-value path calls, so that the coder's state stays in
    // registers instead of living in memory for an out-of-line call.
    void carry() {
        // The first byte of a frame never takes a carry: low + range starts at 2^31.
        uint8_t* p = out_ - 1;
        while (*p == 0xFF) *p-- = 0;
        ++*p;
        low_ &= 0x7FFFFFFFu;
    }
    void encodeLargeOverflow(uint32_t overflow, uint32_t r) {
        const uint32_t symbol = overflow < 63 ? overflow : 63;  // 63: escape to the raw value
        low_ += r * (symbol + 65472u);
        range_ = r;
        if (symbol == 63) {
            encodeBits(overflow >> 16, 16);
            encodeBits(overflow & 0xFFFF, 16);
        }
    }

    uint8_t* out_ = nullptr;
    uint32_t low_ = 0;
    uint32_t range_ = 0;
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
    int32_t a[4] = {};  // latest value, then the last three differences
    int32_t b[5] = {};  // the same for the other channel (latest value, four differences)
    int32_t signA[4] = {};  // signs of a[] and b[]: the coefficients step along them
    int32_t signB[5] = {};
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
    std::vector<int32_t> x_, y_;        // predictor input, then residuals
    std::vector<int32_t> otherX_;       // what the side channel's predictor sees of the mid one
    std::unique_ptr<uint8_t[]> coded_;  // worst case of a frame; only what is used is touched
};

}  // namespace pl::ape::detail
