#include "platform/tags/audio_tag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <map>
#include <optional>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <linux/fs.h>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "ffmpeg_probe.h"
#include "platform/audio/audio_file_writer.h"
#include "platform/file/write_failure.h"
#include "platform/monkey/monkey_audio.h"
#include "platform/temp/leftovers.h"
#include "platform/temp/write_back.h"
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

// The tags ffprobe reports for the container and its streams, keys in lower case; nothing when
// ffprobe is missing.
std::optional<std::map<std::string, std::string>> ffprobeTags(const fs::path& file) {
    if (std::system("command -v ffprobe > /dev/null 2>&1") != 0) return std::nullopt;
    const fs::path out = file.string() + ".tags";
    const std::string cmd = "ffprobe -v error -show_entries format_tags:stream_tags -of default=nw=1 '" + file.string() +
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

// The text every field is given: not one of them plain ASCII, a character beyond the Basic
// Multilingual Plane in several, and a URL whose host and path are not ASCII either.
AudioTag unicodeTag() {
    AudioTag t;
    t.Title = "Título ♪ 例 😀";
    t.Artist = "Artïst 例";
    t.Album = "Albüm ♪";
    t.Comment = "Comment — 例 😀";
    t.Copyright = "© 2024 Sömeone";
    t.URL = "http://例え.jp/ü?q=%20";
    t.EncodedBy = "Brandlow! ♪";
    t.Composer = "Compösér 例";
    t.OriginalArtist = "Original ärtist 😀";
    t.GenreString = "Chänson ♪";
    t.Genre = 12;
    t.Year = 1999;
    t.TrackNumber = 7;
    return t;
}

// A one-second tone encoded by FFmpeg with every field it knows set on its command line, as
// another program would leave the file.
void makeForeign(const fs::path& path, const char* codec) {
    const std::string cmd =
        std::string("ffmpeg -v error -f lavfi -i sine=f=440:d=1 -ac 2 -c:a ") + codec +
        " -write_id3v1 1 -metadata title=Oldtitle -metadata artist=Oldartist -metadata album=Oldalbum"
        " -metadata comment=Oldcomment -metadata date=1990 -metadata track=3 -metadata genre=Oldgenre"
        " -metadata composer=Oldcomposer -metadata copyright=Oldcopyright -y '" + path.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// The MD5 of the decoded audio, as FFmpeg's command line decodes it; empty when it cannot.
std::string decodedAudioMd5(const fs::path& file) {
    const fs::path out = file.string() + ".md5";
    const std::string cmd = "ffmpeg -v error -i '" + file.string() + "' -map 0:a -f md5 - > '" + out.string() + "'";
    if (std::system(cmd.c_str()) != 0) return {};
    std::string line;
    std::getline(std::ifstream(out), line);
    return line;
}

// Under which name FFmpeg shows each field of a file of the given kind (lower case; nullptr:
// FFmpeg does not show that field).
struct ProbeNames {
    const char *title, *artist, *album, *comment, *copyright, *url, *encodedBy, *composer, *originalArtist, *genre,
        *year, *track;
};
ProbeNames probeNames(const std::string& ext) {
    if (ext == ".mp3")
        return {"title", "artist", "album", "comment", "copyright", nullptr, "encoded_by", "composer", "tope", "genre", "date", "track"};
    if (ext == ".ogg" || ext == ".flac")
        return {"title", "artist", "album", "comment", "copyright", "url", "encodedby", "composer", "originalartist", "genre", "date", "track"};
    if (ext == ".ape" || ext == ".mpc")
        return {"title", "artist", "album", "comment", "copyright", "related", "encodedby", "composer", "original artist", "genre", "year", "track"};
    if (ext == ".wma")
        return {"title", "artist", "album", "comment", "copyright", "wm/authorurl", "encoded_by", "composer", "wm/originalartist", "genre", "wm/year", "track"};
    if (ext == ".m4a")
        return {"title", "artist", "album", "comment", "copyright", "url", "encoder", "composer", "originalartist", "genre", "date", "track"};
    return {"title", "artist", "album", "comment", "copyright", "iurl", "encoded_by", "imus", "istr", "genre", "date", "track"};  // WAV
}

}  // namespace

// Every container that takes tags, each field with non-ASCII text, under both tag versions, on
// files of our own and on files another program tagged first: what is written reads back the
// same through the tag library and through FFmpeg's reader, no field is reported lost, and the
// decoded audio is byte for byte what it was.
TEST(AudioTag, AllFieldsRoundTripInEachContainersOwnTag) {
    pl::test::ScratchDir dir;
    const bool haveFfprobe = std::system("command -v ffprobe > /dev/null 2>&1") == 0;
    const struct {
        const char* name;
        const char* foreignCodec;  // tagged by FFmpeg first; nullptr: made by us, untagged
    } files[] = {
        {"a.mp3", nullptr}, {"a.ogg", nullptr},  {"a.wma", nullptr}, {"a.wav", nullptr},   {"a.flac", nullptr},
        {"a.ape", nullptr}, {"a.mpc", nullptr},  {"a.m4a", nullptr}, {"f.mp3", "libmp3lame"}, {"f.ogg", "libvorbis"},
        {"f.flac", "flac"}, {"f.wma", "wmav2"}, {"f.m4a", "aac"},
    };
    for (const auto& spec : files) {
        SCOPED_TRACE(spec.name);
        const fs::path file = dir / spec.name;
        const std::string ext = file.extension().string();
        if (spec.foreignCodec) {
            makeForeign(file, spec.foreignCodec);
        } else if (ext == ".mpc") {
            fs::copy_file(pl::test::dataDir() / "musepack" / "click.mpc", file);
        } else if (ext == ".ape") {
            const fs::path wav = dir / "for-ape.wav";
            makeAudio(wav);
            ASSERT_EQ(pl::monkey::CompressFile(wav.string(), file.string(), 2000, nullptr, {}, nullptr), pl::monkey::kSuccess);
        } else if (ext == ".m4a") {
            ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i sine=f=440:d=1 -ac 2 -c:a aac -map_metadata -1 "
                                   "-fflags +bitexact -y '" + file.string() + "'").c_str()), 0);
        } else {
            makeAudio(file);
        }
        const std::string audioBefore = decodedAudioMd5(file);
        ASSERT_FALSE(audioBefore.empty());

        if (spec.foreignCodec) {
            // What the other program wrote shows, comment and year included, and a save that
            // changes only the title keeps all of it.
            AudioTag before;
            before.TagVersion = 2;
            ASSERT_TRUE(before.ReadTag(file.string()));
            EXPECT_EQ(std::make_tuple(before.Title, before.Artist, before.Album, before.Comment, before.Year,
                                      before.TrackNumber, before.GenreString, before.Composer, before.Copyright),
                      std::make_tuple(std::string("Oldtitle"), std::string("Oldartist"), std::string("Oldalbum"),
                                      std::string("Oldcomment"), 1990, int16_t{3}, std::string("Oldgenre"),
                                      std::string("Oldcomposer"), std::string("Oldcopyright")));
            AudioTag edited = before;
            edited.Title = "Nouveau titre ♪";
            ASSERT_TRUE(edited.WriteTag(file.string())) << edited.LastError();
            EXPECT_EQ(edited.LostFields(), 0u);
            AudioTag after;
            after.TagVersion = 2;
            ASSERT_TRUE(after.ReadTag(file.string()));
            EXPECT_EQ(fields(after), fields(edited));
        }
        for (int version : {1, 2}) {
            if (ext == ".mp3" && version == 1) continue;  // ID3v1: its own test below
            SCOPED_TRACE("v" + std::to_string(version));
            AudioTag w = unicodeTag();
            w.TagVersion = version;
            w.TrackNumber = static_cast<int16_t>(version + 2);
            ASSERT_TRUE(w.WriteTag(file.string())) << w.LastError();
            EXPECT_EQ(w.LostFields(), 0u);
            AudioTag r;
            r.TagVersion = version;
            ASSERT_TRUE(r.ReadTag(file.string()));
            EXPECT_EQ(fields(r), fields(w));
        }
        EXPECT_EQ(decodedAudioMd5(file), audioBefore);
        if (!haveFfprobe) continue;
        // FFmpeg's reader sees the last save, and nothing of what was there before.
        const auto tags = ffprobeTags(file);
        ASSERT_TRUE(tags);
        const AudioTag want = [] {
            AudioTag t = unicodeTag();
            t.TrackNumber = 4;
            return t;
        }();
        const ProbeNames n = probeNames(ext);
        const std::pair<const char*, std::string> shown[] = {
            {n.title, want.Title},       {n.artist, want.Artist},       {n.album, want.Album},
            {n.comment, want.Comment},   {n.copyright, want.Copyright}, {n.encodedBy, want.EncodedBy},
            {n.composer, want.Composer}, {n.originalArtist, want.OriginalArtist}, {n.genre, want.GenreString},
            {n.year, "1999"},            {n.track, "4"},
        };
        for (const auto& [key, value] : shown) {
            if (!key) continue;
            const auto it = tags->find(key);
            std::string got = it == tags->end() ? "(none)" : it->second;
            if (std::string(key) == "track") got = got.substr(0, got.find('/'));
            EXPECT_EQ(got, value) << key;
        }
        // A URL field that FFmpeg shows holds the address as typed, or percent-encoded where
        // the frame holds Latin-1 only.
        if (n.url) {
            EXPECT_EQ(tags->count(n.url) ? tags->at(n.url) : "(none)", want.URL) << n.url;
        }
        for (const auto& [key, value] : *tags) EXPECT_EQ(value.find("Old"), std::string::npos) << key << "=" << value;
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

namespace {

// A damaged file given as bytes: reading its tag is harmless, a save is refused with the reason,
// and the file stays byte for byte as it was.
void expectTaggingRefused(const fs::path& file, const std::string& damaged, const char* reason) {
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
    EXPECT_NE(w.LastError().find(reason), std::string::npos) << w.LastError();
    std::ifstream in(file, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, damaged);
}

}  // namespace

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
        expectTaggingRefused(dir / "damaged.wma", damaged, "damaged ASF header");
    }
}

// An M4A whose atoms contradict their sizes is refused for tagging and left as it was: the tag
// library patches each chunk offset table as many times as the table says, so a save of a file
// whose table counts more entries than it holds ran for hours, writing past the table.
TEST(AudioTag, M4aWithDamagedAtomsIsNotTagged) {
    pl::test::ScratchDir dir;
    const fs::path clean = dir / "clean.m4a";
    ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i sine=f=440:d=1 -c:a aac -fflags +bitexact -y '" +
                           clean.string() + "'").c_str()), 0);
    std::string bytes;
    {
        std::ifstream in(clean, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // An atom's size field sits four bytes before its name.
    auto sizeAt = [&](const char* name) {
        const std::size_t at = bytes.find(name);
        EXPECT_NE(at, std::string::npos) << name;
        return at - 4;
    };
    auto put32 = [](std::string& b, std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = char(uint8_t(v >> (24 - 8 * i)));
    };
    const struct {
        const char* name;
        std::size_t at;
        uint32_t value;
    } cases[] = {
        {"offset table counts more entries than it holds", sizeAt("stco") + 12, 0x7fffffff},
        {"track larger than the movie", sizeAt("trak"), 0x00ffffff},
        {"atom smaller than its header", sizeAt("mdia"), 4},
        {"movie past the file's end", sizeAt("moov"), 0xfffffff0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string damaged = bytes;
        put32(damaged, c.at, c.value);
        expectTaggingRefused(dir / "damaged.m4a", damaged, "damaged MP4 structure");
    }
}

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
        // One "?" for each character typed, also for one outside the Basic Multilingual Plane.
        {"Smile 😀 é", "Smile ? é", true},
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

// A URL frame holds Latin-1 only: the address goes in percent-encoded, readers see a valid
// address, and it reads back as typed; an address typed with escapes of its own is stored and
// read back exactly as typed.
TEST(AudioTag, Id3v2UrlStoresWhatItCannotHoldPercentEncoded) {
    pl::test::ScratchDir dir;
    const fs::path file = dir / "url.mp3";
    makeAudio(file);
    const struct {
        std::string typed, stored;
    } cases[] = {
        {"http://例え.jp/ü", "http://%E4%BE%8B%E3%81%88.jp/%C3%BC"},
        {"http://example.org/a%20b%C3", "http://example.org/a%20b%C3"},  // no whole character to decode
        {"http://x.org/%C3%BC", "http://x.org/%C3%BC"},
        {"https://x.org/a%20b?q=%C3%BC", "https://x.org/a%20b?q=%C3%BC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        AudioTag w;
        w.TagVersion = 2;
        w.URL = c.typed;
        ASSERT_TRUE(w.WriteTag(file.string())) << w.LastError();
        EXPECT_EQ(w.LostFields(), 0u);
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(bytes.find(c.stored), std::string::npos);
        AudioTag r;
        r.TagVersion = 2;
        ASSERT_TRUE(r.ReadTag(file.string()));
        EXPECT_EQ(r.URL, c.typed);
    }
}

// A tag save never changes the audio. A WAV whose data chunk says size 0 (as a streaming writer
// leaves it; readers take the rest of the file as sound) would get its INFO list between the
// data chunk's header and its samples: such a file is refused with the reason and left as it was.
TEST(AudioTag, WavWhoseChunksWouldMisplaceTheTagIsRefused) {
    pl::test::ScratchDir dir;
    auto wav = [](uint32_t dataSizeField, const std::string& before) {
        std::string b = "RIFF____WAVEfmt ";
        auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(char(uint8_t(v >> (8 * i)))); };
        auto u16 = [&](uint16_t v) { b.push_back(char(v & 0xff)); b.push_back(char(v >> 8)); };
        u32(16); u16(1); u16(2); u32(44100); u32(44100 * 4); u16(4); u16(16);
        b += before;
        b += "data";
        u32(dataSizeField);
        for (int i = 0; b.size() < 1024; ++i) b.push_back(char(i * 7));
        const uint32_t riff = uint32_t(b.size() - 8);
        for (int i = 0; i < 4; ++i) b[4 + std::size_t(i)] = char(uint8_t(riff >> (8 * i)));
        return b;
    };
    const std::string zeroChunk("JUNK\0\0\0\0", 8);
    const struct {
        const char* name;
        std::string bytes;
        bool taggable;
    } cases[] = {
        {"data of size 0", wav(0, ""), false},
        {"zero-size chunk, then data of size 0", wav(0, zeroChunk), false},
        {"data past the file's end", wav(4000, ""), false},
        {"zero-size chunk, then whole data", wav(1024 - 44 - 8, zeroChunk), true},
        {"odd-sized chunk with its pad byte", wav(1024 - 44 - 12, std::string("abcd\3\0\0\0xyz\0", 12)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "chunks.wav";
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(c.bytes.data(), std::streamsize(c.bytes.size()));
        }
        ASSERT_EQ(fs::file_size(file), 1024u);
        const std::string audioBefore = decodedAudioMd5(file);
        ASSERT_FALSE(audioBefore.empty());
        AudioTag w;
        w.TagVersion = 2;
        w.Title = "A title long enough to be noticed as sound";
        EXPECT_EQ(w.WriteTag(file.string()), c.taggable) << w.LastError();
        EXPECT_EQ(decodedAudioMd5(file), audioBefore);
        if (!c.taggable) {
            EXPECT_NE(w.LastError().find("would change its audio"), std::string::npos) << w.LastError();
            std::ifstream in(file, std::ios::binary);
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), c.bytes);
        }
    }
}

// Comment and URL frames that another program keeps under a description of its own (a player's
// loudness data, a shop's link) beside the plain ones are not the fields the user edits: a save
// replaces the plain ones and leaves the others alone.
TEST(AudioTag, Id3v2FramesWithADescriptionSurviveASave) {
    pl::test::ScratchDir dir;
    const fs::path clean = dir / "clean.mp3", file = dir / "described.mp3";
    makeAudio(clean);
    auto frame = [](const std::string& id, const std::string& body) {
        std::string f = id;
        const auto n = body.size();  // below 128: the synch-safe size is the plain size
        f += std::string{'\0', '\0', '\0', char(n)};
        f += std::string(2, '\0');
        return f + body;
    };
    const std::string frames = frame("COMM", std::string("\0eng", 4) + "iTunNORM" + '\0' + " 0000021A 00000203") +
                               frame("COMM", std::string("\0eng\0", 5) + "Old comment") +
                               frame("WXXX", std::string(1, '\0') + "Shop" + '\0' + "http://shop.example/") +
                               frame("WXXX", std::string(2, '\0') + "http://old.example/");
    {
        std::string tag = "ID3\x04";
        tag += std::string{'\0', '\0', '\0', '\0', char(frames.size() >> 7), char(frames.size() & 0x7f)};
        std::ofstream out(file, std::ios::binary);
        out << tag << frames;
        std::ifstream in(clean, std::ios::binary);
        out << in.rdbuf();
    }
    AudioTag w;
    w.TagVersion = 2;
    w.Comment = "Mine";
    w.URL = "https://example.org/";
    ASSERT_TRUE(w.WriteTag(file.string())) << w.LastError();
    EXPECT_EQ(w.LostFields(), 0u);
    AudioTag r;
    r.TagVersion = 2;
    ASSERT_TRUE(r.ReadTag(file.string()));
    EXPECT_EQ(r.Comment, "Mine");
    EXPECT_EQ(r.URL, "https://example.org/");
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find("iTunNORM"), std::string::npos);
    EXPECT_NE(bytes.find("http://shop.example/"), std::string::npos);
    EXPECT_EQ(bytes.find("Old comment"), std::string::npos);
    EXPECT_EQ(bytes.find("http://old.example/"), std::string::npos);
}

namespace {

std::string fileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// A save on a disk too full for it completes or leaves the file byte for byte as it was, and
// says the disk is full: with no room for a copy, and with room for the copy but not for a long
// comment (an ID3v1 tag, of fixed size, fits then). With room enough the file is tagged, its
// audio and permissions as they were. Nothing is left beside the file. A file with a second link
// is changed where it is, and keeps the same promises.
TEST(AudioTag, SaveOnAFullDiskCompletesOrLeavesTheFileAsItWas) {
    pl::test::ScratchDir dir;
    enum Room { NoRoom, RoomForACopy, Enough };
    const struct {
        const char* name;
        int version;
        Room savedFrom;  // the least room the save completes with
        bool linked = false;  // a second link in the folder
    } files[] = {{"a.mp3", 2, Enough},       {"b.mp3", 1, RoomForACopy},       {"a.ogg", 2, Enough},
                 {"a.flac", 2, Enough},      {"a.m4a", 2, Enough},             {"a.wma", 2, Enough},
                 {"a.wav", 2, Enough},       {"c.mp3", 2, Enough, true},       {"d.mp3", 1, RoomForACopy, true},
                 {"c.ogg", 2, Enough, true}, {"c.flac", 2, RoomForACopy, true}};  // changed in place: room for the growth
    for (const auto& spec : files) {
        const fs::path source = dir / spec.name;
        if (fs::path(spec.name).extension() == ".m4a")
            ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i sine=f=440:d=1 -ac 2 -c:a aac -y '" + source.string() + "'").c_str()), 0);
        else
            makeAudio(source);
        const std::string audio = decodedAudioMd5(source);
        ASSERT_FALSE(audio.empty());
        for (Room room : {NoRoom, RoomForACopy, Enough}) {
            SCOPED_TRACE(std::string(spec.name) + " room " + std::to_string(room));
            pl::test::SmallDisk disk(dir / "disk", 1 << 20);
            if (!disk.why.empty()) GTEST_SKIP() << disk.why;
            const fs::path file = dir / "disk" / spec.name;
            fs::copy_file(source, file);
            fs::permissions(file, fs::perms(0640));
            if (spec.linked) fs::create_hard_link(file, dir / "disk" / "link");
            const std::string before = fileBytes(file);
            const std::size_t copyRoom = (before.size() + 4095) / 4096 * 4096;
            ASSERT_TRUE(disk.leave(room == NoRoom ? 2048 : room == RoomForACopy ? copyRoom + 4096 : copyRoom + 128 * 1024));
            AudioTag w;
            w.TagVersion = spec.version;
            w.Title = "Title";
            w.Comment = std::string(30000, 'c');
            const bool saved = w.WriteTag(file.string());
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(dir / "disk")) names.push_back(e.path().filename().string());
            std::vector<std::string> expected{spec.name, "filler"};
            if (spec.linked) expected.push_back("link");
            std::sort(names.begin(), names.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(names, expected);
            if (spec.linked) {
                EXPECT_EQ(fs::hard_link_count(file), 2u);
                EXPECT_TRUE(fileBytes(dir / "disk" / "link") == fileBytes(file));
            }
            if (room >= spec.savedFrom) {
                ASSERT_TRUE(saved) << w.LastError();
                AudioTag r;
                r.TagVersion = spec.version;
                ASSERT_TRUE(r.ReadTag(file.string()));
                EXPECT_EQ(r.Title, "Title");
                EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
                fs::remove(dir / "disk" / "filler");
                EXPECT_EQ(decodedAudioMd5(file), audio);
            } else {
                EXPECT_FALSE(saved);
                EXPECT_EQ(w.LastError(), file.string() + ": the disk is full");
                EXPECT_TRUE(fileBytes(file) == before);
            }
        }
    }
}

// A save that does not read back as written (a tracker module's title holds 20 Latin-1 bytes)
// is refused and leaves the file byte for byte as it was.
TEST(AudioTag, RefusedSaveLeavesTheFileAsItWas) {
    pl::test::ScratchDir dir;
    // A four-channel tracker module: a title of 20 Latin-1 bytes, 31 empty samples, one pattern.
    std::string mod = std::string("Old title") + std::string(11, '\0') + std::string(31 * 30, '\0');
    mod += std::string("\1\x7f", 2) + std::string(128, '\0') + "M.K." + std::string(1024, '\0');
    const struct {
        const char* name;
        std::string bytes;
        std::string title;
    } cases[] = {
        {"song.mod", mod, "Ünïcode…"},
        {"long.mod", mod, "A title longer than the module's twenty bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        std::ofstream(file, std::ios::binary) << c.bytes;
        AudioTag w;
        w.TagVersion = 2;
        w.Title = c.title;
        EXPECT_FALSE(w.WriteTag(file.string()));
        EXPECT_FALSE(w.LastError().empty());
        EXPECT_TRUE(fileBytes(file) == c.bytes);
        fs::remove(file);
        EXPECT_TRUE(fs::is_empty(dir.path()));  // no copy is left beside it
    }
}

namespace {

// An MP3 whose ID3v2.4 tag holds the given frames (id and body each).
void makeTaggedMp3(const fs::path& file, const fs::path& clean, const std::vector<std::pair<std::string, std::string>>& frames) {
    auto synchsafe = [](std::size_t n) {
        return std::string{char((n >> 21) & 0x7f), char((n >> 14) & 0x7f), char((n >> 7) & 0x7f), char(n & 0x7f)};
    };
    std::string body;
    for (const auto& [id, content] : frames) body += id + synchsafe(content.size()) + std::string(2, '\0') + content;
    std::ofstream out(file, std::ios::binary);
    out << "ID3" << std::string{'\4', '\0', '\0'} << synchsafe(body.size()) << body;
    std::ifstream in(clean, std::ios::binary);
    out << in.rdbuf();
}

}  // namespace

// Frames other programs keep beside the fields (a player's loudness data under a description, a
// comment in a second language, a user text "comment" beside the plain comment, a full date, a
// track with its total) are not what the user edits: the comment is the plain comment frame
// alone, and a save that changes the title, or the comment, leaves every other frame as it was.
TEST(AudioTag, Id3v2FramesOfOtherProgramsSurviveASave) {
    pl::test::ScratchDir dir;
    const fs::path clean = dir / "clean.mp3";
    makeAudio(clean);
    const std::string latin1("\0", 1);
    const std::string iTunNorm = latin1 + "eng" + "iTunNORM" + '\0' + " 0000 1111";
    const std::string english = latin1 + "eng" + '\0' + "English text";
    const std::string german = latin1 + "deu" + '\0' + "Deutscher Text";
    const std::string userComment = latin1 + "comment" + '\0' + "Other text";
    const std::string date = latin1 + "1994-05-03T10:00:00";
    const std::string track = latin1 + "3/12";
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> frames;
        std::string comment;        // what reads as the comment
        std::vector<std::string> kept;  // frame bodies that every save keeps
    } cases[] = {
        {"loudness data, no plain comment", {{"COMM", iTunNorm}}, "", {iTunNorm}},
        {"two languages", {{"COMM", english}, {"COMM", german}}, "English text", {german}},
        {"user text beside the comment", {{"COMM", english}, {"TXXX", userComment}}, "English text", {userComment}},
        {"full date and track of a total", {{"TDRC", date}, {"TRCK", track}, {"COMM", iTunNorm}}, "", {date, track, iTunNorm}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "frames.mp3";
        makeTaggedMp3(file, clean, c.frames);
        AudioTag t;
        t.TagVersion = 2;
        ASSERT_TRUE(t.ReadTag(file.string()));
        EXPECT_EQ(t.Comment, c.comment);

        t.Title = "New title";
        ASSERT_TRUE(t.WriteTag(file.string())) << t.LastError();
        EXPECT_EQ(t.LostFields(), 0u);
        std::string bytes = fileBytes(file);
        for (const auto& [id, content] : c.frames) EXPECT_NE(bytes.find(content), std::string::npos) << id;
        AudioTag r;
        r.TagVersion = 2;
        ASSERT_TRUE(r.ReadTag(file.string()));
        EXPECT_EQ(fields(r), fields(t));

        t.Comment = "Mine";
        ASSERT_TRUE(t.WriteTag(file.string())) << t.LastError();
        EXPECT_EQ(t.LostFields(), 0u);
        bytes = fileBytes(file);
        for (const std::string& kept : c.kept) EXPECT_NE(bytes.find(kept), std::string::npos);
        EXPECT_EQ(bytes.find("English text"), std::string::npos);
        ASSERT_TRUE(r.ReadTag(file.string()));
        EXPECT_EQ(r.Comment, "Mine");
        fs::remove(file);
    }
}

// A field the user did not change keeps the exact text another program stored for it: a full
// date and a track with its total stay through a save that changes the title, in every
// container whose tag holds them as text (the kinds without a tag writer of their own, Opus,
// AIFF and WavPack, included), and the save reports nothing lost.
TEST(AudioTag, UnchangedDateAndTrackKeepTheirStoredText) {
    pl::test::ScratchDir dir;
    if (std::system("command -v ffprobe > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffprobe is missing";
    const struct {
        const char* name;
        const char* codec;  // and options
        const char* date;
    } files[] = {
        {"a.mp3", "libmp3lame", "1994-05-03"}, {"a.ogg", "libvorbis", "1994-05-03T10:00:00"},
        {"a.flac", "flac", "1994-05-03"},      {"a.m4a", "aac", "1994-05-03T10:00:00"},
        {"a.wma", "wmav2", "1994-05-03"},      {"a.opus", "libopus", "1994-05-03T10:20"},
        {"a.aiff", "pcm_s16be -write_id3v2 1", "1994-05-03T10:20"}, {"a.wv", "wavpack", "1994-05-03T10:20"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const fs::path file = dir / f.name;
        const std::string cmd = std::string("ffmpeg -v error -f lavfi -i sine=f=440:d=0.2 -ac 2 -c:a ") + f.codec +
                                " -metadata title=Old -metadata date=" + f.date + " -metadata track=3/12 -y '" +
                                file.string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const auto before = ffprobeTags(file);
        ASSERT_TRUE(before);
        AudioTag t;
        t.TagVersion = 2;
        ASSERT_TRUE(t.ReadTag(file.string()));
        EXPECT_EQ(t.Year, 1994);
        EXPECT_EQ(t.TrackNumber, 3);
        t.Title = "New";
        ASSERT_TRUE(t.WriteTag(file.string())) << t.LastError();
        EXPECT_EQ(t.LostFields(), 0u);
        const auto after = ffprobeTags(file);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->at("title"), "New");
        // An APE tag keeps the date under its own name for it.
        const fs::path ext = fs::path(f.name).extension();
        const std::string dateKey = ext == ".wma" ? "wm/year" : ext == ".wv" ? "year" : "date";
        EXPECT_EQ(after->at(dateKey), f.date);
        if (before->count("track")) {
            EXPECT_EQ(after->at("track"), before->at("track"));
        }
    }
}

// The ID3v1 comment has all 30 bytes when no track takes the last two, and says when it was
// cut; a negative year or track is stored as none, and said so.
TEST(AudioTag, Id3v1CommentLengthAndNegativeNumbersAreTold) {
    pl::test::ScratchDir dir;
    const fs::path file = dir / "v1.mp3";
    makeAudio(file);
    const std::string c30(30, 'c');
    const struct {
        std::string comment;
        int16_t track;
        std::string stored;
        unsigned lost;
    } cases[] = {
        {c30.substr(0, 29), 0, c30.substr(0, 29), 0u},
        {c30, 0, c30, 0u},
        {c30, 5, c30.substr(0, 28), pl::tags::fieldBit(pl::tags::TagField::Comment)},
        {"short", -3, "short", pl::tags::fieldBit(pl::tags::TagField::Track)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comment + " track " + std::to_string(c.track));
        AudioTag w;
        w.TagVersion = 1;
        w.Comment = c.comment;
        w.TrackNumber = c.track;
        ASSERT_TRUE(w.WriteTag(file.string())) << w.LastError();
        EXPECT_EQ(w.LostFields(), c.lost);
        AudioTag r;
        r.TagVersion = 1;
        ASSERT_TRUE(r.ReadTag(file.string()));
        EXPECT_EQ(r.Comment, c.stored);
        EXPECT_EQ(r.TrackNumber, std::max<int16_t>(c.track, 0));
    }
    // A negative year, in either tag.
    for (int version : {1, 2}) {
        AudioTag w;
        w.TagVersion = version;
        w.Year = -5;
        ASSERT_TRUE(w.WriteTag(file.string())) << w.LastError();
        EXPECT_EQ(w.LostFields(), pl::tags::fieldBit(pl::tags::TagField::Year)) << version;
    }
}

// Items an M4A holds under keys of their own ("mdta" metadata) stay through every save.
TEST(AudioTag, M4aKeyedItemsSurviveASave) {
    pl::test::ScratchDir dir;
    if (std::system("command -v ffprobe > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffprobe is missing";
    for (const char* custom : {"ünï", "a longer text that another program stored under a key of its own"}) {
        SCOPED_TRACE(custom);
        const fs::path file = dir / "keyed.m4a";
        const std::string cmd = "ffmpeg -v error -f lavfi -i sine=f=440:d=0.2 -ac 2 -c:a aac -movflags +faststart+use_metadata_tags "
                                "-metadata custom='" + std::string(custom) + "' -y '" + file.string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const std::string audio = decodedAudioMd5(file);
        for (const char* title : {"New", "A title much longer than the first one, so that the tag grows"}) {
            AudioTag t;
            t.TagVersion = 2;
            ASSERT_TRUE(t.ReadTag(file.string()));
            t.Title = title;
            ASSERT_TRUE(t.WriteTag(file.string())) << t.LastError();
            const auto tags = ffprobeTags(file);
            ASSERT_TRUE(tags);
            EXPECT_EQ(tags->at("custom"), custom);
            EXPECT_EQ(tags->at("title"), title);
            EXPECT_EQ(decodedAudioMd5(file), audio);
        }
        fs::remove(file);
    }
}

// A save through a symbolic link tags the file the link names; the link stays a link.
TEST(AudioTag, SaveThroughALinkTagsTheFileItNames) {
    pl::test::ScratchDir dir;
    fs::create_directory(dir / "music");
    const fs::path file = dir / "music" / "a.mp3", link = dir / "link.mp3";
    makeAudio(file);
    fs::create_symlink(file, link);
    AudioTag w;
    w.TagVersion = 2;
    w.Title = "Through the link";
    ASSERT_TRUE(w.WriteTag(link.string())) << w.LastError();
    EXPECT_TRUE(fs::is_symlink(link));
    AudioTag r;
    r.TagVersion = 2;
    ASSERT_TRUE(r.ReadTag(file.string()));
    EXPECT_EQ(r.Title, "Through the link");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "music"), fs::directory_iterator()), 1);
}

namespace {

// The extended attributes of a file (its ACL among them), name to value.
std::map<std::string, std::string> attributesOf(const fs::path& file) {
    std::map<std::string, std::string> all;
    std::string names(4096, '\0');
    const ssize_t n = ::listxattr(file.c_str(), names.data(), names.size());
    for (std::size_t at = 0; n > 0 && at < std::size_t(n);) {
        const std::string name(names.data() + at);
        at += name.size() + 1;
        std::string value(4096, '\0');
        const ssize_t v = ::getxattr(file.c_str(), name.c_str(), value.data(), value.size());
        value.resize(v > 0 ? std::size_t(v) : 0);
        all[name] = value;
    }
    return all;
}

// An access ACL as the kernel stores it: the owner, a named user and the group with the given
// permissions, the mask and others.
std::string accessAcl(unsigned owner, uid_t user, unsigned userPerm, unsigned group, unsigned mask, unsigned other) {
    std::string acl;
    auto le = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) acl.push_back(char((v >> (8 * i)) & 0xff));
    };
    le(2, 4);  // version
    const uint32_t none = 0xffffffffu;
    const struct {
        uint16_t tag, perm;
        uint32_t id;
    } entries[] = {{0x01, uint16_t(owner), none}, {0x02, uint16_t(userPerm), user}, {0x04, uint16_t(group), none},
                   {0x10, uint16_t(mask), none},  {0x20, uint16_t(other), none}};
    for (const auto& e : entries) {
        le(e.tag, 2);
        le(e.perm, 2);
        le(e.id, 4);
    }
    return acl;
}

// How a save ran in a child that gave up root for the given user and groups.
struct SaveAs {
    bool ran = false;  // false: the child could not become that user
    bool saved = false;
    std::string error;
};
SaveAs saveAsUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, const fs::path& file, const fs::path& temp,
                  const std::string& title) {
    int out[2];
    if (::pipe(out) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        ::setenv("TMPDIR", temp.c_str(), 1);
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setresgid(gid, gid, gid) != 0 ||
            ::setresuid(uid, uid, uid) != 0)
            ::_exit(3);
        AudioTag w;
        w.TagVersion = 2;
        w.Title = title;
        const bool ok = w.WriteTag(file.string());
        const std::string said = w.LastError();
        (void)!::write(out[1], said.data(), said.size());
        ::_exit(ok ? 0 : 1);
    }
    ::close(out[1]);
    SaveAs result;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) result.error.append(buf, std::size_t(n));
    ::close(out[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return result;
    result.ran = WEXITSTATUS(status) != 3;
    result.saved = WEXITSTATUS(status) == 0;
    return result;
}

}  // namespace

// A save by a user who is not root keeps everything about the file but its tag: in a folder the
// user may not write, on another user's file in a sticky folder, on root's group-writable file
// in a shared setgid folder, on a file with an ACL and extended attributes (the user's own, and
// root's that the ACL lets the user write), and on a file with two links. Each is saved, its
// owner, group, mode, ACL, attributes and links as before (the same inode wherever the copy
// could not take the file's place) and its audio unchanged; a file the user may not write is
// refused and left as it was. Nothing is left beside it or in the temporary folder.
TEST(AudioTag, SaveByAnotherUserKeepsOwnerPermissionsAclAttributesAndLinks) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
    pl::test::ScratchDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    for (fs::path up = dir.path().parent_path(); up != up.root_path(); up = up.parent_path())
        if ((fs::status(up).permissions() & fs::perms::others_exec) == fs::perms::none)
            GTEST_SKIP() << up << " cannot be passed by other users";
    const uid_t user = 65534, other = 4343;
    const gid_t userGroup = 65534, shared = 4242;
    fs::create_directory(dir / "tmp");
    fs::permissions(dir / "tmp", fs::perms(01777));
    fs::create_directory(dir / "check");
    const std::string userNote = "user.note";
    const struct {
        const char* what;
        unsigned folderMode;
        uid_t folderOwner;
        gid_t folderGroup;
        uid_t owner;
        gid_t group;
        unsigned mode;
        bool acl;          // an ACL giving `user` rw, and an attribute of our own
        bool secondLink;
        bool saved;
        bool sameInode;    // the copy could not take the file's place
    } cases[] = {
        {"folder the user may not write", 0755, 0, 0, 0, 0, 0666, false, false, true, true},
        {"another user's file in a sticky folder", 01777, 0, 0, other, other, 0666, false, false, true, true},
        {"root's group-writable file in a setgid folder", 02775, 0, shared, 0, shared, 0664, false, false, true, true},
        {"own file with an ACL and an attribute", 0755, user, userGroup, user, userGroup, 0640, true, false, true, false},
        {"root's file whose ACL lets the user write", 0777, 0, 0, 0, 0, 0640, true, false, true, true},
        {"own file with two links", 0755, user, userGroup, user, userGroup, 0644, false, true, true, true},
        {"root's file the user may not write", 0755, 0, 0, 0, 0, 0644, false, false, false, true},
    };
    for (const char* ext : {".mp3", ".flac", ".ogg"}) {
        const fs::path clean = dir / (std::string("clean") + ext);
        makeAudio(clean);
        const fs::path cleanCheck = dir / "check" / (std::string("clean") + ext);
        fs::copy_file(clean, cleanCheck);
        const std::string audio = decodedAudioMd5(cleanCheck);
        ASSERT_FALSE(audio.empty());
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " " + ext);
            const fs::path folder = dir / "music";
            fs::remove_all(folder);
            fs::create_directory(folder);
            const fs::path file = folder / (std::string("song") + ext), link = folder / "link";
            fs::copy_file(clean, file);
            ASSERT_EQ(::chown(file.c_str(), c.owner, c.group), 0);
            ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
            if (c.acl) {
                const std::string acl = accessAcl(6, user, 6, 4, 6, 0);
                if (::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
                    ::setxattr(file.c_str(), userNote.c_str(), "kept", 4, 0) != 0)
                    GTEST_SKIP() << "this file system takes no ACL or attribute: " << std::strerror(errno);
            }
            if (c.secondLink) fs::create_hard_link(file, link);
            ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderGroup), 0);
            ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
            struct stat before {};
            ASSERT_EQ(::stat(file.c_str(), &before), 0);
            const auto attributes = attributesOf(file);
            EXPECT_EQ(attributes.count("system.posix_acl_access"), c.acl ? 1u : 0u);
            const std::string bytes = fileBytes(file);
            // A title that outgrows the tag's room, then a short one.
            for (const std::string& title : {std::string(3000, 't'), std::string("Short")}) {
                const SaveAs save = saveAsUser(user, userGroup, {shared}, file, dir / "tmp", title);
                if (!save.ran) GTEST_SKIP() << "cannot act as user " << user;
                ASSERT_EQ(save.saved, c.saved) << save.error;
                struct stat after {};
                ASSERT_EQ(::stat(file.c_str(), &after), 0);
                EXPECT_EQ(after.st_uid, before.st_uid);
                EXPECT_EQ(after.st_gid, before.st_gid);
                EXPECT_EQ(after.st_mode, before.st_mode);
                EXPECT_EQ(after.st_nlink, before.st_nlink);
                if (c.sameInode) {
                    EXPECT_EQ(after.st_ino, before.st_ino);
                }
                EXPECT_EQ(attributesOf(file), attributes);
                EXPECT_TRUE(fs::is_empty(dir / "tmp"));
                EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), c.secondLink ? 2 : 1);
                if (!c.saved) {
                    EXPECT_FALSE(save.error.empty());
                    EXPECT_TRUE(fileBytes(file) == bytes);
                    break;
                }
                AudioTag r;
                r.TagVersion = 2;
                ASSERT_TRUE(r.ReadTag(file.string()));
                EXPECT_EQ(r.Title, title);
                if (c.secondLink) {
                    EXPECT_TRUE(fileBytes(link) == fileBytes(file));
                }
                const fs::path check = dir / "check" / (std::string("song") + ext);
                fs::copy_file(file, check, fs::copy_options::overwrite_existing);
                EXPECT_EQ(decodedAudioMd5(check), audio);
            }
        }
    }
}

namespace {

// The inode flags a user sets (chattr), or -1 when the file system keeps none.
int inodeFlags(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    const bool got = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (fd >= 0) ::close(fd);
    return got ? flags & (FS_NOATIME_FL | FS_NODUMP_FL) : -1;
}

bool setInodeFlags(const fs::path& file, int add) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    const bool set = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags |= add, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0) ::close(fd);
    return set;
}

// What a child process reports back through a pipe, with how it ended.
struct ChildRun {
    bool exited = false;
    int code = -1;
    std::string said;
};
ChildRun runChild(const std::function<int(int out)>& body) {
    int out[2];
    if (::pipe(out) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        ::_exit(body(out[1]));
    }
    ::close(out[1]);
    ChildRun run;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) run.said.append(buf, std::size_t(n));
    ::close(out[0]);
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        run.exited = true;
        run.code = WEXITSTATUS(status);
    }
    return run;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// An MP3 written with the room its ID3v2 tag takes gets both tags without its audio being
// written again: the ID3v2 tag fills the room, the ID3v1 tag is appended, the LAME info frame
// stays the first frame and the file decodes to its length. Short and long files (TagLib keeps
// padding up to 1 % of the file), CBR and VBR, plain and wide texts, a tag with only a title.
TEST(AudioTag, Id3v2RoomReservedByTheEncoderIsFilledInPlace) {
    pl::test::ScratchDir dir;
    AudioTag plain;
    plain.Title = "Intro";
    plain.Artist = "Band";
    plain.Album = "Record";
    plain.Comment = "Comment";
    plain.Year = 1999;
    plain.Genre = 8;
    plain.EncodedBy = "Skarvel - Tarrowin";
    AudioTag wide = plain;
    wide.Title = "Été à Paris — 東京";
    wide.Comment = std::string(3000, 'c');
    wide.TrackNumber = 4;
    AudioTag titleOnly;
    titleOnly.Title = "T";
    pl::audio::LameSettings vbr;
    vbr.VbrCodingMethod = 3;
    vbr.VbrQuality = 4;
    vbr.WriteVbrHeader = true;
    pl::audio::LameSettings cbr;
    const struct {
        const char* name;
        const AudioTag* tag;
        const pl::audio::LameSettings* settings;
        int frames;
    } cases[] = {
        {"short cbr", &plain, &cbr, 22050},  {"long cbr", &plain, &cbr, 44100 * 20},
        {"short vbr", &wide, &vbr, 22050},   {"long vbr", &wide, &vbr, 44100 * 20},
        {"title only", &titleOnly, &cbr, 44100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "x.plpart";
        fs::remove(file);
        std::ofstream(file).close();
        const std::size_t room = c.tag->Id3v2Room();
        ASSERT_GT(room, 10u);
        pl::audio::AudioFileWriter w;
        ASSERT_TRUE(w.SetFormatMP3Ex(*c.settings));
        w.ReserveTagRoom(room);
        ASSERT_TRUE(w.OpenWrite(file.string(), pl::audio::AudioFileWriter::kOpenInPlace));
        std::vector<int16_t> v(std::size_t(c.frames) * 2);
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = int16_t(9000 * std::sin(double(i) / 20));
        ASSERT_TRUE(w.WriteArray(v));
        ASSERT_TRUE(w.Close()) << w.LastError();
        const auto size = fs::file_size(file);
        // The info frame follows the room (MPEG-1 stereo: 32 bytes of side information).
        std::ifstream in(file, std::ios::binary);
        std::string head(room + 40, '\0');
        in.read(head.data(), std::streamsize(head.size()));
        EXPECT_EQ(head.substr(0, 3), "ID3");
        const std::string info = head.substr(room + 36, 4);
        EXPECT_TRUE(info == "Info" || info == "Xing") << info;

        const uint64_t before = pl::test::bytesWritten();
        for (int version : {1, 2}) {
            AudioTag t = *c.tag;
            t.TagVersion = version;
            ASSERT_TRUE(t.WriteOwnTag(file.string(), (dir / "x.mp3").string())) << t.LastError();
        }
        const uint64_t tagBytes = pl::test::bytesWritten() - before;
        EXPECT_EQ(fs::file_size(file), size + 128);
        EXPECT_LE(tagBytes, room + 128 + 4096) << "of a file of " << size;

        AudioTag back;
        back.TagVersion = 2;
        ASSERT_TRUE(back.ReadTagAs(file.string(), (dir / "x.mp3").string()));
        EXPECT_EQ(back.Title, c.tag->Title);
        EXPECT_EQ(back.Comment, c.tag->Comment);
        const auto p = pl::test::probe(file);
        EXPECT_EQ(p.codec, "mp3");
        EXPECT_NEAR(double(p.frames), double(c.frames), 64.0);
    }
    // No fields, no tag: no room.
    EXPECT_EQ(AudioTag().Id3v2Room(), 0u);
}

// An Ogg Vorbis file whose encoder wrote the comment header of its tag (the encoder's vendor
// kept) gets that tag written in place: same size, a few bytes written, the tag read back, the
// audio whole. Plain and wide texts, a short and a long file.
TEST(AudioTag, VorbisCommentHeaderWrittenByTheEncoderIsFilledInPlace) {
    pl::test::ScratchDir dir;
    AudioTag plain;
    plain.Title = "Intro";
    plain.Artist = "Band";
    plain.Year = 1999;
    plain.Genre = 8;
    plain.EncodedBy = "Skarvel - Tarrowin";
    AudioTag wide = plain;
    wide.Title = "Été à Paris — 東京";
    wide.Comment = std::string(5000, 'c');
    const struct {
        const char* name;
        const AudioTag* tag;
        int frames;
    } cases[] = {{"short", &plain, 22050}, {"long", &plain, 44100 * 20}, {"wide", &wide, 44100 * 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "x.plpart";
        fs::remove(file);
        std::ofstream(file).close();
        pl::audio::AudioFileWriter w;
        ASSERT_TRUE(w.SetFormatOggVorbis(44100, 2, 128, 0, 0, 400));
        std::string vendorOf;
        w.SetVorbisComment([&](const std::string& header) {
            vendorOf = header;
            return c.tag->VorbisCommentHeader(header);
        });
        ASSERT_TRUE(w.OpenWrite(file.string(), pl::audio::AudioFileWriter::kOpenInPlace));
        std::vector<int16_t> v(std::size_t(c.frames) * 2);
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = int16_t(9000 * std::sin(double(i) / 20));
        ASSERT_TRUE(w.WriteArray(v));
        ASSERT_TRUE(w.Close()) << w.LastError();
        ASSERT_EQ(vendorOf.substr(0, 7), "\x03vorbis");
        const auto size = fs::file_size(file);

        const uint64_t before = pl::test::bytesWritten();
        AudioTag t = *c.tag;
        t.TagVersion = 2;
        ASSERT_TRUE(t.WriteOwnTag(file.string(), (dir / "x.ogg").string())) << t.LastError();
        const uint64_t tagBytes = pl::test::bytesWritten() - before;
        EXPECT_EQ(fs::file_size(file), size);
        EXPECT_LE(tagBytes, 16384u) << "of a file of " << size;

        AudioTag back;
        back.TagVersion = 2;
        ASSERT_TRUE(back.ReadTagAs(file.string(), (dir / "x.ogg").string()));
        EXPECT_EQ(back.Title, c.tag->Title);
        EXPECT_EQ(back.Comment, c.tag->Comment);
        EXPECT_EQ(back.EncodedBy, "Skarvel - Tarrowin");
        const auto p = pl::test::probe(file);
        EXPECT_EQ(p.codec, "vorbis");
        EXPECT_EQ(p.frames, c.frames);
    }
    EXPECT_EQ(AudioTag().VorbisCommentHeader("not a comment header"), "");
}

// While a private file (-rw-------, in a folder everyone may list) is saved, another user can
// open nothing of it: a watcher acting as another user tries every name that appears in the
// folder the moment it appears, through every way of saving (a copy that takes the file's
// place, a copy beside it written back into the file because the temporary folder is too
// small, a copy in the temporary folder). The saves keep the file's mode.
TEST(AudioTag, APrivateFileStaysPrivateWhileItIsSaved) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    pl::test::ScratchDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    for (fs::path up = dir.path().parent_path(); up != up.root_path(); up = up.parent_path())
        if ((fs::status(up).permissions() & fs::perms::others_exec) == fs::perms::none)
            GTEST_SKIP() << up << " cannot be passed by other users";
    const mode_t oldMask = ::umask(022);  // the copy's own mode shows through this umask
    const fs::path folder = dir / "music";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms(0755));
    fs::create_directory(dir / "tmp");
    pl::test::SmallDisk smallTemp(dir / "smalltmp", 16 << 10);
    const struct {
        const char* what;
        const char* name;
        bool linked;
        bool smallTemp;
    } cases[] = {{"copy beside takes the file's place", "a.mp3", false, false},
                 {"copy beside written back (small temporary folder)", "b.mp3", true, true},
                 {"copy in the temporary folder written back", "c.ogg", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.smallTemp && !smallTemp.why.empty()) continue;
        const fs::path file = folder / c.name;
        makeAudio(file);
        ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
        if (c.linked) fs::create_hard_link(file, folder / "link");
        const std::string temp = (c.smallTemp ? dir / "smalltmp" : dir / "tmp").string();
        int ready[2], stop[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(stop), 0);
        const pid_t watcher = ::fork();
        if (watcher == 0) {
            ::close(ready[0]);
            ::close(stop[1]);
            const int watch = ::inotify_init1(IN_CLOEXEC);
            if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) ::_exit(3);
            if (::setresgid(65534, 65534, 65534) != 0 || ::setgroups(0, nullptr) != 0 || ::setresuid(65534, 65534, 65534) != 0)
                ::_exit(3);
            (void)!::write(ready[1], "r", 1);
            int opened = 0;
            for (;;) {
                pollfd fds[2] = {{watch, POLLIN, 0}, {stop[0], POLLIN, 0}};
                if (::poll(fds, 2, -1) < 0) continue;
                if (fds[0].revents & POLLIN) {
                    alignas(inotify_event) char buf[4096];
                    const ssize_t n = ::read(watch, buf, sizeof buf);
                    for (ssize_t at = 0; at < n;) {
                        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                        const int fd = e->len ? ::open((folder / e->name).c_str(), O_RDONLY | O_CLOEXEC) : -1;
                        if (fd >= 0) {
                            ++opened;
                            ::close(fd);
                        }
                        at += ssize_t(sizeof(inotify_event) + e->len);
                    }
                    continue;
                }
                if (fds[1].revents) break;
            }
            ::_exit(opened == 0 ? 0 : 1);
        }
        ::close(ready[1]);
        ::close(stop[0]);
        char r = 0;
        ASSERT_EQ(::read(ready[0], &r, 1), 1) << "the watcher could not act as another user";
        ::close(ready[0]);
        const ChildRun save = runChild([&](int out) {
            ::setenv("TMPDIR", temp.c_str(), 1);
            AudioTag w;
            w.TagVersion = 2;
            w.Title = std::string(3000, 't');
            const bool ok = w.WriteTag(file.string());
            (void)!::write(out, w.LastError().data(), w.LastError().size());
            return ok ? 0 : 1;
        });
        ::close(stop[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(watcher, &status, 0), watcher);
        EXPECT_TRUE(save.exited && save.code == 0) << save.said;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another user opened something of the file";
        EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
        AudioTag r2;
        r2.TagVersion = 2;
        ASSERT_TRUE(r2.ReadTag(file.string()));
        EXPECT_TRUE(r2.Title == std::string(3000, 't'));
        fs::remove(file);
        fs::remove(folder / "link");
        EXPECT_TRUE(fs::is_empty(folder));
    }
    ::umask(oldMask);
}

// A save that cannot go through a copy beside the file goes in place, needing room on the
// file's disk only for what it writes: a disk with less room than the file, a temporary folder
// too small for the file (its copy is then made beside it and written back), a file mounted
// over another name. Each is saved with its audio, inode and links as they were, and nothing is
// left beside it or in the temporary folder. A file with inode flags (chattr +A +d) keeps them;
// an append-only one (+a) is refused and left as it was, nothing left beside it either.
TEST(AudioTag, SavesThatCannotReplaceTheFileGoInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
    pl::test::ScratchDir dir;
    const fs::path clean = dir / "clean.mp3";
    makeAudio(clean);
    {
        AudioTag t;  // a tag with room to spare, which the saves below change within
        t.TagVersion = 2;
        t.Title = "Old title";
        ASSERT_TRUE(t.WriteTag(clean.string())) << t.LastError();
    }
    const std::string audio = decodedAudioMd5(clean);
    ASSERT_FALSE(audio.empty());
    enum Setup { LittleRoom, SmallTemp, BindMount, InodeFlags, AppendOnly };
    const struct {
        const char* what;
        Setup setup;
    } cases[] = {{"less room on its disk than the file", LittleRoom},
                 {"a temporary folder smaller than the file, two links", SmallTemp},
                 {"a file mounted over another name", BindMount},
                 {"inode flags +A +d", InodeFlags},
                 {"append-only", AppendOnly}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "work");
        fs::create_directories(dir / "work");
        fs::create_directories(dir / "tmp");
        pl::test::SmallDisk disk(dir / "work" / "disk", 1 << 20);
        if (!disk.why.empty()) GTEST_SKIP() << disk.why;
        pl::test::SmallDisk smallTemp(dir / "work" / "smalltmp", 16 << 10);
        fs::path folder = dir / "work";
        fs::path temp = dir / "tmp";
        if (c.setup == LittleRoom) folder = dir / "work" / "disk";
        if (c.setup == SmallTemp) temp = dir / "work" / "smalltmp";
        const fs::path file = folder / "song.mp3";
        fs::copy_file(clean, file);
        if (c.setup == LittleRoom) {
            ASSERT_TRUE(disk.leave(8 << 10));
        }
        if (c.setup == SmallTemp) fs::create_hard_link(file, folder / "link");
        if (c.setup == InodeFlags && !setInodeFlags(file, FS_NOATIME_FL | FS_NODUMP_FL))
            GTEST_SKIP() << "this file system keeps no inode flags";
        const std::string bytes = fileBytes(file);
        if (c.setup == AppendOnly && !setInodeFlags(file, FS_APPEND_FL)) GTEST_SKIP() << "no append-only files here";
        const fs::path mounted = folder / "over.mp3";
        if (c.setup == BindMount) std::ofstream(mounted) << "placeholder";
        if (c.setup == LittleRoom || c.setup == SmallTemp) {
            ASSERT_GT(fs::file_size(file), 16u << 10);
        }
        struct stat before {};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        const int flags = inodeFlags(file);
        const std::vector<std::string> names = namesIn(folder);
        const ChildRun save = runChild([&](int out) {
            ::setenv("TMPDIR", temp.c_str(), 1);
            fs::path target = file;
            if (c.setup == BindMount) {
                // In a mount namespace of its own, so that nothing outside the child sees it.
                if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    ::mount(file.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr) != 0)
                    return 3;
                target = mounted;
            }
            AudioTag w;
            w.TagVersion = 2;
            w.Title = "New title";
            const bool ok = w.WriteTag(target.string());
            (void)!::write(out, w.LastError().data(), w.LastError().size());
            return ok ? 0 : 1;
        });
        ASSERT_TRUE(save.exited);
        if (save.code == 3) GTEST_SKIP() << "cannot mount a file over another here";
        if (c.setup == AppendOnly) {
            EXPECT_EQ(save.code, 1);
            EXPECT_FALSE(save.said.empty());
            EXPECT_EQ(namesIn(folder), names);
            EXPECT_TRUE(fs::is_empty(temp));
            int flags = 0;
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::ioctl(fd, FS_IOC_GETFLAGS, &flags), 0);
            flags &= ~FS_APPEND_FL;
            EXPECT_EQ(::ioctl(fd, FS_IOC_SETFLAGS, &flags), 0);
            ::close(fd);
            EXPECT_TRUE(fileBytes(file) == bytes);
            continue;
        }
        EXPECT_EQ(save.code, 0) << save.said;
        struct stat after {};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        if (c.setup != InodeFlags) {
            EXPECT_EQ(after.st_ino, before.st_ino);  // flags the copy takes too let it replace the file
        }
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_nlink, before.st_nlink);
        EXPECT_EQ(inodeFlags(file), flags);
        AudioTag r;
        r.TagVersion = 2;
        ASSERT_TRUE(r.ReadTag(file.string()));
        EXPECT_EQ(r.Title, "New title");
        EXPECT_EQ(namesIn(folder), names);
        EXPECT_TRUE(fs::is_empty(temp));
        if (c.setup == SmallTemp) {
            EXPECT_TRUE(fileBytes(folder / "link") == fileBytes(file));
        }
        if (c.setup == LittleRoom) fs::remove(folder / "filler");
        const fs::path check = dir / "check.mp3";
        fs::copy_file(file, check, fs::copy_options::overwrite_existing);
        EXPECT_EQ(decodedAudioMd5(check), audio);
    }
}

// A save killed while it writes its copy back into the file (a file with two links, its tag
// grown, so every byte after the tag moves) leaves the file partly written; the next start's
// clean-up finishes the write from the noted copy, whether the kill came before the first
// block, after one, or after the last, or (unstopped) as soon as the file is first written;
// with the copy in the temporary folder or, where that folder is too small, beside the file, or
// (no room for a whole copy anywhere) with only the changed part kept aside. A file replaced
// since is left alone and the copy kept.
TEST(AudioTag, AWriteBackCutShortIsFinishedByTheNextStart) {
    pl::test::ScratchDir dir;
    const fs::path clean = dir / "clean.mp3";
    ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i sine=f=440:d=150 -ac 1 -b:a 128k -y '" + clean.string() + "'").c_str()), 0);
    const std::string title(3000, 't');
    const fs::path expectedFile = dir / "expected.mp3";
    fs::copy_file(clean, expectedFile);
    {
        AudioTag w;
        w.TagVersion = 2;
        w.Title = title;
        ASSERT_TRUE(w.WriteTag(expectedFile.string())) << w.LastError();
    }
    const std::string expectedGrown = fileBytes(expectedFile), original = fileBytes(clean);
    ASSERT_GT(expectedGrown.size(), std::size_t(2) << 20);
    // A tag with room to spare, changed within it: what is written back is a small part.
    const fs::path roomy = dir / "roomy.mp3", expectedRoomyFile = dir / "expected-roomy.mp3";
    fs::copy_file(clean, roomy);
    for (const auto& [file, name] : {std::pair{roomy, "Old title"}, std::pair{expectedRoomyFile, "New title"}}) {
        if (!fs::exists(file)) fs::copy_file(roomy, file);
        AudioTag w;
        w.TagVersion = 2;
        w.Title = name;
        ASSERT_TRUE(w.WriteTag(file.string())) << w.LastError();
    }
    const std::string expectedRoomy = fileBytes(expectedRoomyFile);
    constexpr long long kWhenWritten = -2;
    const struct {
        const char* what;
        long long killedAt;  // bytes written when killed (-1: all, before the flush; kWhenWritten: unstopped)
        bool smallTemp;
        bool replacedSince;
        bool partOnly = false;  // no room for a whole copy anywhere: only the changed part is kept aside
    } cases[] = {{"as soon as the file is written", kWhenWritten, false, false},
                 {"before the first block", 0, false, false},
                 {"after one block", 1 << 20, false, false},
                 {"after the last block", -1, false, false},
                 {"after one block, copy beside the file", 1 << 20, true, false},
                 {"file replaced since", 1 << 20, false, true},
                 {"part only, before its write", 0, true, false, true},
                 {"part only, after its write", -1, true, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir / "music", temp = dir / "tmp";
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::remove_all(temp);
        fs::create_directories(temp);
        std::optional<pl::test::SmallDisk> small, disk;
        if (c.smallTemp) {
            if (::geteuid() != 0) continue;
            small.emplace(temp, 32 << 10);
            if (!small->why.empty()) continue;
        }
        if (c.partOnly) {
            disk.emplace(folder, 4 << 20);  // less room left than the file takes
            if (!disk->why.empty()) continue;
        }
        const std::string& expected = c.partOnly ? expectedRoomy : expectedGrown;
        const fs::path file = folder / "song.mp3", link = folder / "link";
        fs::copy_file(c.partOnly ? roomy : clean, file);
        fs::create_hard_link(file, link);
        int notice[2];
        ASSERT_EQ(::pipe(notice), 0);
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(::inotify_add_watch(watch, file.c_str(), IN_MODIFY), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(notice[0]);
            ::setenv("TMPDIR", temp.c_str(), 1);
            pl::temp::setWriteBackProbe([&](long long written) {
                if (written != c.killedAt) return;
                (void)!::write(notice[1], "k", 1);
                for (;;) ::pause();
            });
            if (c.killedAt == kWhenWritten) pl::temp::setWriteBackProbe({});
            AudioTag w;
            w.TagVersion = 2;
            w.Title = c.partOnly ? "New title" : title;
            (void)w.WriteTag(file.string());
            ::_exit(1);
        }
        ::close(notice[1]);
        ssize_t got = 0;
        if (c.killedAt == kWhenWritten) {
            // The file's first write, or the child ending (its end of the pipe closes).
            for (bool noted = false; !noted;) {
                pollfd fds[2] = {{watch, POLLIN, 0}, {notice[0], POLLIN, 0}};
                if (::poll(fds, 2, -1) < 0) continue;
                if (fds[0].revents & POLLIN) {
                    ::kill(child, SIGKILL);
                    noted = true;
                    got = 1;
                } else if (fds[1].revents) {
                    break;
                }
            }
        } else {
            char k = 0;
            got = ::read(notice[0], &k, 1);
        }
        ::close(watch);
        ::close(notice[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_EQ(got, 1) << "the save ended before its write-back";
        if (c.killedAt > 0) {
            EXPECT_FALSE(fileBytes(file) == expected);  // cut short
        }
        if (c.partOnly) {  // what was kept aside is the changed part, not a copy of the file
            std::uintmax_t kept = 0;
            for (const auto& e : fs::recursive_directory_iterator(temp))
                if (e.is_regular_file() && e.path().filename().string().rfind("part", 0) == 0) kept += e.file_size();
            EXPECT_GT(kept, 0u);
            EXPECT_LT(kept, 16u << 10);
        }
        const std::string replacement = "another file";
        if (c.replacedSince) {
            std::ofstream(folder / "new") << replacement;
            fs::rename(folder / "new", file);
        }
        std::vector<pl::temp::UnfinishedWriteBack> unfinished;
        (void)pl::temp::removeLeftovers(temp, &unfinished);
        if (c.replacedSince) {
            EXPECT_EQ(fileBytes(file), replacement);
            // The whole new version waits in the temporary folder, and the start says where.
            ASSERT_EQ(unfinished.size(), 1u);
            EXPECT_EQ(unfinished[0].file, file);
            EXPECT_TRUE(fileBytes(unfinished[0].copy) == expected);
            EXPECT_NE(unfinished[0].why.find("no longer the file"), std::string::npos) << unfinished[0].why;
            (void)pl::temp::removeLeftovers(temp, &unfinished);  // a later start keeps it too
            EXPECT_EQ(unfinished.size(), 1u);
            EXPECT_TRUE(fs::exists(unfinished[0].copy));
            continue;
        }
        EXPECT_TRUE(unfinished.empty());
        EXPECT_TRUE(fileBytes(file) == expected);
        EXPECT_TRUE(fileBytes(link) == expected);
        EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"link", "song.mp3"}));
        EXPECT_TRUE(fs::is_empty(temp)) << namesIn(temp).front();
    }
    EXPECT_FALSE(original == expectedGrown);
}

// An older ID3v2 tag is saved as ID3v2.4: a frame that has no ID3v2.4 form (ID3v2.2's volume
// adjustment "RVA") cannot be carried, and the save tells it, as it tells a field it could not
// store; the frames it carries (title, artist, a comment) read back. A tag whose frames all
// carry over tells nothing.
TEST(AudioTag, FramesASaveCannotCarryAreTold) {
    pl::test::ScratchDir dir;
    const fs::path clean = dir / "clean.mp3";
    makeAudio(clean);
    auto frame22 = [](const std::string& id, const std::string& body) {
        const std::size_t n = body.size();
        return id + std::string{char(n >> 16), char(n >> 8), char(n)} + body;
    };
    auto frame23 = [](const std::string& id, const std::string& body) {
        const std::size_t n = body.size();
        return id + std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n), '\0', '\0'} + body;
    };
    const std::string volume("\x03\x10\x01\x00\x01\x00", 6);
    const struct {
        const char* what;
        char version;
        std::string frames;
        std::vector<std::string> lost;
    } cases[] = {
        {"ID3v2.2 with RVA", 2,
         frame22("TT2", std::string("\0Old", 4)) + frame22("RVA", volume) + frame22("TP1", std::string("\0Artist", 7)),
         {"RVA"}},
        {"ID3v2.2 without", 2, frame22("TT2", std::string("\0Old", 4)) + frame22("TP1", std::string("\0Artist", 7)), {}},
        {"ID3v2.3 with RVAD, a year and a date", 3,
         frame23("TIT2", std::string("\0Old", 4)) + frame23("RVAD", volume) + frame23("TPE1", std::string("\0Artist", 7)) +
             frame23("TYER", std::string("\0" "2001", 5)) + frame23("TDAT", std::string("\0" "0305", 5)),
         {"RVAD"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir / "song.mp3";
        {
            const std::string body = c.frames + std::string(512, '\0');  // padding
            const std::size_t n = body.size();
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << "ID3" << std::string{c.version, '\0', '\0'}
                << std::string{char((n >> 21) & 0x7f), char((n >> 14) & 0x7f), char((n >> 7) & 0x7f), char(n & 0x7f)}
                << body;
            std::ifstream in(clean, std::ios::binary);
            out << in.rdbuf();
        }
        AudioTag r;
        r.TagVersion = 2;
        ASSERT_TRUE(r.ReadTag(file.string()));
        ASSERT_EQ(r.Title, "Old");
        AudioTag w = r;
        w.Title = "New title";
        ASSERT_TRUE(w.WriteTag(file.string())) << w.LastError();
        EXPECT_EQ(w.LostFrames(), c.lost);
        EXPECT_EQ(w.TextLost(), !c.lost.empty());
        EXPECT_EQ(w.LostFields(), 0u);
        ASSERT_TRUE(r.ReadTag(file.string()));
        EXPECT_EQ(r.Title, "New title");
        EXPECT_EQ(r.Artist, "Artist");
    }
}

// Where no place can hold a whole copy (another user's file in a folder the user may not
// write, a temporary folder smaller than the file), a save needs room only for what it writes:
// a tag changed within its room, an ID3v1 tag added at the end, a Vorbis comment or a FLAC tag
// within their padding are saved in place, the file's inode, mode and audio as they were. A tag
// that grows (everything after it moves) needs room for all it moves: refused, the temporary
// folder named full, the file as it was. Nothing is left in either folder.
TEST(AudioTag, WithNoRoomForACopyASaveNeedsRoomForWhatItWritesOnly) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user and to mount";
    pl::test::ScratchDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    for (fs::path up = dir.path().parent_path(); up != up.root_path(); up = up.parent_path())
        if ((fs::status(up).permissions() & fs::perms::others_exec) == fs::perms::none)
            GTEST_SKIP() << up << " cannot be passed by other users";
    const fs::path temp = dir / "smalltmp";
    pl::test::SmallDisk small(temp, 16 << 10);
    if (!small.why.empty()) GTEST_SKIP() << small.why;
    fs::permissions(temp, fs::perms(01777));
    const struct {
        const char* name;
        int version;
        std::string title;
        bool saved;
    } cases[] = {{"a.mp3", 2, "New title", true},
                 {"b.mp3", 1, "New title", true},
                 {"a.flac", 2, "New title", true},
                 {"a.ogg", 2, "New title", true},
                 {"c.mp3", 2, std::string(3000, 't'), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / "music";
        fs::remove_all(folder);
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms(0755));  // root's: the user may not write it
        const fs::path file = folder / c.name;
        if (fs::path(c.name).extension() == ".ogg") {
            ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i sine=f=440:d=30 -c:a libvorbis -y '" + file.string() + "'").c_str()), 0);
        } else {
            makeAudio(file);
        }
        if (c.version == 2) {
            AudioTag t;  // a tag with room to spare
            t.TagVersion = 2;
            t.Title = "Old title";
            ASSERT_TRUE(t.WriteTag(file.string())) << t.LastError();
        }
        ASSERT_GT(fs::file_size(file), 16u << 10);
        ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
        const std::string bytes = fileBytes(file);
        const std::string audio = decodedAudioMd5(file);
        fs::remove(file.string() + ".md5");
        struct stat before {};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        const ChildRun save = runChild([&](int out) {
            ::setenv("TMPDIR", temp.c_str(), 1);
            if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
                return 3;
            AudioTag w;
            w.TagVersion = c.version;
            w.Title = c.title;
            const bool ok = w.WriteTag(file.string());
            (void)!::write(out, w.LastError().data(), w.LastError().size());
            return ok ? 0 : 1;
        });
        ASSERT_TRUE(save.exited);
        if (save.code == 3) GTEST_SKIP() << "cannot act as another user";
        EXPECT_EQ(save.code, c.saved ? 0 : 1) << save.said;
        struct stat after {};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{c.name});
        EXPECT_TRUE(fs::is_empty(temp));
        if (!c.saved) {
            EXPECT_EQ(save.said.rfind(temp.string(), 0), 0u) << save.said;
            EXPECT_TRUE(pl::file::diskFullEnding(save.said)) << save.said;
            EXPECT_TRUE(fileBytes(file) == bytes);
            continue;
        }
        AudioTag r;
        r.TagVersion = c.version;
        ASSERT_TRUE(r.ReadTag(file.string()));
        EXPECT_EQ(r.Title, c.title);
        const fs::path check = dir / (std::string("check") + fs::path(c.name).extension().string());
        fs::copy_file(file, check, fs::copy_options::overwrite_existing);
        EXPECT_EQ(decodedAudioMd5(check), audio);
    }
}
