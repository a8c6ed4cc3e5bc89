// The road's rules with fake components: refusals, names, progress, cancel, failing decoders,
// carried tags and what is left on disk afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "converter/road/id3v1.h"
#include "platform/monkey/monkey_audio.h"
#include "road_fakes.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace pl::road;
using namespace pl::road::test;

namespace {

std::string thisYear() {
    const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
    return std::to_string(static_cast<int>(ymd.year()));
}

Id3v1Block block(const std::string& title, const std::string& year, int track, int genre, bool marker = true) {
    Id3v1Block b{};
    if (marker) b[0] = 'T', b[1] = 'A', b[2] = 'G';
    std::copy(title.begin(), title.end(), b.begin() + 3);
    std::copy(year.begin(), year.end(), b.begin() + 93);
    b[126] = static_cast<uint8_t>(track);
    b[127] = static_cast<uint8_t>(genre);
    return b;
}

struct BlockComponents : FakeComponents {
    std::map<std::string, Id3v1Block> blocks;
    int32_t apeResult = 0;
    bool id3v1(const std::string& path, Id3v1Block& b) override {
        auto it = blocks.find(path);
        if (it == blocks.end()) return false;
        b = it->second;
        return true;
    }
    int32_t apeDecompress(const std::string&, const std::string& out, const int32_t*) override {
        if (apeResult == 0) writeBytes(out, 100);
        return apeResult;
    }
    FlacTags flac;
    int32_t flacInitialisation(const std::string&) override { return 1; }
    FlacTags flacTags() override { return flac; }
    bool flacDecode(const std::string& out) override {
        writeBytes(out, 100);
        return true;
    }
    std::vector<std::tuple<std::string, std::string, std::string, std::string>> simpleTags;  // path, title, genre, year
    bool tagFileSimple(const std::string& path, const std::string&, const std::string&, const std::string& title,
                       const std::string&, const std::string& genre, const std::string& year,
                       const std::string&) override {
        simpleTags.emplace_back(path, title, genre, year);
        return true;
    }
};

class RoadTest : public ::testing::Test {
protected:
    pl::test::ScratchDir tmp;   // the system temp folder for this test
    pl::test::ScratchDir work;  // sources and outputs
    TempFolderOverride tempOverride{tmp.path()};
    FakeReader reader;
    FakeWriter writer;
    FakeTags tags;
    BlockComponents components;
    CancelFlags cancel;
    RecordingRow row;

    RoadSettings settings() {
        RoadSettings s;
        s.reader = &reader;
        s.writer = &writer;
        s.tags = &tags;
        s.components = &components;
        return s;
    }
    std::string source(const std::string& name, int64_t frames = 44100 * 3) {
        const std::string p = (work / name).string();
        writeBytes(p, 64);
        reader.files[p] = frames;
        return p;
    }
    FileJob job(const std::string& src) {
        FileJob j;
        j.sourcePath = src;
        j.inputPath = src;
        const std::string name = fs::path(src).filename().string();
        j.outputBase = (work / "out" / name.substr(0, name.find_last_of('.'))).string();
        fs::create_directories(work / "out");
        return j;
    }
    // The driver's file procedure, as far as the road is concerned.
    void convert(ConversionRoad& road, FileJob& j, const std::string& format) {
        cancel.current = false;
        if (road.checkInput(j, row)) {
            road.resetTags(j);
            if (road.prepareInput(j, row) != ConversionRoad::Prepared::Failed) {
                j.outputBase = (work / "out" / outputBaseName(j)).string();
                road.encode(j, format, row);
            }
        }
        road.finishFile(j);
    }
};

TEST(FreeOutputName, CountsUpWhileTheNameIsTaken) {
    pl::test::ScratchDir dir;
    const std::string base = (dir / "Song").string();
    struct Case {
        std::vector<std::string> taken;
        std::string expected;
    } cases[] = {
        {{}, "Song.mp3"},
        {{"Song.mp3"}, "Song(1).mp3"},
        {{"Song.mp3", "Song(1).mp3"}, "Song(2).mp3"},
        {{"Song.mp3", "Song(2).mp3"}, "Song(1).mp3"},
        {{"Song.ogg"}, "Song.mp3"},
        {{"Song.mp3/"}, "Song(1).mp3"},  // a folder of that name is taken too
    };
    for (const auto& c : cases) {
        for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
        for (const auto& t : c.taken) {
            if (t.back() == '/')
                fs::create_directory(dir / t.substr(0, t.size() - 1));
            else
                writeBytes((dir / t).string(), 1);
        }
        std::string b = base;
        const std::string out = freeOutputName(b, ".mp3");
        EXPECT_EQ(out, (dir / c.expected).string());
        EXPECT_EQ(b + ".mp3", out);
    }
    // A link pointing nowhere still holds its name.
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
    fs::create_symlink(dir / "nowhere", dir / "Song.mp3");
    std::string b = base;
    EXPECT_EQ(freeOutputName(b, ".mp3"), (dir / "Song(1).mp3").string());
}

TEST_F(RoadTest, RefusedInputsGetTheirRowText) {
    ConversionRoad road(RoadPolicy::batch(), cancel, settings());
    const std::string mp3ok = source("song.MP3");
    struct Case {
        std::string name;
        bool readable;  // the reader opens it
        int seconds;    // what the decoder component reports
        bool accepted;
        std::string text;
    } cases[] = {
        {"locked.wma", false, 0, false, "Error ! (DRM protected ?)"},
        {"broken.mp3", false, 0, false, "Error ! (can't proceed)"},
        {"raw.aac", false, 0, false, "Error ! (unknown format)"},
        {"short.aac", false, 1, false, "Error ! (unknown format)"},
        {"long.aac", false, 2, true, "0 %"},
        {"Track.ALAC", false, 1, false, "Error ! (can't proceed)"},
        {"one.mpc", false, 1, false, "Error ! (can't proceed)"},
        {"two.mpc", false, 2, true, "0 %"},
        {"zero.flac", false, 0, false, "Error ! (can't proceed)"},
        {"zero.ape", false, 0, false, "Error ! (can't proceed)"},
        {"zero.apl", false, 0, false, "Error ! (can't proceed)"},
        {"any.ac3", false, 0, true, "0 %"},  // taken without being opened or measured
        {"song.MP3", true, 0, true, "0 %"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = (work / c.name).string();
        if (c.readable) reader.files[p] = 44100;
        components.durations[p] = c.seconds;
        row = RecordingRow{};
        FileJob j = job(p);
        EXPECT_EQ(road.checkInput(j, row), c.accepted);
        EXPECT_EQ(j.rowFailed, !c.accepted);
        EXPECT_EQ(row.text(), c.text);
        EXPECT_EQ(row.texts.size(), c.accepted ? 0u : 1u);  // the specific text only
        EXPECT_FALSE(reader.isOpen);
    }
    // An M4A holding ALAC is measured through the ALAC decoder.
    components.alacAnswer = 1;
    const std::string alac = (work / "Track.ALAC").string();
    components.durations[alac] = 5;
    FileJob j = job(alac);
    EXPECT_TRUE(road.checkInput(j, row));
    (void)mp3ok;
}

TEST_F(RoadTest, PumpShowsPercentagesAndRefusesAnEmptyInput) {
    ConversionRoad road(RoadPolicy::batch(), cancel, settings());
    // 400 blocks of two seconds: the first shows 1 %, never 0 %.
    FileJob j = job(source("long.mp3", 88200LL * 400));
    convert(road, j, "Ogg");
    EXPECT_FALSE(j.rowFailed);
    ASSERT_FALSE(row.texts.empty());
    EXPECT_EQ(row.texts.front(), "1 %");
    EXPECT_EQ(row.texts.back(), "100 %");
    EXPECT_EQ(row.pumps, 400 + 1);  // once per block, once after the tag reading
    EXPECT_LT(row.texts.size(), 120u);  // only when the shown percentage changes
    EXPECT_EQ(j.outputPath, (work / "out" / "long.ogg").string());
    EXPECT_EQ(writer.values, 88200LL * 400 * 2);
    EXPECT_EQ(reader.closes, reader.opens);

    // An input that gives no samples is a failure: no output, nothing counted.
    row = RecordingRow{};
    FileJob empty = job(source("empty.mp3", 0));
    convert(road, empty, "Mp3");
    EXPECT_TRUE(empty.rowFailed);
    EXPECT_EQ(row.text(), "Error !");
    EXPECT_TRUE(empty.outputPath.empty());
    EXPECT_FALSE(fs::exists(work / "out" / "empty.mp3"));

    // An unknown format text converts nothing and says so.
    row = RecordingRow{};
    FileJob odd = job(source("odd.mp3"));
    convert(road, odd, "mp3");
    EXPECT_TRUE(odd.rowFailed);
    EXPECT_TRUE(odd.outputPath.empty());
}

TEST_F(RoadTest, ProgressEventsFollowEachComponentsRule) {
    ConversionRoad road(RoadPolicy::batch(), cancel, settings());
    FileJob j = job(source("a.mp3"));
    ASSERT_TRUE(road.checkInput(j, row));
    // The ALAC decoder's first (0, 0) and a Musepack report with a zero change nothing at all.
    components.fire(Component::AlacDecoder, 0, 0);
    components.fire(Component::MpcEncoder, 0, 5);
    components.fire(Component::MpcDecoder, 100, 0);
    EXPECT_EQ(row.pumps, 0);
    EXPECT_TRUE(row.percents.empty());
    // Decoders move the bar only.
    components.fire(Component::AlacDecoder, 50, 200);
    components.fire(Component::MpcDecoder, 1000, 125);  // (total, done): 12.5 -> 12
    components.fire(Component::FlacDecoder, 37, 0);
    EXPECT_EQ(row.percents, (std::vector<int>{25, 12, 37}));
    EXPECT_TRUE(row.texts.empty());
    // Encoders rewrite text and bar only when the percentage changes, but always pump.
    row = RecordingRow{};
    components.fire(Component::MpcEncoder, 1000, 305);
    components.fire(Component::MpcEncoder, 1000, 314);
    components.fire(Component::AacEncoder, 0, 0);  // an empty source: no division, still pumps
    components.fire(Component::AacEncoder, 1, 2);
    components.fire(Component::FlacEncoder, 50, 0);
    EXPECT_EQ(row.texts, (std::vector<std::string>{"30 %", "31 %", "50 %"}));
    EXPECT_EQ(row.texts.size(), 3u);
    EXPECT_EQ(row.percents, (std::vector<int>{30, 31, 50}));
    EXPECT_EQ(row.pumps, 5);
    components.fire(Component::Monkey, 51500, 0);
    EXPECT_EQ(row.percents.back(), 52);
}

TEST_F(RoadTest, PerFileCancelInsideAProgressEventEndsOnlyThatFile) {
    ConversionRoad road(RoadPolicy::batch(), cancel, settings());
    // The user clicks the per-file cancel while the Musepack encoder reports progress.
    int events = 0;
    auto clickAtThirdEvent = [&] {
        if (++events == 3 && !cancel.current) {
            cancel.current = true;
            road.cancelComponents();
        }
    };
    row.onPump = clickAtThirdEvent;
    FileJob first = job(source("first.wav"));
    convert(road, first, "Mpc (Musepack)");
    EXPECT_TRUE(first.rowFailed);
    EXPECT_EQ(row.text(), "Error !");
    EXPECT_TRUE(first.outputPath.empty());
    EXPECT_FALSE(fs::exists(work / "out" / "first.mpc"));  // no partial output left
    EXPECT_EQ(components.cancels, RoadPolicy::batch().cancelOrder);
    EXPECT_EQ(pl::monkey::MonkeyKillFlag, 1);

    // The next file goes through.
    row = RecordingRow{};
    FileJob second = job(source("second.mp3"));
    convert(road, second, "Mpc (Musepack)");
    EXPECT_FALSE(second.rowFailed);
    EXPECT_EQ(second.outputPath, (work / "out" / "second.mpc").string());
    EXPECT_EQ(row.text(), "100 %");
    EXPECT_EQ(row.tag, "OK");

    // The FLAC encoder has no cancel call: it runs to its end, and the file still fails.
    row = RecordingRow{};
    events = 0;
    row.onPump = clickAtThirdEvent;
    FileJob third = job(source("third.wav"));
    convert(road, third, "FLAC (Free Lossless Audio Codec)");
    EXPECT_TRUE(third.rowFailed);
    EXPECT_FALSE(fs::exists(work / "out" / "third.flac"));

    // A whole-batch cancel during the intermediate copy stops before any component runs.
    row = RecordingRow{};
    bool encoded = false;
    components.onEncode = [&](Component, const std::string&) { encoded = true; };
    row.onPump = [&] {
        if (!row.percents.empty()) cancel.all = true;  // once the copy has started
    };
    FileJob fourth = job(source("fourth.mp3"));
    convert(road, fourth, "Mpc (Musepack)");
    EXPECT_TRUE(fourth.rowFailed);
    EXPECT_FALSE(encoded);
    EXPECT_TRUE(listTree(work / "out").size() == 1u);  // second.mpc only

    road.finishFile(fourth);
    EXPECT_TRUE(fs::is_empty(road.tempFolder()));
}

TEST_F(RoadTest, AMissingMusepackEncoderFailsTheRowCleanly) {
    UnavailableComponents none;
    RoadSettings s = settings();
    s.components = &none;
    {
        ConversionRoad road(RoadPolicy::batch(), cancel, s);
        FileJob j = job(source("song.ogg"));
        convert(road, j, "Mpc (Musepack)");
        EXPECT_TRUE(j.rowFailed);
        EXPECT_EQ(row.text(), "Error !");
        EXPECT_TRUE(listTree(work / "out").empty());
    }
    EXPECT_TRUE(listTree(tmp.path()).empty());
}

TEST_F(RoadTest, AFailingDecoderMarksItsRowAndLeavesNothing) {
    // The FLAC decoder cannot open its file, the APE library fails, the AAC decoders answer -1,
    // the AC3 decoder writes nothing.
    const std::string cases[] = {"a.flac", "b.ape", "c.m4a", "d.ac3"};
    struct NoFlac : BlockComponents {
        int32_t flacInitialisation(const std::string&) override { return -1; }
    };
    for (const auto& name : cases) {
        SCOPED_TRACE(name);
        NoFlac failing;
        failing.apeResult = 3;
        RoadSettings s = settings();
        s.components = &failing;
        {
            ConversionRoad road(RoadPolicy::batch(), cancel, s);
            row = RecordingRow{};
            FileJob j = job(source(name));
            failing.durations[j.sourcePath] = 10;
            ASSERT_TRUE(road.checkInput(j, row));
            road.resetTags(j);
            EXPECT_EQ(road.prepareInput(j, row), ConversionRoad::Prepared::Failed);
            EXPECT_TRUE(j.rowFailed);
            EXPECT_EQ(row.text(), "Error !");
            road.finishFile(j);
            EXPECT_TRUE(fs::is_empty(road.tempFolder()));
        }
        EXPECT_TRUE(listTree(tmp.path()).empty());
    }
    // A Musepack decoder that answers 1 after a cancel has not decoded the file.
    ConversionRoad road(RoadPolicy::batch(), cancel, settings());
    row.onPump = [&] {
        cancel.current = true;
        road.cancelComponents();
    };
    FileJob j = job(source("e.mpc"));
    road.resetTags(j);
    EXPECT_EQ(road.prepareInput(j, row), ConversionRoad::Prepared::Failed);
    road.finishFile(j);
}

TEST_F(RoadTest, TemporaryFilesNeverTouchAUsersFileOfTheSameName) {
    // The user keeps a song.wav in the temp folder; decoding song.flac must not clobber it.
    const fs::path users = tmp / "song.wav";
    writeBytes(users.string(), 7);
    {
        ConversionRoad road(RoadPolicy::batch(), cancel, settings());
        FileJob j = job(source("song.flac"));
        components.durations[j.sourcePath] = 3;
        convert(road, j, "FLAC (Free Lossless Audio Codec)");
        EXPECT_FALSE(j.rowFailed);
        EXPECT_NE(j.inputPath, users.string());
        EXPECT_EQ(outputBaseName(j), "song");
    }
    EXPECT_EQ(fs::file_size(users), 7u);
    EXPECT_EQ(listTree(tmp.path()), std::vector<std::string>{"song.wav"});
}

TEST(Id3v1, TextsEndAtTheFirstNul) {
    Id3v1Block b = block(std::string("Title") + '\0' + "garbage", "1999", 7, 17);
    const auto f = parseId3v1(b);
    EXPECT_TRUE(f.marker);
    EXPECT_EQ(f.title, "Title");
    EXPECT_EQ(f.artist, "");
    EXPECT_EQ(f.year, "1999");
    EXPECT_EQ(f.track, 7);
    EXPECT_EQ(f.genre, 17);
    Id3v1Block blanks = block("Padded title with blanks      ", "2001", 1, 0);
    EXPECT_EQ(parseId3v1(blanks).title, "Padded title with blanks      ");
    EXPECT_EQ(genreName(12), "Other");
    EXPECT_EQ(genreName(147), "Synthpop");
    EXPECT_EQ(genreName(148), "");
}

TEST_F(RoadTest, CarriedTagsByKindOfInput) {
    ConversionRoad road(RoadPolicy::batch(), cancel, settings());
    auto prepared = [&](const std::string& name, bool selection = false) {
        FileJob j = job(source(name));
        j.selectionRoad = selection;
        road.resetTags(j);
        EXPECT_NE(road.prepareInput(j, row), ConversionRoad::Prepared::Failed) << name;
        road.finishFile(j);
        return j.tags;
    };
    // Defaults: empty texts, genre 0, this year, track 1; a WAV reads nothing.
    TagFields wav = prepared("plain.wav");
    EXPECT_EQ(wav.year, thisYear());
    EXPECT_EQ(wav.track, 1);
    EXPECT_EQ(wav.genre, 0);
    EXPECT_TRUE(tags.versions.empty());

    // APE with an ID3v1 block: genre 17 carries the text "17".
    components.blocks[(work / "tagged.ape").string()] = block("Ape Title", "1984", 3, 17);
    TagFields ape = prepared("tagged.ape");
    EXPECT_EQ(ape.title, "Ape Title");
    EXPECT_EQ(ape.year, "1984");
    EXPECT_EQ(ape.track, 3);
    EXPECT_EQ(ape.genre, 17);
    EXPECT_EQ(ape.genreString, "17");

    // APE without one: year 2008, track 0, genre 9.
    TagFields bare = prepared("bare.ape");
    EXPECT_EQ(bare.year, "2008");
    EXPECT_EQ(bare.track, 0);
    EXPECT_EQ(bare.genre, 9);
    EXPECT_EQ(bare.title, "");

    // Musepack without a block: 2009 on Convert All, 2008 on Convert Selection; a genre of its
    // own tag stays.
    const std::string mpc = (work / "song.mpc").string();
    Id3Values own;
    own.title = "From APE tag";
    own.genre = 12;
    own.genreString = "Chiptune";
    tags.stored[{mpc, 1}] = own;
    TagFields all = prepared("song.mpc");
    EXPECT_EQ(all.year, "2009");
    EXPECT_EQ(all.title, "");
    EXPECT_EQ(all.genre, 12);
    EXPECT_EQ(all.genreString, "Chiptune");
    EXPECT_EQ(prepared("song.mpc", true).year, "2008");

    // A WMA's track number is read one up; an MP3 with an ID3v2 tag only is read twice.
    const std::string wma = (work / "w.wma").string();
    Id3Values w;
    w.title = "W";
    w.track = 3;
    w.year = 2004;
    tags.stored[{wma, 1}] = w;
    TagFields wt = prepared("w.wma");
    EXPECT_EQ(wt.track, 4);
    EXPECT_EQ(wt.year, "2004");
    const std::string v2 = (work / "v2.mp3").string();
    Id3Values x;
    x.title = "Only v2";
    x.genre = 8;
    tags.stored[{v2, 2}] = x;
    TagFields t2 = prepared("v2.mp3");
    EXPECT_EQ(t2.title, "Only v2");
    EXPECT_EQ(t2.genreString, "Jazz");

    // FLAC: its own genre text decides the number; the getters' blanks stay.
    components.flac = {"Flac title                    ", "Artist", "Album", "1990", "c", "Jazz"};
    TagFields jazz = prepared("a.flac");
    EXPECT_EQ(jazz.genre, 8);
    EXPECT_EQ(jazz.genreString, "Jazz");
    EXPECT_EQ(jazz.title, "Flac title                    ");
    components.flac.genre = "Chiptune";
    EXPECT_EQ(prepared("b.flac").genre, 12);
    // No title: the ID3v1 block is the fallback, and its genre number names the genre.
    components.flac = {"                              ", "", "", "    ", "", "                              "};
    components.blocks[(work / "c.flac").string()] = block("From ID3v1", "1977", 2, 13);
    TagFields fb = prepared("c.flac");
    EXPECT_EQ(fb.title, "From ID3v1");
    EXPECT_EQ(fb.genre, 13);
    EXPECT_EQ(fb.genreString, "Pop");
}

TEST_F(RoadTest, OutputTagsByKindOfOutput) {
    ConversionRoad road(RoadPolicy::batch(), cancel, settings());
    auto run = [&](const std::string& name, const std::string& format, TagFields t) {
        FileJob j = job(source(name));
        row = RecordingRow{};
        tags.written.clear();
        tags.versions.clear();
        ASSERT_TRUE(road.checkInput(j, row));
        road.resetTags(j);
        ASSERT_NE(road.prepareInput(j, row), ConversionRoad::Prepared::Failed);
        j.tags = t;
        road.encode(j, format, row);
        road.finishFile(j);
        ASSERT_FALSE(j.rowFailed) << name;
    };
    TagFields t;
    t.title = "T";
    t.year = "0";
    t.track = 103;
    t.genre = 12;
    t.genreString = " Blues ";
    run("a.wav", "Mp3", t);
    ASSERT_EQ(tags.versions, (std::vector<int>{1, 2}));
    for (const auto& [path, v] : tags.written) {
        EXPECT_EQ(path, (work / "out" / "a.mp3").string());
        EXPECT_EQ(v.year, std::stoi(thisYear()));
        EXPECT_EQ(v.track, 1);
        EXPECT_EQ(v.genre, 12);  // the untrimmed text names no genre
        EXPECT_EQ(v.genreString, "Blues");
        EXPECT_EQ(v.encodedBy, "Brandlow!");
    }
    EXPECT_EQ(row.tag, "OK");

    t.genreString = "Blues";
    t.track = 5;
    t.year = "1999";
    run("b.wav", "Wma", t);
    EXPECT_EQ(tags.written.at(0).second.genre, 0);
    EXPECT_EQ(tags.written.at(0).second.track, 4);
    EXPECT_EQ(tags.written.at(0).second.year, 1999);

    run("c.wav", "Wav", t);  // WAV outputs are tagged but not marked
    EXPECT_EQ(tags.written.size(), 2u);
    EXPECT_EQ(row.tag, " ");

    run("d.wav", "FLAC (Free Lossless Audio Codec)", t);
    ASSERT_EQ(components.simpleTags.size(), 1u);
    EXPECT_EQ(std::get<2>(components.simpleTags[0]), "Blues");
    EXPECT_EQ(row.tag, "OK");
    t.genre = 9;
    run("e.wav", "FLAC (Free Lossless Audio Codec)", t);
    EXPECT_EQ(std::get<2>(components.simpleTags.back()), "Metal");
}

TEST_F(RoadTest, QuickPolicyKeepsItsOwnDefaults) {
    ConversionRoad road(RoadPolicy::quick(), cancel, settings());
    FileJob j = job(source("bare.ape"));
    j.selectionRoad = true;
    EXPECT_TRUE(road.checkInput(j, row));  // the quick road checks nothing
    road.resetTags(j);
    EXPECT_EQ(j.tags.genre, 9);
    ASSERT_NE(road.prepareInput(j, row), ConversionRoad::Prepared::Failed);
    EXPECT_EQ(j.tags.genre, 0);
    EXPECT_EQ(j.tags.year, "2008");
    road.finishFile(j);
    FileJob none = job((work / "missing.mp3").string());
    EXPECT_TRUE(road.checkInput(none, row));
    road.encode(none, "Mp3", row);
    EXPECT_TRUE(none.rowFailed);
    EXPECT_TRUE(row.texts.empty());  // the quick window marks no row in text
}

}  // namespace
