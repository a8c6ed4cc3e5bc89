// The atom walk over hand-made containers: what it accepts, and the one message it gives for
// each layout it refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "controls/Perrowit/alac_file.h"
#include "controls/Perrowit/mp4_parser.h"
#include "test_support.h"

#include <fstream>

namespace {

using namespace pl::perrowit;
using Bytes = std::vector<uint8_t>;

// MP4 stores its integers most significant byte first, so be32(4096) gives 00 00 10 00.
Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
Bytes be16(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
// Copies the characters without the terminating zero, which is why the default hdlr adds zeros(1)
// after its name.
Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}
// Wraps a payload in an atom header: a 32-bit size that counts the 8 header bytes too, then the
// type. An empty "free" atom is thus 00 00 00 08 and the four letters. The type must have exactly
// four characters, or the size no longer matches the bytes. Rows that need a wrong size write the
// header by hand with be32 and text.
Bytes atom(const char* type, const Bytes& payload) {
    return cat({be32(uint32_t(payload.size() + 8)), text(type), payload});
}
// The parentheses matter: Bytes{n, 0} would build a list of two bytes instead of n zeros.
Bytes zeros(std::size_t n) { return Bytes(n, 0); }

// The parts of a small file; tests swap one out.
struct Layout {
    // The main brand, a version and two listed brands of four bytes each. The parser tests cut
    // this list short to get a size that is not a whole number of brands.
    Bytes ftyp = atom("ftyp", cat({text("M4A "), be32(0), text("M4A "), text("isom")}));
    // The rate stands twice in a file: here in the 16-bit field of the sample entry and in
    // configRate inside the codec configuration. A test that changes the rate has to set both,
    // unless it is about which one wins.
    uint16_t rateField = 44100;
    uint32_t configRate = 44100;
    uint16_t channels = 2;
    uint16_t sampleSize = 16;
    // 36 is the whole "alac" atom: 8 bytes of header, 4 of version and flags, 24 of configuration.
    // entry() cuts or pads the atom to this length.
    uint32_t entryExtra = 36;  // bytes of the "alac" atom inside the sample entry
    const char* format = "alac";
    uint32_t entries = 1;
    // Version and flags, one run, then the run itself: two packets of 4096 samples.
    Bytes stts = atom("stts", cat({zeros(4), be32(1), be32(2), be32(4096)}));
    // A common size of 0 means that a table follows, here with the sizes 10 and 12 for two
    // packets. They do not add up to the 5 bytes of mdatPayload; the parser tests accept that,
    // while tests that decode replace both.
    Bytes stsz = atom("stsz", cat({zeros(4), be32(0), be32(2), be32(10), be32(12)}));
    // Version and an entry count of 0, as in stco below: the default layout maps no chunks, so
    // packets can only be taken to follow each other from the start of the media data.
    Bytes stsc = atom("stsc", zeros(8));
    Bytes stco = atom("stco", zeros(8));
    Bytes extraStbl;
    Bytes hdlr = atom("hdlr", cat({zeros(4), zeros(4), text("soun"), zeros(12), text("SoundHandler"), zeros(1)}));
    Bytes smhd = atom("smhd", zeros(8));
    Bytes extraMoov;
    Bytes mdatPayload = Bytes{1, 2, 3, 4, 5};

    // Builds the sample entry from the current fields, so a test must change them before it asks
    // for the file.
    Bytes entry() const {
        Bytes config = cat({be32(4096), Bytes{0, 16, 40, 10, 14, 2}, be16(255), be32(0), be32(0), be32(configRate)});
        Bytes alac = atom("alac", cat({zeros(4), config}));
        // Only the length changes here. The atom's own size field keeps saying 36, so with
        // entryExtra = 20 the entry ends in the middle of the configuration.
        alac.resize(entryExtra, 0);
        // The fixed part is 36 bytes long, so the default entry declares 36 + 36 = 72. The search
        // for the entry in the "sample entry version" row relies on that 72.
        return cat({be32(uint32_t(36 + alac.size())), text(format), zeros(6), be16(1), zeros(8), be16(channels),
                    be16(sampleSize), zeros(4), be16(rateField), zeros(2), alac});
    }
    // The declared count and the number of copies both come from `entries`, so the two agree; a
    // row that wants them to differ builds its own stsd.
    Bytes stsd() const {
        Bytes list;
        for (uint32_t i = 0; i < entries; ++i) list = cat({list, entry()});
        return atom("stsd", cat({zeros(4), be32(entries), list}));
    }
    Bytes moov() const {
        // extraStbl goes last so that a broken child there has nothing after it. That gives the
        // exact "remaining: 8" in the row with a child of 4000 bytes.
        const Bytes stbl = atom("stbl", cat({stsd(), stts, stsc, stsz, stco, extraStbl}));
        const Bytes minf = atom("minf", cat({smhd, atom("dinf", atom("dref", zeros(8))), stbl}));
        const Bytes mdia = atom("mdia", cat({atom("mdhd", zeros(24)), hdlr, minf}));
        const Bytes trak = atom("trak", cat({atom("tkhd", zeros(84)), mdia}));
        return atom("moov", cat({atom("mvhd", zeros(100)), trak, extraMoov}));
    }
    // Here the parser meets the media data before it knows the track, so it has to pass over it,
    // read moov and come back.
    Bytes mdatFirst() const { return cat({ftyp, atom("free", {}), atom("mdat", mdatPayload), moov()}); }
    // The payload is the last thing in the file. ThreePackets::oneChunk and the row that zeroes
    // the mdat header count back from the end of the file and depend on this order.
    Bytes moovFirst() const { return cat({ftyp, moov(), atom("mdat", mdatPayload)}); }
};

struct Result {
    bool ok = false;
    std::vector<std::string> messages;
    TrackInfo info;
    int nextByte = -1;  // what the reader stands on after a success
};

// Takes the file by value because fmemopen wants a writable pointer and works on the buffer
// itself, which must live until fclose. If the stream cannot be opened, the result is a failure
// without a message.
Result parse(Bytes file) {
    Result r;
    std::FILE* f = fmemopen(file.data(), file.size(), "rb");
    if (!f) return r;
    ByteStreamReader reader(f);
    r.ok = ParseMovie(reader, r.info, [&](const std::string& m) { r.messages.push_back(m); });
    // Reads from the same FILE that the reader used, so the byte shows where parsing left the
    // stream.
    if (r.ok) r.nextByte = std::fgetc(f);
    std::fclose(f);
    return r;
}

TEST(Mp4Parser, AcceptsBothAtomOrdersAndStandsOnTheMediaData) {
    for (bool mdatFirst : {true, false}) {
        Layout l;
        const Result r = parse(mdatFirst ? l.mdatFirst() : l.moovFirst());
        ASSERT_TRUE(r.ok) << (r.messages.empty() ? "" : r.messages[0]);
        EXPECT_TRUE(r.messages.empty());
        // 1 is the first byte of mdatPayload, in both orders.
        EXPECT_EQ(r.nextByte, 1);
        EXPECT_TRUE(r.info.isFormat("alac"));
        EXPECT_EQ(r.info.channels, 2);
        EXPECT_EQ(r.info.sampleSize, 16);
        EXPECT_EQ(r.info.sampleRate, 44100u);
        EXPECT_EQ(r.info.mediaDataLength, 5u);
        EXPECT_EQ(r.info.sampleSizes, (std::vector<uint32_t>{10, 12}));
        // The codec data is the 72-byte entry less its first 16 bytes, 56 in all. It has the
        // layout of codecData() in the frame tests: 12 bytes of "frma" atom, the 36-byte "alac"
        // atom and 8 zeros. The sample size lands at 12 + 8 + 4 + 4 + 1 = 29.
        ASSERT_EQ(r.info.codecData.size(), 72u - 16u);
        EXPECT_EQ(std::string(r.info.codecData.begin() + 4, r.info.codecData.begin() + 12), "frmaalac");
        EXPECT_EQ(r.info.codecData[29], 16);  // sample size in the configuration
        EXPECT_EQ(r.info.codecData.back(), 0);
    }
}

TEST(Mp4Parser, MessagesForEachRefusedOrToleratedLayout) {
    struct Row {
        const char* name;
        std::function<Bytes()> build;
        bool ok;
        // An empty message goes with either result: the "aac entry" row is refused in silence,
        // while the rows with ok = true are oddities the parser tolerates.
        std::string message;  // "" = none
    };
    const std::vector<Row> rows = {
        {"other brand", [] { Layout l; l.ftyp = atom("ftyp", cat({text("mp42"), be32(0)})); return l.moovFirst(); },
         false, "not M4A file"},
        {"brand list not whole", [] { Layout l; l.ftyp = atom("ftyp", cat({text("M4A "), be32(0), text("is")})); return l.moovFirst(); },
         false, "strange size for chunk ftyp"},
        {"64-bit size", [] { return cat({be32(1), text("mdat"), zeros(8)}); }, false, "need 64bit support"},
        {"top size 0", [] { return cat({be32(0), text("free")}); }, false, "(top) strange size for chunk free: 0"},
        {"top size 4", [] { return cat({be32(4), text("moov")}); }, false, "(top) strange size for chunk moov: 4"},
        {"unknown top atom", [] { Layout l; return cat({l.ftyp, atom("wide", {})}); }, false, "(top) unknown chunk id: wide"},
        {"empty mdat before moov", [] { Layout l; l.mdatPayload = {}; return l.mdatFirst(); },
         false, "stream contains mdat before moov but is not seekable"},
        {"meta in moov", [] { Layout l; l.extraMoov = atom("meta", zeros(4)); return l.moovFirst(); },
         false, "(moov) unknown chunk id: meta"},
        {"child smaller than a header", [] { Layout l; l.extraMoov = cat({be32(4), text("free")}); return l.moovFirst(); },
         false, "strange size for chunk inside moov"},
        {"two sample entries", [] { Layout l; l.entries = 2; return l.moovFirst(); },
         false, "only expecting one entry in sample description atom!"},
        {"aac entry", [] { Layout l; l.format = "mp4a"; return l.moovFirst(); }, false, ""},
        {"co64", [] { Layout l; l.extraStbl = atom("co64", zeros(8)); return l.moovFirst(); },
         false, "(stbl) unknown chunk id: co64"},
        {"stss", [] { Layout l; l.extraStbl = atom("stss", zeros(8)); return l.moovFirst(); },
         false, "(stbl) unknown chunk id: stss"},
        {"stbl child past its parent", [] { Layout l; l.extraStbl = cat({be32(4000), text("stco")}); return l.moovFirst(); },
         false, "strange size for chunk inside stbl (4000) (remaining: 8)"},
        {"not a sound track", [] { Layout l; l.smhd = atom("vmhd", zeros(8)); return l.moovFirst(); },
         false, "not a sound header! can't handle this."},
        {"sound header of another size", [] { Layout l; l.smhd = atom("smhd", zeros(12)); return l.moovFirst(); },
         false, "unexpected size in media info"},
        {"time table longer than its atom", [] { Layout l; l.stts = atom("stts", cat({zeros(4), be32(1000), be32(2), be32(4096)})); return l.moovFirst(); },
         false, "too many entries in chunk stts"},
        {"size table longer than its atom", [] { Layout l; l.stsz = atom("stsz", cat({zeros(4), be32(0), be32(0x40000000), be32(10)})); return l.moovFirst(); },
         false, "too many entries in chunk stsz"},
        {"sample entry too short for the decoder", [] { Layout l; l.entryExtra = 20; return l.moovFirst(); },
         false, "sample description too short for alac"},
        {"sample entry past its atom", [] {
             Layout l;
             // The entry is really 72 bytes long; byte 3 is the low byte of its size, so it now
             // claims 200. The stsd is put together by hand because stsd() would build a fresh,
             // correct entry.
             Bytes e = l.entry();
             e[3] = 200;  // entry claims more than the atom holds
             l.entries = 0;
             Bytes stsd = atom("stsd", cat({zeros(4), be32(1), e}));
             const Bytes stbl = atom("stbl", cat({stsd, l.stts, l.stsz}));
             const Bytes minf = atom("minf", cat({l.smhd, atom("dinf", {}), stbl}));
             const Bytes moov = atom("moov", atom("trak", atom("mdia", minf)));
             return cat({l.ftyp, moov, atom("mdat", zeros(4))});
         },
         false, "strange size for sample description entry"},
        {"time table with bytes left", [] { Layout l; l.stts = atom("stts", cat({zeros(4), be32(1), be32(2), be32(4096), zeros(4)})); return l.moovFirst(); },
         true, ""},
        {"extra bytes in media info", [] {
             Layout l;
             const Bytes stbl = atom("stbl", cat({l.stsd(), l.stts, l.stsz}));
             // Six bytes are too few for an atom header, so they cannot be read as another child.
             // This file also has no mvhd, tkhd, mdhd or hdlr and is still accepted.
             const Bytes minf = atom("minf", cat({l.smhd, atom("dinf", {}), stbl, zeros(6)}));
             return cat({l.ftyp, atom("moov", atom("trak", atom("mdia", minf))), atom("mdat", {7})});
         },
         true, ""},
        {"handler name as a C string", [] { Layout l; return l.moovFirst(); }, true, ""},
        {"handler name longer than its atom", [] {
             Layout l;
             // The name starts with a length byte of 200, but three characters follow. The handler
             // type is zero here as well, instead of "soun".
             l.hdlr = atom("hdlr", cat({zeros(24), Bytes{200}, text("abc")}));
             return l.moovFirst();
         },
         true, ""},
        {"sample entry version other than 1", [] {
             Layout l;
             Bytes moov = l.moovFirst();
             // data reference index of the entry sits 14 bytes into it; find the entry by its format
             for (std::size_t i = 0; i + 4 < moov.size(); ++i)
                 if (std::string(moov.begin() + i, moov.begin() + i + 4) == "alac" && moov[i - 4] == 0 && moov[i - 1] == 72) {
                     // The size test above picks the sample entry (72) and not the inner "alac"
                     // atom (36). As i stands 4 bytes into the entry, i + 11 is byte 15, the low
                     // byte of the 16-bit index, which goes from 1 to 2.
                     moov[i + 4 + 6 + 1] = 2;
                     break;
                 }
             return moov;
         },
         true, ""},
    };
    for (const Row& row : rows) {
        const Result r = parse(row.build());
        EXPECT_EQ(r.ok, row.ok) << row.name;
        if (row.message.empty()) {
            EXPECT_TRUE(r.messages.empty()) << row.name << ": " << (r.messages.empty() ? "" : r.messages[0]);
        } else {
            // ASSERT and not EXPECT, because the next line indexes the list and must not run when
            // it is empty.
            ASSERT_EQ(r.messages.size(), 1u) << row.name;
            EXPECT_EQ(r.messages[0], row.message) << row.name;
        }
    }
}

// Although the file is refused, the description read so far stays in the TrackInfo, so a caller
// can see which format it met.
TEST(Mp4Parser, AacEntryIsStillDescribed) {
    Layout l;
    l.format = "mp4a";
    const Result r = parse(l.moovFirst());
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.info.haveSampleDescription);
    EXPECT_TRUE(r.info.isFormat("mp4a"));
}

TEST(Mp4Parser, RateAbove65535ComesFromTheCodecConfiguration) {
    Layout l;
    l.rateField = 0;  // 192000 does not fit the 16-bit field
    l.configRate = 192000;
    const Result r = parse(l.moovFirst());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.info.sampleRate, 192000u);
}

TEST(Mp4Parser, OneSizeForAllPacketsGivesThatManyPackets) {
    Layout l;
    // Two runs: two packets of 4096 samples, then one of 100. The size atom below gives a common
    // size of 777 and the count 3, with no table after them.
    l.stts = atom("stts", cat({zeros(4), be32(2), be32(2), be32(4096), be32(1), be32(100)}));
    l.stsz = atom("stsz", cat({zeros(4), be32(777), be32(3)}));
    const Result r = parse(l.moovFirst());
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ(r.info.packetCount(), 3u);
    PacketWalker w(r.info);
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    while (!w.done()) {
        const PacketEntry e = w.next();
        EXPECT_TRUE(e.lookupOk);
        seen.emplace_back(e.size, e.duration);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint32_t>>{{777, 4096}, {777, 4096}, {777, 100}}));
    // 8292 samples per channel at 2 channels of 2 bytes make 33,168 bytes.
    EXPECT_EQ(AnnouncedPcmBytes(r.info), (4096u + 4096u + 100u) * 4u);
}

// A damaged time table costs no length: the packets it leaves without a duration, or gives 0,
// count a full frame (4096 in the configuration).
TEST(Mp4Parser, PacketsBeyondTheTimeTableHaveNoDurationAndCountAFullFrame) {
    Layout l;  // two packets, the time table covers one
    l.stts = atom("stts", cat({zeros(4), be32(1), be32(1), be32(1000)}));
    Result r = parse(l.moovFirst());
    ASSERT_TRUE(r.ok);
    PacketWalker w(r.info);
    EXPECT_TRUE(w.next().lookupOk);
    // The single run is used up by the first packet. The walker still hands out the second one,
    // but marks its duration as not found.
    EXPECT_FALSE(w.next().lookupOk);
    EXPECT_EQ(AnnouncedPcmBytes(r.info), (1000u + 4096u) * 4u);
    l.stts = atom("stts", cat({zeros(4), be32(2), be32(1), be32(0), be32(1), be32(1000)}));
    r = parse(l.moovFirst());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(AnnouncedPcmBytes(r.info), (4096u + 1000u) * 4u);
    l.stts = atom("stts", zeros(8));  // no entry at all
    r = parse(l.moovFirst());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(AnnouncedPcmBytes(r.info), 2u * 4096u * 4u);
}

// The input buffer holds 81,920 bytes: a packet of that size is read and checked (no frame our
// decoder takes fills that much, so this one is damage and left out, and with nothing else no
// file is left that could pass for a decoded one). A larger size cannot be right: the frame is
// looked for where the packet starts, and the file is kept, marked as damaged.
TEST(AlacFile, PacketSizeLimit) {
    // An uncompressed one-channel frame of one sample and its end tag, then zeros up to the size.
    auto frame = [](std::size_t size) {
        Bytes f(size, 0);
        // Read bit by bit: channel code 000, 4 + 12 zero bits, 1 for an explicit count, 00 for no
        // low bytes, 1 for uncompressed, then the 32-bit count, which is 1. It ends one bit before
        // the end of byte 6, so the sample 0x1234 is spread over bytes 6 to 9, followed by the end
        // tag 111 and zero padding.
        const uint8_t head[] = {0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x02, 0x24, 0x69, 0xC0};
        std::copy(std::begin(head), std::end(head), f.begin());
        return f;
    };
    struct Row {
        std::size_t packet;
        const char* why;
    };
    const Row rows[] = {{10, ""}, {81920, "no packet of the track decodes"}, {81921, ""}};
    pl::test::ScratchDir dir;
    for (const Row& row : rows) {
        Layout l;
        l.channels = 1;
        l.stts = atom("stts", cat({zeros(4), be32(1), be32(1), be32(1)}));
        l.stsz = atom("stsz", cat({zeros(4), be32(0), be32(1), be32(uint32_t(row.packet))}));
        l.mdatPayload = frame(row.packet);
        const Bytes file = l.moovFirst();
        const auto in = dir / "big.m4a", out = dir / "big.wav";
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        DecodeHooks hooks;
        std::string why;
        // Each message replaces the one before, so `why` holds the last one and stays empty if
        // there was none.
        hooks.messages = [&](const std::string& m) { why = m; };
        pl::audio::AudioLoss lost;
        hooks.lost = &lost;
        // DecodeAlacFile returns 1 for success and 0 for failure; a row with an empty reason
        // expects success.
        EXPECT_EQ(DecodeAlacFile(in.string(), out.string(), hooks), *row.why ? 0 : 1) << row.packet;
        EXPECT_EQ(why, row.why);
        if (!*row.why) {
            EXPECT_EQ(lost.unmeasured.empty(), row.packet <= 81920) << row.packet << lost.unmeasured;
        }
        // 46 is the 44-byte WAV header plus one 16-bit sample. Every row writes to the same path,
        // so the refused row also checks that the output of the row before it does not stay
        // behind.
        EXPECT_EQ(std::filesystem::exists(out) ? std::filesystem::file_size(out) : 0, *row.why ? 0u : 46u)
            << row.packet;
        if (!*row.why) {
            std::ifstream f(out, std::ios::binary);
            f.seekg(44);
            EXPECT_EQ(f.get(), 0x34);
            EXPECT_EQ(f.get(), 0x12);
        }
    }
}

TEST(Mp4Parser, DurationInWholeSecondsFromTheTables) {
    struct Row {
        uint16_t channels, sampleSize;
        uint32_t rate, samplesPerPacket;
        int32_t seconds;
    };
    const Row rows[] = {
        {2, 16, 44100, 220500, 10},  // 441,000 samples per channel
        {1, 24, 48000, 47999, 1},    // 95,998 samples: whole seconds only
        {0, 16, 44100, 4096, 0},     // no channels: no duration rather than a division by zero
        {2, 4, 44100, 4096, 0},      // samples narrower than a byte
    };
    pl::test::ScratchDir dir;
    for (const Row& row : rows) {
        Layout l;
        l.channels = row.channels;
        l.sampleSize = row.sampleSize;
        l.rateField = uint16_t(row.rate);
        l.configRate = row.rate;
        // stsz still lists two packets, so the track holds twice samplesPerPacket: 2 * 220500 /
        // 44100 = 10 seconds.
        l.stts = atom("stts", cat({zeros(4), be32(1), be32(2), be32(row.samplesPerPacket)}));
        const Bytes file = l.moovFirst();
        const auto path = dir / "t.m4a";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        StreamInfo info;
        // Reading the information succeeds even for a track that CreateLosslessDecoder refuses,
        // such as one with 0 channels.
        ASSERT_TRUE(GetAlacInfo(path.string(), info));
        EXPECT_EQ(info.durationSeconds, row.seconds) << row.channels << " channels";
        EXPECT_EQ(info.sampleRate, int32_t(row.rate));
        // The configuration in entry() says 16 bits whatever the row asks for, so the 24 and the 4
        // can only come from the sample entry.
        EXPECT_EQ(info.sampleSize, row.sampleSize);
        EXPECT_EQ(info.channels, row.channels);
    }
}

}  // namespace

namespace {

// Three packets of one sample each (an uncompressed one-channel frame of 10 bytes: 0x1234, then
// 0x1235, 0x1236), written as the layout's media data.
struct ThreePackets {
    Layout l;
    ThreePackets() {
        l.channels = 1;
        l.stts = atom("stts", cat({zeros(4), be32(1), be32(3), be32(1)}));
        l.stsz = sizes({10, 10, 10});
        l.mdatPayload.clear();
        // The low bytes must stay below 0x80: bit 7 of the sample is the last bit of the fixed
        // byte 0x24, which is 0. For 0x34 the next byte becomes 0x34 << 1 | 1 = 0x69, whose last
        // bit opens the end tag.
        for (uint8_t low : {0x34, 0x35, 0x36}) {
            // The sample's 16 bits start at the last bit of byte 6; the end tag follows.
            const Bytes f = {0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x02, 0x24, uint8_t((low & 0x7F) << 1 | 1), 0xC0};
            l.mdatPayload.insert(l.mdatPayload.end(), f.begin(), f.end());
        }
    }
    // Writes a size table with a common size of 0, so the entries listed are the ones that count.
    static Bytes sizes(std::initializer_list<uint32_t> list) {
        Bytes table;
        for (uint32_t v : list) table = cat({table, be32(v)});
        return atom("stsz", cat({zeros(4), be32(0), be32(uint32_t(list.size())), table}));
    }
    // One chunk holding all three, at `offset`, or where the media data starts.
    void oneChunk(std::optional<uint32_t> offset = std::nullopt) {
        // One run that starts at chunk 1, with three packets per chunk and sample description 1.
        l.stsc = atom("stsc", cat({zeros(4), be32(1), be32(1), be32(3), be32(1)}));
        l.stco = atom("stco", cat({zeros(4), be32(1), be32(0)}));  // sized, to measure the file
        // The offset counts from the start of the file, so it depends on the length of moov, which
        // has to be final by now. Filling in the real number keeps the length. A row may swap stsz
        // afterwards only for one with the same number of entries.
        const uint32_t at = offset ? *offset : uint32_t(l.moovFirst().size() - l.mdatPayload.size());
        l.stco = atom("stco", cat({zeros(4), be32(1), be32(at)}));
    }
};

}  // namespace

// An index entry that cannot be right costs only what it places: a size of 0 or past the media
// data, a chunk outside the media data, a damaged time table or media data header. Every sample
// that the frames hold is kept, and the decode says the index is damaged; a whole index says
// nothing. An index that places nothing more ends the decode at once, however many packets it
// claims.
TEST(AlacFile, ADamagedIndexCostsOnlyThePacketsItCannotPlace) {
    struct Row {
        const char* name;
        std::function<void(ThreePackets&)> damage;
        std::string pcm;      // the samples kept, little-endian
        bool damaged;
        double lostSeconds;
    };
    const std::string all = "\x34\x12\x35\x12\x36\x12";
    const std::vector<Row> rows = {
        {"whole", [](ThreePackets&) {}, all, false, 0},
        {"whole, one chunk", [](ThreePackets& t) { t.oneChunk(); }, all, false, 0},
        {"size 0", [](ThreePackets& t) { t.l.stsz = ThreePackets::sizes({10, 0, 10}); }, all, true, 0},
        {"size past the media data", [](ThreePackets& t) { t.l.stsz = ThreePackets::sizes({10, 0x7fffff00, 10}); }, all, true, 0},
        {"size past the chunk's end", [](ThreePackets& t) {
             t.oneChunk();
             // The sizes add up to 45 bytes, while the chunk and the media data hold 30.
             t.l.stsz = ThreePackets::sizes({10, 10, 25});
         }, all, true, 0},
        {"chunk outside the media data", [](ThreePackets& t) { t.oneChunk(0x7fff0000); }, all, true, 0},
        {"time table entry zeroed", [](ThreePackets& t) { t.l.stts = atom("stts", cat({zeros(4), be32(1), zeros(8)})); }, all, true, 0},
        {"time table without entries", [](ThreePackets& t) { t.l.stts = atom("stts", zeros(8)); }, all, true, 0},
        {"media data header zeroed (below)", [](ThreePackets& t) { t.oneChunk(); }, all, true, 0},
        {"a size that cannot be right, then garbage", [](ThreePackets& t) {
             t.l.stsz = ThreePackets::sizes({10, 0, 10});
             // The first frame decodes. With a size of 0 for the second and no frame to recognise
             // at its start, the third cannot be placed either, so the expected loss is two
             // samples.
             t.l.mdatPayload[10] = 0xFF;  // the second frame's channel count: found by nothing
         }, std::string("\x34\x12", 2), true, 2.0 / 44100},
        {"billions of packets of a size that cannot be right", [](ThreePackets& t) {
             // A common size needs no table, so a tiny atom can claim 4,294,967,295 packets and
             // still pass the parser's check on entry counts. Three frames are found and the rest
             // count as lost at one sample each, about 97,392 seconds.
             t.l.stsz = atom("stsz", cat({zeros(4), be32(0x7fffff00), be32(0xFFFFFFFF)}));
             t.l.stts = atom("stts", cat({zeros(4), be32(1), be32(0xFFFFFFFF), be32(1)}));
         }, all, true, (double(0xFFFFFFFF) - 3) / 44100},
    };
    pl::test::ScratchDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ThreePackets t;
        row.damage(t);
        Bytes file = t.l.moovFirst();
        // This damage is done on the finished file, because atom() writes the header anew on each
        // build. It clears the 8 bytes before the payload. The row is recognised by its name, so
        // renaming it would leave the file whole and fail the test.
        if (std::string(row.name).find("header zeroed") != std::string::npos)
            std::fill_n(file.end() - std::ptrdiff_t(t.l.mdatPayload.size() + 8), 8, 0);
        const auto in = dir / "in.m4a", out = dir / "out.wav";
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        DecodeHooks hooks;
        std::string why;
        hooks.messages = [&](const std::string& m) { why = m; };
        pl::audio::AudioLoss lost;
        hooks.lost = &lost;
        ASSERT_EQ(DecodeAlacFile(in.string(), out.string(), hooks), 1) << why;
        std::ifstream f(out, std::ios::binary);
        const std::string wav{std::istreambuf_iterator<char>(f), {}};
        // Stops here on a short file, since substr(44) throws when the string is shorter than
        // that.
        ASSERT_GE(wav.size(), 44u);
        EXPECT_EQ(wav.substr(44, row.pcm.size()), row.pcm);
        // The line above compares only the expected length; this one makes sure that no further
        // samples follow.
        EXPECT_EQ(wav.size(), 44 + row.pcm.size());
        // A damaged index is reported through `unmeasured` even where no sample is missing and
        // `seconds` stays 0.
        EXPECT_EQ(!lost.unmeasured.empty(), row.damaged) << lost.unmeasured;
        EXPECT_NEAR(lost.seconds, row.lostSeconds, 1e-6);
        EXPECT_FALSE(lost.cut);
    }
}
