#include "controls/Perrowit/alac_decoder.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace pl::perrowit {

const char* frameStatusText(FrameStatus s) {
    switch (s) {
    case FrameStatus::Decoded: return "decoded";
    case FrameStatus::Skipped: return "skipped (unsupported frame)";
    case FrameStatus::Malformed: return "malformed frame";
    }
    return "unknown";
}

namespace {

uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline int32_t signExtend(uint32_t v, unsigned width) {
    const unsigned s = 32 - width;  // width is 1..32
    return static_cast<int32_t>(v << s) >> s;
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

    const uint32_t round = q == 0 ? 0u : (1u << (q - 1));
    for (uint32_t i = c + 1; i < n; ++i) {
        const int32_t b = y[i - c - 1];
        const int32_t* hist = y + i - 1;  // hist[-j] = y[i-1-j]
        uint32_t sum = 0;                 // 32-bit wrap-around, as the format's arithmetic
        for (unsigned j = 0; j < c; ++j)
            sum += uint32_t(int32_t(a[j])) * uint32_t(hist[-int(j)] - b);
        const int32_t pred = static_cast<int32_t>(sum + round) >> q;
        y[i] = signExtend(uint32_t(b) + uint32_t(pred) + uint32_t(e[i]), w);

        int64_t r = e[i];
        if (r > 0) {
            for (int j = int(c) - 1; j >= 0 && r > 0; --j) {
                const int32_t v = b - hist[-j];
                const int sign = (v > 0) - (v < 0);
                a[j] = static_cast<int16_t>(a[j] - sign);
                r -= int64_t((v < 0 ? -int64_t(v) : int64_t(v)) >> q) * (int64_t(c) - j);
            }
        } else if (r < 0) {
            for (int j = int(c) - 1; j >= 0 && r < 0; --j) {
                const int32_t v = b - hist[-j];
                const int sign = (v > 0) - (v < 0);
                a[j] = static_cast<int16_t>(a[j] + sign);
                r -= ((-(v < 0 ? -int64_t(v) : int64_t(v))) >> q) * (int64_t(c) - j);
            }
        }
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
    if (codecData.size() < 48) {
        messages("alac: codec data too short");
        return nullptr;
    }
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
    d->say_ = messages;
    if (d->bytesPerFrame_ == 0) {
        messages("alac: no channels or sample size below 8 bits");
        return nullptr;
    }
    // The frame length sizes every buffer; a full frame must fit where the caller puts it.
    if (k.frameLength == 0 || uint64_t(k.frameLength) * d->bytesPerFrame_ > maxFrameOutputBytes) {
        messages("alac: unsupported frame length " + std::to_string(k.frameLength));
        return nullptr;
    }
    for (auto* buf : {&d->residualA_, &d->residualB_, &d->outputA_, &d->outputB_, &d->lowA_, &d->lowB_})
        buf->assign(k.frameLength, 0);
    return d;
}

bool LosslessDecoder::decodeResiduals(BitReader& br, int32_t* out, uint32_t n, unsigned width,
                                      uint32_t multiplier) {
    const unsigned kLimit = config_.kLimit;
    const uint32_t rawMask = width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1);
    const uint32_t runMask = kLimit >= 32 ? 0xFFFFFFFFu : ((1u << kLimit) - 1);
    uint32_t h = config_.initialHistory;
    uint32_t signModifier = 0;

    for (uint32_t i = 0; i < n;) {
        unsigned k = 31 - unsigned(__builtin_clz((h >> 9) + 3));
        if (k > kLimit) k = kLimit;

        // Unary prefix: ones up to a zero, at most nine.
        uint32_t x;
        unsigned ones = unsigned(__builtin_clz(~br.peek32() | 0x7FFFFFu));  // 0..9
        if (ones >= 9) {
            br.skip(9);
            x = br.read(width) & rawMask;
        } else {
            br.skip(ones + 1);
            x = ones;
            if (k == 0) {
                x = 0;
                br.unreadBit();
            } else if (k != 1) {
                const uint32_t e = br.peek(k);
                x = ones * ((1u << k) - 1);
                if (e > 1) {
                    x += e - 1;
                    br.skip(k);
                } else {
                    br.skip(k - 1);  // the last bit read belongs to the next value
                }
            }
        }
        x += signModifier;
        const uint32_t magnitude = (x >> 1) + (x & 1);  // (x + 1) / 2 without overflow
        out[i] = static_cast<int32_t>((x & 1) ? 0u - magnitude : magnitude);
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
            const unsigned leadingZeros = h == 0 ? 32u : unsigned(__builtin_clz(h));
            const unsigned rk = leadingZeros + ((h + 16) >> 6) - 24;  // 2..8 for h < 128
            const uint32_t kmask = ((rk >= 32 ? 0xFFFFFFFFu : ((1u << rk) - 1))) & runMask;
            uint32_t r;
            unsigned rones = unsigned(__builtin_clz(~br.peek32() | 0x7FFFFFu));
            if (rones >= 9) {
                br.skip(9);
                r = br.read(16);
            } else {
                br.skip(rones + 1);
                r = rones;
                if (rk != 1) {
                    const uint32_t e = br.peek(rk);
                    r = rones * kmask;
                    if (e > 1) {
                        r += e - 1;
                        br.skip(rk);
                    } else {
                        br.skip(rk - 1);
                    }
                }
            }
            if (r > n - i) return false;  // a zero run may not leave the frame
            std::fill(out + i, out + i + r, 0);
            i += r;
            signModifier = r > 0xFFFF ? 0 : 1;
            h = 0;
        }
        if (br.overrun()) return false;
    }
    return !br.overrun();
}

FrameStatus LosslessDecoder::decodeFrame(const uint8_t* packet, std::size_t packetBytes,
                                         uint8_t* out, std::size_t outCapacity,
                                         uint32_t& byteCount) {
    byteCount = config_.frameLength * bytesPerFrame_;
    BitReader br(packet, packetBytes);

    const uint32_t channelCode = br.read(3);
    if (channelCode > 1) return FrameStatus::Skipped;
    const unsigned frameChannels = channelCode + 1;
    br.skip(4);
    br.skip(12);
    const bool hasSize = br.read(1) != 0;
    unsigned lowBytes = br.read(2);
    const bool notCompressed = br.read(1) != 0;
    uint32_t n = config_.frameLength;
    if (hasSize) {
        n = br.read(32);
        if (n > config_.frameLength) return FrameStatus::Malformed;  // would outgrow the buffers
        byteCount = n * bytesPerFrame_;
    }
    if (br.overrun()) return FrameStatus::Malformed;

    const unsigned sampleSize = config_.sampleSize;
    if (sampleSize != 16 && sampleSize != 24) {
        if (sampleSize == 20 || sampleSize == 32)
            say_("FIXME: unimplemented sample size " + std::to_string(sampleSize));
        return FrameStatus::Skipped;
    }
    const unsigned valueBytes = sampleSize / 8;
    if (frameChannels * valueBytes > bytesPerFrame_ || uint64_t(n) * bytesPerFrame_ > outCapacity)
        return FrameStatus::Malformed;  // the frame does not fit the output layout

    int32_t* ya = outputA_.data();
    int32_t* yb = outputB_.data();
    unsigned shift = 0, weight = 0;

    if (!notCompressed) {
        const int width = int(sampleSize) - 8 * int(lowBytes) + (frameChannels == 2 ? 1 : 0);
        if (width < 1 || width > 32) return FrameStatus::Malformed;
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
        if (br.overrun()) return FrameStatus::Malformed;
        for (unsigned ch = 0; ch < frameChannels; ++ch) {
            int32_t* e = ch == 0 ? residualA_.data() : residualB_.data();
            const uint32_t multiplier = p[ch].m * uint32_t(config_.historyMultiplier) / 4;
            if (!decodeResiduals(br, e, n, unsigned(width), multiplier)) return FrameStatus::Malformed;
            if (p[ch].type == 0) {
                predict(e, ch == 0 ? ya : yb, n, p[ch].coef, p[ch].c, p[ch].q, unsigned(width));
            } else {
                say_("FIXME: unhandled predicition type: " + std::to_string(p[ch].type));
            }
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
        if (br.overrun()) return FrameStatus::Malformed;
    }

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
    return FrameStatus::Decoded;
}

}  // namespace pl::perrowit
