// Tags of the encoder's input arrive in the output's APE tag, as another tag reader sees them.
#include <gtest/gtest.h>

#include <apetag.h>
#include <mpcfile.h>
#include <tag.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "controls/Ostrafen/ostrafen_job.h"
#include "ostrafen_test_util.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace pl::ostrafen::test;

namespace {

using Bytes = std::vector<uint8_t>;

// Puts the tag behind the WAV data, at the end of the file where tags are looked for. ASSERT_TRUE
// needs a void function and leaves only this helper, so the test itself runs on after a failed
// open.
void append(const fs::path& p, const Bytes& bytes) {
    std::FILE* f = std::fopen(p.c_str(), "ab");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

void putLe32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Writes items with zero flags and a footer that matches them; a test that wants a damaged tag
// patches the bytes afterwards.
Bytes apeTag(uint32_t version, const std::vector<std::pair<std::string, std::string>>& items) {
    Bytes body;
    for (const auto& [k, v] : items) {
        putLe32(body, uint32_t(v.size()));
        putLe32(body, 0);
        body.insert(body.end(), k.begin(), k.end());
        body.push_back(0);
        body.insert(body.end(), v.begin(), v.end());
    }
    Bytes out = body;
    for (char c : std::string("APETAGEX")) out.push_back(uint8_t(c));
    putLe32(out, version);
    putLe32(out, uint32_t(body.size() + 32));
    putLe32(out, uint32_t(items.size()));
    putLe32(out, 0x80000000u);
    out.insert(out.end(), 8, 0);
    return out;
}

// Title and artist are copied without a length check, so callers must keep each within its 30-byte
// field. Byte 125 stays zero, which makes byte 126 a track number.
Bytes id3v1(const std::string& title, const std::string& artist, int track, int genre) {
    Bytes t(128, 0);
    std::memcpy(t.data(), "TAG", 3);
    std::memcpy(t.data() + 3, title.data(), title.size());
    std::memcpy(t.data() + 33, artist.data(), artist.size());
    std::memcpy(t.data() + 93, "2001", 4);
    t[126] = uint8_t(track);
    t[127] = uint8_t(genre);
    return t;
}

// Each test makes a short WAV, appends a tag, encodes it and opens the result with TagLib, so the
// written tag is judged by a reader that shares no code with the writer.
class TagCarry : public ::testing::Test {
protected:
    fs::path input(const std::string& name) {
        const fs::path p = dir_ / name;
        // The 4000 samples per channel are the length the tests expect back from the decoder.
        const auto x = tones(4000, 44100, {{440.0, 5000.0}});
        writeWav(p, {}, interleave(x, x));
        return p;
    }
    // The returned tag belongs to file_, so the next call makes earlier pointers invalid. With
    // false, TagLib creates no tag of its own and a file without one gives null.
    TagLib::APE::Tag* readBack(const fs::path& p) {
        file_ = std::make_unique<TagLib::MPC::File>(p.c_str());
        return file_->APETag(false);
    }
    pl::test::ScratchDir dir_;
    // Declared after dir_ and therefore destroyed first, so the file is closed before the scratch
    // directory object goes.
    std::unique_ptr<TagLib::MPC::File> file_;
};

TEST_F(TagCarry, Id3v1FieldsInTheDefaultCodePage) {
    const fs::path in = input("id3.wav");
    append(in, id3v1("Caf\xE9 \x80", "Ana", 7, 9));
    // Empty options leave the code page at its default, in which byte 80 must come out as the euro
    // sign and E9 as e acute. encodeFile returns 1 on success.
    ASSERT_EQ(pl::ostrafen::EncodeJob().encodeFile(in.string(), (dir_ / "id3.mpc").string(), {}), 1);
    TagLib::APE::Tag* tag = readBack(dir_ / "id3.mpc");
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->title(), TagLib::String("Caf\xC3\xA9 \xE2\x82\xAC", TagLib::String::UTF8));
    EXPECT_EQ(tag->artist(), TagLib::String("Ana"));
    EXPECT_EQ(tag->year(), 2001u);
    EXPECT_EQ(tag->track(), 7u);
    EXPECT_EQ(tag->genre(), TagLib::String("Metal"));
    // The stream is still whole in front of the tag.
    const Decoded d = decodeMpc(dir_ / "id3.mpc");
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.left.size(), 4000u);
}

// Version 2000 text has to arrive byte for byte, Cyrillic letters and the CR inside "Disc\r1"
// included. The version 1 tag below is not UTF-8, so its E9 has to be converted on the way.
TEST_F(TagCarry, ApeItemsWinAndKeepTheirText) {
    const fs::path in = input("ape.wav");
    append(in, apeTag(2000, {{"ARTIST", "\xD0\x9C\xD0\xB8\xD1\x80"}, {"Album", "Disc\r1"}}));
    ASSERT_EQ(pl::ostrafen::EncodeJob().encodeFile(in.string(), (dir_ / "ape.mpc").string(), {}), 1);
    TagLib::APE::Tag* tag = readBack(dir_ / "ape.mpc");
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->artist(), TagLib::String("\xD0\x9C\xD0\xB8\xD1\x80", TagLib::String::UTF8));
    EXPECT_EQ(tag->album(), TagLib::String("Disc\r1"));
    EXPECT_TRUE(tag->itemListMap().contains("ARTIST"));

    const fs::path old = input("v1.wav");
    append(old, apeTag(1000, {{"Title", "\xE9t\xE9"}}));
    ASSERT_EQ(pl::ostrafen::EncodeJob().encodeFile(old.string(), (dir_ / "v1.mpc").string(), {}), 1);
    // This replaces file_, and the tag read from ape.mpc is gone from here on.
    tag = readBack(dir_ / "v1.mpc");
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->title(), TagLib::String("\xC3\xA9t\xC3\xA9", TagLib::String::UTF8));
}

TEST_F(TagCarry, NoInputTagNoOutputTagAndAHostileTagIsSkipped) {
    const fs::path plain = input("plain.wav");
    ASSERT_EQ(pl::ostrafen::EncodeJob().encodeFile(plain.string(), (dir_ / "plain.mpc").string(), {}), 1);
    const Bytes bytes = readBytes(dir_ / "plain.mpc");
    // Guards the subtraction in the next check, which looks for a footer in the last 32 bytes.
    ASSERT_GT(bytes.size(), 32u);
    EXPECT_NE(std::memcmp(bytes.data() + bytes.size() - 32, "APETAGEX", 8), 0);

    const fs::path hostile = input("hostile.wav");
    Bytes tag = apeTag(2000, {{"Title", "x"}});
    tag[tag.size() - 32 + 12] = 0xF0;  // a tag size reaching far before the file
    tag[tag.size() - 32 + 16] = 0xFF;  // and a huge item count
    append(hostile, tag);
    // A damaged tag must not make the job fail: the result is still 1, and all 4000 samples are
    // decoded below.
    ASSERT_EQ(pl::ostrafen::EncodeJob().encodeFile(hostile.string(), (dir_ / "hostile.mpc").string(), {}), 1);
    const Decoded d = decodeMpc(dir_ / "hostile.mpc");
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.left.size(), 4000u);
}

}  // namespace
