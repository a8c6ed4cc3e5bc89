#pragma once

// PCM WAV output shared by the decoder controls: the canonical 44-byte header (from
// platform/wav) before the interleaved little-endian samples, written through callbacks, with
// the two size fields corrected on close when the decode gave another count than announced.

#include <cstdint>
#include <cstdio>

#include "platform/wav/wav_header.h"

namespace pl::wavout {

// Bytes written (may be fewer than asked on failure).
using WriteBytesFn = uint32_t (*)(void* userData, const void* bytes, uint32_t count);
// Moves to `offset` bytes from the start of the file; non-zero on success.
using SeekToFn = int (*)(void* userData, uint64_t offset);
// Convert `count` values into `out` (little-endian, the output format's width each).
using FromFloatFn = void (*)(const float* in, uint32_t count, uint8_t* out);

enum class OutputFormat : uint8_t { U8, S16, S24, S32, Float32 };

constexpr uint32_t kBufferValues = 256;

struct WavWriter {
    WriteBytesFn WriteBytes = nullptr;
    SeekToFn SeekTo = nullptr;
    void* UserData = nullptr;
    FromFloatFn FromFloat = nullptr;
    uint32_t Channels = 0;
    uint32_t BitsPerSample = 0;
    bool IsFloat = false;
    uint32_t SampleRate = 0;
    // Counted in 64 bits so that long decodes never wrap; the header saturates instead.
    uint64_t ValuesWritten = 0;
    uint64_t ValuesExpected = 0;
    uint32_t BytesPerValue = 0;
    uint32_t BufferValues = 0;
    uint8_t Buffer[kBufferValues * 4] = {};
};

// Stores the settings and writes the header announcing `expectedValues` values (samples per
// channel x channels). 1 when the whole header was written, 0 otherwise (also for a channel
// count or rate the header cannot hold). Float32 output writes an integer-PCM header and is
// therefore refused; it exists only as a converter row.
[[nodiscard]] int wavWriterOpen(WavWriter& w, WriteBytesFn write, SeekToFn seek, void* userData, uint32_t channels,
                                uint32_t sampleRate, uint64_t expectedValues, OutputFormat format = OutputFormat::S16);

// Converts and writes `count` interleaved values in chunks of 256; returns the values written
// (fewer after a short write, which is not retried).
uint32_t wavWriterWriteFloat(WavWriter& w, const float* values, uint32_t count);
// Writes values already in the output format (count values, count x BytesPerValue bytes) in
// one call; returns the whole values written.
uint32_t wavWriterWritePacked(WavWriter& w, const uint8_t* bytes, uint32_t count);

// Pads odd data with one zero byte and, when the values written differ from those announced,
// rewrites the RIFF and data sizes in place. 1 when the sizes in the file are right, 0 when a
// write or seek failed. Never closes the file.
[[nodiscard]] int wavWriterClose(WavWriter& w);

// The converter of one output format.
FromFloatFn floatConverter(OutputFormat format);

// Interleaves one block of integer samples (one array per channel, values in the low `bits`
// bits) into little-endian PCM of `bits` (8 unsigned; 16, 24, 32 signed). Returns the bytes.
uint32_t interleaveInt32(const int32_t* const* channels, uint32_t channelCount, uint32_t blockSize,
                         uint32_t bits, uint8_t* out);

// Callbacks over a C stream (userData is the FILE*).
uint32_t stdioWrite(void* file, const void* bytes, uint32_t count);
int stdioSeek(void* file, uint64_t offset);

}  // namespace pl::wavout
