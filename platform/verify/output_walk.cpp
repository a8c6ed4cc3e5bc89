#include "platform/verify/output_walk.h"
#include "platform/file/regular_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

namespace pl::verify {

const char* walkStatusText(WalkStatus status) {
    switch (status) {
    case WalkStatus::Whole: return "whole";
    case WalkStatus::Damaged: return "damaged";
    case WalkStatus::NotWalkable: return "nothing to walk";
    case WalkStatus::Unreadable: return "cannot be read";
    }
    return "";
}

namespace {

using Bytes = std::span<const uint8_t>;

uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t le16(const uint8_t* p) { return uint32_t(p[1]) << 8 | p[0]; }
uint32_t le32(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }
uint64_t le64(const uint8_t* p) { return uint64_t(le32(p + 4)) << 32 | le32(p); }

// --- checksums ------------------------------------------------------------------------------
// Table-driven, eight bytes a step: a FLAC file's frames are all checked, so this is the walk's cost.

// CRC-16 with polynomial 0x8005, most significant bit first, starting from 0 (FLAC frames).
// Sixteen bytes a step: every byte of a FLAC output goes through it.
struct Crc16Msb {
    std::array<std::array<uint16_t, 256>, 16> t{};
    Crc16Msb() {
        for (unsigned b = 0; b < 256; ++b) {
            unsigned c = b << 8;
            for (int i = 0; i < 8; ++i) c = (c & 0x8000) ? (c << 1) ^ 0x8005 : c << 1;
            t[0][b] = uint16_t(c);
        }
        for (int k = 1; k < 16; ++k)
            for (unsigned b = 0; b < 256; ++b)
                t[k][b] = uint16_t((t[k - 1][b] << 8) ^ t[0][t[k - 1][b] >> 8]);
    }
    uint16_t update(uint16_t crc, const uint8_t* p, size_t n) const {
        while (n >= 16) {
            crc = uint16_t(t[15][p[0] ^ (crc >> 8)] ^ t[14][p[1] ^ (crc & 0xFF)] ^ t[13][p[2]] ^ t[12][p[3]] ^
                           t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^ t[7][p[8]] ^ t[6][p[9]] ^
                           t[5][p[10]] ^ t[4][p[11]] ^ t[3][p[12]] ^ t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]]);
            p += 16;
            n -= 16;
        }
        while (n >= 8) {
            crc = uint16_t(t[7][p[0] ^ (crc >> 8)] ^ t[6][p[1] ^ (crc & 0xFF)] ^ t[5][p[2]] ^ t[4][p[3]] ^
                           t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
            p += 8;
            n -= 8;
        }
        while (n--) crc = uint16_t((crc << 8) ^ t[0][(crc >> 8) ^ *p++]);
        return crc;
    }
};

// CRC-16 with polynomial 0xA001, least significant bit first, starting from 0 (the MP3 encoder's tag).
struct Crc16Lsb {
    std::array<std::array<uint16_t, 256>, 8> t{};
    Crc16Lsb() {
        for (unsigned b = 0; b < 256; ++b) {
            unsigned c = b;
            for (int i = 0; i < 8; ++i) c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
            t[0][b] = uint16_t(c);
        }
        for (int k = 1; k < 8; ++k)
            for (unsigned b = 0; b < 256; ++b) t[k][b] = uint16_t((t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF]);
    }
    uint16_t update(uint16_t crc, const uint8_t* p, size_t n) const {
        while (n >= 8) {
            crc = uint16_t(t[7][p[0] ^ (crc & 0xFF)] ^ t[6][p[1] ^ (crc >> 8)] ^ t[5][p[2]] ^ t[4][p[3]] ^
                           t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
            p += 8;
            n -= 8;
        }
        while (n--) crc = uint16_t((crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF]);
        return crc;
    }
};

// CRC-32 with polynomial 0x04C11DB7, most significant bit first, starting from 0 (Ogg pages).
struct Crc32Ogg {
    std::array<std::array<uint32_t, 256>, 4> t{};
    Crc32Ogg() {
        for (uint32_t b = 0; b < 256; ++b) {
            uint32_t c = b << 24;
            for (int i = 0; i < 8; ++i) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
            t[0][b] = c;
        }
        for (int k = 1; k < 4; ++k)
            for (unsigned b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] << 8) ^ t[0][t[k - 1][b] >> 24];
    }
    uint32_t update(uint32_t crc, const uint8_t* p, size_t n) const {
        while (n >= 4) {
            crc ^= be32(p);
            crc = t[3][crc >> 24] ^ t[2][(crc >> 16) & 0xFF] ^ t[1][(crc >> 8) & 0xFF] ^ t[0][crc & 0xFF];
            p += 4;
            n -= 4;
        }
        while (n--) crc = (crc << 8) ^ t[0][(crc >> 24) ^ *p++];
        return crc;
    }
};

// The common CRC-32 (reflected 0xEDB88320, inverted), as the Musepack stream header carries it.
uint32_t crc32Common(const uint8_t* p, size_t n) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t b = 0; b < 256; ++b) {
            uint32_t c = b;
            for (int i = 0; i < 8; ++i) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[b] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    while (n--) crc = (crc >> 8) ^ table[(crc ^ *p++) & 0xFF];
    return ~crc;
}

uint8_t crc8(const uint8_t* p, size_t n) {
    uint8_t crc = 0;
    while (n--) {
        crc ^= *p++;
        for (int i = 0; i < 8; ++i) crc = uint8_t((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

const Crc16Msb& crc16Msb() {
    static const Crc16Msb c;
    return c;
}
const Crc16Lsb& crc16Lsb() {
    static const Crc16Lsb c;
    return c;
}
const Crc32Ogg& crc32Ogg() {
    static const Crc32Ogg c;
    return c;
}

Walk damaged(const char* format, std::string why) {
    Walk w;
    w.status = WalkStatus::Damaged;
    w.format = format;
    w.detail = std::move(why);
    return w;
}

Walk notWalkable(const char* format) {
    Walk w;
    w.format = format;
    return w;
}

Walk whole(const char* format, uint64_t frames, uint32_t rate) {
    Walk w;
    w.status = WalkStatus::Whole;
    w.format = format;
    w.frames = frames;
    w.sampleRate = rate;
    return w;
}

std::string at(uint64_t offset) { return " at byte " + std::to_string(offset); }

// The bytes a walk reads: all in memory, or a file read through a window that moves along it
// (a large output is walked without holding all of it).
class Source {
public:
    explicit Source(Bytes all) : data_(all.data()), size_(all.size()), length_(all.size()) {}
    Source(int fd, uint64_t size, uint8_t* window, size_t capacity)
        : data_(window), size_(size), fd_(fd), window_(window), capacity_(capacity) {}
    uint64_t size() const { return size_; }
    bool failed() const { return failed_; }
    // [at, at + n) in one piece (n at most the window; at + n at most size()); null when the
    // file cannot be read. The piece stays valid until the next call.
    const uint8_t* view(uint64_t at, size_t n) {
        if (at >= start_ && at + n <= start_ + length_) return data_ + (at - start_);
        if (fd_ < 0 || n > capacity_ || at + n > size_) return nullptr;
        start_ = at;
        length_ = 0;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(capacity_, size_ - at));
        while (length_ < want) {
            const ssize_t got = ::pread(fd_, window_ + length_, want - length_, static_cast<off_t>(at + length_));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            length_ += static_cast<size_t>(got);
        }
        if (length_ < n) {
            failed_ = true;
            length_ = 0;
            return nullptr;
        }
        return data_;
    }
    // Calls f(piece, size) over [from, to) in order.
    template <class F>
    bool each(uint64_t from, uint64_t to, F&& f) {
        const uint64_t step = fd_ < 0 ? std::max<uint64_t>(to - from, 1) : capacity_;
        while (from < to) {
            const size_t n = static_cast<size_t>(std::min(step, to - from));
            const uint8_t* p = view(from, n);
            if (!p) return false;
            f(p, n);
            from += n;
        }
        return true;
    }

private:
    const uint8_t* data_;
    uint64_t size_;
    uint64_t start_ = 0;
    size_t length_ = 0;
    int fd_ = -1;
    uint8_t* window_ = nullptr;
    size_t capacity_ = 0;
    bool failed_ = false;
};

// Where the audio of a frame stream ends: tags that taggers append (ID3v1, APEv2, Lyrics3) come off.
uint64_t audioEnd(Source& src, uint64_t start) {
    uint64_t end = src.size();
    for (;;) {
        const uint8_t* p = nullptr;
        if (end >= start + 128 && (p = src.view(end - 128, 3)) && std::memcmp(p, "TAG", 3) == 0) {
            end -= 128;
            continue;
        }
        if (end >= start + 32 && (p = src.view(end - 32, 32)) && std::memcmp(p, "APETAGEX", 8) == 0) {
            const uint64_t size = le32(p + 12) + ((le32(p + 20) & 0x80000000u) ? 32u : 0u);
            if (size < 32 || size > end - start) return end;
            end -= size;
            continue;
        }
        if (end >= start + 15 && (p = src.view(end - 15, 15)) && std::memcmp(p + 6, "LYRICS200", 9) == 0) {
            uint64_t size = 0;
            for (int i = 0; i < 6; ++i) {
                if (p[i] < '0' || p[i] > '9') return end;
                size = size * 10 + (p[i] - '0');
            }
            if (size + 15 > end - start) return end;
            end -= size + 15;
            continue;
        }
        return end;
    }
}

// Past any ID3v2 tags at the front.
uint64_t afterId3v2(Source& src) {
    uint64_t pos = 0;
    while (src.size() - pos >= 10) {
        const uint8_t* h = src.view(pos, 10);
        if (!h || std::memcmp(h, "ID3", 3) != 0) break;
        if ((h[6] | h[7] | h[8] | h[9]) & 0x80) break;
        const uint64_t size = uint64_t(h[6]) << 21 | uint64_t(h[7]) << 14 | uint64_t(h[8]) << 7 | h[9];
        const uint64_t total = 10 + size + ((h[5] & 0x10) ? 10 : 0);
        if (total > src.size() - pos) break;
        pos += total;
    }
    return pos;
}

// --- FLAC -----------------------------------------------------------------------------------

struct FlacHeader {
    uint32_t blockSize = 0;
    uint64_t number = 0;  // frame number (fixed blocking) or first sample (variable)
    size_t length = 0;    // header bytes, CRC-8 included
};

// The first i in [from, end - 1) where d[i] is 0xFF and d[i + 1] is `second`; `end` when none.
// Sixteen places at a time: 0xFF is common inside the frames, the pair is rare.
size_t findSync(const uint8_t* d, size_t from, size_t end, uint8_t second) {
    size_t i = from;
#if defined(__SSE2__)
    const __m128i ff = _mm_set1_epi8(static_cast<char>(0xFF)), sc = _mm_set1_epi8(static_cast<char>(second));
    for (; i + 17 <= end; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i + 1));
        const unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, ff), _mm_cmpeq_epi8(b, sc))));
        if (mask) return i + unsigned(__builtin_ctz(mask));
    }
#endif
    for (; i + 1 < end; ++i)
        if (d[i] == 0xFF && d[i + 1] == second) return i;
    return end;
}

// A frame header at p (sync checked by the caller), read against what STREAMINFO fixes.
bool readFlacHeader(const uint8_t* p, size_t avail, uint32_t rate, unsigned channels, unsigned bits, FlacHeader& h) {
    if (avail < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8) return false;
    const unsigned bsCode = p[2] >> 4, rateCode = p[2] & 15, chCode = p[3] >> 4, sizeCode = (p[3] >> 1) & 7;
    if (bsCode == 0 || rateCode == 15 || chCode > 10 || sizeCode == 3 || (p[3] & 1)) return false;
    const unsigned frameChannels = chCode < 8 ? chCode + 1 : 2;
    if (frameChannels != channels) return false;
    static constexpr unsigned kBits[8] = {0, 8, 12, 0, 16, 20, 24, 32};
    if (sizeCode != 0 && kBits[sizeCode] != bits) return false;
    static constexpr uint32_t kRates[12] = {0, 88200, 176400, 192000, 8000, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
    if (rateCode >= 1 && rateCode <= 11 && kRates[rateCode] != rate) return false;
    size_t i = 4;
    // The coded number: one to seven bytes, as UTF-8 codes a character.
    const uint8_t lead = p[i++];
    int more = 0;
    uint64_t v = 0;
    if (lead < 0x80) v = lead;
    else if ((lead & 0xE0) == 0xC0) v = lead & 0x1F, more = 1;
    else if ((lead & 0xF0) == 0xE0) v = lead & 0x0F, more = 2;
    else if ((lead & 0xF8) == 0xF0) v = lead & 0x07, more = 3;
    else if ((lead & 0xFC) == 0xF8) v = lead & 0x03, more = 4;
    else if ((lead & 0xFE) == 0xFC) v = lead & 0x01, more = 5;
    else if (lead == 0xFE) v = 0, more = 6;
    else return false;
    if (avail < i + size_t(more) + 4) return false;
    for (int k = 0; k < more; ++k) {
        if ((p[i] & 0xC0) != 0x80) return false;
        v = v << 6 | (p[i++] & 0x3F);
    }
    h.number = v;
    if (bsCode == 1) h.blockSize = 192;
    else if (bsCode <= 5) h.blockSize = 576u << (bsCode - 2);
    else if (bsCode == 6) h.blockSize = p[i++] + 1u;
    else if (bsCode == 7) h.blockSize = be16(p + i) + 1u, i += 2;
    else h.blockSize = 256u << (bsCode - 8);
    if (rateCode == 12) {
        if (p[i] * 1000u != rate) return false;
        i += 1;
    } else if (rateCode == 13) {
        if (be16(p + i) != rate) return false;
        i += 2;
    } else if (rateCode == 14) {
        if (be16(p + i) * 10u != rate) return false;
        i += 2;
    }
    if (crc8(p, i) != p[i]) return false;
    h.length = i + 1;
    return true;
}

// What is wrong with a metadata block's own layout, or null. Only what a decoder rejects, or the
// format forbids, is checked: our reader refuses a file with a malformed cue sheet or a second or
// resized STREAMINFO, and the reference decoder one whose comment block or application block
// contradicts its own lengths.
const char* flacBlockFault(Source& src, uint64_t body, uint32_t len, unsigned type) {
    const uint64_t end = body + len;
    // A 32-bit field at `at`, when it lies inside the block.
    auto field = [&](uint64_t at, bool little, uint64_t& v) {
        const uint8_t* p = at + 4 <= end ? src.view(at, 4) : nullptr;
        if (p) v = little ? le32(p) : be32(p);
        return p != nullptr;
    };
    switch (type) {
    case 0: return len == 34 ? nullptr : "STREAMINFO is not 34 bytes";
    case 2: return len >= 4 ? nullptr : "an application block has no identifier";
    case 3: return len % 18 == 0 ? nullptr : "a seek table is not whole seek points";
    case 4: {  // vendor string, then a count of comments, each a length and its text (little-endian)
        uint64_t at = body, n = 0, count = 0;
        if (!field(at, true, n) || n > end - at - 4) return "a comment block's vendor runs past the block";
        at += 4 + n;
        if (!field(at, true, count)) return "a comment block has no comment count";
        at += 4;
        for (uint64_t i = 0; i < count; ++i) {
            if (!field(at, true, n) || n > end - at - 4) return "a comment runs past its block";
            at += 4 + n;
        }
        return nullptr;
    }
    case 5: {  // 395 bytes of disc data, a track count, then tracks of 36 bytes and their indices
        const uint8_t* p = len >= 396 ? src.view(body + 395, 1) : nullptr;
        if (!p) return "a cue sheet is too short";
        const unsigned tracks = p[0];
        // Every track but the lead-out needs an index, and our reader wants one such track.
        if (tracks < 2) return "a cue sheet has no track";
        uint64_t at = body + 396;
        for (unsigned t = 0; t < tracks; ++t) {
            const uint8_t* tr = end - at >= 36 ? src.view(at, 36) : nullptr;
            if (!tr) return "a cue sheet's track runs past its block";
            const unsigned indices = tr[35];
            if ((indices == 0) != (t + 1 == tracks)) return "a cue sheet's track has the wrong number of indices";
            at += 36 + 12 * uint64_t(indices);
            if (at > end) return "a cue sheet's track runs past its block";
        }
        return nullptr;
    }
    case 6: {  // picture: type, MIME type, description, four numbers, data
        uint64_t at = body + 4, n = 0;
        for (int text = 0; text < 2; ++text) {
            if (!field(at, false, n) || n > end - at - 4) return "a picture block contradicts its lengths";
            at += 4 + n;
        }
        at += 16;
        if (!field(at, false, n) || n > end - at - 4) return "a picture block contradicts its lengths";
        return nullptr;
    }
    case 127: return "a metadata block has the forbidden type 127";
    default: return nullptr;
    }
}

Walk walkFlac(Source& src) {
    const char* F = "FLAC";
    uint64_t pos = 4;
    bool last = false, haveInfo = false;
    uint32_t rate = 0, minBlock = 0, maxBlock = 0;
    unsigned channels = 0, bits = 0;
    uint64_t total = 0;
    while (!last) {
        const uint8_t* m = src.size() - pos >= 4 ? src.view(pos, 4) : nullptr;
        if (!m) return damaged(F, "the metadata ends early");
        last = m[0] & 0x80;
        const unsigned type = m[0] & 0x7F;
        const uint32_t len = uint32_t(m[1]) << 16 | be16(m + 2);
        if (len > src.size() - pos - 4) return damaged(F, "a metadata block runs past the end");
        if ((type == 0) != (pos == 4)) return damaged(F, "STREAMINFO is not the first block alone" + at(pos));
        if (const char* fault = flacBlockFault(src, pos + 4, len, type)) return damaged(F, fault + at(pos));
        if (type == 0) {
            const uint8_t* s = src.view(pos + 4, 34);
            if (!s) return damaged(F, "STREAMINFO cannot be read");
            minBlock = be16(s);
            maxBlock = be16(s + 2);
            rate = be32(s + 10) >> 12;
            channels = ((s[12] >> 1) & 7) + 1;
            bits = ((uint32_t(s[12] & 1) << 4) | (s[13] >> 4)) + 1;
            total = uint64_t(s[13] & 15) << 32 | be32(s + 14);
            haveInfo = true;
        }
        pos += 4 + len;
    }
    if (!haveInfo || rate == 0 || maxBlock < 16 || minBlock > maxBlock) return damaged(F, "no usable STREAMINFO");
    const uint64_t end = audioEnd(src, pos);
    const Crc16Msb& crc = crc16Msb();
    uint64_t samples = 0, frame = 0;
    uint64_t start = pos;
    if (start >= end) {
        if (total == 0) return whole(F, 0, rate);
        return damaged(F, "no frames");
    }
    // A frame header is at most 16 bytes.
    auto header = [&](uint64_t at, FlacHeader& h) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(16, end - at));
        const uint8_t* p = src.view(at, n);
        return p && readFlacHeader(p, n, rate, channels, bits, h);
    };
    FlacHeader h;
    if (!header(start, h) || h.number != 0) return damaged(F, "no first frame" + at(start));
    const uint8_t syncSecond = src.view(start + 1, 1)[0];
    const bool variable = syncSecond & 1;
    constexpr uint64_t kPiece = 64 << 10;
    for (;;) {
        if (h.blockSize > maxBlock) return damaged(F, "a frame is longer than STREAMINFO allows" + at(start));
        // The frame runs to the next header whose number follows on and over which the CRC-16
        // comes out 0; the last one to the end of the audio. The CRC is kept up to where the
        // search has got, so the bytes it needs are read once.
        const uint64_t nextNumber = variable ? samples + h.blockSize : frame + 1;
        const bool lastFrame = total != 0 && samples + h.blockSize >= total;
        uint64_t scan = start + h.length, crcDone = start, next = 0;
        uint16_t c = 0;
        auto catchUp = [&](uint64_t to) {
            const bool ok = src.each(crcDone, to, [&](const uint8_t* p, size_t n) { c = crc.update(c, p, n); });
            crcDone = to;
            return ok;
        };
        FlacHeader nh;
        while (!lastFrame && scan + 1 < end) {
            if (!catchUp(scan)) return damaged(F, "cannot be read" + at(scan));
            const size_t n = static_cast<size_t>(std::min(kPiece, end - scan));
            const uint8_t* p = src.view(scan, n);
            if (!p) return damaged(F, "cannot be read" + at(scan));
            const size_t k = findSync(p, 0, n, syncSecond);
            if (k == n) {
                scan += n - 1;  // a pair may straddle the pieces
                continue;
            }
            const uint64_t cand = scan + k;
            scan = cand + 1;
            if (cand - start < h.length + 2 || !header(cand, nh) || nh.number != nextNumber) continue;
            if (!catchUp(cand)) return damaged(F, "cannot be read" + at(cand));
            if (c == 0) {
                next = cand;
                break;
            }
        }
        samples += h.blockSize;
        ++frame;
        if (next == 0) {
            if (!lastFrame && total != 0)
                return damaged(F, "the frames end early" + at(end) + ", after " + std::to_string(samples) + " samples");
            if (!catchUp(end)) return damaged(F, "cannot be read" + at(crcDone));
            if (c != 0) return damaged(F, "the last frame fails its CRC" + at(start));
            if (total != 0 && samples != total)
                return damaged(F, std::to_string(samples) + " samples in the frames, " + std::to_string(total) + " in STREAMINFO");
            return whole(F, samples, rate);
        }
        if (!lastFrame && h.blockSize < minBlock) return damaged(F, "a short frame before the last" + at(start));
        start = next;
        h = nh;
    }
}

// --- MP3 ------------------------------------------------------------------------------------

struct MpegHeader {
    unsigned version = 0;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    bool mono = false;
    uint32_t rate = 0;
    uint32_t length = 0;   // bytes of the whole frame
    uint32_t samples = 0;  // per frame
};

bool readMpegHeader(const uint8_t* p, MpegHeader& h) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    const unsigned version = (p[1] >> 3) & 3, layer = (p[1] >> 1) & 3;
    const unsigned rateIndex = p[2] >> 4, freqIndex = (p[2] >> 2) & 3;
    if (version == 1 || layer != 1 || rateIndex == 0 || rateIndex == 15 || freqIndex == 3) return false;
    static constexpr uint16_t kRate1[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr uint16_t kRate2[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static constexpr uint32_t kFreq[3] = {44100, 48000, 32000};
    h.version = version;
    h.mono = (p[3] >> 6) == 3;
    h.rate = kFreq[freqIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const uint32_t kbps = version == 3 ? kRate1[rateIndex] : kRate2[rateIndex];
    const uint32_t padding = (p[2] >> 1) & 1;
    h.samples = version == 3 ? 1152 : 576;
    h.length = (version == 3 ? 144000 : 72000) * kbps / h.rate + padding;
    return true;
}

Walk walkMp3(Source& src, uint64_t start) {
    const char* F = "MP3";
    const uint64_t end = audioEnd(src, start);
    MpegHeader first;
    const uint8_t* d = end - start >= 4 ? src.view(start, 4) : nullptr;
    if (!d || !readMpegHeader(d, first)) return notWalkable(F);
    // An Info (or Xing) frame first: the encoder's count of the frames after it, the file's
    // audio bytes, the start and end padding, and a CRC of those frames.
    bool info = false, haveCount = false, haveBytes = false, lame = false;
    uint32_t count = 0, bytes = 0, delay = 0, padding = 0;
    uint16_t musicCrc = 0;
    const size_t side = first.version == 3 ? (first.mono ? 17 : 32) : (first.mono ? 9 : 17);
    // Where the encoder puts it, and decoders look for it: after the side information, with no
    // room made for a frame CRC. Offsets below are within the first frame, held whole.
    const size_t x = 4 + side;
    const uint8_t* f = first.length <= end - start ? src.view(start, first.length) : nullptr;
    if (f && x + 8 <= first.length && (std::memcmp(f + x, "Xing", 4) == 0 || std::memcmp(f + x, "Info", 4) == 0)) {
        info = true;
        const uint32_t flags = be32(f + x + 4);
        size_t i = x + 8;
        const size_t frameEnd = first.length;
        auto field = [&](uint32_t bit, size_t size, uint32_t* out) {
            if (!(flags & bit)) return true;
            if (i + size > frameEnd) return false;
            if (out) *out = be32(f + i);
            i += size;
            return true;
        };
        if (!field(1, 4, &count) || !field(2, 4, &bytes) || !field(4, 100, nullptr) || !field(8, 4, nullptr))
            return damaged(F, "the Info frame is cut short");
        haveCount = flags & 1;
        haveBytes = flags & 2;
        if (i + 36 <= frameEnd && (std::memcmp(f + i, "LAME", 4) == 0 || std::memcmp(f + i, "L3.99", 5) == 0)) {
            const uint16_t tagCrc = crc16Lsb().update(0, f, i + 34);
            if (tagCrc != be16(f + i + 34)) return damaged(F, "the encoder's tag fails its CRC");
            lame = true;
            delay = uint32_t(f[i + 21]) << 4 | f[i + 22] >> 4;
            padding = uint32_t(f[i + 22] & 15) << 8 | f[i + 23];
            musicCrc = uint16_t(be16(f + i + 32));
        }
    }
    uint64_t pos = start + (info ? first.length : 0);
    uint64_t frames = 0;
    uint16_t crc = 0;
    const Crc16Lsb& table = crc16Lsb();
    while (pos < end) {
        MpegHeader h;
        const uint8_t* p = end - pos >= 4 ? src.view(pos, 4) : nullptr;
        if (!p || !readMpegHeader(p, h)) return damaged(F, "no frame" + at(pos));
        if (h.rate != first.rate || h.version != first.version) return damaged(F, "a frame of another stream" + at(pos));
        if (h.length > end - pos) return damaged(F, "the last frame is cut short" + at(pos));
        // The CRC runs along with the walk, so every byte is read once.
        if (lame) {
            const uint8_t* whole = src.view(pos, h.length);
            if (!whole) return damaged(F, "cannot be read" + at(pos));
            crc = table.update(crc, whole, h.length);
        }
        pos += h.length;
        ++frames;
    }
    if (info && haveCount && count != frames)
        return damaged(F, std::to_string(frames) + " frames, the Info frame counts " + std::to_string(count));
    if (info && haveBytes && bytes != end - start)
        return damaged(F, std::to_string(end - start) + " bytes of audio, the Info frame says " + std::to_string(bytes));
    if (lame && crc != musicCrc) return damaged(F, "the frames fail the CRC the encoder wrote");
    // Without the encoder's CRC over the frames nothing proves them intact: the decode tells.
    if (!lame) return notWalkable(F);
    const uint64_t all = frames * first.samples;
    const uint64_t trimmed = delay + uint64_t(padding);
    return whole(F, all > trimmed ? all - trimmed : 0, first.rate);
}

// --- ADTS (AAC) -----------------------------------------------------------------------------
// Checked for missing and cut frames only: ADTS frames as our encoder writes them carry no CRC.

Walk walkAdts(Source& src, uint64_t start) {
    const char* F = "AAC";
    const uint64_t end = audioEnd(src, start);
    uint64_t pos = start;
    unsigned firstRate = 99, firstChannels = 99;
    while (pos < end) {
        if (end - pos < 7) return damaged(F, "the last frame is cut short" + at(pos));
        const uint8_t* p = src.view(pos, 7);
        if (!p) return damaged(F, "cannot be read" + at(pos));
        if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) return damaged(F, "no frame" + at(pos));
        const unsigned rateIndex = (p[2] >> 2) & 15, channels = ((p[2] & 1) << 2) | (p[3] >> 6);
        const uint32_t length = (uint32_t(p[3] & 3) << 11) | (uint32_t(p[4]) << 3) | (p[5] >> 5);
        const unsigned headerSize = (p[1] & 1) ? 7 : 9;
        if (rateIndex >= 13 || length < headerSize) return damaged(F, "a bad frame header" + at(pos));
        if (firstRate == 99) firstRate = rateIndex, firstChannels = channels;
        if (rateIndex != firstRate || channels != firstChannels) return damaged(F, "a frame of another stream" + at(pos));
        if (length > end - pos) return damaged(F, "the last frame is cut short" + at(pos));
        pos += length;
    }
    if (firstRate == 99) return damaged(F, "no frames");
    // The frames are all there, but nothing tells whether they are intact (the decoder drops a
    // damaged one): the decode must tell how long the file is.
    return notWalkable(F);
}

// --- Ogg Vorbis -----------------------------------------------------------------------------

Walk walkOgg(Source& src) {
    const char* F = "Ogg Vorbis";
    const Crc32Ogg& crc = crc32Ogg();
    const uint64_t total = src.size();
    uint64_t pos = 0;
    uint32_t serial = 0, rate = 0, expectSeq = 0;
    int64_t granule = -1;
    bool ended = false;
    while (pos < total) {
        if (ended) return damaged(F, "data after the last page" + at(pos));
        const uint8_t* p = total - pos >= 27 ? src.view(pos, 27) : nullptr;
        if (!p || std::memcmp(p, "OggS", 4) != 0) return damaged(F, "no page" + at(pos));
        const unsigned segments = p[26];
        if (total - pos < 27 + uint64_t(segments)) return damaged(F, "a page is cut short" + at(pos));
        p = src.view(pos, 27 + segments);
        if (!p) return damaged(F, "cannot be read" + at(pos));
        size_t body = 0;
        for (unsigned i = 0; i < segments; ++i) body += p[27 + i];
        const size_t size = 27 + segments + body;  // at most 65,307 bytes
        if (size > total - pos) return damaged(F, "a page is cut short" + at(pos));
        p = src.view(pos, size);
        if (!p) return damaged(F, "cannot be read" + at(pos));
        if (p[4] != 0) return damaged(F, "an unknown page version" + at(pos));
        const unsigned type = p[5];
        const uint32_t pageSerial = le32(p + 14), seq = le32(p + 18), stored = le32(p + 22);
        static constexpr uint8_t kZero[4] = {0, 0, 0, 0};
        uint32_t c = crc.update(0, p, 22);
        c = crc.update(c, kZero, 4);
        c = crc.update(c, p + 26, size - 26);
        if (c != stored) return damaged(F, "a page fails its CRC" + at(pos));
        if (pos == 0) {
            const uint8_t* id = p + 27 + segments;
            if (!(type & 2) || body < 30 || id[0] != 1 || std::memcmp(id + 1, "vorbis", 6) != 0) return notWalkable(F);
            serial = pageSerial;
            rate = le32(id + 12);
            if (rate == 0) return damaged(F, "no sampling rate");
        } else if (pageSerial != serial || (type & 2)) {
            return notWalkable(F);  // chained or multiplexed: a shape our encoder never writes
        }
        if (seq != expectSeq) return damaged(F, "page " + std::to_string(expectSeq) + " is missing" + at(pos));
        ++expectSeq;
        const int64_t g = static_cast<int64_t>(le64(p + 6));
        if (g != -1) {
            if (g < granule) return damaged(F, "the positions run backwards" + at(pos));
            granule = g;
        }
        ended = type & 4;
        pos += size;
    }
    if (!ended) return damaged(F, "the last page is missing");
    return whole(F, granule > 0 ? uint64_t(granule) : 0, rate);
}

// --- Musepack SV8 ---------------------------------------------------------------------------
// Checked for missing and cut packets and the stream header's CRC; the audio packets carry none.

// A packet's size field: seven bits a byte, high bit set on all but the last.
bool readSize(const uint8_t* p, size_t avail, uint64_t& value, size_t& used) {
    value = 0;
    for (used = 0; used < avail && used < 9;) {
        const uint8_t c = p[used++];
        value = value << 7 | (c & 0x7F);
        if (!(c & 0x80)) return true;
    }
    return false;
}

Walk walkMusepack(Source& src) {
    const char* F = "Musepack";
    const uint64_t total = src.size();
    uint64_t pos = 4;
    uint64_t samples = 0, silence = 0, packets = 0;
    uint32_t framesPerPacket = 0;
    bool header = false;
    for (;;) {
        if (total - pos < 3) return damaged(F, "the stream ends before its end packet" + at(pos));
        // A packet's key and size field; only the stream header's body is read beyond them.
        const size_t head = static_cast<size_t>(std::min<uint64_t>(11, total - pos));
        const uint8_t* p = src.view(pos, head);
        if (!p) return damaged(F, "cannot be read" + at(pos));
        if (p[0] < 'A' || p[0] > 'Z' || p[1] < 'A' || p[1] > 'Z') return damaged(F, "no packet" + at(pos));
        const bool streamHeader = p[0] == 'S' && p[1] == 'H', audio = p[0] == 'A' && p[1] == 'P',
                   end = p[0] == 'S' && p[1] == 'E';
        uint64_t size = 0;
        size_t used = 0;
        if (!readSize(p + 2, head - 2, size, used) || size < 2 + used || size > total - pos)
            return damaged(F, "a packet is cut short" + at(pos));
        if (streamHeader) {
            const size_t bodySize = size_t(size) - 2 - used;
            if (header || bodySize < 4 + 1 + 2 + 2 || size > (64u << 10)) return damaged(F, "a bad stream header");
            const uint8_t* whole = src.view(pos, size_t(size));
            if (!whole) return damaged(F, "cannot be read" + at(pos));
            const uint8_t* body = whole + 2 + used;
            if (crc32Common(body + 4, bodySize - 4) != be32(body)) return damaged(F, "the stream header fails its CRC");
            if (body[4] != 8) return notWalkable(F);
            size_t i = 5, n = 0;
            if (!readSize(body + i, bodySize - i, samples, n)) return damaged(F, "a bad stream header");
            i += n;
            if (!readSize(body + i, bodySize - i, silence, n) || i + n + 2 > bodySize) return damaged(F, "a bad stream header");
            i += n;
            if ((body[i] >> 5) >= 4) return damaged(F, "a bad stream header");  // no such sampling rate
            framesPerPacket = 1u << (2 * (body[i + 1] & 7));
            header = true;
        } else if (audio) {
            if (!header) return damaged(F, "audio before the stream header");
            ++packets;
        } else if (end) {
            pos += size;
            break;
        }
        pos += size;
    }
    if (!header) return damaged(F, "no stream header");
    if (audioEnd(src, pos) != pos) return damaged(F, "something that is no tag after the stream" + at(pos));
    // The decoder gives back a frame's samples 481 later than they went in, so the frames must
    // reach that far past the announced end.
    constexpr uint64_t kFrame = 1152, kDelay = 481;
    const uint64_t needed = samples == 0 ? 0 : (samples + kDelay + kFrame - 1) / kFrame;
    const uint64_t neededPackets = (needed + framesPerPacket - 1) / framesPerPacket;
    if (packets != neededPackets)
        return damaged(F, std::to_string(packets) + " audio packets where " + std::to_string(samples) +
                              " samples take " + std::to_string(neededPackets));
    // Every packet is there, but audio packets carry no checksum and a decoder drops a damaged
    // one: the decode must tell how long the file is.
    return notWalkable(F);
}

// --- APE ------------------------------------------------------------------------------------

Walk walkApe(Source& src) {
    const char* F = "APE";
    const uint8_t* d = src.size() >= 52 ? src.view(0, 52) : nullptr;
    // The version our encoder writes. It is outside the MD5 and picks how a decoder reads the
    // frames, so any other is left to the decoder to judge.
    if (!d || le16(d + 4) != 3990) return notWalkable(F);
    const uint64_t descriptor = le32(d + 8), headerBytes = le32(d + 12), seekBytes = le32(d + 16),
                   wavHeader = le32(d + 20), frameBytes = le32(d + 24) | uint64_t(le32(d + 28)) << 32,
                   tail = le32(d + 32);
    uint8_t stored[16];
    std::memcpy(stored, d + 36, 16);
    if (descriptor < 52 || headerBytes < 24 || frameBytes > src.size()) return damaged(F, "a bad descriptor");
    const uint64_t headerAt = descriptor, seekAt = headerAt + headerBytes, dataAt = seekAt + seekBytes;
    const uint64_t dataEnd = dataAt + wavHeader + frameBytes + tail;
    if (dataEnd > src.size()) return damaged(F, "the file ends " + std::to_string(dataEnd - src.size()) + " bytes early");
    if (audioEnd(src, dataEnd) != dataEnd) return damaged(F, "something that is no tag after the data" + at(dataEnd));
    const uint8_t* h = src.view(headerAt, 24);
    if (!h) return damaged(F, "cannot be read");
    const uint32_t blocksPerFrame = le32(h + 4), finalBlocks = le32(h + 8), totalFrames = le32(h + 12);
    const uint32_t rate = le32(h + 20);
    if (totalFrames == 0 || blocksPerFrame == 0 || finalBlocks == 0 || finalBlocks > blocksPerFrame || rate == 0)
        return damaged(F, "a bad header");
    if (seekBytes < uint64_t(totalFrames) * 4) return damaged(F, "the frame table is short");
    // The frame table: each frame after the one before, all within the frame data.
    const uint64_t firstFrame = dataAt + wavHeader, framesEnd = firstFrame + frameBytes;
    uint64_t previous = 0;
    for (uint32_t i = 0; i < totalFrames; ++i) {
        const uint8_t* e = src.view(seekAt + 4 * uint64_t(i), 4);
        if (!e) return damaged(F, "cannot be read");
        const uint64_t offset = le32(e);
        if ((i == 0 && offset != firstFrame) || (i > 0 && offset <= previous) || offset >= framesEnd)
            return damaged(F, "frame " + std::to_string(i) + " is not where the frame table says");
        previous = offset;
    }
    // The MD5 the encoder wrote: the data (WAV header, frames, WAV tail), then header and table.
    std::unique_ptr<AVMD5, void (*)(void*)> md5(av_md5_alloc(), av_free);
    if (!md5) return notWalkable(F);
    uint8_t sum[16];
    av_md5_init(md5.get());
    auto add = [&](const uint8_t* p, size_t n) { av_md5_update(md5.get(), p, n); };
    if (!src.each(dataAt, dataEnd, add) || !src.each(headerAt, dataAt, add)) return damaged(F, "cannot be read");
    av_md5_final(md5.get(), sum);
    if (std::memcmp(sum, stored, 16) != 0) return damaged(F, "the MD5 does not match the data");
    return whole(F, uint64_t(totalFrames - 1) * blocksPerFrame + finalBlocks, rate);
}

// --- WAV ------------------------------------------------------------------------------------

// `b` may be the file's first bytes only, of a file of `total` bytes: the chunks up to the data
// are all the walk reads. Nothing (nullopt) when they reach past `b`.
std::optional<Walk> walkWav(Bytes b, uint64_t total) {
    const char* F = "WAV";
    const uint8_t* d = b.data();
    uint64_t pos = 12;
    uint32_t rate = 0, blockAlign = 0;
    bool fmt = false;
    while (pos < total) {
        if (total - pos < 8) return damaged(F, "a chunk is cut short" + at(pos));
        if (pos + 8 > b.size()) return std::nullopt;
        const uint64_t size = le32(d + pos + 4);
        const uint8_t* body = d + pos + 8;
        if (std::memcmp(d + pos, "fmt ", 4) == 0) {
            if (size < 16 || size > total - pos - 8) return damaged(F, "a bad format chunk");
            if (pos + 8 + size > b.size()) return std::nullopt;
            unsigned tag = le16(body);
            if (tag == 0xFFFE && size >= 40) tag = le16(body + 24);
            // Only formats whose length follows from their size; others are decoded.
            if (tag != 1 && tag != 3 && tag != 6 && tag != 7) return notWalkable(F);
            rate = le32(body + 4);
            blockAlign = le16(body + 12);
            const unsigned channels = le16(body + 2), bits = le16(body + 14);
            // A frame's size must follow from its channels and sample size, or a decoder refuses
            // the file (or reads another length from it).
            if (rate == 0 || channels == 0 || bits == 0 || blockAlign != channels * ((bits + 7) / 8))
                return damaged(F, "a bad format chunk");
            fmt = true;
        } else if (std::memcmp(d + pos, "data", 4) == 0) {
            if (!fmt) return damaged(F, "data before the format");
            if (size > total - pos - 8)
                return damaged(F, "the data is cut short: " + std::to_string(total - pos - 8) + " of " + std::to_string(size) + " bytes");
            return whole(F, size / blockAlign, rate);
        }
        if (size > total - pos - 8) return damaged(F, "a chunk is cut short" + at(pos));
        pos += 8 + size + (size & 1);
    }
    return damaged(F, "no data chunk");
}

bool isWav(Bytes b) { return b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WAVE", 4) == 0; }

}  // namespace

namespace {

// Every kind but WAV (whose walk reads its front only), over any source.
Walk walkSource(Source& src) {
    const size_t head = static_cast<size_t>(std::min<uint64_t>(4, src.size()));
    const uint8_t* d = head == 4 ? src.view(0, 4) : nullptr;
    if (!d) return notWalkable("");
    if (std::memcmp(d, "fLaC", 4) == 0) return walkFlac(src);
    if (std::memcmp(d, "OggS", 4) == 0) return walkOgg(src);
    if (std::memcmp(d, "MPCK", 4) == 0) return walkMusepack(src);
    if (std::memcmp(d, "MAC ", 4) == 0) return walkApe(src);
    const uint64_t start = afterId3v2(src);
    const uint8_t* f = src.size() - start >= 4 ? src.view(start, 4) : nullptr;
    if (f && f[0] == 0xFF) {
        if ((f[1] & 0xF6) == 0xF0) return walkAdts(src, start);
        if ((f[1] & 0xE0) == 0xE0) return walkMp3(src, start);
    }
    return notWalkable("");
}

}  // namespace

Walk walkAudio(Bytes b) {
    if (isWav(b)) return *walkWav(b, b.size());
    Source src(b);
    return walkSource(src);
}

Walk walkAudioFile(const std::string& path, size_t windowBytes) {
    Walk w;
    w.status = WalkStatus::Unreadable;
    const int fd = file::openRegularFd(path);
    if (fd < 0) return w;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < 0) {
        ::close(fd);
        return w;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // A WAV file's chunk headers are at its front: the samples need not be read.
    uint8_t front[4096];
    const ssize_t frontBytes = ::pread(fd, front, sizeof front, 0);
    if (frontBytes > 0 && isWav({front, size_t(frontBytes)})) {
        if (auto wav = walkWav({front, size_t(frontBytes)}, size)) {
            ::close(fd);
            return *wav;
        }
    }
    // Nothing to walk: not read any further.
    const bool walkable = frontBytes >= 4 && (std::memcmp(front, "fLaC", 4) == 0 || std::memcmp(front, "MAC ", 4) == 0 ||
                                              std::memcmp(front, "OggS", 4) == 0 || std::memcmp(front, "MPCK", 4) == 0 ||
                                              std::memcmp(front, "ID3", 3) == 0 || front[0] == 0xFF);
    if (!walkable) {
        ::close(fd);
        return frontBytes < 0 ? w : notWalkable("");
    }
    // Every kind is read through a small window that moves along the file and stays in the
    // cache: the memory a walk takes does not grow with the file.
    const size_t capacity = std::max(windowBytes, kMinWindow);
    static thread_local std::unique_ptr<uint8_t[]> window;
    static thread_local size_t windowCapacity = 0;
    if (windowCapacity != capacity) {
        window.reset(new uint8_t[capacity]);
        windowCapacity = capacity;
    }
    Source src(fd, size, window.get(), capacity);
    w = walkSource(src);
    ::close(fd);
    if (src.failed()) {
        w = Walk{};
        w.status = WalkStatus::Unreadable;
    }
    return w;
}

}  // namespace pl::verify
