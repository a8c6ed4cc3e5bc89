/*
 * Tests the reading, conversion and writing of APE and ID3v1 tags on byte buffers built by hand.
 * apeTag and id3v1 produce raw tags, withAudio puts filler in front of them, and the tests hand
 * the result to a TagItemList, which gathers the items of both kinds of tag under keys that ignore
 * case. Separate tests pin the code page maps and the genre names. The writing tests go the other
 * way: they fill a list, render or write it, and check the bytes, the status or the list read
 * back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "controls/Ostrafen/tags/ape_tag.h"
#include "controls/Ostrafen/tags/codepage_tables.h"
#include "test_support.h"

using namespace pl::ostrafen::tags;

namespace {

using Bytes = std::vector<uint8_t>;

// Shifts the lowest byte out first, so 0x80000000 becomes 00 00 00 80 whatever the byte order of
// the machine.
void putLe32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The value is stored by its size(), not up to a terminator, so it may hold zero bytes or text
// that is not UTF-8.
struct RawItem {
    std::string key;
    std::string value;
    uint32_t flags = 0;
};

// An APE tag as another program may have written it (footer only, like version 1).
Bytes apeTag(uint32_t version, const std::vector<RawItem>& items, int countDelta = 0) {
    Bytes body;
    for (const RawItem& i : items) {
        // An item is value length, flags, key, a zero byte, then the value. {"a", "b"} therefore
        // takes 4 + 4 + 1 + 1 + 1 = 11 bytes, and the tests that patch single bytes depend on this
        // order.
        putLe32(body, static_cast<uint32_t>(i.value.size()));
        putLe32(body, i.flags);
        body.insert(body.end(), i.key.begin(), i.key.end());
        body.push_back(0);
        body.insert(body.end(), i.value.begin(), i.value.end());
    }
    Bytes out = body;
    out.insert(out.end(), {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'});
    putLe32(out, version);
    // The size covers the items and this 32-byte footer: 11 bytes of items give 43.
    putLe32(out, static_cast<uint32_t>(body.size() + 32));
    // countDelta lets the footer claim a different number of items than the body holds. The sum is
    // made in int so that a negative delta works too.
    putLe32(out, static_cast<uint32_t>(static_cast<int>(items.size()) + countDelta));
    putLe32(out, 0x80000000u);
    out.insert(out.end(), 8, 0);
    return out;
}

// Fills the fixed 128-byte layout: title at 3, artist at 33, comment at 97, each cut at 30 bytes
// and padded with zeros, and the genre in the last byte. Album and year stay zero, so they count
// as blank.
Bytes id3v1(const std::string& title, const std::string& artist, const std::string& comment, int track, int genre) {
    Bytes t(128, 0);
    std::memcpy(t.data(), "TAG", 3);
    std::memcpy(t.data() + 3, title.data(), std::min<size_t>(30, title.size()));
    std::memcpy(t.data() + 33, artist.data(), std::min<size_t>(30, artist.size()));
    std::memcpy(t.data() + 97, comment.data(), std::min<size_t>(30, comment.size()));
    // The track takes the last two bytes of the comment field: a zero at 125 marks it and 126
    // holds the number. That leaves 125 - 97 = 28 bytes of comment.
    if (track > 0) {
        t[125] = 0;
        t[126] = static_cast<uint8_t>(track);
    }
    t[127] = static_cast<uint8_t>(genre);
    return t;
}

// The filler is exactly 1000 bytes long, so the first byte of the tag is at offset 1000; the
// damage tests compute their positions from that.
Bytes withAudio(const Bytes& tail) {
    Bytes file(1000, 0x55);
    file.insert(file.end(), tail.begin(), tail.end());
    return file;
}

// The placeholder keeps a missing item apart from one whose value is empty.
std::string value(const TagItemList& list, const char* key) {
    const TagItem* i = list.find(key);
    return i ? i->value : std::string("<none>");
}

// Adding under a key that differs only in case replaces value and flags but leaves the stored key
// alone.
TEST(TagItems, KeysCompareWithoutCaseAndKeepTheirFirstSpelling) {
    TagItemList list;
    list.add("ARTIST", "one", TextEncoding::Utf8, 1);
    list.add("Artist", "two", TextEncoding::Utf8, 4);
    ASSERT_EQ(list.items().size(), 1u);
    EXPECT_EQ(list.items()[0].key, "ARTIST");
    EXPECT_EQ(list.items()[0].value, "two");
    EXPECT_EQ(list.items()[0].flags, 4u);
    EXPECT_TRUE(list.has("artist"));
    EXPECT_FALSE(list.has("artis"));
    // The list is capped at 256 items. One is there already, so only 255 of these 300 new keys
    // find room, and the rest are dropped without an error.
    for (int i = 0; i < 300; ++i) list.add("k" + std::to_string(i), "v", TextEncoding::Utf8);
    EXPECT_EQ(list.items().size(), 256u);
}

// In the rows with a byte order mark, a good conversion clears bit 1 of the flags (3 becomes 1),
// as the value is now text. A lone surrogate, U+FFFF or an odd byte count makes the conversion
// fail; then the raw bytes stay, mark included, and so do the flags. D83D DE00 is a surrogate pair
// for U+1F600, hence four UTF-8 bytes.
TEST(TagItems, EncodingsBecomeUtf8) {
    struct Case {
        Bytes in;
        TextEncoding encoding;
        std::string out;
        uint32_t flagsIn, flagsOut;
    } cases[] = {
        {{0x80, 'a'}, TextEncoding::Ansi, "\xE2\x82\xAC" "a", 0, 0},      // 1252 euro
        {{0xE9}, TextEncoding::Latin1, "\xC3\xA9", 0, 0},
        {{'a', '\r', 'b'}, TextEncoding::Ansi, "ab", 0, 0},               // CR dropped
        {{'a', '\r', 'b'}, TextEncoding::Utf8, "a\rb", 0, 0},             // copied unchanged
        {{'x', ';', 'y'}, TextEncoding::AnsiList, std::string("x\0y", 3), 0, 0},
        {{0x82}, TextEncoding::Oem, "\xC3\xA9", 0, 0},                    // 850: e acute
        {{0xFF, 0xFE, 0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE}, TextEncoding::Utf16WithBom, "A\xF0\x9F\x98\x80", 3, 1},
        {{0xFF, 0xFE, 0x00, 0xDC}, TextEncoding::Utf16WithBom, std::string("\xFF\xFE\x00\xDC", 4), 3, 3},
        {{0xFF, 0xFE, 0xFF, 0xFF}, TextEncoding::Utf16WithBom, std::string("\xFF\xFE\xFF\xFF", 4), 2, 2},
        {{0xFF, 0xFE, 0x41}, TextEncoding::Utf16WithBom, std::string("\xFF\xFE\x41", 3), 2, 2},
        {{0xAC, 0x20, 0xFE, 0xFF}, TextEncoding::Utf16, "\xE2\x82\xAC", 0, 0},  // U+FFFE dropped
    };
    for (const Case& c : cases) {
        TagItemList list;
        // UTF-16 lengths count units.
        const size_t length = c.encoding == TextEncoding::Utf16 ? c.in.size() / 2 : c.in.size();
        // Utf16WithBom takes its length in bytes, which is how the three-byte row can pass half a
        // unit.
        list.add("k", c.in.data(), length, c.encoding, c.flagsIn);
        EXPECT_EQ(list.items()[0].value, c.out) << static_cast<int>(c.encoding);
        EXPECT_EQ(list.items()[0].flags, c.flagsOut) << static_cast<int>(c.encoding);
    }
    std::string big;
    putUtf8(big, 0x10FFFF);
    EXPECT_EQ(big, "\xF4\x8F\xBF\xBF");
}

// A map is indexed by the byte itself and gives one UTF-16 unit. Undefined bytes give U+FFFD, and
// a page without a map gets that of 850.
TEST(CodePages, EachMapAgreesWithKnownCharacters) {
    struct Case {
        int codePage;
        uint8_t byte;
        uint16_t expected;
    } cases[] = {
        {37, 0xC1, 0x0041},  {42, 0x41, 0xF041},  {437, 0x80, 0x00C7}, {500, 0x4A, 0x005B},
        {850, 0x82, 0x00E9}, {860, 0x84, 0x00E3}, {861, 0x8B, 0x00D0}, {863, 0x84, 0x00C2},
        {865, 0x9B, 0x00F8}, {874, 0xA1, 0x0E01}, {1250, 0x8A, 0x0160}, {1251, 0xC0, 0x0410},
        {1252, 0x80, 0x20AC}, {1253, 0xC1, 0x0391}, {1254, 0xD0, 0x011E}, {1255, 0xE0, 0x05D0},
        {1256, 0xC7, 0x0627}, {1257, 0xC0, 0x0104}, {1258, 0xD0, 0x0110}, {10000, 0x80, 0x00C4},
        {10000, 0xBD, 0x2126}, {10079, 0xBD, 0x2126}, {10079, 0xDB, 0x00A4}, {10079, 0xA0, 0x00DD},
        {1252, 0x81, 0xFFFD},  // undefined in the code page
        {65001, 0x82, 0x00E9},  // no map of its own: 850's
    };
    for (const Case& c : cases) EXPECT_EQ(codePageMap(c.codePage)[c.byte], c.expected) << c.codePage << " " << int(c.byte);
    // Pages 37 and 500 are EBCDIC and 42 moves its characters to U+F000 and up (0x41 is 0xF041),
    // so none of them has an ASCII half to compare. Control bytes below 0x20 are left out for all
    // pages.
    for (const CodePageTable& t : kCodePageTables)
        for (int b = 0; b < 0x80; ++b)
            if (t.codePage != 37 && t.codePage != 500 && t.codePage != 42 && b >= 0x20) {
                EXPECT_EQ(t.toUnicode[b], b) << t.codePage;  // ASCII half of the ASCII-based pages
            }
}

TEST(Id3v1, FieldsInEachCodePage) {
    struct Case {
        int codePage;
        std::string title;
        std::string expected;
    } cases[] = {
        {1252, "Caf\xE9 \x80", "Caf\xC3\xA9 \xE2\x82\xAC"},
        {1251, "\xCC\xE8\xF0", "\xD0\x9C\xD0\xB8\xD1\x80"},
        {1253, "\xC1\xE2", "\xCE\x91\xCE\xB2"},
        {437, "\x81" "ber", "\xC3\xBC" "ber"},
    };
    for (const Case& c : cases) {
        TagItemList list;
        // ID3v1 text follows the first of the two pages, so the page under test goes there while
        // the second stays 850 throughout.
        list.setCodePages(c.codePage, 850);
        const Bytes file = withAudio(id3v1(c.title, "Artist  ", "", 0, 9));
        ASSERT_EQ(list.readId3v1Tag(file.data(), file.size()), ApeTagStatus::Ok);
        EXPECT_EQ(value(list, "Title"), c.expected) << c.codePage;
        EXPECT_EQ(value(list, "Artist"), "Artist");  // trailing spaces trimmed
        EXPECT_EQ(value(list, "Genre"), "Metal");
        // An empty comment and a track of 0 add no item at all, rather than an empty one.
        EXPECT_FALSE(list.has("Comment"));
        EXPECT_FALSE(list.has("Track"));
    }
}

TEST(Id3v1, TrackGenreAndComment) {
    TagItemList list;
    // The comment is 30 bytes long, but track 7 overwrites its last two, X with the zero and Y
    // with the number, so 28 digits remain.
    const Bytes tag = id3v1("T", "", "0123456789012345678901234567XY", 7, 255);
    ASSERT_EQ(list.readId3v1Tag(tag.data(), tag.size()), ApeTagStatus::Ok);
    EXPECT_EQ(value(list, "Track"), "7");
    EXPECT_EQ(value(list, "Comment"), "0123456789012345678901234567");  // 28 bytes
    EXPECT_FALSE(list.has("Genre"));  // 255 is no genre
    EXPECT_FALSE(list.has("Artist"));

    TagItemList cr;
    // Without a track the comment field is read in full, and its CR is dropped as for other ANSI
    // text.
    const Bytes t2 = id3v1("T", "", "a\rb", 0, 147);
    ASSERT_EQ(cr.readId3v1Tag(t2.data(), t2.size()), ApeTagStatus::Ok);
    EXPECT_EQ(value(cr, "Comment"), "ab");
    EXPECT_EQ(value(cr, "Genre"), "SynthPop");

    // Blank fields everywhere that count: no tag.
    Bytes blank(128, 0);
    std::memcpy(blank.data(), "TAG", 3);
    // A genre alone does not make a tag: byte 3 is set here, yet the result is NoTag and the list
    // stays empty.
    blank[127] = 3;
    TagItemList none;
    EXPECT_EQ(none.readId3v1Tag(blank.data(), blank.size()), ApeTagStatus::NoTag);
    EXPECT_TRUE(none.items().empty());
    const Bytes notTag(200, 'x');
    EXPECT_EQ(none.readId3v1Tag(notTag.data(), notTag.size()), ApeTagStatus::NoTag);
}

// Names are compared letter for letter, unusual spellings included, because they are the text a
// Genre item receives. Changing one in the table changes the tags that get written.
TEST(Genres, SpellingsAndCount) {
    EXPECT_STREQ(kGenreNames[0], "Blues");
    EXPECT_STREQ(kGenreNames[9], "Metal");
    EXPECT_STREQ(kGenreNames[67], "Psychadelic");
    EXPECT_STREQ(kGenreNames[85], "Bebob");
    EXPECT_STREQ(kGenreNames[136], "Christian Gangsta");
    EXPECT_STREQ(kGenreNames[140], "Contemporary C");
    EXPECT_STREQ(kGenreNames[147], "SynthPop");
    EXPECT_STREQ(kGenreNames[79], "Hard Rock");
    EXPECT_STREQ(kGenreNames[125], "Dance Hall");
}

// The APE tag is read first, and readId3v1Tag then fills only what is missing, unlike add(), which
// replaces. Artist and Title keep their APE values and genre 0 is the one new item. Version 2000
// text is taken as UTF-8 with its CR, while version 1000 text is converted, so E9 becomes C3 A9.
TEST(ApeTag, ReadsBothVersionsAndWinsOverId3v1) {
    TagItemList list;
    const Bytes v2 = withAudio(apeTag(2000, {{"ARTIST", "Band\r", 0}, {"Title", std::string("Song\0", 5), 1}}));
    ASSERT_EQ(list.readApeTag(v2.data(), v2.size()), ApeTagStatus::Ok);
    const Bytes v1 = id3v1("Other", "Someone", "", 0, 0);
    ASSERT_EQ(list.readId3v1Tag(v1.data(), v1.size()), ApeTagStatus::Ok);
    ASSERT_EQ(list.items().size(), 3u);  // ARTIST, Title, Genre
    EXPECT_EQ(list.items()[0].key, "ARTIST");
    EXPECT_EQ(value(list, "artist"), "Band\r");
    EXPECT_EQ(value(list, "Title"), "Song");  // trailing zero byte dropped
    EXPECT_EQ(list.find("Title")->flags, 1u);

    TagItemList latin;
    const Bytes old = withAudio(apeTag(1000, {{"Album", "\xE9t\xE9"}}));
    ASSERT_EQ(latin.readApeTag(old.data(), old.size()), ApeTagStatus::Ok);
    EXPECT_EQ(value(latin, "Album"), "\xC3\xA9t\xC3\xA9");
}

// Damaged means that the footer's size cannot be used, and nothing is read. If the size is usable
// but an item is broken, reading stops there with Ok and keeps the items before it.
TEST(ApeTag, DamagedOrHostileTagsTakeNothingUnsafe) {
    struct Case {
        const char* name;
        Bytes file;
        ApeTagStatus status;
        size_t items;
    };
    Bytes badVersion = withAudio(apeTag(3000, {{"a", "b"}}));
    Bytes tiny = withAudio(apeTag(2000, {}));
    Bytes huge = withAudio(apeTag(2000, {{"a", std::string(40000, 'x')}}));
    Bytes pastStart = apeTag(2000, {{"a", "b"}});
    // This is byte 12 of the footer, the low byte of the size. It turns 43 into 255, while the
    // whole buffer is 43 bytes long.
    pastStart[pastStart.size() - 20] = 0xFF;  // tag size larger than the file
    Bytes longValue = withAudio(apeTag(2000, {{"a", "b"}, {"c", "d"}}));
    // Second item claims a value of 4 GB.
    const size_t second = 1000 + 8 + 2 + 1;
    longValue[second] = longValue[second + 1] = longValue[second + 2] = longValue[second + 3] = 0xFF;
    Bytes manyItems = withAudio(apeTag(2000, {{"a", "b"}}, 1000000));
    Bytes noZero = withAudio(apeTag(2000, {{"abc", ""}}));
    // The value is empty, so with this zero gone no other one is left between the key and the
    // footer.
    noZero[1000 + 8 + 3] = 'x';  // the key's terminator
    Bytes shortFile(20, 0);
    const Case cases[] = {
        {"version", badVersion, ApeTagStatus::UnknownVersion, 0},
        {"header only", tiny, ApeTagStatus::Damaged, 0},
        {"over 32 KB", huge, ApeTagStatus::Damaged, 0},
        {"past the start", pastStart, ApeTagStatus::Damaged, 0},
        {"value past the end", longValue, ApeTagStatus::Ok, 1},
        {"item count too large", manyItems, ApeTagStatus::Ok, 1},
        {"key without end", noZero, ApeTagStatus::Ok, 0},
        {"short file", shortFile, ApeTagStatus::NoTag, 0},
    };
    for (const Case& c : cases) {
        TagItemList list;
        EXPECT_EQ(list.readApeTag(c.file.data(), c.file.size()), c.status) << c.name;
        EXPECT_EQ(list.items().size(), c.items) << c.name;
    }
}

// The APE footer is looked for in the last 32 bytes only, and here those belong to the ID3v1 tag.
TEST(ApeTag, APrecedingTagIsNotSeenBehindId3v1) {
    Bytes file = withAudio(apeTag(2000, {{"Artist", "Ape"}}));
    const Bytes v1 = id3v1("", "Id3", "", 0, 255);
    file.insert(file.end(), v1.begin(), v1.end());
    TagItemList list;
    EXPECT_EQ(list.readApeTag(file.data(), file.size()), ApeTagStatus::NoTag);
    ASSERT_EQ(list.readId3v1Tag(file.data(), file.size()), ApeTagStatus::Ok);
    EXPECT_EQ(value(list, "Artist"), "Id3");
}

TEST(ApeTag, WrittenLayoutSortsByValueLengthAndReadsBack) {
    TagItemList list;
    list.add("Title", "Longer title", TextEncoding::Utf8);
    list.add("Year", "1999", TextEncoding::Utf8);
    list.add("Artist", "\xC3\xA9t\xC3\xA9", TextEncoding::Utf8, 0);
    const Bytes tag = list.render();
    // The size field counts the items and one 32-byte block: 32 + 26 + 17 + 20 = 95. The header
    // comes on top, so the whole tag is 127 bytes.
    const uint32_t size = 32 + (8 + 5 + 1 + 12) + (8 + 4 + 1 + 4) + (8 + 6 + 1 + 5);
    ASSERT_EQ(tag.size(), 32 + size);
    EXPECT_EQ(std::memcmp(tag.data(), "APETAGEX", 8), 0);
    // The top byte is cast before its shift, since 0xA0 << 24 does not fit a signed int.
    auto le32 = [&](size_t at) { return tag[at] | tag[at + 1] << 8 | tag[at + 2] << 16 | uint32_t(tag[at + 3]) << 24; };
    EXPECT_EQ(le32(8), 2000u);
    EXPECT_EQ(le32(12), size);
    EXPECT_EQ(le32(16), 3u);
    EXPECT_EQ(le32(20), 0xA0000000u);
    EXPECT_EQ(le32(tag.size() - 32 + 20), 0x80000000u);
    // Year has the shortest value (4 bytes, against 5 and 12) and so comes first although it was
    // added second. Its key follows the header and the item's 8 bytes of length and flags.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(tag.data()) + 32 + 8, 4), "Year");
    TagItemList back;
    const Bytes file = withAudio(tag);
    ASSERT_EQ(back.readApeTag(file.data(), file.size()), ApeTagStatus::Ok);
    EXPECT_EQ(value(back, "Artist"), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(value(back, "Title"), "Longer title");
}

// The limit applies to the size field, which leaves out the header: a value of 8252 bytes gives
// 8294 and passes, one more gives TooLong. The list is emptied in both cases, so a caller that
// still needs the items must copy them first.
TEST(ApeTag, WriteToFileWarnsAboveEightKilobytesAndEmptiesTheList) {
    pl::test::ScratchDir dir;
    struct Case {
        size_t valueLength;
        ApeTagStatus status;
    } cases[] = {
        {8294 - 32 - 8 - 1 - 1, ApeTagStatus::Ok},  // tag size exactly 8,294
        {8294 - 32 - 8 - 1, ApeTagStatus::TooLong},
    };
    for (const Case& c : cases) {
        TagItemList list;
        list.add("k", std::string(c.valueLength, 'v'), TextEncoding::Utf8);
        std::FILE* f = std::fopen((dir / "out.bin").c_str(), "wb");
        ASSERT_TRUE(f);
        EXPECT_EQ(list.write(f), c.status);
        std::fclose(f);
        EXPECT_TRUE(list.items().empty());
    }
    // 8295 / 1024 is 8.1006, shown with one decimal.
    EXPECT_EQ(tooLongMessage(8295), "Tag is 8.1 Kbyte long. This is longer than the maximum recommended 8 KByte.");
    TagItemList empty;
    std::FILE* f = std::fopen((dir / "none.bin").c_str(), "wb");
    EXPECT_EQ(empty.write(f), ApeTagStatus::NoTag);
    // An empty list writes nothing, not even a header and footer without items.
    EXPECT_EQ(std::ftell(f), 0);
    std::fclose(f);
}

TEST(ApeTag, ReadsFromAnOpenFile) {
    pl::test::ScratchDir dir;
    Bytes file = withAudio(apeTag(2000, {{"Album", "Disc"}}));
    const auto path = dir / "in.bin";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    f = std::fopen(path.c_str(), "rb");
    TagItemList list;
    EXPECT_EQ(list.readApeTag(f), ApeTagStatus::Ok);
    // Both reads share one handle, so neither may depend on where the other left the file
    // position. The last 128 bytes begin inside the filler, hence NoTag.
    EXPECT_EQ(list.readId3v1Tag(f), ApeTagStatus::NoTag);
    std::fclose(f);
    EXPECT_EQ(value(list, "Album"), "Disc");
}

}  // namespace
