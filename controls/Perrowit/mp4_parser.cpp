/*
 * Reads an M4A container from front to back into a TrackInfo, then answers questions about the
 * packets its tables describe. ParseMovie clears the TrackInfo and runs a Walker over it; the
 * nested read methods each use up their atom's payload, so the stream stands at the next header
 * when they return. A false from any level passes straight up and ends the parse. PacketWalker
 * later steps through the filled size and duration tables, keeping its own place in them, and
 * AnnouncedPcmBytes adds up the same tables without moving it. Parsing must therefore come first.
 */
#include "controls/Perrowit/mp4_parser.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace pl::perrowit {

// ---- ByteStreamReader ----

std::size_t ByteStreamReader::read(void* dst, std::size_t n) {
    // A read of nothing succeeds through readExact as well, and leaves a possibly null pointer
    // from an empty buffer out of fread.
    if (n == 0) return 0;
    return std::fread(dst, 1, n, file_);
}

bool ByteStreamReader::readExact(void* dst, std::size_t n) { return read(dst, n) == n; }

// Appends n bytes to what `out` already holds. The buffer grows by at most 64 KiB before each
// read, so a huge size in a short file costs little memory: 150000 bytes arrive as 65536, 65536
// and 18928. After a failed read the last step stays in `out`, partly unfilled by the file.
bool ByteStreamReader::readInto(std::vector<uint8_t>& out, uint64_t n) {
    constexpr uint64_t kChunk = 64 * 1024;
    while (n > 0) {
        const std::size_t step = static_cast<std::size_t>(std::min(n, kChunk));
        const std::size_t at = out.size();
        out.resize(at + step);
        if (!readExact(out.data() + at, step)) return false;
        n -= step;
    }
    return true;
}

bool ByteStreamReader::u8(uint8_t& v) { return readExact(&v, 1); }

// Big-endian, as the container stores its numbers: bytes 0xAC 0x44 give 44100. On a short read `v`
// keeps its old value.
bool ByteStreamReader::u16(uint16_t& v) {
    uint8_t b[2];
    if (!readExact(b, 2)) return false;
    v = static_cast<uint16_t>((b[0] << 8) | b[1]);
    return true;
}

bool ByteStreamReader::u32(uint32_t& v) {
    uint8_t b[4];
    if (!readExact(b, 4)) return false;
    // Each byte is widened before the shift; as a plain int, a first byte of 0x80 or more would be
    // shifted into the sign bit.
    v = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    return true;
}

bool ByteStreamReader::skip(uint64_t n) {
    if (n == 0) return true;
    // The quick way for seekable input. A seek beyond the end of a regular file still succeeds, so
    // a truncated file shows up at the next read and not here. Input that cannot seek, such as a
    // pipe, falls through to reading the bytes and dropping them.
    if (n <= uint64_t(INT64_MAX) && fseeko(file_, static_cast<off_t>(n), SEEK_CUR) == 0) return true;
    uint8_t scratch[4096];
    while (n > 0) {
        const std::size_t step = static_cast<std::size_t>(std::min<uint64_t>(n, sizeof scratch));
        if (!readExact(scratch, step)) return false;
        n -= step;
    }
    return true;
}

// Fails on a stream without a position, such as a pipe, and then leaves `pos` as it was.
bool ByteStreamReader::tell(int64_t& pos) {
    const off_t p = ftello(file_);
    if (p < 0) return false;
    pos = p;
    return true;
}

bool ByteStreamReader::seek(int64_t pos) {
    return fseeko(file_, static_cast<off_t>(pos), SEEK_SET) == 0;
}

// ---- atom walk ----

namespace {

using Code = uint32_t;

// Being constexpr, it can serve as a case label. The parameter type accepts exactly four
// characters plus the terminator, so a code of the wrong length does not compile.
constexpr Code fourcc(const char (&s)[5]) {
    return (Code(uint8_t(s[0])) << 24) | (Code(uint8_t(s[1])) << 16) | (Code(uint8_t(s[2])) << 8) |
           Code(uint8_t(s[3]));
}

std::string codeText(Code c) {
    std::string s(4, ' ');
    // Takes the top byte first, so the text reads in the order the bytes had in the file.
    for (int i = 0; i < 4; ++i) {
        const char ch = static_cast<char>((c >> (24 - 8 * i)) & 0xFF);
        // Never echo control bytes from a stranger's file to a terminal.
        s[i] = (ch >= 0x20 && ch < 0x7F) ? ch : '?';
    }
    return s;
}

// The attribute lets the compiler check the arguments against the format string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    // Longer text is cut to 255 characters; vsnprintf always terminates the buffer.
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// Keeps references to the reader, the result and the message sink, so all three must outlive it. A
// broken rule is reported through fail(); a read that comes up short returns false without a
// message.
class Walker {
public:
    Walker(ByteStreamReader& r, TrackInfo& info, const MessageSink& messages)
        : r_(r), info_(info), say_(messages) {}

    bool parseMovie();

private:
    // Returns false so that a caller can report and give up in one statement. The sink may be
    // empty, hence the test before the call.
    bool fail(const std::string& message) {
        if (say_) say_(message);
        return false;
    }

    struct Child {
        uint32_t size = 0;
        Code type = 0;
        // Wraps around for a size below 8, so it may be used only after readContainer has checked
        // the size.
        uint64_t payload() const { return size - 8u; }
    };

    // Walks the children of a container whose payload is `left` bytes. `sizeMessage` names the
    // fault when a child does not fit; `child` handles one child and returns false to fail.
    template <class SizeMessage, class Handler>
    bool readContainer(uint64_t left, SizeMessage&& sizeMessage, Handler&& child) {
        // `left` is charged with the whole child before the handler runs, and the handler must
        // consume exactly c.payload() bytes. With 100 bytes left and a child of size 40, the
        // handler takes 32 after the 8-byte header and 60 remain.
        while (left > 0) {
            Child c;
            // Fewer than 8 bytes cannot hold a header; no size has been read yet, so the message
            // gets 0.
            if (left < 8) return fail(sizeMessage(0u, left));
            if (!r_.u32(c.size) || !r_.u32(c.type)) return false;
            // The lower bound makes each round use up at least a header, so the loop ends; the
            // upper bound keeps a child from reaching into its parent's neighbours.
            if (c.size < 8 || c.size > left) return fail(sizeMessage(c.size, left));
            left -= c.size;
            if (!child(c)) return false;
        }
        return true;
    }

    // Runs a leaf handler on `payload` bytes; the handler reports how many it read (never more)
    // and the rest of the atom is passed over.
    template <class F>
    bool leaf(uint64_t payload, F&& body) {
        // `used` starts at 0, so a handler that returns true without setting it has its whole
        // payload skipped. The payload minus `used` must be exactly what is still unread, or every
        // later header would be read from the wrong place.
        uint64_t used = 0;
        if (!body(payload, used)) return false;
        return used <= payload && r_.skip(payload - used);
    }

    bool readMoov(uint64_t payload);
    bool readTrak(uint64_t payload);
    bool readMdia(uint64_t payload);
    bool readHdlr(uint64_t payload, uint64_t& used);
    bool readMinf(uint64_t payload);
    bool readStbl(uint64_t payload);
    bool readStsd(uint64_t payload, uint64_t& used);
    bool readStts(uint64_t payload, uint64_t& used);
    bool readStsz(uint64_t payload, uint64_t& used);
    bool readStco(uint64_t payload, uint64_t& used);
    bool readStsc(uint64_t payload, uint64_t& used);

    ByteStreamReader& r_;
    TrackInfo& info_;
    const MessageSink& say_;
};

// Accepts both file layouts. With moov first, the parse ends at the following mdat, with the
// stream on its first payload byte. With mdat first, its position is remembered, the payload
// skipped, and the stream sent back there once moov has been read.
bool Walker::parseMovie() {
    bool foundMovie = false;
    bool foundMediaData = false;
    bool haveMediaPos = false;
    int64_t mediaPos = 0;

    for (;;) {
        uint32_t size = 0;
        Code type = 0;
        if (!r_.u32(size)) return false;
        // Tested before the type is read while the movie is still to come; after it, a size of 1
        // must first pass through the damage check below.
        if (size == 1 && !foundMovie) return fail("need 64bit support");
        if (!r_.u32(type)) return false;
        // After the movie only the media data is wanted, and the chunk offsets tell where it
        // lies: a header there that is not one is damage, not the end of the file's use.
        bool printable = true;
        for (int i = 0; i < 4; ++i) {
            const unsigned ch = (type >> (8 * i)) & 0xFF;
            printable = printable && ch >= 0x20 && ch < 0x7F;
        }
        // Succeeds with the damage noted and no media extent recorded from this header. Without
        // chunk offsets nothing else places the packets, so the same header then falls through to
        // the ordinary errors.
        if (foundMovie && (size < 8 || size == 1 || !printable) && !info_.chunkOffsets.empty()) {
            info_.damage = "the header of the media data is damaged";
            return true;
        }
        if (size == 1) return fail("need 64bit support");
        if (size < 8) return fail(format("(top) strange size for chunk %s: %u", codeText(type).c_str(), size));
        const uint64_t payload = size - 8u;

        switch (type) {
        case fourcc("ftyp"): {
            // Brand and minor version take 8 bytes, then come compatible brands of 4 bytes each.
            // The multiple-of-4 test lets the loop below count down to exactly 0 instead of
            // wrapping: a payload of 24 gives four rounds.
            if (payload < 8 || payload % 4 != 0) return fail("strange size for chunk ftyp");
            uint32_t brand = 0, minor = 0;
            if (!r_.u32(brand)) return false;
            // The code is padded with a space; only the major brand decides, the compatible ones
            // are read and dropped.
            if (brand != fourcc("M4A ")) return fail("not M4A file");
            if (!r_.u32(minor)) return false;
            for (uint64_t left = payload - 8; left > 0; left -= 4) {
                uint32_t compatible = 0;
                if (!r_.u32(compatible)) return false;
            }
            break;
        }
        case fourcc("free"):
            if (!r_.skip(payload)) return false;
            break;
        case fourcc("mdat"):
            if (payload == 0) {
                if (foundMovie) return true;
                foundMediaData = true;
                break;
            }
            info_.mediaDataLength = static_cast<uint32_t>(payload);
            // Taken right after the header, so it is the offset of the first payload byte. If the
            // stream cannot tell its position the parse goes on, which suffices when moov came
            // first.
            haveMediaPos = r_.tell(mediaPos);
            if (haveMediaPos) {
                info_.mediaDataStart = mediaPos;
                info_.mediaDataEnd = uint64_t(mediaPos) + payload;
            }
            // Returns before the skip, so the caller can read packets from here on.
            if (foundMovie) return true;
            if (!r_.skip(payload)) return false;
            foundMediaData = true;
            break;
        case fourcc("moov"):
            if (!readMoov(payload)) return false;
            if (foundMediaData) {
                // The media data has already gone by, and without a remembered position there is
                // no way back to it.
                if (!haveMediaPos) return fail("stream contains mdat before moov but is not seekable");
                if (!r_.seek(mediaPos)) return fail("error while seeking stream to mdat pos");
                return true;
            }
            foundMovie = true;
            break;
        default:
            return fail("(top) unknown chunk id: " + codeText(type));
        }
    }
}

std::string fixedMessage(const char* text) { return text; }

// Descends into trak alone and steps over the listed atoms that decoding does not need. Each trak
// writes to the same TrackInfo.
bool Walker::readMoov(uint64_t left) {
    return readContainer(
        left, [](uint64_t, uint64_t) { return fixedMessage("strange size for chunk inside moov"); },
        [&](const Child& c) {
            switch (c.type) {
            case fourcc("mvhd"): case fourcc("elst"): case fourcc("iods"): case fourcc("udta"):
                return r_.skip(c.payload());
            case fourcc("trak"):
                return readTrak(c.payload());
            default:
                return fail("(moov) unknown chunk id: " + codeText(c.type));
            }
        });
}

bool Walker::readTrak(uint64_t left) {
    return readContainer(
        left, [](uint64_t, uint64_t) { return fixedMessage("strange size for chunk inside trak"); },
        [&](const Child& c) {
            switch (c.type) {
            case fourcc("tkhd"): case fourcc("edts"):
                return r_.skip(c.payload());
            case fourcc("mdia"):
                return readMdia(c.payload());
            default:
                return fail("(trak) unknown chunk id: " + codeText(c.type));
            }
        });
}

bool Walker::readMdia(uint64_t left) {
    return readContainer(
        left, [](uint64_t, uint64_t) { return fixedMessage("strange size for chunk inside mdia"); },
        [&](const Child& c) {
            switch (c.type) {
            case fourcc("mdhd"):
                // Passed over because the durations come from stts and the sample rate from stsd.
                return r_.skip(c.payload());
            case fourcc("hdlr"):
                return leaf(c.payload(), [&](uint64_t p, uint64_t& used) { return readHdlr(p, used); });
            case fourcc("minf"):
                return readMinf(c.payload());
            default:
                return fail("(mdia) unknown chunk id: " + codeText(c.type));
            }
        });
}

// The subtype is not examined here; it is the smhd test in readMinf that turns away tracks that
// are not sound.
bool Walker::readHdlr(uint64_t payload, uint64_t& used) {
    // version, flags, component type, subtype, manufacturer, flags, flags mask, name length
    if (payload < 25) return fail("strange size for chunk hdlr");
    // Six 4-byte fields and the name length byte make 25.
    uint8_t fixed[25];
    if (!r_.readExact(fixed, sizeof fixed)) return false;
    // Writers that store the name as a C string have no length byte; the name is never used,
    // so read no further than the atom whatever that byte says.
    const uint64_t nameLength = std::min<uint64_t>(fixed[24], payload - 25);
    // Large enough for any length byte. With a payload of 33 and a length byte of 40, the minimum
    // above gives 8.
    uint8_t name[255];
    if (!r_.readExact(name, static_cast<std::size_t>(nameLength))) return false;
    used = 25 + nameLength;
    return true;
}

// Unlike the other containers this one expects a fixed order: smhd, dinf, stbl. `left` is reduced
// by each atom's full size, header included.
bool Walker::readMinf(uint64_t payload) {
    uint32_t size = 0, type = 0;
    if (payload < 16) return fail("unexpected size in media info");
    if (!r_.u32(size) || !r_.u32(type)) return false;
    if (size != 16) return fail("unexpected size in media info");
    if (type != fourcc("smhd")) return fail("not a sound header! can't handle this.");
    if (!r_.skip(8)) return false;
    uint64_t left = payload - 16;

    uint32_t dinfSize = 0;
    if (left < 8) return fail("expected dinf, didn't get it.");
    if (!r_.u32(dinfSize) || !r_.u32(type)) return false;
    if (type != fourcc("dinf")) return fail("expected dinf, didn't get it.");
    // Must come before the subtraction below, which would wrap for a size under 8.
    if (dinfSize < 8 || dinfSize > left) return fail("strange size for chunk inside minf");
    if (!r_.skip(dinfSize - 8u)) return false;
    left -= dinfSize;

    uint32_t stblSize = 0;
    if (left < 8) return fail("expected stbl, didn't get it.");
    if (!r_.u32(stblSize) || !r_.u32(type)) return false;
    if (type != fourcc("stbl")) return fail("expected stbl, didn't get it.");
    if (stblSize < 8 || stblSize > left) return fail("strange size for chunk inside minf");
    if (!readStbl(stblSize - 8u)) return false;
    left -= stblSize;

    // Bytes after the sample table are passed over.
    return left == 0 || r_.skip(left);
}

// The tables may come in any order, as no handler relies on another's result. A missing one is not
// an error at this level; haveSampleDescription tells whether stsd was seen.
bool Walker::readStbl(uint64_t left) {
    return readContainer(
        left,
        [](uint64_t size, uint64_t remaining) {
            return format("strange size for chunk inside stbl (%lu) (remaining: %lu)",
                          (unsigned long)size, (unsigned long)remaining);
        },
        [&](const Child& c) {
            switch (c.type) {
            case fourcc("stco"):
                return leaf(c.payload(), [&](uint64_t p, uint64_t& used) { return readStco(p, used); });
            case fourcc("stsc"):
                return leaf(c.payload(), [&](uint64_t p, uint64_t& used) { return readStsc(p, used); });
            case fourcc("stsd"):
                return leaf(c.payload(), [&](uint64_t p, uint64_t& used) { return readStsd(p, used); });
            case fourcc("stts"):
                return leaf(c.payload(), [&](uint64_t p, uint64_t& used) { return readStts(p, used); });
            case fourcc("stsz"):
                return leaf(c.payload(), [&](uint64_t p, uint64_t& used) { return readStsz(p, used); });
            default:
                return fail("(stbl) unknown chunk id: " + codeText(c.type));
            }
        });
}

// The in-memory counterpart of u32(); four bytes must be readable at `p`.
uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

bool Walker::readStsd(uint64_t payload, uint64_t& used) {
    if (payload < 8) return fail("strange size for chunk stsd");
    uint32_t versionFlags = 0, count = 0;
    if (!r_.u32(versionFlags) || !r_.u32(count)) return false;
    if (count != 1) return fail("only expecting one entry in sample description atom!");

    uint8_t fixed[36];
    // 8 bytes of table head plus the 36 that a sound entry has before its codec-specific tail: an
    // 8-byte atom header and 28 bytes of fields.
    if (payload < 8 + 36) return fail("strange size for sample description entry");
    if (!r_.readExact(fixed, sizeof fixed)) return false;
    const uint32_t entrySize = be32(fixed);
    if (entrySize < 36 || entrySize > payload - 8) return fail("strange size for sample description entry");
    // Stored before the format is tested, so a caller can still see what kind of track it was
    // after the parse has failed.
    std::memcpy(info_.format, fixed + 4, 4);
    // The data reference index (normally 1) is not needed to decode.
    info_.channels = be16(fixed + 24);
    info_.sampleSize = be16(fixed + 26);
    // The rate is a 16.16 fixed-point number; this takes its whole part.
    info_.sampleRate = be16(fixed + 32);

    // Codec data: fixed prefix, the entry's tail as stored, then 8 zero bytes.
    static const uint8_t prefix[12] = {0, 0, 0, 12, 'f', 'r', 'm', 'a', 'a', 'l', 'a', 'c'};
    // The entry's tail lands at byte 12, behind the prefix. An entry of 72 bytes has a tail of 36,
    // giving 12 + 36 + 8 = 56 bytes of codec data.
    info_.codecData.assign(prefix, prefix + 12);
    if (!r_.readInto(info_.codecData, entrySize - 36u)) return false;
    info_.codecData.resize(info_.codecData.size() + 8, 0);
    used = 8 + uint64_t(entrySize);

    info_.haveSampleDescription = true;
    // Fails without a message; info_.format holds the reason.
    if (!info_.isFormat("alac")) return false;
    // The decoder reads its configuration from bytes 24..47 of the codec data.
    if (info_.codecData.size() < 48) return fail("sample description too short for alac");
    // The 16-bit rate field of the sound description cannot hold rates above 65535 Hz; the
    // codec configuration carries the full rate.
    const uint32_t configRate = be32(info_.codecData.data() + 44);
    // A tail of 28 to 32 bytes passes the length check but leaves bytes 44..47 in the zero
    // padding. The rate then reads as 0 and the one from the sound description stands.
    if (configRate != 0) info_.sampleRate = configRate;
    return true;
}

bool Walker::readStts(uint64_t payload, uint64_t& used) {
    if (payload < 8) return fail("strange size for chunk stts");
    uint32_t versionFlags = 0, count = 0;
    if (!r_.u32(versionFlags) || !r_.u32(count)) return false;
    // Bounds the count by the atom before memory is reserved for it: a payload of 24 has room for
    // (24 - 8) / 8 = 2 entries.
    if (count > (payload - 8) / 8) return fail("too many entries in chunk stts");
    info_.timeToSample.clear();
    info_.timeToSample.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        TimeToSample t;
        if (!r_.u32(t.sampleCount) || !r_.u32(t.sampleDuration)) return false;
        info_.timeToSample.push_back(t);
    }
    used = 8 + uint64_t(count) * 8;  // bytes after the table are passed over
    return true;
}

bool Walker::readStsz(uint64_t payload, uint64_t& used) {
    if (payload < 12) return fail("strange size for chunk stsz");
    uint32_t versionFlags = 0, uniform = 0, count = 0;
    if (!r_.u32(versionFlags) || !r_.u32(uniform)) return false;
    // Both forms are reset first, so sizes from an earlier stsz cannot mix with this one.
    info_.sampleSizes.clear();
    info_.uniformSampleSize = uniform;
    info_.uniformSampleCount = 0;
    if (uniform != 0) {
        // Every packet has this size (common when all frames are stored uncompressed).
        if (!r_.u32(info_.uniformSampleCount)) return false;
        used = 12;
        return true;
    }
    if (!r_.u32(count)) return false;
    if (count > (payload - 12) / 4) return fail("too many entries in chunk stsz");
    info_.sampleSizes.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t s = 0;
        if (!r_.u32(s)) return false;
        info_.sampleSizes.push_back(s);
    }
    used = 12 + uint64_t(count) * 4;  // bytes after the table are passed over
    return true;
}

// A chunk table's head: its version and flags, and an entry count that must fit the atom with
// entries of `entryBytes`. A head that contradicts its atom notes `damage`; `used` says how much
// of the atom was read.
enum class TableHead { Unreadable, Damaged, Read };
// Damaged leaves `used` at 0 if the atom is too short for a head, or at 8 if the count does not
// fit; leaf() then skips the rest, so the walk continues at the next atom. Unreadable means the
// file itself ended, which the callers treat as failure.
TableHead readTableHead(ByteStreamReader& r, TrackInfo& info, uint64_t payload, uint64_t entryBytes,
                        const char* damage, uint32_t& count, uint64_t& used) {
    used = 0;
    count = 0;
    uint32_t versionFlags = 0;
    if (payload < 8) {
        info.damage = damage;
        return TableHead::Damaged;
    }
    if (!r.u32(versionFlags) || !r.u32(count)) return TableHead::Unreadable;
    used = 8;
    if (count > (payload - 8) / entryBytes) {
        info.damage = damage;
        return TableHead::Damaged;
    }
    return TableHead::Read;
}

// The chunk tables only place packets, which the sizes alone do for a file written in one
// piece: one that contradicts its atom is left empty and the damage noted.
bool Walker::readStco(uint64_t payload, uint64_t& used) {
    uint32_t count = 0;
    const TableHead head = readTableHead(r_, info_, payload, 4, "the chunk offset table is damaged", count, used);
    if (head == TableHead::Unreadable) return false;
    // `used` is 0 only for an atom too short to have a head; whatever table was there before then
    // stays.
    if (used > 0) info_.chunkOffsets.clear();
    // True keeps the parse going; the noted damage is the only trace.
    if (head == TableHead::Damaged) return true;
    info_.chunkOffsets.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t o = 0;
        if (!r_.u32(o)) return false;
        info_.chunkOffsets.push_back(o);
    }
    used += uint64_t(count) * 4;
    return true;
}

// Entries are stored as read: whether chunk numbers rise or counts make sense is not checked here.
bool Walker::readStsc(uint64_t payload, uint64_t& used) {
    uint32_t count = 0;
    const TableHead head = readTableHead(r_, info_, payload, 12, "the sample-to-chunk table is damaged", count, used);
    if (head == TableHead::Unreadable) return false;
    if (used > 0) info_.sampleToChunk.clear();
    if (head == TableHead::Damaged) return true;
    info_.sampleToChunk.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        SampleToChunk e;
        if (!r_.u32(e.firstChunk) || !r_.u32(e.samplesPerChunk) || !r_.u32(e.descriptionIndex)) return false;
        info_.sampleToChunk.push_back(e);
    }
    used += uint64_t(count) * 12;
    return true;
}

}  // namespace

bool ParseMovie(ByteStreamReader& reader, TrackInfo& info, const MessageSink& messages) {
    // Drops everything from an earlier parse. After a failure, `info` keeps what was read up to
    // that point.
    info = TrackInfo{};
    Walker w(reader, info, messages);
    return w.parseMovie();
}

// The caller must not ask for more than packetCount() packets, since the size lookup has no bounds
// check. entryEnd_ is the index just past the packets of the current duration entry. With entries
// (3, 4096) and (1, 1000), packets 0 to 2 get 4096, packet 3 moves entryEnd_ from 3 to 4 and gets
// 1000.
PacketEntry PacketWalker::next() {
    PacketEntry e;
    const auto& tts = info_.timeToSample;
    if (!started_) {
        started_ = true;
        entryEnd_ = tts.empty() ? 0 : tts[0].sampleCount;
    }
    e.size = info_.uniformSampleSize != 0 ? info_.uniformSampleSize
                                          : info_.sampleSizes[static_cast<std::size_t>(index_)];
    // A loop rather than a single step, so entries with a count of 0 are passed over.
    while (entry_ < tts.size() && entryEnd_ <= index_) {
        ++entry_;
        if (entry_ < tts.size()) entryEnd_ += tts[entry_].sampleCount;
    }
    // Past the end of the table the packet still has its size, but lookupOk is not set and no
    // duration is filled in.
    if (entry_ < tts.size()) {
        e.duration = tts[entry_].sampleDuration;
        e.lookupOk = true;
    }
    ++index_;
    return e;
}

// Moves on by n packets and returns the sum of their durations, going entry by entry instead of
// packet by packet. `fallback` stands in for a duration of 0 and for packets beyond the table.
// From the start of (3, 4096), (1, 1000), skipping 4 gives 3 * 4096 + 1000 = 13288.
uint64_t PacketWalker::skip(uint64_t n, uint32_t fallback) {
    const auto& tts = info_.timeToSample;
    if (!started_) {
        started_ = true;
        entryEnd_ = tts.empty() ? 0 : tts[0].sampleCount;
    }
    // Stops at the last packet; the inner minimum keeps the subtraction from wrapping if index_ is
    // already past the count.
    n = std::min(n, info_.packetCount() - std::min(index_, info_.packetCount()));
    uint64_t sum = 0;
    while (n > 0) {
        while (entry_ < tts.size() && entryEnd_ <= index_) {
            ++entry_;
            if (entry_ < tts.size()) entryEnd_ += tts[entry_].sampleCount;
        }
        uint64_t take = n;
        uint64_t duration = fallback;
        if (entry_ < tts.size()) {
            // The loop above leaves entryEnd_ greater than index_, so at least one packet is taken
            // and the outer loop always advances.
            take = std::min(n, entryEnd_ - index_);
            if (tts[entry_].sampleDuration != 0) duration = tts[entry_].sampleDuration;
        }
        sum += take * duration;
        index_ += take;
        n -= take;
    }
    return sum;
}

uint32_t NominalFrameLength(const TrackInfo& info) {
    const auto& c = info.codecData;
    // The frame length is the first field of the decoder configuration, at bytes 24..27; 0 means
    // there is none.
    if (c.size() < 28) return 0;
    return (uint32_t(c[24]) << 24) | (uint32_t(c[25]) << 16) | (uint32_t(c[26]) << 8) | c[27];
}

// Stereo 16-bit sound has 4 bytes per frame, so ten packets with entries (9, 4096) and (1, 1000)
// announce 37864 * 4 = 151456 bytes. A duration of 0 counts as a full frame.
uint64_t AnnouncedPcmBytes(const TrackInfo& info) {
    const uint64_t frameBytes = uint64_t(info.channels) * (info.sampleSize / 8u);
    const uint64_t nominal = NominalFrameLength(info);
    uint64_t left = info.packetCount();
    uint64_t total = 0;
    for (const TimeToSample& t : info.timeToSample) {
        if (left == 0) break;
        // Entries that cover more packets than the size table lists are cut off at the real count.
        const uint64_t covered = std::min<uint64_t>(t.sampleCount, left);
        total += covered * (t.sampleDuration != 0 ? t.sampleDuration : nominal) * frameBytes;
        left -= covered;
    }
    // A damaged table that covers fewer packets than there are, or none: the rest are full frames.
    total += left * nominal * frameBytes;
    return total;
}

}  // namespace pl::perrowit
