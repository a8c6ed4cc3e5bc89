/*
 * Exercises a WAV writer that reaches its output through write and seek callbacks, so a struct in
 * memory can take the place of a file. Opening puts out a 44-byte header for a declared number of
 * values, writing converts floats in chunks, and closing seeks back to correct the sizes if
 * another count was written. Tests that need a file build a fresh MemFile and writer, then check
 * the bytes it holds. The converter table and the integer interleaver are called directly, without
 * a writer.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "controls/common/wav_writer.h"

namespace {

using namespace pl::wavout;

// An in-memory file that records each write and seek, and can be made to fail.
struct MemFile {
    std::vector<uint8_t> bytes;
    uint64_t pos = 0;
    std::vector<uint32_t> writes;
    std::vector<uint64_t> seeks;
    uint64_t capacity = UINT64_MAX;  // writes beyond it are cut short
    bool seekFails = false;

    static uint32_t write(void* self, const void* data, uint32_t count) {
        auto& f = *static_cast<MemFile*>(self);
        // Logs the requested count, before any shortening, so the chunk sizes can be checked even
        // for a write that is cut.
        f.writes.push_back(count);
        // The comparison keeps the unsigned subtraction from wrapping when the position lies
        // beyond the capacity.
        const uint64_t room = f.capacity > f.pos ? f.capacity - f.pos : 0;
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, room));
        // The buffer only grows, so patching the header after a seek leaves the data behind it in
        // place.
        if (f.bytes.size() < f.pos + n) f.bytes.resize(f.pos + n);
        std::memcpy(f.bytes.data() + f.pos, data, n);
        f.pos += n;
        return n;
    }
    static int seek(void* self, uint64_t offset) {
        auto& f = *static_cast<MemFile*>(self);
        // The offset is recorded even when the seek is made to fail.
        f.seeks.push_back(offset);
        if (f.seekFails) return 0;
        f.pos = offset;
        return 1;
    }
    // The top byte is made unsigned before its shift, since as an int a value of 128 or more would
    // reach the sign bit.
    uint32_t u32(size_t at) const { return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24; }
    int16_t s16(size_t at) const { return int16_t(bytes[at] | bytes[at + 1] << 8); }
};

TEST(WavWriter, FloatToSixteenBitTruncatesAndClips) {
    // The scale is 32768 and the fraction is dropped towards zero: -0.7 gives -22937.6 and becomes
    // -22937, and -0.00001 becomes 0 rather than -1. Full scale upwards would be 32768, so it is
    // clipped to 32767.
    const struct {
        float in;
        int16_t out;
    } cases[] = {{1.0f, 32767}, {-1.0f, -32768}, {1.5f, 32767}, {-1.5f, -32768},
                 {0.99999f, 32767}, {-0.00001f, 0}, {0.5f, 16384}, {-0.7f, -22937}};
    MemFile f;
    WavWriter w;
    ASSERT_EQ(wavWriterOpen(w, MemFile::write, MemFile::seek, &f, 1, 44100, std::size(cases)), 1);
    std::vector<float> in;
    for (const auto& c : cases) in.push_back(c.in);
    ASSERT_EQ(wavWriterWriteFloat(w, in.data(), uint32_t(in.size())), in.size());
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(f.s16(44 + 2 * i), cases[i].out) << cases[i].in;
}

TEST(WavWriter, OtherRowsOfTheConverterTable) {
    uint8_t out[8];
    const float f[] = {-1.0f, 0.0f};
    // Eight-bit WAV samples are unsigned with silence at 128, so -1.0 lands on 0.
    floatConverter(OutputFormat::U8)(f, 2, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 128);
    const float big[] = {2.0f};
    floatConverter(OutputFormat::S24)(big, 1, out);
    // 2.0 clips to the largest 24-bit value, 0x7FFFFF, stored low byte first.
    EXPECT_EQ((std::vector<uint8_t>(out, out + 3)), (std::vector<uint8_t>{0xFF, 0xFF, 0x7F}));
}

TEST(WavWriter, WritesInChunksOf256AndKeepsAnExactHeader) {
    MemFile f;
    WavWriter w;
    ASSERT_EQ(wavWriterOpen(w, MemFile::write, MemFile::seek, &f, 2, 44100, 1000), 1);
    std::vector<float> samples(1000, 0.25f);
    EXPECT_EQ(wavWriterWriteFloat(w, samples.data(), 1000), 1000u);
    EXPECT_EQ(wavWriterClose(w), 1);
    // 1000 values make three chunks of 256 and one of 232, at two bytes each: 512, 512, 512 and
    // 464 after the header.
    EXPECT_EQ(f.writes, (std::vector<uint32_t>{44, 512, 512, 512, 464}));
    // The declared count was met, so close has nothing to correct and does not seek.
    EXPECT_TRUE(f.seeks.empty());
    EXPECT_EQ(f.bytes.size(), 44u + 2000u);
    EXPECT_EQ(f.u32(4), 2036u);
    EXPECT_EQ(f.u32(40), 2000u);
    EXPECT_EQ(f.u32(24), 44100u);
    EXPECT_EQ(f.u32(28), 44100u * 4);
}

TEST(WavWriter, CloseRewritesSizesForAnotherCount) {
    // One count falls short of the declared 1000 and one exceeds it; 600 values give 1200 data
    // bytes and 1236 at offset 4.
    for (uint32_t written : {600u, 1400u}) {
        MemFile f;
        WavWriter w;
        ASSERT_EQ(wavWriterOpen(w, MemFile::write, MemFile::seek, &f, 2, 48000, 1000), 1);
        std::vector<float> samples(written, -0.5f);
        EXPECT_EQ(wavWriterWriteFloat(w, samples.data(), written), written);
        EXPECT_EQ(wavWriterClose(w), 1);
        EXPECT_EQ(f.seeks, (std::vector<uint64_t>{4, 40}));
        EXPECT_EQ(f.u32(4), 2 * written + 36);
        EXPECT_EQ(f.u32(40), 2 * written);
        EXPECT_EQ(f.bytes.size(), 44u + 2 * written);
    }
}

TEST(WavWriter, OddEightBitDataIsPadded) {
    MemFile f;
    WavWriter w;
    ASSERT_EQ(wavWriterOpen(w, MemFile::write, MemFile::seek, &f, 1, 8000, 4, OutputFormat::U8), 1);
    const float three[] = {0.0f, 0.5f, -0.5f};
    EXPECT_EQ(wavWriterWriteFloat(w, three, 3), 3u);
    EXPECT_EQ(wavWriterClose(w), 1);
    EXPECT_EQ(f.bytes.size(), 44u + 4u);  // three values and the pad byte
    EXPECT_EQ(f.bytes.back(), 0);
    EXPECT_EQ(f.u32(40), 3u);
    // The pad byte counts in the outer size at offset 4, giving 40, but not in the data size at
    // offset 40, which stays 3.
    EXPECT_EQ(f.u32(4), 3u + 1 + 36);
}

TEST(WavWriter, FailuresAreReported) {
    {  // header cut short
        MemFile f;
        f.capacity = 20;
        WavWriter w;
        EXPECT_EQ(wavWriterOpen(w, MemFile::write, MemFile::seek, &f, 2, 44100, 10), 0);
    }
    {  // short data write: only whole values count, and close describes what is there
        MemFile f;
        // The first 512-byte chunk is cut to 301 bytes: 150 whole values and half of another,
        // which is left out of both the count and the data size.
        f.capacity = 44 + 301;
        WavWriter w;
        ASSERT_EQ(wavWriterOpen(w, MemFile::write, MemFile::seek, &f, 2, 44100, 1000), 1);
        std::vector<float> samples(1000, 0.1f);
        EXPECT_EQ(wavWriterWriteFloat(w, samples.data(), 1000), 150u);
        EXPECT_EQ(w.ValuesWritten, 150u);
        f.capacity = UINT64_MAX;
        EXPECT_EQ(wavWriterClose(w), 1);
        EXPECT_EQ(f.u32(40), 300u);
    }
    {  // failed seek on close
        MemFile f;
        WavWriter w;
        ASSERT_EQ(wavWriterOpen(w, MemFile::write, MemFile::seek, &f, 2, 44100, 1000), 1);
        // No values were written although 1000 were declared, so close must seek to correct the
        // sizes and reports the failure.
        f.seekFails = true;
        EXPECT_EQ(wavWriterClose(w), 0);
    }
    {  // formats the header cannot describe
        MemFile f;
        WavWriter w;
        EXPECT_EQ(wavWriterOpen(w, MemFile::write, MemFile::seek, &f, 0, 44100, 10), 0);
        EXPECT_EQ(wavWriterOpen(w, MemFile::write, MemFile::seek, &f, 2, 44100, 10, OutputFormat::Float32), 0);
        // Both refusals come before the header is written.
        EXPECT_TRUE(f.bytes.empty());
    }
}

TEST(WavWriter, InterleavesIntegerBlocks) {
    const int32_t left[] = {-128, 0, 127};
    const int32_t right[] = {1, 2, 3};
    const int32_t* ch[] = {left, right};
    uint8_t out[24];
    ASSERT_EQ(interleaveInt32(ch, 1, 3, 8, out), 3u);
    // Eight-bit output shifts signed input up by 128, so -128, 0 and 127 become 0, 128 and 255.
    EXPECT_EQ((std::vector<uint8_t>(out, out + 3)), (std::vector<uint8_t>{0, 128, 255}));
    const int32_t deep[] = {-8388608, 0x123456};
    const int32_t* one[] = {deep};
    ASSERT_EQ(interleaveInt32(one, 1, 2, 24, out), 6u);
    EXPECT_EQ((std::vector<uint8_t>(out, out + 6)), (std::vector<uint8_t>{0x00, 0x00, 0x80, 0x56, 0x34, 0x12}));
    // The result is a byte count: 2 channels of 3 frames at 2 bytes make 12. The first frame holds
    // -128 as 80 FF, then 1 as 01 00.
    ASSERT_EQ(interleaveInt32(ch, 2, 3, 16, out), 12u);
    EXPECT_EQ((std::vector<uint8_t>(out, out + 4)), (std::vector<uint8_t>{0x80, 0xFF, 0x01, 0x00}));
    // A width of 12 bits is not supported and yields 0 bytes.
    EXPECT_EQ(interleaveInt32(ch, 2, 3, 12, out), 0u);
}

// Stereo 16-bit blocks of every length around the eight frames a step of the fast path: each
// value keeps its low 16 bits, little-endian, left then right.
TEST(WavWriter, InterleavesLongStereoBlocksValueForValue) {
    std::vector<int32_t> left, right;
    for (int i = 0; i < 45; ++i) {
        left.push_back(i % 5 == 0 ? -32768 : i % 7 == 0 ? 32767 : (i * 2741) % 65536 - 32768);
        // 0x12345 must come out as 0x2345 and -40000 as 0x63C0; a conversion that saturates would
        // give 32767 and -32768 instead.
        right.push_back(i == 3 ? 0x12345 : i == 9 ? -40000 : -(i * 977) % 32768);  // two beyond 16 bits
    }
    const int32_t* ch[] = {left.data(), right.data()};
    // Index 3 falls in the leftover frames at length 7 and in a full step of eight at length 8, so
    // both paths meet an oversized value.
    for (uint32_t frames : {0u, 1u, 7u, 8u, 9u, 16u, 17u, 45u}) {
        // The four extra bytes hold a marker that reveals a write past the end, and keep the
        // buffer non-empty for zero frames.
        std::vector<uint8_t> out(frames * 4 + 4, 0xAA);
        ASSERT_EQ(interleaveInt32(ch, 2, frames, 16, out.data()), frames * 4);
        for (uint32_t i = 0; i < frames; ++i) {
            for (int c = 0; c < 2; ++c) {
                const uint32_t v = uint32_t(c == 0 ? left[i] : right[i]);
                EXPECT_EQ(out[4 * i + 2 * c], uint8_t(v)) << frames << " " << i;
                EXPECT_EQ(out[4 * i + 2 * c + 1], uint8_t(v >> 8)) << frames << " " << i;
            }
        }
        EXPECT_EQ(out[frames * 4], 0xAA);  // nothing written past the block
    }
}

}  // namespace
