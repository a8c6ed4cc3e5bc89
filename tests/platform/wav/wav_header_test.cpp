#include "platform/wav/wav_header.h"
#include "test_support.h"

#include <fstream>
#include <gtest/gtest.h>
#include <vector>

namespace {

void writeFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> withData(const pl::wav::HeaderBytes& h, size_t dataBytes) {
    std::vector<uint8_t> v(h.begin(), h.end());
    v.resize(v.size() + dataBytes, 0x11);
    return v;
}

}  // namespace

TEST(WavHeader, CanonicalFieldsAndPadCountedInRiffSizeOnly) {
    auto h = pl::wav::makeHeader({2, 44100, 16}, 1000);
    const uint8_t expect[44] = {'R', 'I', 'F', 'F', 0x0C, 0x04, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 0x02, 0,
                                4, 0, 16, 0, 'd', 'a', 't', 'a', 0xE8, 0x03, 0, 0};
    EXPECT_EQ(0, memcmp(h.data(), expect, 44));

    auto odd = pl::wav::makeHeader({1, 8000, 8}, 7);
    EXPECT_EQ(odd[4], 7 + 36 + 1);
    EXPECT_EQ(odd[40], 7);

    auto huge = pl::wav::makeHeader({2, 44100, 16}, 0x1'0000'0000ull);
    EXPECT_EQ(huge[4], 0xFF);
    EXPECT_EQ(huge[43], 0xFF);
}

TEST(WavHeader, ReadInfoFindsDataAndClampsToTheFile) {
    pl::test::ScratchDir dir;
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
        EXPECT_FALSE(info.result().detail.empty()) << name;
    }
    EXPECT_FALSE(pl::wav::readInfo((dir / "missing.wav").string()));
}
