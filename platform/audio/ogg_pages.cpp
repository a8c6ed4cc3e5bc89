/*
 * Walks an Ogg file page by page and reports whether the first page's stream has a hole, where it
 * begins, and whether the streams are ended. Bytes are read into a sliding buffer, and each
 * candidate page must pass its checksum before its fields count. After a mismatch the scan moves
 * on by one byte until a good page turns up.
 */
#include "platform/audio/ogg_pages.h"

#include "platform/file/regular_file.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace pl::audio {
namespace {

const std::array<uint32_t, 256>& crcTable() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            // Shifts the highest bit out first, as Ogg's CRC does. For i = 1, seven shifts bring
            // the bit to the top and the eighth leaves 0x04C11DB7, so t[1] is the polynomial
            // itself.
            for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    return table;
}

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The page's checksum is computed with its own field taken as zero.
bool checksumRight(const uint8_t* page, std::size_t size) {
    const auto& t = crcTable();
    uint32_t crc = 0;
    auto add = [&](const uint8_t* p, std::size_t n) {
        while (n--) crc = (crc << 8) ^ t[((crc >> 24) ^ *p++) & 0xFF];
    };
    static const uint8_t kZeros[4] = {};
    add(page, 22);
    add(kZeros, 4);
    // The caller passes at least the 27 bytes of a page header, so this subtraction can't wrap.
    add(page + 26, size - 26);
    return crc == le32(page + 22);
}

}  // namespace

OggPages scanOggPages(const std::string& path) {
    OggPages out;
    std::FILE* f = file::openRegularFile(path);
    if (!f) return out;
    std::vector<uint8_t> buf;
    std::size_t at = 0;
    bool eof = false;
    // Makes `want` bytes from `at` on available; false when the file ends first.
    auto have = [&](std::size_t want) {
        // Reading may move or shift the buffer, so pointers into it must be taken again after each
        // call. Bytes before `at` are dropped first, which keeps memory bounded for long files.
        while (buf.size() - at < want && !eof) {
            if (at > 0) {
                buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(at));
                at = 0;
            }
            const std::size_t old = buf.size();
            buf.resize(old + (1 << 16));
            const std::size_t n = std::fread(buf.data() + old, 1, 1 << 16, f);
            buf.resize(old + n);
            if (n == 0) eof = true;
        }
        return buf.size() - at >= want;
    };
    std::map<uint32_t, bool> ended;  // each stream seen: whether its last page ends it
    bool pageSeen = false;
    bool skipped = false;  // bytes that are no page since the last good one
    int64_t lastSeq = -1;
    int64_t granule = 0;
    uint32_t serial = 0;
    while (have(27)) {
        const uint8_t* p = buf.data() + at;
        if (std::memcmp(p, "OggS", 4) != 0 || p[4] != 0) {
            ++at;
            skipped = true;
            continue;
        }
        const std::size_t segments = p[26];
        if (!have(27 + segments)) break;
        p = buf.data() + at;
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments; ++i) body += p[27 + i];
        const std::size_t size = 27 + segments + body;
        if (!have(size)) break;  // a page the file stops inside
        p = buf.data() + at;
        if (!checksumRight(p, size)) {
            // The length came from a page that failed its check, so it can't be used to jump
            // ahead; a good page may start inside the span.
            ++at;
            skipped = true;
            continue;
        }
        const uint8_t flags = p[5];
        int64_t pageGranule = 0;
        std::memcpy(&pageGranule, p + 6, 8);  // little-endian on every machine this runs on
        const uint32_t pageSerial = le32(p + 14);
        // Held in 64 bits so that -1 can mean no page yet and lastSeq + 1 can't overflow.
        const int64_t seq = le32(p + 18);
        if (!pageSeen) serial = pageSerial;
        if (pageSerial == serial) {
            // After sequence number 7 a page numbered 9 is a gap. Junk before the very first page
            // is not.
            const bool gap = (pageSeen && skipped) || (lastSeq >= 0 && seq != lastSeq + 1);
            if (gap && !out.hole) {
                out.hole = true;
                out.granuleBeforeHole = granule;
            }
            // Flag 2 marks a stream's first page. The body needs 12 bytes because the pre-skip
            // sits in bytes 10 and 11, low byte first: 0x38, 0x01 gives 312.
            if ((flags & 2) && body >= 12 && std::memcmp(p + 27 + segments, "OpusHead", 8) == 0)
                out.preSkip = int64_t(p[27 + segments + 10]) | int64_t(p[27 + segments + 11]) << 8;
            // A granule position of -1 means that no packet ends on the page, so the last known
            // one stays.
            if (pageGranule >= 0) granule = pageGranule;
            lastSeq = seq;
        } else if (pageSeen && skipped && !out.hole) {
            out.hole = true;
            out.granuleBeforeHole = granule;
        }
        // Each page overwrites the entry, so the last page seen of a stream decides.
        ended[pageSerial] = (flags & 4) != 0;
        pageSeen = true;
        skipped = false;
        at += size;
    }
    std::fclose(f);
    out.read = pageSeen;
    for (const auto& [s, e] : ended)
        if (!e) out.ended = false;
    return out;
}

}  // namespace pl::audio
