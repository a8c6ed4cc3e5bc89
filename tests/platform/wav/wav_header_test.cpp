/*
 * Checks the WAV header code from both sides: headers built in memory are compared byte by byte,
 * then written out with sample bytes behind them and read back. The file cases give each header a
 * declared size and a real body that may disagree, and look at which one the reader believes.
 * Plain headers put the samples at offset 44, extensible ones at 68. The last case feeds an
 * extensible header through a pipe, where the reader has to leave the stream standing on the
 * samples.
 */
#include "platform/wav/wav_header.h"
#include "test_support.h"

#include <fstream>
#include <thread>
#include <unistd.h>
#include <gtest/gtest.h>
#include <vector>

namespace {

void writeFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before a reader opens it. Opening truncates, so loops can reuse one file name.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Leaves the header's size fields alone, so the body may be shorter or longer than declared.
std::vector<uint8_t> withData(const pl::wav::HeaderBytes& h, size_t dataBytes) {
    std::vector<uint8_t> v(h.begin(), h.end());
    v.resize(v.size() + dataBytes, 0x11);
    return v;
}

}  // namespace

TEST(WavHeader, CanonicalFieldsAndPadCountedInRiffSizeOnly) {
    auto h = pl::wav::makeHeader({2, 44100, 16}, 1000);
    // Sizes are little-endian: 1000 + 36 = 1036 = 0x040C at byte 4, and 1000 = 0x03E8 at byte 40.
    // The byte rate is 44100 * 4 = 176400 = 0x02B110.
    const uint8_t expect[44] = {'R', 'I', 'F', 'F', 0x0C, 0x04, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 0x02, 0,
                                4, 0, 16, 0, 'd', 'a', 't', 'a', 0xE8, 0x03, 0, 0};
    EXPECT_EQ(0, memcmp(h.data(), expect, 44));

    auto odd = pl::wav::makeHeader({1, 8000, 8}, 7);
    EXPECT_EQ(odd[4], 7 + 36 + 1);
    EXPECT_EQ(odd[40], 7);

    // One more than 32 bits can hold. Mere truncation would leave a data size of 0, so the 0xFF
    // bytes show that the sizes saturate.
    auto huge = pl::wav::makeHeader({2, 44100, 16}, 0x1'0000'0000ull);
    EXPECT_EQ(huge[4], 0xFF);
    EXPECT_EQ(huge[43], 0xFF);
}

TEST(WavHeader, ReadInfoFindsDataAndClampsToTheFile) {
    pl::test::ScratchDir dir;
    // The size declared in the header, the bytes really following it, and the size the reader
    // should report. With 4-byte frames, 250 bytes hold 62 whole frames, or 248 bytes.
    struct Case {
        const char* name;
        uint64_t declared;
        size_t present;
        uint64_t expectBytes;
    };
    const Case cases[] = {
        {"exact", 400, 400, 400},
        {"truncated", 400, 250, 248},   // clamped to whole sample frames
        {"streamed zero size", 0, 100, 100},
        {"streamed max size", 0xFFFFFFFFull, 100, 100},
    };
    for (const auto& c : cases) {
        auto h = pl::wav::makeHeader({2, 48000, 16}, c.declared);
        // Sets the data size field directly, so the case does not depend on how makeHeader limits
        // large sizes.
        if (c.declared == 0xFFFFFFFFull) h[40] = h[41] = h[42] = h[43] = 0xFF;
        writeFile(dir / "a.wav", withData(h, c.present));
        auto info = pl::wav::readInfo((dir / "a.wav").string());
        ASSERT_TRUE(info) << c.name;
        EXPECT_EQ(info->dataOffset, 44u) << c.name;
        EXPECT_EQ(info->dataBytes, c.expectBytes) << c.name;
        EXPECT_TRUE(info->isIntegerPcm);
        EXPECT_EQ(info->format, (pl::wav::PcmFormat{2, 48000, 16}));
    }
}

TEST(WavHeader, ReadInfoRefusesWhatIsNotAWav) {
    pl::test::ScratchDir dir;
    auto good = pl::wav::makeHeader({1, 8000, 16}, 0);
    std::vector<uint8_t> noFmt = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 0, 0, 0, 0};
    // Twelve RIFF bytes and the eight-byte "fmt " chunk header, with no chunk body.
    std::vector<uint8_t> shortFmt(good.begin(), good.begin() + 20);
    shortFmt[16] = 8;  // fmt chunk claims 8 bytes
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}},
        {"data before fmt", noFmt},
        {"short fmt", shortFmt},
        {"header cut inside fmt", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
    };
    for (const auto& [name, bytes] : cases) {
        writeFile(dir / "x.wav", bytes);
        const auto info = pl::wav::readInfo((dir / "x.wav").string());
        EXPECT_FALSE(info) << name;
        // A refusal must also carry a reason.
        EXPECT_FALSE(info.result().detail.empty()) << name;
    }
    EXPECT_FALSE(pl::wav::readInfo((dir / "missing.wav").string()));
}

namespace {

// A canonical header whose "fmt " grows to 40 bytes: WAVE_FORMAT_EXTENSIBLE of `subFormat`.
std::vector<uint8_t> extensible(uint16_t channels, uint16_t bits, uint16_t subFormat, size_t dataBytes) {
    const auto h = pl::wav::makeHeader({channels, 44100, bits}, dataBytes);
    std::vector<uint8_t> v(h.begin(), h.begin() + 36);
    // Only the low byte of the RIFF size is changed, so it must be below 232 or the carry is lost.
    // For 120 data bytes it goes from 156 to 180.
    v[4] += 24;
    v[16] = 40;
    v[20] = 0xFE, v[21] = 0xFF;
    // The GUID starts at byte 44 of the file, and its first two bytes carry the sub-format number.
    const uint8_t ext[24] = {22, 0, uint8_t(bits), 0, 0x3F, 0, 0, 0, uint8_t(subFormat), uint8_t(subFormat >> 8),
                             0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    v.insert(v.end(), ext, ext + 24);
    // The eight-byte data chunk header now follows the extension at byte 60, which puts the
    // samples at 68.
    v.insert(v.end(), h.begin() + 36, h.end());
    v.resize(v.size() + dataBytes, 0x11);
    return v;
}

}  // namespace

// An extensible header stands for its sub-format; only the PCM GUID makes integer PCM.
TEST(WavHeader, ExtensibleHeadersAreTheirSubFormat) {
    pl::test::ScratchDir dir;
    auto unknown = extensible(2, 16, 1, 64);
    unknown[59] ^= 1;  // the last byte of the GUID
    auto shortExtension = extensible(2, 16, 1, 64);
    shortExtension[36] = 0;  // cbSize 0: no sub-format follows
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint16_t sampleFormat;
        const char* text;
    };
    const Case cases[] = {
        {"PCM, six channels", extensible(6, 16, 1, 120), 1, "integer PCM samples, extensible header of sub-format 1"},
        {"float", extensible(2, 32, 3, 64), 3, "floating-point samples, extensible header of sub-format 3"},
        {"a GUID of no standard format", unknown, 0, "an extensible header of an unknown sub-format"},
        {"no sub-format", shortExtension, 0, "an extensible header of an unknown sub-format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir / "x.wav", c.bytes);
        const auto info = pl::wav::readInfo((dir / "x.wav").string());
        // An unknown sub-format is still a successful read; it shows as sampleFormat 0.
        ASSERT_TRUE(info) << info.text();
        EXPECT_EQ(info->formatTag, pl::wav::kFormatExtensible);
        EXPECT_EQ(info->sampleFormat, c.sampleFormat);
        EXPECT_EQ(info->isIntegerPcm, c.sampleFormat == 1);
        EXPECT_EQ(info->dataOffset, 68u);
        EXPECT_EQ(pl::wav::sampleFormatText(*info), c.text);
    }
}

// The same walk on a pipe: it stops at the first sample and takes the declared size as it is.
TEST(WavHeader, ReadStreamInfoWalksAPipeToTheFirstSample) {
    auto bytes = extensible(6, 16, 1, 120);
    bytes[64] = 0xFF, bytes[65] = 0xFF, bytes[66] = 0xFF, bytes[67] = 0xFF;  // no final size
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The thread borrows bytes and fds by reference, so both must live until the join. Closing the
    // write end gives the reader its end of file.
    std::thread writer([&] {
        (void)!::write(fds[1], bytes.data(), bytes.size());
        ::close(fds[1]);
    });
    std::FILE* f = ::fdopen(fds[0], "rb");
    const auto info = pl::wav::readStreamInfo(f);
    ASSERT_TRUE(info) << info.text();
    EXPECT_TRUE(info->isIntegerPcm);
    EXPECT_EQ(info->format, (pl::wav::PcmFormat{6, 44100, 16}));
    EXPECT_EQ(info->dataOffset, 68u);
    EXPECT_EQ(info->declaredBytes, 0xFFFFFFFFu);
    // Read through the same FILE, since its buffer may already hold bytes taken from the
    // descriptor.
    EXPECT_EQ(std::fgetc(f), 0x11);  // the first sample byte is next
    std::fclose(f);
    writer.join();
}
