/*
 * Writes PCM samples as a WAV stream through the caller's callbacks. Opening picks a row of the
 * format table and writes a header for the expected count; the write calls then add samples and
 * count the whole values that got through. Closing compares that count with the announced one and
 * corrects the header if they differ, so it must come last. The integer interleaver stands apart:
 * it only fills a buffer, which can then go to the packed write.
 */
#include "controls/common/wav_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pl::wavout {

namespace {

// Stores the low byte first whatever the host's byte order. The shift is done unsigned so that
// negative values keep their bit pattern: -2 becomes FE FF.
inline void put16(uint8_t* p, int32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(uint32_t(v) >> 8);
}
inline void put24(uint8_t* p, int32_t v) {
    put16(p, v);
    p[2] = uint8_t(uint32_t(v) >> 16);
}
inline void put32(uint8_t* p, int32_t v) {
    put16(p, v);
    put16(p + 2, int32_t(uint32_t(v) >> 16));
}

// x * scale truncated toward zero and clipped to [lo, hi]; NaN gives 0.
inline int64_t scaled(float x, double scale, int64_t lo, int64_t hi) {
    // Double holds both 32-bit limits exactly, whereas float would round 2147483647 up to
    // 2147483648.
    const double v = std::trunc(double(x) * scale);
    // Only NaN differs from itself. It must go first, because both range tests would be false for
    // it and the cast below would be undefined.
    if (!(v == v)) return 0;
    if (v < double(lo)) return lo;
    if (v > double(hi)) return hi;
    return int64_t(v);
}

// Eight-bit WAV is unsigned with silence at 128, so -1.0 gives 0, 0.0 gives 128 and 1.0 is clipped
// to 255.
void floatToU8(const float* in, uint32_t n, uint8_t* out) {
    for (uint32_t i = 0; i < n; ++i) out[i] = uint8_t(scaled(in[i], 128.0, -128, 127) + 128);
}
// 0.5 gives 16384, while 1.0 would give 32768 and is clipped to 32767.
void floatToS16(const float* in, uint32_t n, uint8_t* out) {
    for (uint32_t i = 0; i < n; ++i) put16(out + 2 * i, int32_t(scaled(in[i], 32768.0, -32768, 32767)));
}
// The wider rows clip too, so that out-of-range input saturates instead of wrapping.
void floatToS24(const float* in, uint32_t n, uint8_t* out) {
    for (uint32_t i = 0; i < n; ++i) put24(out + 3 * i, int32_t(scaled(in[i], 8388608.0, -8388608, 8388607)));
}
void floatToS32(const float* in, uint32_t n, uint8_t* out) {
    for (uint32_t i = 0; i < n; ++i)
        put32(out + 4 * i, int32_t(scaled(in[i], 2147483648.0, -2147483647 - 1, 2147483647)));
}
// Copies the bit pattern without scaling or clipping, so values beyond 1.0 and NaN pass through
// unchanged.
void floatToF32(const float* in, uint32_t n, uint8_t* out) {
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &in[i], 4);
        put32(out + 4 * i, int32_t(bits));
    }
}

struct Row {
    FromFloatFn fromFloat;
    uint32_t bits;
};

const Row& row(OutputFormat f) {
    // Indexed by the enum's value, so the rows must keep the order of OutputFormat.
    static const Row rows[] = {
        {floatToU8, 8}, {floatToS16, 16}, {floatToS24, 24}, {floatToS32, 32}, {floatToF32, 32},
    };
    return rows[static_cast<int>(f)];
}

// The narrowing to 16 bits loses nothing, because wavWriterOpen has already refused more than
// 0xFFFF channels.
pl::wav::PcmFormat pcmFormat(const WavWriter& w) {
    return {static_cast<uint16_t>(w.Channels), w.SampleRate, static_cast<uint16_t>(w.BitsPerSample)};
}

bool writeAll(WavWriter& w, const void* bytes, uint32_t count) { return w.WriteBytes(w.UserData, bytes, count) == count; }

// Converts through the writer's own buffer, one bufferful at a time: 600 values go out as 256, 256
// and 88.
template <class T, class Convert>
uint32_t writeConverted(WavWriter& w, const T* values, uint32_t count, Convert convert) {
    uint32_t done = 0;
    while (done < count) {
        const uint32_t n = std::min(count - done, w.BufferValues);
        convert(values + done, n, w.Buffer);
        const uint32_t bytes = w.WriteBytes(w.UserData, w.Buffer, n * w.BytesPerValue);
        // Counts only whole values: if 511 of 512 bytes of 16-bit data get out, that is 255 values
        // and the loop ends.
        const uint32_t written = bytes / w.BytesPerValue;
        done += written;
        if (written != n) break;
    }
    // Added after a short write too, so that closing sizes the header by what arrived.
    w.ValuesWritten += done;
    return done;
}

}  // namespace

FromFloatFn floatConverter(OutputFormat format) { return row(format).fromFloat; }

int wavWriterOpen(WavWriter& w, WriteBytesFn write, SeekToFn seek, void* userData, uint32_t channels,
                  uint32_t sampleRate, uint64_t expectedValues, OutputFormat format) {
    if (!write || !seek || channels == 0 || channels > 0xFFFF || format == OutputFormat::Float32) return 0;
    const Row& r = row(format);
    w.WriteBytes = write;
    w.SeekTo = seek;
    w.UserData = userData;
    w.FromFloat = r.fromFloat;
    w.Channels = channels;
    w.BitsPerSample = r.bits;
    w.IsFloat = false;
    w.SampleRate = sampleRate;
    w.ValuesExpected = expectedValues;
    w.BytesPerValue = r.bits / 8;
    w.BufferValues = kBufferValues;
    w.ValuesWritten = 0;
    // Widened to 64 bits before multiplying, or the product could wrap and pass: 65535 channels of
    // 4 bytes at 44100 make 11560374000.
    if (uint64_t(channels) * w.BytesPerValue * sampleRate > 0xFFFFFFFFull) return 0;  // byte rate must fit
    const auto header = pl::wav::makeHeader(pcmFormat(w), expectedValues * w.BytesPerValue);
    return writeAll(w, header.data(), static_cast<uint32_t>(header.size())) ? 1 : 0;
}

uint32_t wavWriterWriteFloat(WavWriter& w, const float* values, uint32_t count) {
    return writeConverted(w, values, count, w.FromFloat);
}

uint32_t wavWriterWritePacked(WavWriter& w, const uint8_t* bytes, uint32_t count) {
    const uint64_t total = uint64_t(count) * w.BytesPerValue;
    // The callback takes a 32-bit byte count, so a larger block is refused whole rather than cut.
    if (total > 0xFFFFFFFFull) return 0;
    const uint32_t written = w.WriteBytes(w.UserData, bytes, static_cast<uint32_t>(total)) / w.BytesPerValue;
    w.ValuesWritten += written;
    return written;
}

int wavWriterClose(WavWriter& w) {
    const uint64_t dataBytes = w.ValuesWritten * w.BytesPerValue;
    // Odd only for 1-byte or 3-byte values, such as three 8-bit ones. The pad byte is not added to
    // dataBytes.
    if (dataBytes & 1) {
        const uint8_t zero = 0;
        if (!writeAll(w, &zero, 1)) return 0;
    }
    // The header written at opening is already right, so no seek is needed.
    if (w.ValuesWritten == w.ValuesExpected) return 1;
    const auto header = pl::wav::makeHeader(pcmFormat(w), dataBytes);
    // Bytes 4 and 40 of the 44-byte header hold the RIFF and data sizes. Afterwards the stream
    // stands at byte 44, so any further write would land on the first samples.
    if (!w.SeekTo(w.UserData, 4) || !writeAll(w, &header[4], 4)) return 0;
    if (!w.SeekTo(w.UserData, 40) || !writeAll(w, &header[40], 4)) return 0;
    return 1;
}

// The caller's buffer must hold blockSize x channelCount x bits / 8 bytes; nothing here checks it.
uint32_t interleaveInt32(const int32_t* const* ch, uint32_t channelCount, uint32_t blockSize, uint32_t bits,
                         uint8_t* out) {
    uint8_t* p = out;
    switch (bits) {
    case 8:
        for (uint32_t i = 0; i < blockSize; ++i)
            for (uint32_t c = 0; c < channelCount; ++c) *p++ = uint8_t(ch[c][i] + 128);
        break;
    case 16:
        if (channelCount == 2) {
            const int32_t* l = ch[0];
            const int32_t* r = ch[1];
            uint32_t i = 0;
#if defined(__SSE2__)
            // The common case of every decoder, eight frames a step. Each value keeps its low 16
            // bits as put16 does (sign-extended first, so the pack never saturates).
            const auto low16 = [](__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); };
            const auto load = [](const int32_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
            // Eight stereo frames fill 32 bytes. For a block of 20, two steps cover 16 frames and
            // the plain loop below does the last 4.
            for (; i + 8 <= blockSize; i += 8, p += 32) {
                // A value of 70000 becomes 4464, as put16 would store it, where packing it
                // directly would give 32767.
                const __m128i ls = _mm_packs_epi32(low16(load(l + i)), low16(load(l + i + 4)));
                const __m128i rs = _mm_packs_epi32(low16(load(r + i)), low16(load(r + i + 4)));
                // The low half gives frames 0 to 3 as left, right pairs, the high half frames 4 to
                // 7.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi16(ls, rs));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_unpackhi_epi16(ls, rs));
            }
#endif
            for (; i < blockSize; ++i, p += 4) {
                put16(p, l[i]);
                put16(p + 2, r[i]);
            }
        } else {
            for (uint32_t i = 0; i < blockSize; ++i)
                for (uint32_t c = 0; c < channelCount; ++c, p += 2) put16(p, ch[c][i]);
        }
        break;
    case 24:
        for (uint32_t i = 0; i < blockSize; ++i)
            for (uint32_t c = 0; c < channelCount; ++c, p += 3) put24(p, ch[c][i]);
        break;
    case 32:
        for (uint32_t i = 0; i < blockSize; ++i)
            for (uint32_t c = 0; c < channelCount; ++c, p += 4) put32(p, ch[c][i]);
        break;
    default:
        // An unsupported width leaves the buffer untouched.
        return 0;
    }
    return static_cast<uint32_t>(p - out);
}

// An item size of 1 makes fwrite's result a byte count.
uint32_t stdioWrite(void* file, const void* bytes, uint32_t count) {
    return static_cast<uint32_t>(std::fwrite(bytes, 1, count, static_cast<std::FILE*>(file)));
}

int stdioSeek(void* file, uint64_t offset) {
    // A larger offset would turn negative in the signed type that fseeko takes.
    if (offset > uint64_t(INT64_MAX)) return 0;
    return fseeko(static_cast<std::FILE*>(file), static_cast<off_t>(offset), SEEK_SET) == 0 ? 1 : 0;
}

}  // namespace pl::wavout
