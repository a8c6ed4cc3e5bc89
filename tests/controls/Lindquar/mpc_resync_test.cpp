// SV8 streams from our encoder made hostile: stretches full of packet-like headers after damage,
// and stated lengths no stream can have. Looking for the next packet costs work in proportion to
// the file, counted by the stream itself, and lengths are never trusted into an overflow.
#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "controls/Lindquar/mpc_stream.h"
#include "controls/Ostrafen/encoder.h"
#include "controls/Ostrafen/simple_analyser.h"
#include "ostrafen_test_util.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace pl::ostrafen::test;
using pl::lindquar::MpcFrameStatus;
using pl::lindquar::MpcStream;

namespace {

constexpr uint32_t kRate = 44100;

std::vector<uint8_t> encodeTones(const fs::path& dir, uint32_t samples) {
    writeWav(dir / "in.wav", {.rate = kRate, .channels = 2},
             interleave(tones(samples, kRate, {{440.0, 6000.0}, {2500.0, 1500.0}}, 1, 200.0f),
                        tones(samples, kRate, {{330.0, 6000.0}}, 2, 200.0f)));
    auto analyser = pl::ostrafen::makeSimpleAnalyser();
    std::atomic<uint8_t> cancel{0};
    pl::ostrafen::EncodeRequest rq{.inFile = (dir / "in.wav").string(), .outFile = (dir / "s.mpc").string()};
    rq.analyser = analyser.get();
    rq.cancel = &cancel;
    EXPECT_TRUE(pl::ostrafen::wroteStream(pl::ostrafen::encode(rq).status));
    return readBytes(dir / "s.mpc");
}

// A block's size field: seven bits a byte, the high bit set on all but the last.
std::vector<uint8_t> sizeField(uint64_t v, size_t minBytes = 1) {
    std::vector<uint8_t> out;
    do {
        out.insert(out.begin(), uint8_t(v & 0x7f));
        v >>= 7;
    } while (v != 0 || out.size() < minBytes);
    for (size_t i = 0; i + 1 < out.size(); ++i) out[i] |= 0x80;
    return out;
}

// Where each block starts, walking from the magic: {key, offset, size}.
struct Block {
    std::string key;
    size_t at;
    uint64_t size;
};
std::vector<Block> blocks(const std::vector<uint8_t>& b) {
    std::vector<Block> out;
    for (size_t at = 4; at + 2 < b.size();) {
        uint64_t size = 0;
        size_t i = at + 2;
        do size = size << 7 | (b[i] & 0x7f); while (b[i++] & 0x80);
        out.push_back({std::string(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at) + 2), at, size});
        if (out.back().key == "SE") break;
        at += size;
    }
    return out;
}
std::vector<size_t> audioPackets(const std::vector<uint8_t>& b) {
    std::vector<size_t> out;
    for (const Block& k : blocks(b))
        if (k.key == "AP") out.push_back(k.at);
    return out;
}

struct Decoding {
    uint64_t samples = 0;
    bool dropped = false;
    MpcFrameStatus last = MpcFrameStatus::End;
    MpcStream::Work work;
};
Decoding decodeAll(const fs::path& p) {
    Decoding r;
    auto s = pl::lindquar::openMpcFile(p.string());
    EXPECT_TRUE(s);
    if (!s) return r;
    std::vector<float> buffer(MpcStream::kBufferValues);
    for (;;) {
        uint32_t n = 0;
        r.last = s->nextFrame(buffer.data(), n);
        if (r.last == MpcFrameStatus::End || r.last == MpcFrameStatus::Error) break;
        r.dropped |= r.last == MpcFrameStatus::Dropped;
        r.samples += n;
    }
    r.work = s->work();
    return r;
}

void writeBytes(const fs::path& p, const std::vector<uint8_t>& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

uint32_t crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    while (n--) {
        c ^= *p++;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

}  // namespace

// Fake audio packets fill a stretch after a damaged packet, each header's stated end meeting the
// next: small ones of zeros or noise, and ones whose stated sizes all reach the real packet after
// the stretch. The frames decoded and the bytes read stay within a bound linear in the file's
// size, and decoding goes on with the real packets after the stretch.
TEST(MpcResync, StretchesOfFakePacketHeadersCostWorkInProportionToTheFile) {
    pl::test::ScratchDir dir;
    constexpr uint32_t kSamples = 10 * kRate;
    const std::vector<uint8_t> clean = encodeTones(dir.path(), kSamples);
    const std::vector<size_t> packets = audioPackets(clean);
    ASSERT_GE(packets.size(), 3u);
    const Decoding whole = [&] {
        writeBytes(dir / "clean.mpc", clean);
        return decodeAll(dir / "clean.mpc");
    }();
    ASSERT_EQ(whole.samples, kSamples);

    enum class Fill { Zeros, Noise, ReachingTheEnd };
    struct Case {
        const char* name;
        size_t stretch;  // bytes
        size_t every;    // a fake header every this many bytes
        Fill fill;
    };
    const Case cases[] = {
        {"8-byte packets of zeros", 1 << 20, 8, Fill::Zeros},
        {"8-byte packets of noise", 1 << 20, 8, Fill::Noise},
        {"24-byte packets of noise", 512 << 10, 24, Fill::Noise},
        {"overlapping packets that all end at the real one", 1 << 20, 16, Fill::ReachingTheEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first packet's middle zeroed, the stretch after it, then the stream's other packets.
        std::vector<uint8_t> b(clean.begin(), clean.begin() + std::ptrdiff_t(packets[1]));
        std::fill(b.begin() + std::ptrdiff_t(packets[0] + 200), b.begin() + std::ptrdiff_t(packets[0] + 264), 0);
        uint32_t x = 2463534242u;
        std::vector<uint8_t> stretch(c.stretch);
        for (uint8_t& v : stretch) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            v = c.fill == Fill::Zeros ? 0 : uint8_t(x);
        }
        for (size_t at = 0; at + c.every <= c.stretch; at += c.every) {
            const std::vector<uint8_t> size =
                sizeField(c.fill == Fill::ReachingTheEnd ? c.stretch - at : c.every, c.fill == Fill::ReachingTheEnd ? 3 : 1);
            stretch[at] = 'A', stretch[at + 1] = 'P';
            std::copy(size.begin(), size.end(), stretch.begin() + std::ptrdiff_t(at) + 2);
        }
        b.insert(b.end(), stretch.begin(), stretch.end());
        b.insert(b.end(), clean.begin() + std::ptrdiff_t(packets[1]), clean.end());
        writeBytes(dir / "crafted.mpc", b);

        const Decoding r = decodeAll(dir / "crafted.mpc");
        EXPECT_EQ(r.last, MpcFrameStatus::End);
        EXPECT_TRUE(r.dropped);
        // What comes after the stretch is played: at most the damaged packet and the one after it
        // are missing, and what the restarted decoder takes to settle.
        const uint64_t packetSamples = 64 * 1152;
        EXPECT_GE(r.samples + 2 * packetSamples + 1152, uint64_t(kSamples));
        EXPECT_LE(r.samples, uint64_t(kSamples));
        // The clean stream's frames, a fixed allowance for damage, and a frame for every 64 bytes
        // of the file at most; bytes read likewise. Before, every fake header was decoded and read
        // with the 64 KB after it.
        EXPECT_LE(r.work.framesDecoded, whole.work.framesDecoded + 4096 + b.size() / 64)
            << r.work.framesDecoded << " frames for " << b.size() << " bytes";
        EXPECT_LE(r.work.bytesRead, 24 * b.size() + (16u << 20)) << r.work.bytesRead << " bytes read of " << b.size();
    }
}

// A stream header that states a length no stream has (near 2^63 samples, or a start silence as
// long): the stream plays every frame it holds, as with its own length, and a
// damaged packet on the way, which makes the last packet be cut to the stated length, is no
// overflow (the sanitizer build checks that).
TEST(MpcResync, StatedLengthsBeyondAnyStreamAreNotTrusted) {
    pl::test::ScratchDir dir;
    constexpr uint32_t kSamples = 402503;
    const std::vector<uint8_t> clean = encodeTones(dir.path(), kSamples);
    const std::vector<Block> bs = blocks(clean);
    const auto sh = std::find_if(bs.begin(), bs.end(), [](const Block& k) { return k.key == "SH"; });
    ASSERT_NE(sh, bs.end());
    // The header's body: CRC, version, samples, start silence, then the rest.
    size_t i = sh->at + 2;
    while (clean[i++] & 0x80) {
    }
    const size_t bodyAt = i, end = sh->at + size_t(sh->size);
    auto field = [&](size_t at, uint64_t& v) {
        v = 0;
        while (true) {
            v = v << 7 | (clean[at] & 0x7f);
            if (!(clean[at++] & 0x80)) return at;
        }
    };
    uint64_t samples = 0, silence = 0;
    const size_t samplesAt = bodyAt + 5, silenceAt = field(samplesAt, samples), restAt = field(silenceAt, silence);
    ASSERT_EQ(samples, kSamples);
    const std::vector<size_t> packets = audioPackets(clean);
    ASSERT_GE(packets.size(), 3u);

    struct Case {
        const char* name;
        uint64_t samples, silence;
        bool damaged;
    };
    const Case cases[] = {
        {"near 2^63 samples", (uint64_t(1) << 63) - 1000, silence, false},
        {"near 2^63 samples, damaged", (uint64_t(1) << 63) - 1000, silence, true},
        {"just past 2^62 samples, damaged", (uint64_t(1) << 62) + 1, silence, true},
        {"a start silence near 2^63, damaged", kSamples, (uint64_t(1) << 63) - 7, true},
        {"its own length, damaged", kSamples, silence, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> body(clean.begin() + std::ptrdiff_t(bodyAt), clean.begin() + std::ptrdiff_t(samplesAt));
        for (const auto& f : {sizeField(c.samples), sizeField(c.silence)}) body.insert(body.end(), f.begin(), f.end());
        body.insert(body.end(), clean.begin() + std::ptrdiff_t(restAt), clean.begin() + std::ptrdiff_t(end));
        const uint32_t crc = crc32(body.data() + 4, body.size() - 4);
        for (int k = 0; k < 4; ++k) body[size_t(k)] = uint8_t(crc >> (24 - 8 * k));
        std::vector<uint8_t> b(clean.begin(), clean.begin() + std::ptrdiff_t(sh->at));
        b.push_back('S'), b.push_back('H');
        const std::vector<uint8_t> size = sizeField(2 + 1 + body.size());
        ASSERT_EQ(size.size(), 1u);
        b.insert(b.end(), size.begin(), size.end());
        b.insert(b.end(), body.begin(), body.end());
        const size_t shift = b.size() - end;
        b.insert(b.end(), clean.begin() + std::ptrdiff_t(end), clean.end());
        if (c.damaged) std::fill_n(b.begin() + std::ptrdiff_t(packets[1] + shift + 100), 40, 0);
        writeBytes(dir / "stated.mpc", b);

        const Decoding r = decodeAll(dir / "stated.mpc");
        EXPECT_EQ(r.last, MpcFrameStatus::End);
        EXPECT_EQ(r.dropped, c.damaged);
        const uint64_t packetSamples = 64 * 1152;
        if (c.damaged) {
            EXPECT_GE(r.samples + 2 * packetSamples, kSamples);
            EXPECT_LE(r.samples, kSamples + 1152);
        } else {
            // Every frame the last packet holds, as far as the stream's own length and a frame more.
            EXPECT_GE(r.samples, kSamples);
            EXPECT_LT(r.samples, kSamples + 1152);
        }
    }
}
