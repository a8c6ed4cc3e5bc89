#include "platform/ape/ape_frame_encoder.h"

#include <algorithm>
#include <atomic>

namespace pl::ape::detail {

void nnCompressSse2(int16_t* coeffs, int16_t* input, int16_t* adapt, std::size_t bufSize, std::size_t& pos,
                    int32_t& avg, int order, int shift, int32_t* data, std::size_t count);
void predictStereoAvx2(int32_t* x, int32_t* y, const int32_t* previousX, std::size_t count);
void predictMonoAvx2(int32_t* values, std::size_t count);
void nnCompressAvx2(int16_t* coeffs, int16_t* input, int16_t* adapt, std::size_t bufSize, std::size_t& pos,
                    int32_t& avg, int order, int shift, int32_t* data, std::size_t count);

namespace {

constexpr uint32_t kTop = 1u << 31;
constexpr uint32_t kShiftBits = 23;

constexpr int kWindow = 4096;  // sliding-window length of the NN filters' history

inline int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// 1 for positive, -1 for negative, 0 for zero, in four plain operations (INT_MIN included).
inline int32_t sign(int32_t v) { return (v >> 31) | static_cast<int32_t>((0u - static_cast<uint32_t>(v)) >> 31); }
// The first-order 31/32 filter term.
inline int32_t decay(int32_t v) { return wrapMul(v, 31) >> 5; }

std::atomic<bool> avx2Allowed{true};

bool haveAvx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && avx2Allowed.load(std::memory_order_relaxed);
}

// Residual to the unsigned code: positive v -> 2v-1, others -> -2v.
inline uint32_t foldSign(int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    return v > 0 ? 2u * u - 1u : 2u * (0u - u);
}

void putBigEndian32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

}  // namespace

void allowAvx2(bool allowed) { avx2Allowed.store(allowed, std::memory_order_relaxed); }

// ---------------------------------------------------------------------------------------------
// Range coder

// Cumulative counts of the overflow model (total 65536); symbols 21..63 have width 1 and 63
// is the escape to a raw 32-bit overflow.
const uint32_t RangeEncoder::kOverflowCounts[kModelSymbols + 1] = {
    0,     19578, 36160, 48417, 56323, 60899, 63265, 64435, 64971, 65232, 65351,
    65416, 65447, 65466, 65476, 65482, 65485, 65488, 65490, 65491, 65492, 65493};

void RangeEncoder::start(uint8_t* out) {
    out_ = out;
    *out_++ = 0;  // the byte the decoder skips
    low_ = 0;
    range_ = kTop;
}

uint8_t* RangeEncoder::finish() {
    normalize();
    // A code value inside [low, low + range) whose lower 23 bits are zero.
    low_ = (low_ & ~((1u << kShiftBits) - 1)) + (1u << kShiftBits);
    if (low_ & kTop) carry();
    *out_++ = static_cast<uint8_t>(low_ >> kShiftBits);
    // The decoder's window reaches three bytes further; it ends the frame past them.
    for (int i = 0; i < 3; ++i) *out_++ = 0;
    return out_;
}

// ---------------------------------------------------------------------------------------------
// NN filter

NNFilter::NNFilter(int order, int shift)
    : order_(order), shift_(shift), coeffs_(order), input_(kWindow + order), adapt_(kWindow + order) {
    reset();
}

void NNFilter::reset() {
    std::fill(coeffs_.begin(), coeffs_.end(), 0);
    std::fill(input_.begin(), input_.end(), 0);
    std::fill(adapt_.begin(), adapt_.end(), 0);
    pos_ = static_cast<std::size_t>(order_);
    avg_ = 0;
}

void NNFilter::compress(int32_t* data, std::size_t count) {
    auto kernel = haveAvx2() ? nnCompressAvx2 : nnCompressSse2;
    kernel(coeffs_.data(), input_.data(), adapt_.data(), input_.size(), pos_, avg_, order_, shift_, data, count);
}

// ---------------------------------------------------------------------------------------------
// Predictor

void ChannelPredictor::reset() {
    *this = ChannelPredictor{};
    coeffsA[0] = 360;
    coeffsA[1] = 317;
    coeffsA[2] = -109;
    coeffsA[3] = 98;
}

namespace {

// Shifts the own-channel history and returns the 4-tap prediction.
inline int32_t predictA(ChannelPredictor& p) {
    p.a[3] = p.a[2];
    p.a[2] = p.a[1];
    p.a[1] = wrapSub(p.lastA, p.a[0]);
    p.a[0] = p.lastA;
    p.signA[3] = p.signA[2];
    p.signA[2] = p.signA[1];
    p.signA[1] = sign(p.a[1]);
    p.signA[0] = sign(p.a[0]);
    int32_t sum = 0;
    for (int i = 0; i < 4; ++i) sum = wrapAdd(sum, wrapMul(p.a[i], p.coeffsA[i]));
    return sum;
}

// One sample of a stereo channel: `value` is this channel's sample, `other` the other channel's
// latest value. Returns the residual.
inline int32_t predictStereoSample(ChannelPredictor& p, int32_t value, int32_t other) {
    const int32_t predA = predictA(p);

    const int32_t b0 = wrapSub(other, decay(p.filterB));
    p.filterB = other;
    p.b[4] = p.b[3];
    p.b[3] = p.b[2];
    p.b[2] = p.b[1];
    p.b[1] = wrapSub(b0, p.b[0]);
    p.b[0] = b0;
    p.signB[4] = p.signB[3];
    p.signB[3] = p.signB[2];
    p.signB[2] = p.signB[1];
    p.signB[1] = sign(p.b[1]);
    p.signB[0] = sign(p.b[0]);
    int32_t predB = 0;
    for (int i = 0; i < 5; ++i) predB = wrapAdd(predB, wrapMul(p.b[i], p.coeffsB[i]));

    const int32_t lastA = wrapSub(value, decay(p.filterA));
    const int32_t residual = wrapSub(lastA, wrapAdd(predA, predB >> 1) >> 10);
    p.lastA = lastA;
    p.filterA = value;

    // No branch on the residual's sign: it cannot be predicted. The step is the product of
    // the two directions, which is also the product of the two signs.
    const int32_t s = sign(residual);
    for (int i = 0; i < 4; ++i) p.coeffsA[i] = wrapAdd(p.coeffsA[i], p.signA[i] * s);
    for (int i = 0; i < 5; ++i) p.coeffsB[i] = wrapAdd(p.coeffsB[i], p.signB[i] * s);
    return residual;
}

inline int32_t predictMonoSample(ChannelPredictor& p, int32_t value) {
    const int32_t predA = predictA(p);
    const int32_t lastA = wrapSub(value, decay(p.filterA));
    const int32_t residual = wrapSub(lastA, predA >> 10);
    p.lastA = lastA;
    p.filterA = value;
    const int32_t s = sign(residual);
    for (int i = 0; i < 4; ++i) p.coeffsA[i] = wrapAdd(p.coeffsA[i], p.signA[i] * s);
    return residual;
}

std::vector<NNFilter> makeFilters(int32_t level) {
    std::vector<NNFilter> filters;
    switch (level) {
    case 2000: filters.emplace_back(16, 11); break;
    case 3000: filters.emplace_back(64, 11); break;
    case 4000:
        filters.emplace_back(32, 10);
        filters.emplace_back(256, 13);
        break;
    default: break;
    }
    return filters;
}

// The adaptive two-part code of one residual.
__attribute__((always_inline)) inline void encodeValue(RangeEncoder& rc, int32_t value, uint32_t& ksum) {
    const uint32_t x = foldSign(value);
    const uint32_t pivot = std::max<uint32_t>(ksum >> 5, 1);
    if (pivot < 0x10000) {
        // One reciprocal serves both divisions and keeps the divider off the coder's path.
        const uint64_t reciprocal = RangeEncoder::reciprocal32(pivot);
        uint32_t overflow = static_cast<uint32_t>((x * reciprocal) >> 32);
        if (uint64_t(overflow) * pivot > x) --overflow;
        rc.encodeOverflow(overflow);
        rc.encodeUniform(x - overflow * pivot, pivot, reciprocal);
    } else {
        const uint32_t overflow = x / pivot;
        const uint32_t base = x - overflow * pivot;
        rc.encodeOverflow(overflow);
        int bits = 0;
        while ((pivot >> bits) & ~0xFFFFu) ++bits;
        rc.encodeUniform(base >> bits, (pivot >> bits) + 1);
        rc.encodeUniform(base & ((1u << bits) - 1), 1u << bits);
    }
    ksum += (x + 1) / 2 - ((ksum + 16) >> 5);
}

constexpr uint32_t kInitialKSum = (1u << 10) * 16;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Frames

FrameEncoder::FrameEncoder(int32_t level, int channels, std::size_t maxBlocks)
    : channels_(channels), filtersX_(makeFilters(level)), filtersY_(makeFilters(level)), x_(maxBlocks),
      y_(maxBlocks), otherX_(channels == 2 ? maxBlocks : 0), coded_(new uint8_t[maxBlocks * static_cast<std::size_t>(channels) * 12 + 16]) {}

void FrameEncoder::filter(std::vector<NNFilter>& chain, int32_t* data, std::size_t blocks) {
    // The decoder runs the filters first to last, so they are undone last to first.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        it->reset();
        it->compress(data, blocks);
    }
}

void FrameEncoder::predictStereo(const int32_t* ch0, const int32_t* ch1, std::size_t blocks) {
    int32_t* x = x_.data();
    int32_t* y = y_.data();
    int32_t* previousX = otherX_.data();
    for (std::size_t i = 0; i < blocks; ++i) {
        // Side and mid: the decoder rebuilds ch0 = X - Y/2 and ch1 = ch0 + Y.
        y[i] = wrapSub(ch1[i], ch0[i]);
        x[i] = wrapAdd(ch0[i], y[i] / 2);
        previousX[i] = i ? x[i - 1] : 0;
    }
    if (haveAvx2()) {
        predictStereoAvx2(x, y, previousX, blocks);
        return;
    }
    // The side channel sees the mid channel's previous sample and the mid channel the side
    // channel's current one; both are known, so each channel runs on its own (the residuals
    // replace the inputs; the mid channel is done first as it reads the side samples).
    ChannelPredictor p;
    p.reset();
    for (std::size_t i = 0; i < blocks; ++i) x[i] = predictStereoSample(p, x[i], y[i]);
    p.reset();
    for (std::size_t i = 0; i < blocks; ++i) y[i] = predictStereoSample(p, y[i], previousX[i]);
}

void FrameEncoder::predictMono(const int32_t* ch0, std::size_t blocks) {
    int32_t* out = y_.data();
    if (haveAvx2()) {
        std::copy(ch0, ch0 + blocks, out);
        predictMonoAvx2(out, blocks);
        return;
    }
    ChannelPredictor p;
    p.reset();
    for (std::size_t i = 0; i < blocks; ++i) out[i] = predictMonoSample(p, ch0[i]);
}

void FrameEncoder::encode(const int32_t* ch0, const int32_t* ch1, std::size_t blocks, uint32_t crc,
                          std::vector<uint8_t>& out) {
    uint32_t flags = 0;
    const bool silent0 = std::all_of(ch0, ch0 + blocks, [](int32_t v) { return v == 0; });
    if (channels_ == 1) {
        if (silent0) flags = kFrameMonoSilence;
    } else if (silent0 && std::all_of(ch1, ch1 + blocks, [](int32_t v) { return v == 0; })) {
        flags = kFrameStereoSilence;
    } else if (std::equal(ch0, ch0 + blocks, ch1)) {
        flags = kFramePseudoStereo;
    }

    const uint32_t storedCrc = crc >> 1;
    if (flags) {
        putBigEndian32(out, storedCrc | 0x80000000u);
        putBigEndian32(out, flags);
    } else {
        putBigEndian32(out, storedCrc);
    }

    RangeEncoder rc;
    rc.start(coded_.get());
    const bool silence = flags == kFrameMonoSilence || flags == kFrameStereoSilence;
    if (!silence) {
        uint32_t ksumY = kInitialKSum;
        if (channels_ == 1 || flags == kFramePseudoStereo) {
            predictMono(ch0, blocks);
            filter(filtersY_, y_.data(), blocks);
            const int32_t* y = y_.data();
            for (std::size_t i = 0; i < blocks; ++i) encodeValue(rc, y[i], ksumY);
        } else {
            uint32_t ksumX = kInitialKSum;
            predictStereo(ch0, ch1, blocks);
            filter(filtersY_, y_.data(), blocks);
            filter(filtersX_, x_.data(), blocks);
            const int32_t* y = y_.data();
            const int32_t* x = x_.data();
            for (std::size_t i = 0; i < blocks; ++i) {
                encodeValue(rc, y[i], ksumY);
                encodeValue(rc, x[i], ksumX);
            }
        }
    }
    const uint8_t* const begin = coded_.get();
    const uint8_t* const end = rc.finish();
    out.insert(out.end(), begin, end);
}

}  // namespace pl::ape::detail
