#include "platform/tags/audio_tag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <optional>

#include "ffmpeg_probe.h"
#include "platform/audio/audio_file_writer.h"
#include "platform/monkey/monkey_audio.h"
#include "test_support.h"

namespace fs = std::filesystem;
using pl::tags::AudioTag;

namespace {

// A one-second stereo tone in the format the name's extension asks for.
void makeAudio(const fs::path& path) {
    const std::string ext = path.extension().string();
    if (ext == ".flac") {
        const std::string cmd = "ffmpeg -v error -f lavfi -i sine=f=440:d=1 -ac 2 -y '" + path.string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        return;
    }
    if (ext == ".ape") {
        // No APE encoder here: a stream header (descriptor and header of a 16-bit stereo stream)
        // and some frame bytes are all a tagger looks at.
        std::ofstream out(path, std::ios::binary);
        auto u16 = [&](uint16_t v) { out.put(char(v & 0xff)).put(char(v >> 8)); };
        auto u32 = [&](uint32_t v) { u16(uint16_t(v & 0xffff)); u16(uint16_t(v >> 16)); };
        out << "MAC ";
        u16(3990); u16(0);
        for (uint32_t v : {52u, 24u, 0u, 0u, 4096u, 0u, 0u}) u32(v);
        out << std::string(16, '\0');
        u16(2000); u16(0); u32(73728); u32(44100); u32(1); u16(16); u16(2); u32(44100);
        out << std::string(4096, '\x5a');
        return;
    }
    pl::audio::AudioFileWriter w;
    w.WMASupport(true);
    bool set = false;
    if (ext == ".mp3") set = w.SetFormatMP3(44100, 128, 2);
    if (ext == ".ogg") set = w.SetFormatOggVorbis(44100, 2, 128, 0, 0, 400);
    if (ext == ".wma") set = w.SetFormatWMA(39);
    if (ext == ".wav") set = w.SetFormatPCM(44100, 2, 16);
    ASSERT_TRUE(set) << ext;
    std::vector<int16_t> v(44100 * 2);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int16_t>(8000 * std::sin(i * 0.03));
    ASSERT_TRUE(w.OpenWrite(path.string(), 0));
    ASSERT_TRUE(w.WriteArray(v));
    ASSERT_TRUE(w.Close()) << w.LastError();
}

AudioTag fullTag() {
    AudioTag t;
    t.Title = "Título ünïcode ♪";
    t.Artist = "Artist";
    t.Album = "Album";
    t.Comment = "A comment";
    t.Copyright = "(c) 2024 Someone";
    t.URL = "https://example.org/track";
    t.EncodedBy = "Brandlow!";
    t.Composer = "Composer";
    t.OriginalArtist = "Original Artist";
    t.GenreString = "Rock";
    t.Genre = 17;
    t.Year = 1999;
    t.TrackNumber = 7;
    return t;
}

// The 13 fields, for comparing.
auto fields(const AudioTag& t) {
    return std::make_tuple(t.Title, t.Artist, t.Album, t.Comment, t.Copyright, t.URL, t.EncodedBy, t.Composer,
                           t.OriginalArtist, t.GenreString, t.Genre, t.Year, t.TrackNumber);
}

}  // namespace

// Every container keeps all 13 fields, under both tag versions.
TEST(AudioTag, AllFieldsRoundTripInEachContainersOwnTag) {
    pl::test::ScratchDir dir;
    for (const char* name : {"a.mp3", "a.ogg", "a.wma", "a.wav", "a.flac", "a.ape"}) {
        const fs::path file = dir / name;
        makeAudio(file);
        const bool decodable = std::string(name) != "a.ape";
        const long long framesBefore = decodable ? pl::test::probe(file).frames : 0;
        for (int version : {1, 2}) {
            if (std::string(name) == "a.mp3" && version == 1) continue;  // ID3v1: its own test below
            SCOPED_TRACE(std::string(name) + " v" + std::to_string(version));
            AudioTag w = fullTag();
            w.TagVersion = version;
            w.TrackNumber = static_cast<int16_t>(version + 2);
            ASSERT_TRUE(w.WriteTag(file.string())) << w.LastError();
            AudioTag r;
            r.TagVersion = version;
            ASSERT_TRUE(r.ReadTag(file.string()));
            EXPECT_EQ(fields(r), fields(w));
        }
        // The tag went into the container: the audio still decodes to the same length.
        if (decodable) {
            EXPECT_EQ(pl::test::probe(file).frames, framesBefore) << name;
        }
    }
}

TEST(AudioTag, Id3v1AndId3v2LiveSideBySideOnMp3) {
    pl::test::ScratchDir dir;
    const fs::path file = dir / "b.mp3";
    makeAudio(file);
    AudioTag empty;
    empty.TagVersion = 1;
    ASSERT_TRUE(empty.ReadTag(file.string()));
    EXPECT_EQ(empty.Title, "");
    EXPECT_EQ(empty.Genre, 255);

    AudioTag v1;
    v1.TagVersion = 1;
    v1.Title = "Short title";
    v1.Artist = "Artist one";
    v1.Album = "Album one";
    v1.Comment = "Comment one";
    v1.Year = 2001;
    v1.TrackNumber = 12;
    v1.Genre = 8;  // Jazz
    ASSERT_TRUE(v1.WriteTag(file.string()));
    AudioTag v2 = fullTag();
    v2.TagVersion = 2;
    ASSERT_TRUE(v2.WriteTag(file.string()));

    AudioTag r1;
    r1.TagVersion = 1;
    ASSERT_TRUE(r1.ReadTag(file.string()));
    EXPECT_EQ(r1.Title, "Short title");
    EXPECT_EQ(r1.Comment, "Comment one");
    EXPECT_EQ(r1.Year, 2001);
    EXPECT_EQ(r1.TrackNumber, 12);
    EXPECT_EQ(r1.Genre, 8);
    EXPECT_EQ(r1.GenreString, "Jazz");
    EXPECT_EQ(r1.Copyright, "");  // ID3v1 has no such field
    AudioTag r2;
    r2.TagVersion = 2;
    ASSERT_TRUE(r2.ReadTag(file.string()));
    EXPECT_EQ(fields(r2), fields(v2));

    // The ID3v1 block is the file's last 128 bytes, as the Monkey's Audio call reads it.
    pl::monkey::Id3v1Block block{};
    ASSERT_EQ(pl::monkey::GetID3Tag(file.string(), block), pl::monkey::kSuccess);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block.data()) + 3, 11), "Short title");
    EXPECT_EQ(block[126], 12);
    EXPECT_EQ(block[127], 8);
}

TEST(AudioTag, DamagedId3v2FramesAreReplacedNotReused) {
    pl::test::ScratchDir dir;
    const fs::path clean = dir / "clean.mp3", file = dir / "damaged.mp3";
    makeAudio(clean);
    {
        // An ID3v2.4 tag whose title frame names a text encoding that does not exist (0xff).
        const char tag[] = "ID3\x04\x00\x00\x00\x00\x00\x0e"
                           "TIT2\x00\x00\x00\x04\x00\x00\xff" "ABC";
        std::ofstream out(file, std::ios::binary);
        out.write(tag, sizeof tag - 1);
        std::ifstream in(clean, std::ios::binary);
        out << in.rdbuf();
    }
    AudioTag w = fullTag();
    w.TagVersion = 2;
    ASSERT_TRUE(w.WriteTag(file.string()));
    AudioTag r;
    r.TagVersion = 2;
    ASSERT_TRUE(r.ReadTag(file.string()));
    EXPECT_EQ(fields(r), fields(w));
}

TEST(AudioTag, GenreNumberAndFreeText) {
    pl::test::ScratchDir dir;
    const fs::path file = dir / "g.ogg";
    makeAudio(file);
    struct Case {
        int16_t genre;
        const char* text;
        int16_t readGenre;
        const char* readText;
    };
    const Case cases[] = {
        {17, "", 17, "Rock"},              // the number counts
        {17, "Blues", 17, "Rock"},         // ... also against a different text
        {12, "Chiptune", 12, "Chiptune"},  // "Other": the free text counts
        {12, "Blues", 0, "Blues"},         // a free text that names a genre gives its number
        {255, "", 255, ""},                // no genre at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        AudioTag w;
        w.TagVersion = 2;
        w.Genre = c.genre;
        w.GenreString = c.text;
        ASSERT_TRUE(w.WriteTag(file.string()));
        AudioTag r;
        r.TagVersion = 2;
        ASSERT_TRUE(r.ReadTag(file.string()));
        EXPECT_EQ(r.Genre, c.readGenre);
        EXPECT_EQ(r.GenreString, c.readText);
    }
    EXPECT_EQ(AudioTag::GenreName(0), "Blues");
    EXPECT_EQ(AudioTag::GenreName(147), "Synthpop");
    EXPECT_EQ(AudioTag::GenreName(148), "");
    EXPECT_EQ(AudioTag::GenreName(-1), "");
    EXPECT_EQ(AudioTag::GenreIndex("Rock"), 17);
}

TEST(AudioTag, UnreadableFilesFailAndNothingIsCreated) {
    pl::test::ScratchDir dir;
    { std::ofstream(dir / "garbage.mp3") << "not an mp3 at all"; }
    { std::ofstream(dir / "garbage.ape") << "MAC but nothing else"; }
    for (const char* name : {"missing.mp3", "missing.ogg", "missing.wma", "missing.wav", "garbage.mp3", "garbage.ape"}) {
        SCOPED_TRACE(name);
        AudioTag t = fullTag();
        t.TagVersion = 2;
        EXPECT_FALSE(t.ReadTag((dir / name).string()));
        EXPECT_EQ(t.Title, "");
        t = fullTag();
        EXPECT_FALSE(t.WriteTag((dir / name).string()));
        EXPECT_FALSE(t.LastError().empty());
    }
    EXPECT_FALSE(fs::exists(dir / "missing.mp3"));

    // A WAV whose INFO list runs past the end of the file: the tags cannot be stored, and saying
    // so is the only honest answer.
    const std::string hex =
        "52494646ee110000574156450352494646ee11000057415645666d742010000000010002002256000088580100"
        "040010004c49535486000000494e464f4941525407000000666d7420100000417274006901";
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    { std::ofstream(dir / "damaged.wav", std::ios::binary) << bytes; }
    AudioTag t = fullTag();
    t.TagVersion = 2;
    EXPECT_FALSE(t.WriteTag((dir / "damaged.wav").string()));
    EXPECT_FALSE(fs::exists(dir / "missing.ogg"));
    EXPECT_EQ(fs::file_size(dir / "garbage.mp3"), 17u);
}

TEST(MonkeyTags, GetID3TagReadsExactly128BytesOrNothing) {
    pl::test::ScratchDir dir;
    pl::monkey::Id3v1Block block;
    block.fill(0xAA);
    const pl::monkey::Id3v1Block untouched = block;
    // Shorter than a block, even when it starts like one.
    { std::ofstream(dir / "short.ape", std::ios::binary) << "TAG" << std::string(100, 'x'); }
    EXPECT_NE(pl::monkey::GetID3Tag((dir / "short.ape").string(), block), pl::monkey::kSuccess);
    EXPECT_EQ(block, untouched);
    EXPECT_NE(pl::monkey::GetID3Tag((dir / "none.ape").string(), block), pl::monkey::kSuccess);
    EXPECT_EQ(block, untouched);
    // Exactly one block: the whole file is the tag.
    std::string tag = "TAG" + std::string(125, 'y');
    { std::ofstream(dir / "exact.ape", std::ios::binary) << tag; }
    EXPECT_EQ(pl::monkey::GetID3Tag((dir / "exact.ape").string(), block), pl::monkey::kSuccess);
    EXPECT_EQ(std::string(block.begin(), block.end()), tag);
    // A longer file without the marker at its end has none.
    { std::ofstream(dir / "plain.ape", std::ios::binary) << tag << std::string(200, 'z'); }
    block = untouched;
    EXPECT_NE(pl::monkey::GetID3Tag((dir / "plain.ape").string(), block), pl::monkey::kSuccess);
    EXPECT_EQ(block, untouched);
}

TEST(MonkeyTags, TagFileSimpleWritesVorbisCommentsIntoFlacAndApeTagsIntoApeAndMpc) {
    pl::test::ScratchDir dir;
    for (const char* name : {"s.flac", "s.ape", "s.mpc"}) {
        SCOPED_TRACE(name);
        const fs::path file = dir / name;
        if (std::string(name) == "s.mpc") {
            fs::copy_file(pl::test::dataDir() / "musepack" / "click.mpc", file);
        } else {
            makeAudio(file);
        }
        ASSERT_EQ(pl::monkey::TagFileSimple(file.string(), "Artist", "Album", "Title", "Comment", "Blues", "2008", "5",
                                            1, 1),
                  pl::monkey::kSuccess);
        AudioTag r;
        r.TagVersion = 2;
        ASSERT_TRUE(r.ReadTag(file.string()));
        EXPECT_EQ(std::make_tuple(r.Artist, r.Album, r.Title, r.Comment, r.GenreString, r.Genre, r.Year, r.TrackNumber),
                  std::make_tuple(std::string("Artist"), std::string("Album"), std::string("Title"),
                                  std::string("Comment"), std::string("Blues"), int16_t{0}, 2008, int16_t{5}));
        // Free genre text and a year that is no number.
        ASSERT_EQ(pl::monkey::TagFileSimple(file.string(), "A", "B", "C", "D", "Chiptune", "soon", "x"),
                  pl::monkey::kSuccess);
        ASSERT_TRUE(r.ReadTag(file.string()));
        EXPECT_EQ(r.GenreString, "Chiptune");
        EXPECT_EQ(r.Year, 0);
        EXPECT_EQ(r.TrackNumber, 0);
    }
    // Only APE, Musepack and FLAC files take a simple tag.
    const fs::path mp3 = dir / "s.mp3";
    makeAudio(mp3);
    const auto size = fs::file_size(mp3);
    EXPECT_NE(pl::monkey::TagFileSimple(mp3.string(), "A", "B", "C", "D", "Rock", "2000", "1"), pl::monkey::kSuccess);
    EXPECT_EQ(fs::file_size(mp3), size);
}

// Tags grow a WMA file's header; the file size its header stores must follow, or players that
// trust it report a wrong duration for a short file.
TEST(AudioTag, WmaHeaderSizesAreRightAfterTagging) {
    pl::test::ScratchDir dir;
    const fs::path file = dir / "short.wma";
    makeAudio(file);
    AudioTag w = fullTag();
    w.Comment = std::string(3000, 'c');  // a header much bigger than before
    ASSERT_TRUE(w.WriteTag(file.string())) << w.LastError();
    // The File Properties object's file size (offset 40 in the object) is the file's size.
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string guid("\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65", 16);
    const auto at = bytes.find(guid);
    ASSERT_NE(at, std::string::npos);
    uint64_t stored = 0;
    for (int i = 7; i >= 0; --i) stored = (stored << 8) | uint8_t(bytes[at + 40 + std::size_t(i)]);
    EXPECT_EQ(stored, fs::file_size(file));
    // And the command-line prober reports the decoded length.
    const fs::path out = dir / "duration.txt";
    const std::string cmd = "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file.string() + "' > '" +
                            out.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    double seconds = 0;
    std::ifstream(out) >> seconds;
    EXPECT_NEAR(seconds, 1.0, 0.1);
}

// A WMA whose header sizes contradict the file is refused for tagging and left as it was (the
// tag library's rewrite of such a header never ended); reading it is still harmless.
TEST(AudioTag, WmaWithDamagedHeaderSizesIsNotTagged) {
    pl::test::ScratchDir dir;
    const fs::path clean = dir / "clean.wma";
    makeAudio(clean);
    std::string bytes;
    {
        std::ifstream in(clean, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    auto put = [](std::string& b, std::size_t at, int width, uint64_t v) {
        for (int i = 0; i < width; ++i) b[at + std::size_t(i)] = char(uint8_t(v >> (8 * i)));
    };
    const struct {
        const char* name;
        std::size_t at;  // which size or count field
        int width;
        uint64_t value;
    } cases[] = {
        {"header smaller than itself", 16, 8, 5},
        {"header past the file's end", 16, 8, uint64_t(1) << 40},
        {"more objects than the header holds", 24, 4, 1536},
        {"first object past the header", 30 + 16, 8, uint64_t(1) << 32},
        {"first object too small", 30 + 16, 8, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string damaged = bytes;
        put(damaged, c.at, c.width, c.value);
        const fs::path file = dir / "damaged.wma";
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(damaged.data(), std::streamsize(damaged.size()));
        }
        AudioTag r;
        r.TagVersion = 2;
        (void)r.ReadTag(file.string());
        AudioTag w = fullTag();
        w.TagVersion = 2;
        EXPECT_FALSE(w.WriteTag(file.string()));
        EXPECT_NE(w.LastError().find("damaged ASF header"), std::string::npos) << w.LastError();
        std::ifstream in(file, std::ios::binary);
        const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(after, damaged);
    }
}

namespace {

// The container-level tags ffprobe reports, keys in lower case; nothing when ffprobe is missing.
std::optional<std::map<std::string, std::string>> ffprobeTags(const fs::path& file) {
    if (std::system("command -v ffprobe > /dev/null 2>&1") != 0) return std::nullopt;
    const fs::path out = file.string() + ".tags";
    const std::string cmd = "ffprobe -v error -show_entries format_tags -of default=nw=1 '" + file.string() +
                            "' > '" + out.string() + "'";
    if (std::system(cmd.c_str()) != 0) return std::nullopt;
    std::map<std::string, std::string> tags;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("TAG:", 0) != 0) continue;
        const auto eq = line.find('=');
        std::string key = line.substr(4, eq - 4);
        for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
        tags[key] = line.substr(eq + 1);
    }
    return tags;
}

}  // namespace

// What a save puts into a WMA is what every reader shows: no track or year the writer did not
// have, and no older copy of a field left under another name (FFmpeg's muxer writes the title
// twice, once as an extended attribute that its reader prefers).
TEST(AudioTag, WmaReadsBackAsWrittenInEveryReader) {
    pl::test::ScratchDir dir;
    const fs::path ours = dir / "ours.wma", foreign = dir / "foreign.wma";
    makeAudio(ours);
    const std::string cmd = "ffmpeg -v error -f lavfi -i sine=f=440:d=1 -ac 2 -c:a wmav2 -metadata title=Oldtitle "
                            "-metadata album=Oldalbum -metadata date=1990 -metadata track=3 -metadata genre=Oldgenre -y '" +
                            foreign.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    struct Case {
        fs::path file;
        std::string title;
        int year, track;
    } cases[] = {
        {ours, "Untagged source", 0, 0},
        {foreign, "Nouveau titre ♪", 0, 0},
        {foreign, "Second save", 2004, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename().string() + " " + c.title);
        AudioTag w;
        w.TagVersion = 2;
        w.Title = c.title;
        w.Year = c.year;
        w.TrackNumber = int16_t(c.track);
        ASSERT_TRUE(w.WriteTag(c.file.string())) << w.LastError();
        AudioTag r;
        r.TagVersion = 2;
        ASSERT_TRUE(r.ReadTag(c.file.string()));
        EXPECT_EQ(fields(r), fields(w));
        std::ifstream in(c.file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto utf16 = [](const std::string& ascii) {
            std::string s;
            for (char ch : ascii) s += std::string{ch, '\0'};
            return s;
        };
        for (const char* old : {"Oldtitle", "Oldalbum", "Oldgenre", "title"})
            EXPECT_EQ(bytes.find(utf16(old)), std::string::npos) << old;
        const auto tags = ffprobeTags(c.file);
        if (!tags) GTEST_SKIP() << "ffprobe is not installed";
        EXPECT_EQ(tags->count("title") ? tags->at("title") : "", c.title);
        EXPECT_EQ(tags->count("album"), 0u);
        EXPECT_EQ(tags->count("genre"), 0u);
        // FFmpeg shows the year under its ASF name.
        EXPECT_EQ(tags->count("wm/year") ? tags->at("wm/year") : "", c.year ? std::to_string(c.year) : "");
        EXPECT_EQ(tags->count("date"), 0u);
        EXPECT_EQ(tags->count("track") ? tags->at("track") : "", c.track ? std::to_string(c.track) : "");
    }
}

// ID3v1 holds Latin-1: what it can hold is kept, the rest becomes "?", and the writer says so.
TEST(AudioTag, Id3v1KeepsWhatLatin1HoldsAndTellsWhatItLost) {
    pl::test::ScratchDir dir;
    const fs::path file = dir / "v1.mp3";
    makeAudio(file);
    const struct {
        std::string title, stored;
        bool lost;
    } cases[] = {
        {"Chanson d'été — 夏の歌", "Chanson d'été ? ???", true},
        {"Déjà vu", "Déjà vu", false},
        {std::string(31, 'x'), std::string(30, 'x'), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        AudioTag w;
        w.TagVersion = 1;
        w.Title = c.title;
        w.Artist = "Artist";
        ASSERT_TRUE(w.WriteTag(file.string())) << w.LastError();
        EXPECT_EQ(w.TextLost(), c.lost);
        AudioTag r;
        r.TagVersion = 1;
        ASSERT_TRUE(r.ReadTag(file.string()));
        EXPECT_EQ(r.Title, c.stored);
        EXPECT_EQ(r.Artist, "Artist");
    }
}
