// Frames built bit by bit, each aimed at one rule of the frame format, and frames that lie
// about their sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "controls/Perrowit/alac_decoder.h"

namespace {

using namespace pl::perrowit;

class BitWriter {
public:
    void put(uint32_t value, unsigned bits) {
        for (unsigned i = bits; i-- > 0;) {
            if (bit_ == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= uint8_t(0x80 >> bit_);
            bit_ = (bit_ + 1) & 7;
        }
    }
    void ones(unsigned n) {
        for (unsigned i = 0; i < n; ++i) put(1, 1);
    }
    // A value below 9 when the Rice parameter is 1: that many ones and a zero.
    void unary(unsigned n) {
        ones(n);
        put(0, 1);
    }
    // Packet bytes followed by the slack the decoder may look at.
    std::vector<uint8_t> packet() const {
        std::vector<uint8_t> p = bytes_;
        p.resize(p.size() + kPacketSlack, 0);
        return p;
    }
    std::size_t size() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
    unsigned bit_ = 0;
};

// Codec data as the container parser hands it over.
std::vector<uint8_t> codecData(uint32_t frameLength, uint8_t sampleSize, uint8_t historyMult,
                               uint8_t initialHistory, uint8_t kLimit = 14) {
    std::vector<uint8_t> c(56, 0);
    const uint8_t head[] = {0, 0, 0, 12, 'f', 'r', 'm', 'a', 'a', 'l', 'a', 'c', 0, 0, 0, 36, 'a', 'l', 'a', 'c'};
    std::memcpy(c.data(), head, sizeof head);
    c[24] = uint8_t(frameLength >> 24);
    c[25] = uint8_t(frameLength >> 16);
    c[26] = uint8_t(frameLength >> 8);
    c[27] = uint8_t(frameLength);
    c[29] = sampleSize;
    c[30] = historyMult;
    c[31] = initialHistory;
    c[32] = kLimit;
    return c;
}

// Header of a compressed frame with an explicit sample count.
void header(BitWriter& w, unsigned channelCode, uint32_t n, unsigned lowBytes = 0) {
    w.put(channelCode, 3);
    w.put(0, 4);
    w.put(0, 12);
    w.put(1, 1);  // has size
    w.put(lowBytes, 2);
    w.put(0, 1);  // compressed
    w.put(n, 32);
}

// Channel parameters: prediction type 0, modifier m, coefficients.
void params(BitWriter& w, unsigned q, unsigned m, const std::vector<int16_t>& coefs) {
    w.put(0, 4);
    w.put(q, 4);
    w.put(m, 3);
    w.put(unsigned(coefs.size()), 5);
    for (int16_t c : coefs) w.put(uint16_t(c), 16);
}

std::vector<int16_t> pcm16(const std::vector<uint8_t>& out, std::size_t values) {
    std::vector<int16_t> v(values);
    for (std::size_t i = 0; i < values; ++i) v[i] = int16_t(out[2 * i] | (out[2 * i + 1] << 8));
    return v;
}

struct Decoded {
    AlacFrameStatus status;
    uint32_t bytes;
    std::vector<uint8_t> out;
};

// The frame in `w` closed by the end tag, as every packet ends.
Decoded decode(LosslessDecoder& d, BitWriter w, std::vector<uint8_t> out = std::vector<uint8_t>(4096, 0xEE)) {
    Decoded r{AlacFrameStatus::Malformed, 0, std::move(out)};
    w.put(7, 3);
    const std::vector<uint8_t> p = w.packet();
    r.status = d.decodeFrame(p.data(), w.size(), r.out.data(), r.out.size(), r.bytes);
    return r;
}

// With a history multiplier of 0 and an initial history of 200 the Rice parameter stays 1,
// so a value x below 9 is simply x ones and a zero.
TEST(AlacFrames, NineOnesReadRawWithTheStereoResidualWidth) {
    auto d = CreateLosslessDecoder(16, 2, codecData(16, 16, 0, 200), 4096);
    ASSERT_TRUE(d);
    BitWriter w;
    header(w, 1, 2);
    w.put(0, 8);  // shift
    w.put(0, 8);  // weight
    params(w, 0, 0, {});
    params(w, 0, 0, {});
    w.ones(9);
    w.put(1000, 17);  // 16-bit stereo residuals are 17 bits wide: x = 1000 -> +500
    w.unary(3);       // x = 3 -> -2
    w.unary(4);       // channel b: +2
    w.unary(1);       //            -1
    const Decoded r = decode(*d, w);
    ASSERT_EQ(r.status, AlacFrameStatus::Decoded);
    EXPECT_EQ(r.bytes, 2u * 4u);
    EXPECT_EQ(pcm16(r.out, 4), (std::vector<int16_t>{500, 2, -2, -1}));
}

TEST(AlacFrames, ZeroRunFillsZerosAndBumpsTheNextValue) {
    // Initial history 0 and no growth: after every value but the last a run length follows,
    // with Rice parameter 8.
    auto d = CreateLosslessDecoder(16, 1, codecData(16, 16, 0, 0), 4096);
    ASSERT_TRUE(d);
    BitWriter w;
    header(w, 0, 8);
    w.put(0, 16);
    params(w, 0, 0, {});
    w.unary(2);                 // +1
    w.put(0, 1), w.put(6, 8);   // run of 5
    w.unary(2);                 // x = 2 + 1 -> -2
    w.put(0, 1), w.put(0, 7);   // run of 0 (the eighth bit is the next value's)
    w.unary(0);                 // x = 0 + 1 -> -1
    const Decoded r = decode(*d, w);
    ASSERT_EQ(r.status, AlacFrameStatus::Decoded);
    EXPECT_EQ(pcm16(r.out, 8), (std::vector<int16_t>{1, 0, 0, 0, 0, 0, -2, -1}));
}

TEST(AlacFrames, StereoWeightZeroKeepsChannelsApart) {
    struct Row {
        unsigned shift, weight;
        std::vector<int16_t> expected;  // L0 R0 L1 R1
    };
    // a = {5, -3}, b = {2, 4}
    const Row rows[] = {
        {0, 0, {5, 2, -3, 4}},
        {1, 2, {5, 3, -3, -7}},  // right = a - b, left = right + b
    };
    for (const Row& row : rows) {
        auto d = CreateLosslessDecoder(16, 2, codecData(16, 16, 0, 200), 4096);
        ASSERT_TRUE(d);
        BitWriter w;
        header(w, 1, 2);
        w.put(row.shift, 8);
        w.put(row.weight, 8);
        params(w, 0, 0, {});
        params(w, 0, 0, {});
        w.ones(9), w.put(10, 17);  // +5
        w.unary(5);                // -3
        w.unary(4);                // +2
        w.unary(8);                // +4
        const Decoded r = decode(*d, w);
        ASSERT_EQ(r.status, AlacFrameStatus::Decoded);
        EXPECT_EQ(pcm16(r.out, 4), row.expected) << "weight " << row.weight;
    }
}

TEST(AlacFrames, ThirtyOneCoefficientsIntegrateTheResiduals) {
    auto d = CreateLosslessDecoder(16, 1, codecData(16, 16, 0, 200), 4096);
    ASSERT_TRUE(d);
    BitWriter w;
    header(w, 0, 4);
    w.put(0, 16);
    params(w, 9, 0, std::vector<int16_t>(31, 1234));  // coefficients are read and not used
    w.ones(9), w.put(10, 16);  // +5
    w.unary(2);                // +1
    w.unary(3);                // -2
    w.unary(6);                // +3
    const Decoded r = decode(*d, w);
    ASSERT_EQ(r.status, AlacFrameStatus::Decoded);
    EXPECT_EQ(pcm16(r.out, 4), (std::vector<int16_t>{5, 6, 4, 7}));
}

TEST(AlacFrames, TwentyFourBitStereoCarriesUncompressedLowBytes) {
    auto d = CreateLosslessDecoder(24, 2, codecData(16, 24, 0, 200), 4096);
    ASSERT_TRUE(d);
    BitWriter w;
    header(w, 1, 1, /*lowBytes=*/1);
    w.put(0, 8);
    w.put(0, 8);
    params(w, 0, 0, {});
    params(w, 0, 0, {});
    w.put(0xAB, 8);  // low byte of channel a
    w.put(0xCD, 8);  // low byte of channel b
    w.unary(3);      // a = -2
    w.unary(4);      // b = +2
    const Decoded r = decode(*d, w);
    ASSERT_EQ(r.status, AlacFrameStatus::Decoded);
    const std::vector<uint8_t> want = {0xAB, 0xFE, 0xFF, 0xCD, 0x02, 0x00};  // -2<<8|AB, 2<<8|CD
    EXPECT_EQ(std::vector<uint8_t>(r.out.begin(), r.out.begin() + 6), want);
}

// Frames of a kind the decoder does not know are refused with their reason, never passed off
// as decoded.
TEST(AlacFrames, FramesWeCannotDecodeAreRefusedWithTheirReason) {
    struct Row {
        const char* what;
        std::function<void(BitWriter&)> build;
        const char* reason;
    };
    const Row rows[] = {
        {"three channels", [](BitWriter& w) { w.put(2, 3), w.put(0, 29); },
         "frames of 3 channels are not supported"},
        {"prediction type 5", [](BitWriter& w) {
             header(w, 0, 4);
             w.put(0, 16);
             w.put(5, 4), w.put(0, 4), w.put(0, 3), w.put(0, 5);  // type 5, no coefficients
             for (unsigned x : {2u, 4u, 6u, 8u}) w.unary(x);
         },
         "unknown prediction type 5"},
    };
    for (const Row& row : rows) {
        auto d = CreateLosslessDecoder(16, 1, codecData(4, 16, 0, 200), 4096);
        ASSERT_TRUE(d);
        BitWriter w;
        row.build(w);
        const Decoded r = decode(*d, w);
        EXPECT_EQ(r.status, AlacFrameStatus::Unsupported) << row.what;
        EXPECT_EQ(d->reason(), row.reason) << row.what;
    }
}

// Frames and configurations that would take the decoder outside its buffers are refused.
TEST(AlacFrames, LyingFramesAreRefused) {
    struct Row {
        const char* what;
        uint32_t n;          // samples the header declares
        unsigned runAfter;   // zero run written after the first value
        bool truncate;       // cut the packet after the header
    };
    const Row rows[] = {
        {"more samples than the frame length", 17, 0, false},
        {"zero run past the end of the frame", 4, 10, false},
        {"packet ends inside the residuals", 4, 0, true},
    };
    for (const Row& row : rows) {
        auto d = CreateLosslessDecoder(16, 1, codecData(16, 16, 0, 0), 4096);
        ASSERT_TRUE(d);
        BitWriter w;
        header(w, 0, row.n);
        w.put(0, 16);
        params(w, 0, 0, {});
        if (!row.truncate) {
            w.unary(2);
            w.put(0, 1), w.put(row.runAfter + 1, 8);
            for (int i = 0; i < 20; ++i) w.unary(0), w.put(0, 1), w.put(0, 7);
        }
        std::vector<uint8_t> out(4096, 0x5A);
        const Decoded r = decode(*d, w, out);
        EXPECT_EQ(r.status, AlacFrameStatus::Malformed) << row.what;
    }

    // An empty packet, whatever the bytes after it.
    {
        auto d = CreateLosslessDecoder(16, 1, codecData(16, 16, 0, 200), 4096);
        std::vector<uint8_t> empty(kPacketSlack, 0xFF);
        std::vector<uint8_t> out(4096, 0);
        uint32_t count = 0;
        EXPECT_EQ(d->decodeFrame(empty.data(), 0, out.data(), out.size(), count), AlacFrameStatus::Malformed);
    }

    // A 24-bit configuration cannot write into a 16-bit output layout.
    auto d = CreateLosslessDecoder(16, 1, codecData(16, 24, 0, 200), 4096);
    ASSERT_TRUE(d);
    BitWriter w;
    header(w, 0, 1);
    w.put(0, 16);
    params(w, 0, 0, {});
    w.unary(0);
    EXPECT_EQ(decode(*d, w).status, AlacFrameStatus::Malformed);
}

// A packet has no checksum: damage is caught where the layout leaves no freedom, and such a
// packet is never decoded into the output.
TEST(AlacFrames, DamagedPacketsAreRefused) {
    // A stereo frame of two samples per channel, closed by the end tag unless a row says not.
    auto frame = [](unsigned channelCode, uint32_t reserved, bool endTag, unsigned extraBytes) {
        BitWriter w;
        w.put(channelCode, 3);
        w.put(0, 4);
        w.put(reserved, 12);
        w.put(1, 1), w.put(0, 2), w.put(0, 1), w.put(2, 32);
        w.put(0, 8), w.put(0, 8);
        params(w, 0, 0, {});
        params(w, 0, 0, {});
        for (unsigned x : {4u, 3u, 2u, 1u}) w.unary(x);
        if (endTag) w.put(7, 3);
        for (unsigned i = 0; i < extraBytes; ++i) w.put(0x5A, 8);
        return w;
    };
    const struct {
        const char* what;
        BitWriter w;
        AlacFrameStatus status;
    } rows[] = {
        {"whole", frame(1, 0, true, 0), AlacFrameStatus::Decoded},
        {"mono element in a stereo track", frame(0, 0, true, 0), AlacFrameStatus::Malformed},
        {"reserved bits set", frame(1, 0x400, true, 0), AlacFrameStatus::Malformed},
        {"no end tag", frame(1, 0, false, 0), AlacFrameStatus::Malformed},
        {"bytes after the end tag", frame(1, 0, true, 1), AlacFrameStatus::Malformed},
        {"all zeros", [] { BitWriter z; z.put(0, 32), z.put(0, 32); return z; }(), AlacFrameStatus::Malformed},
    };
    for (const auto& row : rows) {
        auto d = CreateLosslessDecoder(16, 2, codecData(16, 16, 0, 200), 4096);
        ASSERT_TRUE(d);
        const std::vector<uint8_t> p = row.w.packet();
        std::vector<uint8_t> out(4096, 0xEE);
        uint32_t bytes = 0;
        EXPECT_EQ(d->decodeFrame(p.data(), row.w.size(), out.data(), out.size(), bytes), row.status) << row.what;
        if (row.status != AlacFrameStatus::Decoded) {
            EXPECT_EQ(out[0], 0xEE) << row.what;
        }
    }
}

TEST(AlacFrames, ConfigurationsThatCannotFitOrThatWeDoNotDecodeAreRefused) {
    struct Row {
        uint16_t sampleSize, channels;
        std::vector<uint8_t> codec;
        const char* reason;  // nullptr: accepted
    };
    const Row rows[] = {
        {16, 2, codecData(0, 16, 40, 10), "ALAC frames of 0 samples are not supported"},
        {16, 2, codecData(6145, 16, 40, 10), "ALAC frames of 6145 samples are not supported"},
        {16, 2, codecData(6144, 16, 40, 10), nullptr},
        {24, 2, codecData(4097, 24, 40, 10), "ALAC frames of 4097 samples are not supported"},
        {16, 0, codecData(4096, 16, 40, 10), "0-channel ALAC is not supported"},
        {16, 6, codecData(4096, 16, 40, 10), "6-channel ALAC is not supported"},
        {32, 2, codecData(4096, 32, 40, 10), "32-bit ALAC is not supported"},
        {24, 2, codecData(4096, 32, 40, 10), "32-bit ALAC is not supported"},  // the configuration decides too
        {20, 1, codecData(4096, 20, 40, 10), "20-bit ALAC is not supported"},
        {16, 2, std::vector<uint8_t>(47, 0), "the ALAC configuration is too short"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> said;
        const auto d = CreateLosslessDecoder(row.sampleSize, row.channels, row.codec, 24576,
                                             [&](const std::string& m) { said.push_back(m); });
        if (!row.reason) {
            EXPECT_TRUE(d);
            EXPECT_TRUE(said.empty());
            continue;
        }
        EXPECT_FALSE(d) << row.reason;
        EXPECT_EQ(said, std::vector<std::string>{row.reason});
    }
}

}  // namespace
