/*
 * Gathers tag items from the end of an input, as APE and ID3v1 tags, and writes them out as one
 * APE version 2 tag. Both readers parse a block of bytes and pass each field to add(), which turns
 * the value into UTF-8 through toUtf8() and stores it in items_. A reader skips keys already
 * listed, so the tag read first wins, while a direct add() replaces the value. render() builds the
 * complete tag in memory; write() sends it and empties the list. Code pages must be set before
 * reading, as values are converted on arrival.
 */
#include "controls/Ostrafen/tags/ape_tag.h"

#include <algorithm>
#include <cstring>

#include "controls/Ostrafen/tags/codepage_tables.h"

namespace pl::ostrafen::tags {
namespace {

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void putLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

bool equalKeys(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The last `count` bytes of an open file (fewer when the file is shorter).
std::vector<uint8_t> readTail(std::FILE* file, long count) {
    std::vector<uint8_t> out;
    if (!file || std::fseek(file, 0, SEEK_END) != 0) return out;
    const long size = std::ftell(file);
    if (size <= 0) return out;
    const long n = std::min(size, count);
    if (std::fseek(file, size - n, SEEK_SET) != 0) return out;
    out.resize(static_cast<size_t>(n));
    out.resize(std::fread(out.data(), 1, out.size(), file));
    return out;
}

}  // namespace

// The position is the genre byte of an ID3v1 tag, for example 17 for Rock, so entries must keep
// their order. A missing string would shift the later ones and leave a null pointer at the end.
const std::array<const char*, 148> kGenreNames = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz",
    "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno",
    "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno",
    "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental",
    "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk",
    "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave",
    "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy",
    "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American",
    "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal",
    "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk",
    "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic",
    "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock",
    "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour",
    "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus",
    "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad",
    "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "A capella",
    "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror", "Indie",
    "BritPop", "Negerpunk", "Polsk Punk", "Beat", "Christian Gangsta", "Heavy Metal",
    "Black Metal", "Crossover", "Contemporary C", "Christian Rock", "Merengue", "Salsa",
    "Thrash Metal", "Anime", "JPop", "SynthPop",
};

const std::array<uint16_t, 256>& codePageMap(int codePage) {
    for (const CodePageTable& t : kCodePageTables)
        if (t.codePage == codePage) return t.toUnicode;
    // Code page 850 must be in the table, or this call would repeat without end.
    return codePageMap(850);
}

const char* tagStatusText(ApeTagStatus status) {
    switch (status) {
        case ApeTagStatus::Ok: return "Tag read or written.";
        case ApeTagStatus::NoTag: return "No tag.";
        case ApeTagStatus::UnknownVersion: return "Unknown APE tag version.";
        case ApeTagStatus::Damaged: return "Damaged tag.";
        case ApeTagStatus::TooLong: return "Tag is longer than the maximum recommended 8 KByte.";
        case ApeTagStatus::WriteFailed: return "Error writing APE tag.";
    }
    return "Unknown tag status.";
}

std::string tooLongMessage(uint32_t tagSize) {
    char text[128];
    std::snprintf(text, sizeof text, "Tag is %.1f Kbyte long. This is longer than the maximum recommended 8 KByte.",
                  tagSize / 1024.0);
    return text;
}

// Picks the shortest form for the code point: U+20AC takes three bytes, E2 82 AC. Surrogates are
// not filtered here, so callers must replace them first. Values from 0x200000 up use the old five
// and six byte forms, beyond what Unicode assigns.
void putUtf8(std::string& out, uint32_t cp) {
    if (cp == 13 || cp == 0xFFFE || cp == 0xFFFF) return;
    auto put = [&out](uint32_t v) { out.push_back(static_cast<char>(v)); };
    if (cp < 0x80) {
        put(cp);
    } else if (cp < 0x800) {
        put(0xC0 | (cp >> 6));
        put(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        put(0xE0 | (cp >> 12));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
    } else if (cp < 0x200000) {
        put(0xF0 | (cp >> 18));
        put(0x80 | ((cp >> 12) & 0x3F));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
    } else if (cp < 0x4000000) {
        put(0xF8 | (cp >> 24));
        for (int s = 18; s >= 0; s -= 6) put(0x80 | ((cp >> s) & 0x3F));
    } else {
        put(0xFC | ((cp >> 30) & 0x01));
        for (int s = 24; s >= 0; s -= 6) put(0x80 | ((cp >> s) & 0x3F));
    }
}

bool isUtf16WithBom(const uint8_t* b, size_t length) {
    if (length < 4 || (length & 1) || b[0] != 0xFF || b[1] != 0xFE) return false;
    for (size_t i = 2; i < length; i += 2) {
        const uint16_t u = static_cast<uint16_t>(b[i] | b[i + 1] << 8);
        if (u == 0xFFFE || u == 0xFFFF) return false;
        if (u >= 0xDC00 && u <= 0xDFFF) return false;  // low surrogate without a high one
        if (u >= 0xD800 && u <= 0xDBFF) {
            // The partner of a high surrogate ends at i + 3, so one in the last unit fails here
            // before any byte past the end is read.
            if (i + 3 >= length) return false;
            const uint16_t next = static_cast<uint16_t>(b[i + 2] | b[i + 3] << 8);
            if (next < 0xDC00 || next > 0xDFFF) return false;
            i += 2;
        }
    }
    return true;
}

std::string TagItemList::toUtf8(const uint8_t* v, size_t n, TextEncoding encoding, uint32_t& flags) const {
    std::string out;
    out.reserve(n * 3);
    auto utf16 = [&out](const uint8_t* p, size_t units) {
        for (size_t i = 0; i < units; ++i) {
            uint32_t u = static_cast<uint32_t>(p[2 * i] | p[2 * i + 1] << 8);
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
                const uint32_t lo = static_cast<uint32_t>(p[2 * i + 2] | p[2 * i + 3] << 8);
                if (lo >= 0xDC00 && lo <= 0xDFFF) {
                    // Joins the halves: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
                    u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                    ++i;
                }
            }
            if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;  // a lone surrogate is no character
            putUtf8(out, u);
        }
    };
    switch (encoding) {
        case TextEncoding::Utf8:
            out.assign(reinterpret_cast<const char*>(v), n);
            break;
        case TextEncoding::Ansi:
        case TextEncoding::AnsiList:
        case TextEncoding::Oem: {
            const auto& map = codePageMap(encoding == TextEncoding::Oem ? oemCodePage_ : ansiCodePage_);
            for (size_t i = 0; i < n; ++i) {
                // A zero byte separates the values of a list in an APE item.
                if (encoding == TextEncoding::AnsiList && v[i] == ';') out.push_back('\0');
                else putUtf8(out, map[v[i]]);
            }
            break;
        }
        case TextEncoding::Utf16WithBom:
            if (isUtf16WithBom(v, n)) {
                utf16(v + 2, (n - 2) / 2);
                // In an APE item's flags the value 2 marks binary content; the value is now text,
                // so that bit goes. A value that fails the check is copied as it is, with its
                // flags kept.
                flags &= ~2u;
            } else {
                out.assign(reinterpret_cast<const char*>(v), n);
            }
            break;
        case TextEncoding::Utf16:
            utf16(v, n);
            break;
        case TextEncoding::Latin1:
            for (size_t i = 0; i < n; ++i) putUtf8(out, v[i]);
            break;
    }
    return out;
}

TagItem* TagItemList::findMutable(std::string_view key) {
    for (TagItem& item : items_)
        if (equalKeys(item.key, key)) return &item;
    return nullptr;
}

const TagItem* TagItemList::find(std::string_view key) const {
    return const_cast<TagItemList*>(this)->findMutable(key);
}

bool TagItemList::has(std::string_view key) const { return find(key) != nullptr; }

void TagItemList::add(std::string_view key, const uint8_t* value, size_t length, TextEncoding encoding,
                      uint32_t flags) {
    std::string utf8 = toUtf8(value, length, encoding, flags);
    if (TagItem* item = findMutable(key)) {
        item->value = std::move(utf8);
        item->flags = flags;
        return;
    }
    // Tested after the search, so a full list still accepts new values for keys it holds.
    if (items_.size() >= kMaxItems) return;
    items_.push_back({std::string(key), std::move(utf8), flags});
}

ApeTagStatus TagItemList::readApeTag(const uint8_t* data, size_t size) {
    if (size < 32) return ApeTagStatus::NoTag;
    const uint8_t* footer = data + size - 32;
    if (std::memcmp(footer, "APETAGEX", 8) != 0) return ApeTagStatus::NoTag;
    const uint32_t version = le32(footer + 8);
    if (version != 1000 && version != 2000) return ApeTagStatus::UnknownVersion;
    const uint32_t tagSize = le32(footer + 12);
    // The size field counts items and footer but not the header. It must exceed 32, which also
    // keeps the next subtraction from wrapping.
    if (tagSize <= 32) return ApeTagStatus::Damaged;
    const size_t itemBytes = tagSize - 32;
    // Items may fill kReadBuffer, 32768 bytes, so the largest size is 32800, just what the file
    // overload loads; the second test keeps p inside the data.
    if (itemBytes > kReadBuffer || tagSize > size) return ApeTagStatus::Damaged;
    const uint8_t* p = data + size - tagSize;
    const uint8_t* end = p + itemBytes;
    const uint32_t count = le32(footer + 16);
    const TextEncoding encoding = version == 1000 ? TextEncoding::Latin1 : TextEncoding::Utf8;
    // The count comes from the file and is no promise: when the bytes run out or a length does not
    // fit, the loop stops, the items found so far stay and the result is still Ok.
    for (uint32_t i = 0; i < count; ++i) {
        // Every length is checked against the bytes that are really there.
        if (end - p < 8) break;
        const uint32_t valueLength = le32(p);
        const uint32_t flags = le32(p + 4);
        p += 8;
        const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
        if (!zero) break;
        const std::string_view key(reinterpret_cast<const char*>(p), static_cast<size_t>(zero - p));
        p = zero + 1;
        // Compares with the space left rather than adding to p, as a huge length could move the
        // pointer past the buffer.
        if (valueLength > static_cast<size_t>(end - p)) break;
        const uint8_t* value = p;
        p += valueLength;
        if (has(key)) continue;
        size_t length = valueLength;
        // Drops one closing zero; zeros between the values of a list stay.
        if (length > 0 && value[length - 1] == 0) --length;
        add(key, value, length, encoding, flags);
    }
    return ApeTagStatus::Ok;
}

ApeTagStatus TagItemList::readId3v1Tag(const uint8_t* data, size_t size) {
    if (size < 128) return ApeTagStatus::NoTag;
    const uint8_t* t = data + size - 128;
    if (std::memcmp(t, "TAG", 3) != 0) return ApeTagStatus::NoTag;
    // A tag whose five text fields all start with zero counts as absent, even if a genre or track
    // is set.
    if (t[3] == 0 && t[33] == 0 && t[63] == 0 && t[93] == 0 && t[97] == 0) return ApeTagStatus::NoTag;
    // ID3v1.1 puts the track number in the last comment byte after a zero, so the comment then
    // ends at 124 instead of 126.
    const bool hasTrack = t[125] == 0 && t[126] != 0;
    auto field = [&](const char* key, int from, int to) {
        // Both ends are inclusive. Padding of spaces and zeros is cut from the right, and a field
        // with nothing left adds no item.
        int last = to;
        while (last >= from && (t[last] == ' ' || t[last] == 0)) --last;
        if (last < from || has(key)) return;
        add(key, t + from, static_cast<size_t>(last - from + 1), TextEncoding::Ansi, 0);
    };
    field("Title", 3, 32);
    field("Artist", 33, 62);
    field("Album", 63, 92);
    field("Year", 93, 96);
    field("Comment", 97, hasTrack ? 124 : 126);
    if (t[127] < kGenreNames.size() && !has("Genre")) add("Genre", kGenreNames[t[127]], TextEncoding::Utf8, 0);
    if (hasTrack && !has("Track")) add("Track", std::to_string(t[126]), TextEncoding::Utf8, 0);
    return ApeTagStatus::Ok;
}

ApeTagStatus TagItemList::readApeTag(std::FILE* file) {
    std::vector<uint8_t> tail = readTail(file, static_cast<long>(kReadBuffer + 32));
    return readApeTag(tail.data(), tail.size());
}

ApeTagStatus TagItemList::readId3v1Tag(std::FILE* file) {
    std::vector<uint8_t> tail = readTail(file, 128);
    return readId3v1Tag(tail.data(), tail.size());
}

std::vector<uint8_t> TagItemList::render() const {
    std::vector<uint8_t> out;
    if (items_.empty()) return out;
    std::vector<const TagItem*> sorted;
    for (const TagItem& item : items_) sorted.push_back(&item);
    // Stable, so items of equal length keep their order in the list.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TagItem* a, const TagItem* b) { return a->value.size() < b->value.size(); });
    // Starts with the footer's 32 bytes, leaves out the header's, and has to be known before the
    // header is written. One item Year = 1999 adds 8 + 4 + 1 + 4 = 17, giving 49 in the field and
    // 81 bytes in all.
    uint64_t size = 32;
    for (const TagItem* item : sorted) size += 8 + item->key.size() + 1 + item->value.size();
    auto frame = [&](uint32_t flags) {
        out.insert(out.end(), {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'});
        putLe32(out, 2000);
        putLe32(out, static_cast<uint32_t>(size));
        putLe32(out, static_cast<uint32_t>(sorted.size()));
        putLe32(out, flags);
        out.insert(out.end(), 8, 0);
    };
    // Bit 31 says the tag has a header, bit 29 that this block is it; the footer sets bit 31
    // alone.
    frame(0xA0000000u);
    for (const TagItem* item : sorted) {
        putLe32(out, static_cast<uint32_t>(item->value.size()));
        putLe32(out, item->flags);
        out.insert(out.end(), item->key.begin(), item->key.end());
        out.push_back(0);
        out.insert(out.end(), item->value.begin(), item->value.end());
    }
    frame(0x80000000u);
    return out;
}

ApeTagStatus TagItemList::write(std::FILE* file) {
    if (items_.empty()) return ApeTagStatus::NoTag;
    const std::vector<uint8_t> tag = render();
    // Emptied before the write, so the items are gone even after WriteFailed.
    items_.clear();
    if (std::fwrite(tag.data(), 1, tag.size(), file) != tag.size()) return ApeTagStatus::WriteFailed;
    // Taking off the header's 32 bytes gives the size in the tag's own field, which is measured
    // against the limit.
    return tag.size() - 32 > kRecommendedMaximum ? ApeTagStatus::TooLong : ApeTagStatus::Ok;
}

}  // namespace pl::ostrafen::tags
