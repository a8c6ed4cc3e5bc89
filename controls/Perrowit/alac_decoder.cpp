#include "controls/Perrowit/alac_decoder.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace pl::perrowit {

namespace {

uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline int32_t signExtend(uint32_t v, unsigned width) {
    const unsigned s = 32 - width;  // width is 1..32
    return static_cast<int32_t>(v << s) >> s;
}

// One step of coefficient adaptation after a sample whose residual is r: walking from the
// oldest tap, each coefficient moves one step against the residual's sign, and the residual
// shrinks by what that tap explains, until its sign is used up. (sg x |v|) >> q is |v| >> q
// for a positive residual and (-|v|) >> q for a negative one. Values are at most 25 bits wide
// (24-bit stereo), so 32-bit arithmetic cannot overflow here.
template <int C>
inline void adapt(int32_t* a, int c, int32_t r, int32_t b, const int32_t* hist, unsigned q) {
    if constexpr (C > 0) c = C;
    if (r > 0) {
        for (int j = c - 1; j >= 0; --j) {
            const int32_t v = b - hist[-j];
            const int32_t s = (v > 0) - (v < 0);
            a[j] = static_cast<int16_t>(a[j] - s);
            r -= ((v * s) >> q) * (c - j);
            if (r <= 0) break;
        }
    } else if (r < 0) {
        for (int j = c - 1; j >= 0; --j) {
            const int32_t v = b - hist[-j];
            const int32_t s = (v > 0) - (v < 0);
            a[j] = static_cast<int16_t>(a[j] + s);
            r -= ((-(v * s)) >> q) * (c - j);
            if (r >= 0) break;
        }
    }
}

// The prediction loop for c coefficients; C > 0 fixes c at compile time for the usual orders.
template <int C>
void predictLoop(const int32_t* e, int32_t* y, uint32_t n, int16_t* coefs, int c, unsigned q,
                 unsigned w) {
    if constexpr (C > 0) c = C;
    int32_t a[32];
    for (int j = 0; j < c; ++j) a[j] = coefs[j];
    const uint32_t round = q == 0 ? 0u : (1u << (q - 1));
    for (uint32_t i = uint32_t(c) + 1; i < n; ++i) {
        const int32_t b = y[i - c - 1];
        const int32_t* hist = y + i - 1;  // hist[-j] = y[i-1-j]
        uint32_t sum = 0;                 // 32-bit wrap-around, as the format's arithmetic
        for (int j = 0; j < c; ++j) sum += uint32_t(a[j]) * uint32_t(hist[-j] - b);
        const int32_t pred = static_cast<int32_t>(sum + round) >> q;
        y[i] = signExtend(uint32_t(b) + uint32_t(pred) + uint32_t(e[i]), w);
        adapt<C>(a, c, e[i], b, hist, q);
    }
    for (int j = 0; j < c; ++j) coefs[j] = static_cast<int16_t>(a[j]);
}

// Adaptive FIR prediction over one channel, coefficients adapting in place.
void predict(const int32_t* e, int32_t* y, uint32_t n, int16_t* a, unsigned c, unsigned q,
             unsigned w) {
    if (n == 0) return;
    y[0] = e[0];
    if (c == 0) {
        std::copy(e + 1, e + n, y + 1);
        return;
    }
    if (c == 31) {
        for (uint32_t i = 1; i < n; ++i) y[i] = signExtend(uint32_t(y[i - 1]) + uint32_t(e[i]), w);
        return;
    }
    const uint32_t warm = std::min<uint32_t>(c, n - 1);
    for (uint32_t i = 1; i <= warm; ++i) y[i] = signExtend(uint32_t(y[i - 1]) + uint32_t(e[i]), w);

    switch (c) {
    case 1: predictLoop<1>(e, y, n, a, 1, q, w); break;
    case 2: predictLoop<2>(e, y, n, a, 2, q, w); break;
    case 3: predictLoop<3>(e, y, n, a, 3, q, w); break;
    case 4: predictLoop<4>(e, y, n, a, 4, q, w); break;
    case 5: predictLoop<5>(e, y, n, a, 5, q, w); break;
    case 6: predictLoop<6>(e, y, n, a, 6, q, w); break;
    case 7: predictLoop<7>(e, y, n, a, 7, q, w); break;
    case 8: predictLoop<8>(e, y, n, a, 8, q, w); break;
    default: predictLoop<0>(e, y, n, a, int(c), q, w); break;
    }
}

inline void put16(uint8_t* p, int32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(uint32_t(v) >> 8);
}
inline void put24(uint8_t* p, int32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(uint32_t(v) >> 8);
    p[2] = uint8_t(uint32_t(v) >> 16);
}

}  // namespace

std::unique_ptr<LosslessDecoder> CreateLosslessDecoder(uint16_t sampleSize, uint16_t channels,
                                                       const std::vector<uint8_t>& codecData,
                                                       std::size_t maxFrameOutputBytes,
                                                       const MessageSink& messages) {
    auto refuse = [&](const std::string& why) -> std::unique_ptr<LosslessDecoder> {
        if (messages) messages(why);
        return nullptr;
    };
    // What the output layout and the frame format allow: mono or stereo, 16 or 24 bits.
    if (channels != 1 && channels != 2) return refuse(std::to_string(channels) + "-channel ALAC is not supported");
    if (sampleSize != 16 && sampleSize != 24) return refuse(std::to_string(sampleSize) + "-bit ALAC is not supported");
    if (codecData.size() < 48) return refuse("the ALAC configuration is too short");
    std::unique_ptr<LosslessDecoder> d(new LosslessDecoder());
    const uint8_t* c = codecData.data();
    AlacConfig& k = d->config_;
    k.frameLength = be32(c + 24);
    k.compatibleVersion = c[28];
    k.sampleSize = c[29];
    k.historyMultiplier = c[30];
    k.initialHistory = c[31];
    k.kLimit = c[32];
    k.channels = c[33];
    k.maxRun = static_cast<uint16_t>((c[34] << 8) | c[35]);
    k.maxFrameBytes = be32(c + 36);
    k.averageBitRate = be32(c + 40);
    k.sampleRate = be32(c + 44);

    d->outChannels_ = channels;
    d->outBytesPerSample_ = sampleSize / 8u;
    d->bytesPerFrame_ = uint32_t(channels) * d->outBytesPerSample_;
    if (k.sampleSize != 16 && k.sampleSize != 24)
        return refuse(std::to_string(k.sampleSize) + "-bit ALAC is not supported");
    // The frame length sizes every buffer; a full frame must fit where the caller puts it.
    if (k.frameLength == 0 || uint64_t(k.frameLength) * d->bytesPerFrame_ > maxFrameOutputBytes)
        return refuse("ALAC frames of " + std::to_string(k.frameLength) + " samples are not supported");
    for (auto* buf : {&d->residualA_, &d->residualB_, &d->outputA_, &d->outputB_, &d->lowA_, &d->lowB_})
        buf->assign(k.frameLength, 0);
    return d;
}

// One value of the adaptive Rice code from `bits` (64 bits at the current position): up to
// nine ones and a zero, then k bits, of which the last is given back when the value is small.
// Nine ones escape to a raw value of `rawWidth` bits. Everything read fits in the 57 valid
// bits of one load (9 + 23 for a coded value, 9 + 32 for an escaped one). Returns the bits
// used.
inline unsigned riceValue(uint64_t bits, unsigned k, uint32_t kMask, unsigned rawWidth,
                          uint32_t& x) {
    const unsigned ones = unsigned(__builtin_clz(~uint32_t(bits >> 32) | 0x7FFFFFu));  // 0..9
    if (ones >= 9) {
        x = uint32_t((bits << 9) >> (64 - rawWidth));
        return 9 + rawWidth;
    }
    // k = 1 needs no case of its own (its one bit is always given back); k = 0 reads nothing
    // and gives one bit back, which the double shift yields without an undefined shift by 64.
    const unsigned used = ones + 1;
    const uint32_t e = uint32_t(((bits << used) >> 1) >> (63 - k));
    x = ones * (((1u << k) - 1) & kMask);
    if (e > 1) {
        x += e - 1;
        return used + k;
    }
    return used + k - 1;
}

bool LosslessDecoder::decodeResiduals(BitReader& br, int32_t* out, uint32_t n, unsigned width,
                                      uint32_t multiplier) {
    const unsigned kLimit = config_.kLimit;
    const uint32_t runMask = kLimit >= 32 ? 0xFFFFFFFFu : ((1u << kLimit) - 1);
    const uint8_t* data = br.data();
    const std::size_t limit = br.limit();
    std::size_t pos = br.position();
    uint32_t h = config_.initialHistory;
    uint32_t signModifier = 0;

    for (uint32_t i = 0; i < n;) {
        // Loads start inside the packet (its slack covers the rest of the 8 bytes).
        if (pos > limit) break;
        unsigned k = 31 - unsigned(__builtin_clz((h >> 9) + 3));  // at most 23
        if (k > kLimit) k = kLimit;
        uint32_t x;
        pos += riceValue(BitReader::load64(data, pos), k, 0xFFFFFFFFu, width, x);

        x += signModifier;
        // (x + 1) / 2, negated for odd x: -((x >> 1) + 1) is ~(x >> 1).
        out[i] = static_cast<int32_t>((x >> 1) ^ (0u - (x & 1)));
        signModifier = 0;
        ++i;

        if (x > 0xFFFF) {
            h = 0xFFFF;
            continue;
        }
        // Products in 64 bits: history x multiplier overflows 32 bits for large multipliers.
        h = static_cast<uint32_t>(uint64_t(h) + uint64_t(x) * multiplier -
                                  ((uint64_t(h) * multiplier) >> 9));

        if (h < 128 && i < n) {
            if (pos > limit) break;
            const unsigned leadingZeros = h == 0 ? 32u : unsigned(__builtin_clz(h));
            const unsigned rk = leadingZeros + ((h + 16) >> 6) - 24;  // 2..8 for h < 128
            uint32_t r;
            pos += riceValue(BitReader::load64(data, pos), rk, runMask, 16, r);
            if (r > n - i) return false;  // a zero run may not leave the frame
            std::fill(out + i, out + i + r, 0);
            i += r;
            signModifier = r > 0xFFFF ? 0 : 1;
            h = 0;
        }
    }
    br.setPosition(pos);
    return !br.overrun();
}

AlacFrameStatus LosslessDecoder::decodeFrame(const uint8_t* packet, std::size_t packetBytes,
                                         uint8_t* out, std::size_t outCapacity,
                                         uint32_t& byteCount, std::size_t* frameBytes) {
    byteCount = config_.frameLength * bytesPerFrame_;
    BitReader br(packet, packetBytes);

    // A packet carries no checksum: zeroed or overwritten bytes are caught by what the layout
    // fixes (element tags, reserved bits, the end tag exactly at the packet's end).
    if (std::all_of(packet, packet + packetBytes, [](uint8_t b) { return b == 0; }))
        return refuse(AlacFrameStatus::Malformed, packetBytes == 0 ? "empty packet" : "the packet is all zeros");
    const uint32_t channelCode = br.read(3);
    if (channelCode > 1)
        return refuse(AlacFrameStatus::Unsupported,
                      "frames of " + std::to_string(channelCode + 1) + " channels are not supported");
    const unsigned frameChannels = channelCode + 1;
    if (frameChannels != outChannels_)
        return refuse(AlacFrameStatus::Malformed, "the frame's channel count differs from the track's");
    br.skip(4);
    if (br.read(12) != 0) return refuse(AlacFrameStatus::Malformed, "reserved header bits are set");
    const bool hasSize = br.read(1) != 0;
    unsigned lowBytes = br.read(2);
    const bool notCompressed = br.read(1) != 0;
    uint32_t n = config_.frameLength;
    if (hasSize) {
        n = br.read(32);
        // More would outgrow the buffers.
        if (n > config_.frameLength) return refuse(AlacFrameStatus::Malformed, "more samples than the frame length");
        byteCount = n * bytesPerFrame_;
    }
    if (br.overrun()) return refuse(AlacFrameStatus::Malformed, "the packet ends inside the frame header");

    const unsigned sampleSize = config_.sampleSize;  // 16 or 24: no decoder is made for others
    const unsigned valueBytes = sampleSize / 8;
    if (frameChannels * valueBytes > bytesPerFrame_ || uint64_t(n) * bytesPerFrame_ > outCapacity)
        return refuse(AlacFrameStatus::Malformed, "the frame does not fit the output layout");

    int32_t* ya = outputA_.data();
    int32_t* yb = outputB_.data();
    unsigned shift = 0, weight = 0;

    if (!notCompressed) {
        const int width = int(sampleSize) - 8 * int(lowBytes) + (frameChannels == 2 ? 1 : 0);
        if (width < 1 || width > 32) return refuse(AlacFrameStatus::Malformed, "more low bytes than the sample holds");
        if (frameChannels == 1) {
            br.skip(16);
        } else {
            shift = br.read(8);
            weight = br.read(8);
        }
        struct Params {
            unsigned type, q, m, c;
            int16_t coef[32];
        } p[2];
        for (unsigned ch = 0; ch < frameChannels; ++ch) {
            p[ch].type = br.read(4);
            p[ch].q = br.read(4);
            p[ch].m = br.read(3);
            p[ch].c = br.read(5);
            for (unsigned j = 0; j < p[ch].c; ++j) p[ch].coef[j] = static_cast<int16_t>(br.read(16));
        }
        if (lowBytes > 0) {
            const unsigned bits = 8 * lowBytes;
            for (uint32_t i = 0; i < n; ++i) {
                lowA_[i] = static_cast<int32_t>(br.read(bits));
                if (frameChannels == 2) lowB_[i] = static_cast<int32_t>(br.read(bits));
            }
        }
        if (br.overrun()) return refuse(AlacFrameStatus::Malformed, "the packet ends inside the channel parameters");
        // Only the adaptive FIR predictor is known; any other type cannot be decoded.
        for (unsigned ch = 0; ch < frameChannels; ++ch)
            if (p[ch].type != 0)
                return refuse(AlacFrameStatus::Unsupported, "unknown prediction type " + std::to_string(p[ch].type));
        for (unsigned ch = 0; ch < frameChannels; ++ch) {
            int32_t* e = ch == 0 ? residualA_.data() : residualB_.data();
            const uint32_t multiplier = p[ch].m * uint32_t(config_.historyMultiplier) / 4;
            if (!decodeResiduals(br, e, n, unsigned(width), multiplier))
                return refuse(AlacFrameStatus::Malformed, "the residuals run past the packet or the frame");
            predict(e, ch == 0 ? ya : yb, n, p[ch].coef, p[ch].c, p[ch].q, unsigned(width));
        }
    } else {
        lowBytes = 0;
        for (uint32_t i = 0; i < n; ++i) {
            for (unsigned ch = 0; ch < frameChannels; ++ch) {
                int32_t v;
                if (sampleSize <= 16) {
                    v = signExtend(br.read(sampleSize), sampleSize);
                } else {
                    const uint32_t hi = br.read(16) << (sampleSize - 16);
                    v = signExtend(hi | br.read(sampleSize - 16), 24);
                }
                (ch == 0 ? ya : yb)[i] = v;
            }
        }
        if (br.overrun()) return refuse(AlacFrameStatus::Malformed, "the packet ends inside the samples");
    }

    // The element is followed by the end tag, and the packet ends in the byte that holds it.
    if (br.read(3) != 7 || br.overrun()) return refuse(AlacFrameStatus::Malformed, "no end tag after the frame");
    const std::size_t used = (br.position() + 7) / 8;
    if (frameBytes)
        *frameBytes = used;
    else if (used != packetBytes)
        return refuse(AlacFrameStatus::Malformed, "the frame does not fill its packet");

    // Interleave (with weighted mid/side undone) into little-endian PCM.
    const uint32_t stride = bytesPerFrame_;
    if (sampleSize == 16) {
        if (frameChannels == 1) {
            for (uint32_t i = 0; i < n; ++i) put16(out + i * stride, ya[i]);
        } else if (weight == 0) {
            for (uint32_t i = 0; i < n; ++i) {
                put16(out + i * stride, ya[i]);
                put16(out + i * stride + 2, yb[i]);
            }
        } else {
            const unsigned s = std::min(shift, 63u);
            for (uint32_t i = 0; i < n; ++i) {
                const int32_t right = static_cast<int32_t>(
                    uint32_t(ya[i]) - uint32_t(int32_t((int64_t(weight) * yb[i]) >> s)));
                const int32_t left = static_cast<int32_t>(uint32_t(right) + uint32_t(yb[i]));
                put16(out + i * stride, left);
                put16(out + i * stride + 2, right);
            }
        }
    } else {
        const unsigned lowBits = 8 * lowBytes;
        const uint32_t lowMask = lowBits == 0 ? 0u : ((1u << lowBits) - 1);
        auto widen = [&](int32_t v, int32_t low) -> int32_t {
            if (lowBits == 0) return v;
            return static_cast<int32_t>((uint32_t(v) << lowBits) | (uint32_t(low) & lowMask));
        };
        if (frameChannels == 1) {
            for (uint32_t i = 0; i < n; ++i) put24(out + i * stride, widen(ya[i], lowA_[i]));
        } else {
            const unsigned s = std::min(shift, 63u);
            for (uint32_t i = 0; i < n; ++i) {
                int32_t left = ya[i], right = yb[i];
                if (weight != 0) {
                    right = static_cast<int32_t>(
                        uint32_t(ya[i]) - uint32_t(int32_t((int64_t(weight) * yb[i]) >> s)));
                    left = static_cast<int32_t>(uint32_t(right) + uint32_t(yb[i]));
                }
                put24(out + i * stride, widen(left, lowA_[i]));
                put24(out + i * stride + 3, widen(right, lowB_[i]));
            }
        }
    }
    return AlacFrameStatus::Decoded;
}

}  // namespace pl::perrowit
