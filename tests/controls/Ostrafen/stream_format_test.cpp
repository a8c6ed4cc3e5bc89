// The stream's building blocks against the format's own numbers: size codes, Rice codes,
// truncated binary and enumerative codes, the prefix-code tables, and whole streams read back
// packet by packet.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "controls/Ostrafen/bit_writer.h"
#include "controls/Ostrafen/encoder.h"
#include "controls/Ostrafen/frame_coder.h"
#include "controls/Ostrafen/output.h"
#include "controls/Ostrafen/simple_analyser.h"
#include "controls/Ostrafen/stream_writer.h"
#include "controls/Ostrafen/tables/sv8_tables.h"
#include "ostrafen_test_util.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace pl::ostrafen;
using namespace pl::ostrafen::test;

namespace {

// Checks the encoder's output from single codes up to whole files. The code tests render a
// BitWriter as a string of 0s and 1s and compare it with values worked out by hand, and the table
// tests look at the prefix codes as such. The stream tests encode a WAV, split the file into
// packets with walk() and read the fields with BitReader, a reader written here so that it doesn't
// lean on the encoder's own code. The last tests drive StreamWriter directly over an output in
// memory, which can be told to fail.
std::string bitString(const BitWriter& w0) {
    // alignToByte() changes the writer, so a copy is used; the count is taken before it so that
    // the padding bits stay out of the string.
    BitWriter w = w0;
    const uint64_t n = w.bitCount();
    w.alignToByte();
    std::string s;
    for (uint64_t i = 0; i < n; ++i) s += (w.data()[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
    return s;
}

// Each call starts from an empty writer, so the string holds just the bits that f wrote.
template <typename F>
std::string bitsOf(F f) {
    BitWriter w;
    f(w);
    return bitString(w);
}

TEST(OstrafenCodes, SizeCodes) {
    struct Case {
        uint64_t value;
        // When set, the size code's own length is added to the value, so the number written
        // depends on how many bytes it takes.
        bool self;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {124 + 2, true, {127}},          // a body of 124 bytes: one byte, 127
        {125 + 2, true, {0x81, 0x01}},   // a body of 125: two bytes, 129
        {0, false, {0x00}},
        {127, false, {0x7F}},
        {128, false, {0x81, 0x00}},
        {16383, false, {0xFF, 0x7F}},
        {16384, false, {0x81, 0x80, 0x00}},
        {16381, true, {0xFF, 0x7F}},     // 16381 + 2 still fits in two bytes
        {16382, true, {0x81, 0x80, 0x01}},
    };
    for (const Case& c : cases) {
        // A 64-bit value at 7 bits a byte needs at most 10 bytes.
        uint8_t out[10];
        // Seven bits a byte, highest group first, with the top bit set on all but the last byte.
        // With self, 126 + 1 = 127 fits in one byte, while 127 + 1 = 128 doesn't, so two bytes are
        // used and the number becomes 127 + 2 = 129, or 81 01.
        const int n = encodeSize(c.value, c.self, out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes) << c.value;
    }
}

TEST(OstrafenCodes, RiceTruncatedBinaryAndEnumerative) {
    // Seek entries 60, 50000, 100100: second difference 160, coded as 320.
    EXPECT_EQ(bitsOf([](BitWriter& w) { putRice12(w, 320); }), "1000101000000");
    // The value divided by 4096 is written as that many zeros and a 1, and the low 12 bits follow:
    // 3 has no zeros, and 8197 below has two and then 5.
    EXPECT_EQ(bitsOf([](BitWriter& w) { putRice12(w, 3); }), "1000000000011");
    EXPECT_EQ(bitsOf([](BitWriter& w) { putRice12(w, 4096 * 2 + 5); }), "001000000000101");
    // A run of 40 zeros checks that the unary part may be longer than 32 bits.
    EXPECT_EQ(bitsOf([](BitWriter& w) { putRice12(w, 4096 * 40); }), std::string(40, '0') + "1" + std::string(12, '0'));
    // Band count of a key frame with 29 as the highest band: N = 31, b = 5, t = 1.
    EXPECT_EQ(bitsOf([](BitWriter& w) { putTruncatedBinary(w, 0, 31); }), "0000");
    // With N = 31 just the first t = 32 - 31 = 1 value gets the short 4-bit code; the others are
    // written as value + t in 5 bits, so 30 becomes 31.
    EXPECT_EQ(bitsOf([](BitWriter& w) { putTruncatedBinary(w, 30, 31); }), "11111");
    // A single possible value carries no information and takes no bits.
    EXPECT_EQ(bitsOf([](BitWriter& w) { putTruncatedBinary(w, 0, 1); }), "");
    // Rank of marked positions: sum of C(position, index + 1).
    EXPECT_EQ(bitsOf([](BitWriter& w) { putEnumerative(w, 1u << 5, 18); }), "0101");        // 5 of C(18,1) = 18
    // Positions 1 and 3 give C(1,1) + C(3,2) = 4. As 256 - 153 = 103 ranks get the short code of 7
    // bits, 4 is written as 0000100.
    EXPECT_EQ(bitsOf([](BitWriter& w) { putEnumerative(w, 0b1010, 18); }), "0000100");     // 1 + 3 of 153
    // The code holds the rank alone, so a reader must already know how many positions are marked:
    // none and all 18 both come out empty.
    EXPECT_EQ(bitsOf([](BitWriter& w) { putEnumerative(w, 0, 18); }), "");
    EXPECT_EQ(bitsOf([](BitWriter& w) { putEnumerative(w, 0x3FFFF, 18); }), "");           // C(18,18) = 1
}

struct TableRef {
    const char* name;
    const tables::PrefixCode* t;
    // Must equal the array's length, which the pointer doesn't carry: a smaller number leaves the
    // Kraft sum short of 1, a larger one reads past the table.
    int n;
};
const TableRef kTables[] = {
    {"band count", tables::kBandCount, 33},   {"resolution 0", tables::kResolution0, 17},
    {"resolution 1", tables::kResolution1, 17}, {"reuse one", tables::kReuseOne, 4},
    {"reuse both", tables::kReuseBoth, 16},   {"scf difference", tables::kScfDifference, 64},
    {"scf first", tables::kScfFirst, 65},     {"q1", tables::kQ1Count, 19},
    {"q2 first", tables::kQ2First, 125},      {"q2 second", tables::kQ2Second, 125},
    {"q3", tables::kQ3, 49},                  {"q4", tables::kQ4, 81},
    {"q5 first", tables::kQ5First, 15},       {"q5 second", tables::kQ5Second, 15},
    {"q6 first", tables::kQ6First, 31},       {"q6 second", tables::kQ6Second, 31},
    {"q7 first", tables::kQ7First, 63},       {"q7 second", tables::kQ7Second, 63},
    {"q8 first", tables::kQ8First, 127},      {"q8 second", tables::kQ8Second, 127},
    {"q9 and up", tables::kQ9Up, 256},
};

// A table passes when its code lengths use up the code space exactly and no code begins another.
// Lengths 1, 2, 2 give 1/2 + 1/4 + 1/4 = 1, as for 1, 01 and 00. The sums are exact in a double,
// being made of powers of two no smaller than 2^-16.
TEST(OstrafenTables, EveryTableIsACompletePrefixCode) {
    for (const TableRef& t : kTables) {
        SCOPED_TRACE(t.name);
        double kraft = 0;
        std::vector<std::string> codes;
        for (int i = 0; i < t.n; ++i) {
            ASSERT_GE(t.t[i].bits, 1);
            ASSERT_LE(t.t[i].bits, 16);
            kraft += std::ldexp(1.0, -t.t[i].bits);
            std::string s;
            // Leading zeros are kept, because the code 1 in three bits is 001 and not 1.
            for (int b = t.t[i].bits - 1; b >= 0; --b) s += (t.t[i].code >> b) & 1 ? '1' : '0';
            codes.push_back(s);
        }
        EXPECT_DOUBLE_EQ(kraft, 1.0);
        std::sort(codes.begin(), codes.end());
        // In sorted order a code that begins others stands directly before one of them, so
        // comparing neighbours is enough; equal codes are caught as well.
        for (size_t i = 1; i < codes.size(); ++i) EXPECT_NE(codes[i].rfind(codes[i - 1], 0), 0u) << codes[i - 1];
    }
}

// Completeness says nothing about which symbol owns which code, so swapped rows would pass the
// test above; these rows tie symbols to their codes.
TEST(OstrafenTables, SampleRows) {
    struct Row {
        const tables::PrefixCode* t;
        int symbol, code, bits;
    };
    const Row rows[] = {
        {tables::kBandCount, 0, 1, 1},     {tables::kBandCount, 1, 1, 3},     {tables::kBandCount, 2, 2, 5},
        {tables::kBandCount, 32, 1, 2},    {tables::kResolution0, 0, 1, 1},   {tables::kResolution0, 1, 1, 2},
        {tables::kResolution0, 2, 1, 4},   {tables::kResolution0, 16, 1, 3},  {tables::kResolution1, 0, 1, 2},
        {tables::kResolution1, 1, 2, 2},   {tables::kResolution1, 2, 1, 3},   {tables::kResolution1, 16, 3, 2},
        {tables::kReuseOne, 0, 0, 3},      {tables::kReuseOne, 1, 1, 3},      {tables::kReuseOne, 2, 1, 1},
        {tables::kReuseOne, 3, 1, 2},      {tables::kReuseBoth, 0, 1, 6},     {tables::kReuseBoth, 10, 2, 2},
        {tables::kReuseBoth, 15, 3, 2},    {tables::kScfDifference, 0, 3, 12}, {tables::kScfDifference, 31, 10, 10},
        {tables::kScfFirst, 0, 0, 15},     {tables::kScfFirst, 64, 13, 12},   {tables::kQ1Count, 0, 1, 6},
        {tables::kQ1Count, 1, 1, 4},       {tables::kQ1Count, 3, 3, 3},       {tables::kQ2First, 0, 2, 12},
        {tables::kQ2Second, 0, 2, 11},     {tables::kQ3, 0, 0, 9},            {tables::kQ3, 1, 2, 8},
        {tables::kQ4, 0, 0, 10},           {tables::kQ4, 1, 2, 9},            {tables::kQ5First, 7, 3, 2},
        {tables::kQ5Second, 7, 5, 3},      {tables::kQ6First, 0, 0, 9},       {tables::kQ9Up, 0, 1, 10},
        {tables::kQ9Up, 255, 1, 11},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.t[r.symbol].code, r.code) << "symbol " << r.symbol;
        EXPECT_EQ(r.t[r.symbol].bits, r.bits) << "symbol " << r.symbol;
    }
}

// Reads a stream back packet by packet.
struct Packet {
    std::string key;
    size_t offset = 0;       // of the key
    // Counts the key and the size code too, so the next packet starts at offset + size, and the
    // body is size - 2 - sizeCodeLen bytes long.
    size_t size = 0;         // the whole packet
    size_t sizeCodeLen = 0;
    std::vector<uint8_t> body;
};

// Reads bits from the highest down and moves on with each call, so fields must be read in stream
// order and at their exact widths. at() throws on a read past the end, which fails the test.
struct BitReader {
    // A reference, so the vector must outlive the reader.
    const std::vector<uint8_t>& b;
    size_t pos = 0;
    uint64_t get(int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i, ++pos) v = (v << 1) | ((b.at(pos / 8) >> (7 - pos % 8)) & 1);
        return v;
    }
    // Undoes encodeSize: 81 00 gives 1 * 128 + 0 = 128. A length counted in by self is not taken
    // off again.
    uint64_t size() {
        uint64_t v = 0, byte;
        do {
            byte = get(8);
            v = (v << 7) | (byte & 0x7F);
        } while (byte & 0x80);
        return v;
    }
    // Returns the raw number, 320 for 1 000101000000; folding the sign back is left to the caller.
    uint64_t rice() {
        uint64_t zeros = 0;
        while (get(1) == 0) ++zeros;
        return (zeros << 12) | get(12);
    }
};

// Collects packets after the four magic bytes, until SE or until something that isn't a key of two
// capitals. *end is the first byte not consumed, which callers compare with the file size to find
// trailing data.
std::vector<Packet> walk(const std::vector<uint8_t>& f, size_t* end) {
    std::vector<Packet> out;
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "MPCK");
    size_t p = 4;
    while (p + 3 <= f.size()) {
        Packet k;
        k.offset = p;
        k.key.assign(f.begin() + p, f.begin() + p + 2);
        if (!std::isupper(uint8_t(k.key[0])) || !std::isupper(uint8_t(k.key[1]))) break;
        size_t q = p + 2;
        uint64_t v = 0;
        uint8_t byte;
        do {
            byte = f.at(q++);
            v = (v << 7) | (byte & 0x7F);
        } while (byte & 0x80);
        k.size = v;
        k.sizeCodeLen = q - p - 2;
        k.body.assign(f.begin() + q, f.begin() + p + v);
        out.push_back(k);
        p += v;
        if (k.key == "SE") break;
    }
    *end = p;
    return out;
}

TEST(OstrafenStream, PacketsHeadersAndSeekTableReadBack) {
    pl::test::ScratchDir dir;
    // Long enough for five audio packets and three seek entries, of varying size.
    const uint32_t n = 64 * 1152 * 4 + 5000;
    const auto l = tones(n, 48000, {{300.0, 5000.0}}, 3, 2000.0f);
    const auto r = tones(n, 48000, {{500.0, 3000.0}}, 4, 200.0f);
    writeWav(dir / "in.wav", {.rate = 48000}, interleave(l, r));
    auto a = makeSimpleAnalyser({.maxBand = 27});
    EncodeRequest rq{.inFile = (dir / "in.wav").string(), .outFile = (dir / "o.mpc").string(), .quality = 3};
    rq.analyser = a.get();
    const EncodeResult res = encode(rq);
    ASSERT_EQ(res.status, EncodeStatus::Finished);
    // n is 299912, which gives 261 frames: four audio packets of 64 and a fifth with the remaining
    // 5.
    const uint64_t frames = (n + 481 + 1151) / 1152;
    EXPECT_EQ(res.frames, frames);

    const auto f = readBytes(dir / "o.mpc");
    size_t end = 0;
    const auto packets = walk(f, &end);
    EXPECT_EQ(end, f.size());  // nothing after SE: no tags in, none out
    std::vector<std::string> keys;
    for (auto& p : packets) keys.push_back(p.key);
    const size_t aps = (frames + 63) / 64;
    std::vector<std::string> want{"SH", "RG", "EI", "SO"};
    want.insert(want.end(), aps, "AP");
    want.push_back("ST");
    want.push_back("SE");
    ASSERT_EQ(keys, want);

    // SH: CRC over the payload, then the fields.
    const Packet& sh = packets[0];
    // The first four bytes of the body hold the checksum, highest byte first, and are not covered
    // by it.
    const std::vector<uint8_t> payload(sh.body.begin() + 4, sh.body.end());
    const uint32_t crc = uint32_t(sh.body[0]) << 24 | uint32_t(sh.body[1]) << 16 | uint32_t(sh.body[2]) << 8 | sh.body[3];
    EXPECT_EQ(crc, uint32_t(::crc32(0, payload.data(), uInt(payload.size()))));
    BitReader shr{payload};
    EXPECT_EQ(shr.get(8), 8u);
    EXPECT_EQ(shr.size(), n);
    EXPECT_EQ(shr.size(), 0u);
    EXPECT_EQ(shr.get(3), 1u);   // 48 kHz
    EXPECT_EQ(shr.get(5), 26u);  // highest band 27, less one
    EXPECT_EQ(shr.get(4), 1u);   // two channels
    EXPECT_EQ(shr.get(1), 0u);
    EXPECT_EQ(shr.get(3), 3u);
    // RG all zero but its version; EI: profile 8 x (3 + 5), no noise substitution, version 1.30.0.
    EXPECT_EQ(packets[1].body, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(packets[2].body, (std::vector<uint8_t>{64 << 1, 1, 30, 0}));
    // SO: 8 bytes, pointing at ST from its own first byte.
    const Packet& so = packets[3];
    // 2 bytes of key, 1 of size and 5 for the offset. The width can't depend on the offset,
    // because ST's position is known only after the audio that follows SO.
    EXPECT_EQ(so.size, 8u);
    BitReader sor{so.body};
    const Packet& st = packets[packets.size() - 2];
    EXPECT_EQ(so.offset + sor.size(), st.offset);
    // ST: one entry for every second audio packet, from the stream start.
    BitReader str{st.body};
    // Takes the entry count from the stream, so it must run before the 4-bit field is read on the
    // next line.
    std::vector<uint64_t> entries(str.size());
    EXPECT_EQ(str.get(4), 1u);
    for (size_t k = 0; k < entries.size(); ++k) {
        // The first two entries are stored plainly; from the third on, the stream holds the
        // difference from a straight line through the two before.
        if (k < 2) {
            entries[k] = str.size();
        } else {
            const uint64_t v = str.rice();
            // The lowest bit is the sign and the rest the magnitude: 320 gives +160, and 160 + 2 *
            // 50000 - 60 = 100100.
            const int64_t d = (v & 1) ? -int64_t(v >> 1) : int64_t(v >> 1);
            entries[k] = uint64_t(d + 2 * int64_t(entries[k - 1]) - int64_t(entries[k - 2]));
        }
    }
    std::vector<uint64_t> apOffsets;
    size_t ap = 0;
    // ap++ runs for AP packets only, thanks to the short circuit, so the first, third and fifth
    // are kept.
    for (auto& p : packets)
        if (p.key == "AP" && ap++ % 2 == 0) apOffsets.push_back(p.offset);
    EXPECT_EQ(entries, apOffsets);
    EXPECT_GE(entries.size(), 3u);
    EXPECT_EQ(packets.back().size, 3u);  // SE: key and size only
}

// A stream cut short by cancel gets its header rewritten in place: same packet size, the count
// of what was coded, zero padding, and a CRC that covers the padding.
TEST(OstrafenStream, CancelRewritesTheHeaderInPlace) {
    pl::test::ScratchDir dir;
    // 20,000 samples take a 3-byte count, the 671 left after one frame a 2-byte one.
    const auto t = tones(20000, 44100, {{440.0, 3000.0}});
    writeWav(dir / "in.wav", {}, interleave(t, t));
    auto a = makeSimpleAnalyser();
    std::atomic<uint8_t> cancel{0};
    EncodeRequest rq{.inFile = (dir / "in.wav").string(), .outFile = (dir / "o.mpc").string()};
    rq.analyser = a.get();
    rq.cancel = &cancel;
    // Set in the first progress call, so one frame is coded before the encoder stops.
    rq.progress = [&](int32_t, int32_t) { cancel = 1; };
    const EncodeResult res = encode(rq);
    ASSERT_EQ(res.status, EncodeStatus::Cancelled);
    const auto f = readBytes(dir / "o.mpc");
    size_t end = 0;
    const auto packets = walk(f, &end);
    ASSERT_FALSE(packets.empty());
    const Packet& sh = packets[0];
    EXPECT_EQ(sh.key, "SH");
    const std::vector<uint8_t> payload(sh.body.begin() + 4, sh.body.end());
    const uint32_t crc = uint32_t(sh.body[0]) << 24 | uint32_t(sh.body[1]) << 16 | uint32_t(sh.body[2]) << 8 | sh.body[3];
    EXPECT_EQ(crc, uint32_t(::crc32(0, payload.data(), uInt(payload.size()))));
    BitReader r{payload};
    r.get(8);
    EXPECT_EQ(r.size(), 1152u - 481u);
    EXPECT_EQ(r.size(), 0u);
    EXPECT_EQ(r.get(16), uint64_t((0 << 13) | (28 << 8) | (1 << 4) | (0 << 3) | 3));  // bands to 29 (20 kHz)
    // The rewritten fields take 1 + 2 + 1 + 2 = 6 bytes, one less than the 7 first reserved, which
    // leaves one zero byte at the end.
    EXPECT_EQ(payload.size(), 7u);  // version, a 3-byte count at first, silence, 16 bits of fields
    EXPECT_EQ(payload.back(), 0);
    EXPECT_EQ(packets[1].key, "RG");
    EXPECT_EQ(decodeMpc(dir / "o.mpc").left.size(), 1152u - 481u);
}

// Keeps the file in memory and can refuse writes. Writing after a seek back overwrites in place
// and the vector grows only past its end, so a header or offset can be patched as in a real file.
class MemoryOutput final : public Output {
public:
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    size_t failAt = SIZE_MAX;  // bytes after which every write fails
    bool write(const void* d, size_t n) override {
        // Looks at where the write would end and refuses it whole, leaving bytes and pos as they
        // were.
        if (pos + n > failAt) return false;
        if (bytes.size() < pos + n) bytes.resize(pos + n);
        std::memcpy(bytes.data() + pos, d, n);
        pos += n;
        return true;
    }
    bool seek(uint64_t p) override {
        // Seeking to the very end is allowed, but not beyond it, so no gap can arise.
        if (p > bytes.size()) return false;
        pos = size_t(p);
        return true;
    }
    uint64_t position() const override { return pos; }
};

// Frames larger than the room a packet is usually given (64 x 4352 bytes) reach the file whole.
TEST(OstrafenStream, OversizedPacketIsWrittenWhole) {
    MemoryOutput out;
    StreamWriter w(out);
    ASSERT_TRUE(w.begin());
    ASSERT_TRUE(w.writeSeekOffsetPlaceholder());
    for (int f = 0; f < 64; ++f) {
        // The byte value follows the position in the whole packet, so a lost, repeated or shifted
        // byte shows in the comparison below. 64 * 5000 = 320000 bytes exceed the usual 278528.
        for (int i = 0; i < 5000; ++i) w.bits().put(uint32_t(f * 5000 + i) & 0xFF, 8);
        ASSERT_TRUE(w.frameCoded());
    }
    ASSERT_TRUE(w.finish());
    size_t end = 0;
    const auto packets = walk(out.bytes, &end);
    // SO, AP, ST and SE: exactly 64 frames fill one audio packet and leave no partial second one.
    ASSERT_EQ(packets.size(), 4u);
    ASSERT_EQ(packets[1].key, "AP");
    ASSERT_EQ(packets[1].body.size(), 64u * 5000u);
    for (size_t i = 0; i < packets[1].body.size(); ++i) ASSERT_EQ(packets[1].body[i], uint8_t(i)) << i;
}

// A failed write sticks: nothing later reaches the output and every call says so.
TEST(OstrafenStream, WriteFailureIsReportedAndSticks) {
    MemoryOutput out;
    // The magic and SO take 12 bytes and the first audio packet 2 + 1 + 64 = 67, which ends at 79;
    // the second would end at 146.
    out.failAt = 100;
    StreamWriter w(out);
    ASSERT_TRUE(w.begin());
    ASSERT_TRUE(w.writeSeekOffsetPlaceholder());
    int f = 0;
    bool ok = true;
    // Frames are gathered until a packet is full, so the failure can't show before the 128th call.
    // The loop ends on the first failure, and f is then the number of frames handed over.
    for (; f < 128 && ok; ++f) {
        w.bits().put(0xAB, 8);
        ok = w.frameCoded();
    }
    EXPECT_EQ(f, 128);  // the second packet no longer fits
    EXPECT_FALSE(ok);
    w.bits().put(1, 8);
    EXPECT_FALSE(w.frameCoded());
    EXPECT_FALSE(w.finish());
    EXPECT_TRUE(w.failed());
    EXPECT_LE(out.bytes.size(), 100u);
}

}  // namespace
