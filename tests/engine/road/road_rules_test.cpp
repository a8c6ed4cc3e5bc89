// The road's rules with fake components: refusals, names, progress, cancel, failing decoders,
// carried tags and what is left on disk afterwards.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/road/id3v1.h"
#include "platform/monkey/monkey_audio.h"
#include "platform/temp/leftovers.h"
#include "road_fakes.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace pl::road;
using namespace pl::road::test;

namespace {

// A WAV header of any layout, followed by `frames` samples of zero bytes; `magic` replaces
// "RIFF" (an RF64 file, for instance).
void writeWavOf(const std::string& path, uint16_t formatTag, uint16_t channels, uint32_t rate, uint16_t bits,
                uint32_t frames, const char* magic = "RIFF") {
    const uint32_t align = channels * bits / 8u;
    const uint32_t data = frames * align;
    auto u32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [](std::string& s, uint16_t v) {
        s.push_back(char(v & 0xFF));
        s.push_back(char(v >> 8));
    };
    std::string h(magic);
    u32(h, 36 + data);
    h += "WAVEfmt ";
    u32(h, 16);
    u16(h, formatTag);
    u16(h, channels);
    u32(h, rate);
    u32(h, rate * align);
    u16(h, uint16_t(align));
    u16(h, bits);
    h += "data";
    u32(h, data);
    std::ofstream f(path, std::ios::binary);
    f << h << std::string(data, '\0');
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
    bool apeWorks = true;
    bool id3v1(const std::string& path, Id3v1Block& b) override {
        auto it = blocks.find(path);
        if (it == blocks.end()) return false;
        b = it->second;
        return true;
    }
    bool apeDecompress(const std::string& in, const std::string& out, const pl::CancelFlag*) override {
        if (apeWorks) decoded(in, out);
        return apeWorks;
    }
    std::string flacOpened;
    bool flacInitialisation(const std::string& path) override {
        flacOpened = path;
        return true;
    }
    bool flacDecode(const std::string& out) override {
        decoded(flacOpened, out);
        return true;
    }
    std::vector<std::tuple<std::string, std::string, std::string, std::string>> simpleTags;  // path, title, genre, year
    bool tagOwnFileSimple(const std::string&, const std::string& namedAs, const std::string&, const std::string&,
                          const std::string& title, const std::string&, const std::string& genre,
                          const std::string& year, const std::string&, std::string* why) override {
        if (!simpleRefusal.empty()) {
            *why = simpleRefusal;
            return false;
        }
        simpleTags.emplace_back(namedAs, title, genre, year);
        return true;
    }
    std::string simpleRefusal;  // when set, every simple tag fails with this reason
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
        s.measureOutput = [](const std::string& p) { return fakeDisk().measure(p); };
        return s;
    }
    std::string source(const std::string& name, int64_t frames = 44100 * 3) {
        const std::string p = (work / name).string();
        writeContent(p, frames);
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
        writeContent(p);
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
    components.alacAnswer = true;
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

// The Monkey's Audio library reports its decoding and its compression alike: decoding an APE
// input moves the bar only, compressing into an APE output rises the row to "100 %" as every
// other encoder does.
TEST_F(RoadTest, AnApeOutputsRowRisesTo100WhileAnApeInputsDecodingMovesOnlyTheBar) {
    struct MonkeyReports : BlockComponents {
        const std::vector<int32_t> reports{0, 24400, 50500, 75600, 100000};
        bool apeDecompress(const std::string& in, const std::string& out, const pl::CancelFlag* k) override {
            for (const int32_t v : reports) progress(Component::Monkey, v, 0);
            return BlockComponents::apeDecompress(in, out, k);
        }
        bool apeCompress(const std::string& in, const std::string& out, int32_t, const pl::CancelFlag*) override {
            encoded(in, out);
            for (const int32_t v : reports) progress(Component::Monkey, v, 0);
            return true;
        }
    } monkey;
    RoadSettings s = settings();
    s.components = &monkey;
    ConversionRoad road(RoadPolicy::batch(), cancel, s);
    for (const char* name : {"song.wav", "song.ape"}) {
        SCOPED_TRACE(name);
        row = RecordingRow{};
        FileJob j = job(source(name));
        monkey.durations[j.sourcePath] = 3;
        ASSERT_TRUE(road.checkInput(j, row));
        road.resetTags(j);
        ASSERT_NE(road.prepareInput(j, row), ConversionRoad::Prepared::Failed);
        // A decoded input has moved the bar without a word.
        EXPECT_TRUE(row.texts.empty());
        j.outputBase = (work / "out" / outputBaseName(j)).string();
        road.encode(j, "APE (MonKey's audio)", row);
        ASSERT_TRUE(j.converted()) << j.result.text();
        // "0 %" is the row's text already: the compression rewrites it from its first change on.
        EXPECT_EQ(row.texts, (std::vector<std::string>{"24 %", "50 %", "76 %", "100 %"}));
        road.finishFile(j);
    }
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
    EXPECT_EQ(road.monkeyKillFlag().load(), 1);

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
    EXPECT_TRUE(holdsNothing(road.tempFolder()));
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
        bool flacInitialisation(const std::string&) override { return false; }
    };
    for (const auto& name : cases) {
        SCOPED_TRACE(name);
        NoFlac failing;
        failing.apeWorks = false;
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
            EXPECT_TRUE(holdsNothing(road.tempFolder()));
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

// Whatever decoder or encoder fails, the row carries the reason it gave, and a job that found
// its disk or the temporary folder full says so.
TEST_F(RoadTest, EachFailingComponentsOwnReasonReachesTheRow) {
    // Fails the one step it is told to, with the reason it is given.
    struct Reasoned : BlockComponents {
        std::string failing;  // the step that fails
        ComponentFailure why;
        bool mp4 = false;
        bool fails(const char* step) {
            if (failing != step) {
                setFailure({});
                return false;
            }
            setFailure(why);
            return true;
        }
        bool aacIsMp4(const std::string&) override { return mp4; }
        float mp4AacDuration(const std::string& p) override { return float(dur(p)); }
        bool alacDecodeFile(const std::string& in, const std::string& out) override {
            if (fails("alac")) return false;
            decoded(in, out);
            return true;
        }
        bool aacDecode(const std::string& in, const std::string& out) override {
            if (fails("aac")) return false;
            decoded(in, out);
            return true;
        }
        bool mp4AacDecode(const std::string& in, const std::string& out) override {
            if (fails("mp4aac")) return false;
            decoded(in, out);
            return true;
        }
        bool flacInitialisation(const std::string& path) override {
            return !fails("flacinit") && BlockComponents::flacInitialisation(path);
        }
        bool flacDecode(const std::string& out) override { return !fails("flac") && BlockComponents::flacDecode(out); }
        bool ac3Decode(const std::string& in, const std::string& out) override {
            if (fails("ac3")) return false;
            decoded(in, out);
            return true;
        }
        bool apeDecompress(const std::string& in, const std::string& out, const pl::CancelFlag* k) override {
            return !fails("ape") && BlockComponents::apeDecompress(in, out, k);
        }
        bool mpcDecodeFile(const std::string& in, const std::string& out) override {
            return !fails("mpc") && BlockComponents::mpcDecodeFile(in, out);
        }
    };
    struct Case {
        const char* name;
        const char* step;
        bool alac, mp4, outOfSpace;
        const char* reason;
        RoadStatus status;
    };
    const Case cases[] = {
        {"a.m4a", "alac", true, false, false, "32-bit ALAC is not supported", RoadStatus::DecoderFailed},
        {"b.m4a", "mp4aac", false, true, false, "Invalid data found when processing input", RoadStatus::DecoderFailed},
        {"c.aac", "aac", false, false, false, "the file holds mp3 in mp3, which this decoder does not take",
         RoadStatus::DecoderFailed},
        {"d.aac", "aac", false, false, true, "no space left for /tmp/x/d.wav", RoadStatus::TempSpaceFull},
        {"e.flac", "flacinit", false, false, false, "e.flac is not a FLAC file we can read", RoadStatus::DecoderFailed},
        {"f.flac", "flac", false, false, false, "decoding stopped before the end of the stream",
         RoadStatus::DecoderFailed},
        {"g.ac3", "ac3", false, false, false, "the file is damaged", RoadStatus::DecoderFailed},
        {"h.apl", "ape", false, false, false, "the image file CD.ape is missing", RoadStatus::DecoderFailed},
        {"i.mpc", "mpc", false, false, true, "no space left to write i.wav", RoadStatus::TempSpaceFull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reasoned failing;
        failing.failing = c.step;
        failing.why = {c.reason, c.outOfSpace};
        failing.alacAnswer = c.alac;
        failing.mp4 = c.mp4;
        RoadSettings s = settings();
        s.components = &failing;
        ConversionRoad road(RoadPolicy::batch(), cancel, s);
        row = RecordingRow{};
        FileJob j = job(source(c.name));
        failing.durations[j.sourcePath] = 10;
        ASSERT_TRUE(road.checkInput(j, row));
        road.resetTags(j);
        EXPECT_EQ(road.prepareInput(j, row), ConversionRoad::Prepared::Failed);
        road.finishFile(j);
        EXPECT_EQ(j.result.status, c.status) << j.result.text();
        EXPECT_EQ(j.result.detail, c.reason);
        EXPECT_EQ(row.text(), "Error !");
    }
    EXPECT_EQ(RoadResult({RoadStatus::TempSpaceFull, "no space"}).text(),
              "The temporary folder ran out of space: no space");

    // The same for the encoders that the road hands a WAV file.
    struct FailingEncoders : BlockComponents {
        ComponentFailure why;
        bool fail() {
            setFailure(why);
            return false;
        }
        bool mpcEncodeFile(const std::string&, const std::string&, int32_t) override { return fail(); }
        bool flacEncode(const std::string&, const std::string&, int16_t) override { return fail(); }
        bool aacEncode(const std::string&, const std::string&, const AacEncoderSettings&) override { return fail(); }
        bool apeCompress(const std::string&, const std::string&, int32_t, const pl::CancelFlag*) override {
            return fail();
        }
    };
    struct EncoderCase {
        const char* format;
        bool outOfSpace;
        const char* reason;
        RoadStatus status;
    };
    const EncoderCase encoders[] = {
        {"Mpc (Musepack)", false, "the input has 6 channels; only 1 or 2 can be encoded", RoadStatus::EncoderFailed},
        {"FLAC (Free Lossless Audio Codec)", false, "cannot write the FLAC stream", RoadStatus::EncoderFailed},
        {"AAC", true, "no space left to write x.aac", RoadStatus::DiskFull},
        {"APE (MonKey's audio)", false, "the input is not a WAV file", RoadStatus::EncoderFailed},
    };
    for (const EncoderCase& c : encoders) {
        SCOPED_TRACE(c.format);
        FailingEncoders failing;
        failing.why = {c.reason, c.outOfSpace};
        RoadSettings s = settings();
        s.components = &failing;
        ConversionRoad road(RoadPolicy::batch(), cancel, s);
        row = RecordingRow{};
        FileJob j = job(source("song.mp3"));
        convert(road, j, c.format);
        EXPECT_TRUE(j.rowFailed);
        EXPECT_EQ(j.result.status, c.status) << j.result.text();
        EXPECT_EQ(j.result.detail, c.reason);
    }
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

// The user moves the source folder, which also holds the outputs, while a file is encoded: the
// row fails and the encoder's hidden partial output does not stay behind in the moved folder.
TEST_F(RoadTest, AFolderMovedDuringTheEncodeKeepsNoPartialOutput) {
    fs::create_directories(work / "album");
    const std::string song = source("album/song.ogg");
    ConversionRoad road(RoadPolicy::batch(), cancel, settings());
    bool moved = false;
    row.onPump = [&] {
        if (moved) return;
        for (const auto& e : fs::directory_iterator(work / "album"))
            if (pl::temp::isPartialName(e.path().filename().string()) && fs::file_size(e.path()) > 0) moved = true;
        if (moved) fs::rename(work / "album", work / "moved");
    };
    FileJob j = job(song);
    ASSERT_TRUE(road.checkInput(j, row));
    road.resetTags(j);
    ASSERT_NE(road.prepareInput(j, row), ConversionRoad::Prepared::Failed);
    j.outputBase = (work / "album" / outputBaseName(j)).string();
    road.encode(j, "Mpc (Musepack)", row);
    road.finishFile(j);
    EXPECT_TRUE(moved);
    EXPECT_TRUE(j.rowFailed);
    EXPECT_EQ(listTree(work / "moved"), std::vector<std::string>{"song.ogg"});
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
    auto expectNothing = [](const TagFields& t, const std::string& what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(t.title, "");
        EXPECT_EQ(t.year, "");  // no invented year, genre or track
        EXPECT_EQ(t.track, 0);
        EXPECT_EQ(t.genre, kNoGenre);
        EXPECT_EQ(t.genreString, "");
    };
    // A WAV reads nothing; untagged APE, Musepack and FLAC inputs get nothing made up.
    expectNothing(prepared("plain.wav"), "wav");
    EXPECT_TRUE(tags.versions.empty());
    expectNothing(prepared("bare.ape"), "ape");
    expectNothing(prepared("bare.mpc"), "mpc");
    expectNothing(prepared("bare.mpc", true), "mpc selection");
    expectNothing(prepared("bare.flac"), "flac");

    // APE with an ID3v1 block only: genre 17 carries the text "17"; a genre byte outside the
    // 148 genres is no genre (not the text "255").
    components.blocks[(work / "tagged.ape").string()] = block("Ape Title", "1984", 3, 17);
    TagFields ape = prepared("tagged.ape");
    EXPECT_EQ(ape.title, "Ape Title");
    EXPECT_EQ(ape.year, "1984");
    EXPECT_EQ(ape.track, 3);
    EXPECT_EQ(ape.genre, 17);
    EXPECT_EQ(ape.genreString, "17");
    components.blocks[(work / "odd.ape").string()] = block("Odd", "1984", 3, 255);
    TagFields odd = prepared("odd.ape");
    EXPECT_EQ(odd.genre, kNoGenre);
    EXPECT_EQ(odd.genreString, "");

    // The file's own tag (APEv2 or ID3v2 through the tag layer) wins over an ID3v1 block, for
    // APE and Musepack inputs alike, and nothing of it is replaced.
    const std::string title(70, 'T');
    for (const std::string name : {"own.ape", "own.mpc"}) {
        const std::string p = (work / name).string();
        Id3Values own;
        own.title = title;
        own.genre = 12;
        own.genreString = "Chiptune";
        own.year = 2011;
        tags.stored[{p, 2}] = own;
        components.blocks[p] = block("From ID3v1", "1977", 2, 13);
        TagFields t = prepared(name);
        EXPECT_EQ(t.title, title) << name;
        EXPECT_EQ(t.genre, 12) << name;
        EXPECT_EQ(t.genreString, "Chiptune") << name;
        EXPECT_EQ(t.year, "2011") << name;
        EXPECT_EQ(t.track, 0) << name;
    }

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

    // FLAC and M4A tags come from the source through the tag layer, whole: a long Unicode
    // title is neither padded nor cut at 30 characters.
    const std::string longTitle = "Ünïcödé title that runs well past thirty characters ♫";
    components.aacWorks = true;
    for (const std::string name : {"a.flac", "b.m4a"}) {
        const std::string p = (work / name).string();
        Id3Values v;
        v.title = longTitle;
        v.artist = "Artist";
        v.genre = 8;
        v.genreString = "Jazz";
        v.year = 1990;
        tags.stored[{p, 1}] = v;
        components.durations[p] = 3;
        TagFields t = prepared(name);
        EXPECT_EQ(t.title, longTitle) << name;
        EXPECT_EQ(t.artist, "Artist") << name;
        EXPECT_EQ(t.genre, 8) << name;
        EXPECT_EQ(t.year, "1990") << name;
    }
    // A FLAC file without comments falls back on its ID3v1 block.
    components.blocks[(work / "c.flac").string()] = block("From ID3v1", "1977", 2, 13);
    TagFields fb = prepared("c.flac");
    EXPECT_EQ(fb.title, "From ID3v1");
    EXPECT_EQ(fb.genre, 13);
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
        EXPECT_EQ(v.year, 0);   // a year 0 is none: no year is made up
        EXPECT_EQ(v.track, 1);  // 103 is written as 1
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

// Tags that cannot be written into the output fail its row with the reason (a full disk said as
// such) and leave nothing at the output's name or beside it: a converted row always carries its tags.
TEST_F(RoadTest, AnOutputWhoseTagsCannotBeWrittenIsNotKept) {
    const struct {
        std::string format, id3Refusal, simpleRefusal;
        RoadStatus status;
        std::string detail;
    } cases[] = {
        {"Mp3", "a.mp3: the disk is full", "", RoadStatus::DiskFull, (work / "out" / "a.mp3").string()},
        {"Wav", "not tagged, odd chunks: a.wav", "", RoadStatus::TagsNotWritten, "not tagged, odd chunks: a.wav"},
        {"FLAC (Free Lossless Audio Codec)", "", "cannot save the tags: a.flac", RoadStatus::TagsNotWritten,
         "cannot save the tags: a.flac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        tags.refusal = c.id3Refusal;
        components.simpleRefusal = c.simpleRefusal;
        ConversionRoad road(RoadPolicy::batch(), cancel, settings());
        row = RecordingRow{};
        FileJob j = job(source("a.wav"));
        convert(road, j, c.format);
        EXPECT_TRUE(j.rowFailed);
        EXPECT_EQ(j.result.status, c.status);
        EXPECT_EQ(j.result.detail, c.detail);
        EXPECT_EQ(row.text(), "Error !");
        EXPECT_NE(row.tag, "OK");
        EXPECT_TRUE(j.outputPath.empty());
        EXPECT_TRUE(listTree(work / "out").empty());
    }
}

TEST_F(RoadTest, QuickPolicyChecksNothingAndShowsNoRowText) {
    ConversionRoad road(RoadPolicy::quick(), cancel, settings());
    FileJob j = job(source("bare.ape"));
    j.selectionRoad = true;
    EXPECT_TRUE(road.checkInput(j, row));  // the quick road checks nothing
    road.resetTags(j);
    ASSERT_NE(road.prepareInput(j, row), ConversionRoad::Prepared::Failed);
    EXPECT_EQ(j.tags.genre, kNoGenre);
    EXPECT_EQ(j.tags.year, "");
    road.finishFile(j);
    FileJob none = job((work / "missing.mp3").string());
    EXPECT_TRUE(road.checkInput(none, row));
    road.encode(none, "Mp3", row);
    EXPECT_TRUE(none.rowFailed);
    EXPECT_EQ(none.result.status, RoadStatus::CannotRead);
    EXPECT_TRUE(row.texts.empty());  // the quick window marks no row in text
}

// Every input takes the road its content calls for: a WAV goes to an encoder component as it
// stands only when it is canonical integer PCM that component takes; anything else, whatever
// its name, goes through the reader (and a copy into canonical 16-bit PCM); a file whose name
// proposes a decoder goes to that decoder only when its content is that decoder's.
TEST_F(RoadTest, AFilesRoadComesFromItsContent) {
    ConversionRoad road(RoadPolicy::batch(), cancel, settings());
    struct BlockWithFlac : BlockComponents {
        int flacOpens = 0;
        bool flacInitialisation(const std::string& p) override {
            ++flacOpens;
            return BlockComponents::flacInitialisation(p);
        }
    };
    BlockWithFlac comps;
    RoadSettings s = settings();
    s.components = &comps;
    ConversionRoad r(RoadPolicy::batch(), cancel, s);
    const uint32_t n = 44100 * 2;
    enum Road { Direct, Copied, Decoded, Refused };
    struct Case {
        std::string name;
        std::function<void(const std::string&)> make;
        bool readerReads;  // the outside reader understands the content
        std::string format;
        Road expected;
    } cases[] = {
        {"pcm.wav", [&](auto& p) { writeWavOf(p, 1, 2, 44100, 16, n); }, true, "Mpc (Musepack)", Direct},
        {"pcm24.wav", [&](auto& p) { writeWavOf(p, 1, 2, 44100, 24, n); }, true, "FLAC (Free Lossless Audio Codec)", Direct},
        {"pcm24m.wav", [&](auto& p) { writeWavOf(p, 1, 2, 44100, 24, n); }, true, "Mpc (Musepack)", Copied},
        {"low.wav", [&](auto& p) { writeWavOf(p, 1, 1, 22050, 16, n); }, true, "Mpc (Musepack)", Copied},
        {"float64.wav", [&](auto& p) { writeWavOf(p, 3, 2, 44100, 64, n); }, true, "FLAC (Free Lossless Audio Codec)", Copied},
        {"alaw.wav", [&](auto& p) { writeWavOf(p, 6, 1, 8000, 8, n); }, true, "FLAC (Free Lossless Audio Codec)", Copied},
        {"int32.wav", [&](auto& p) { writeWavOf(p, 1, 2, 44100, 32, n); }, true, "FLAC (Free Lossless Audio Codec)", Copied},
        {"six.wav", [&](auto& p) { writeWavOf(p, 1, 6, 48000, 16, n); }, true, "FLAC (Free Lossless Audio Codec)", Copied},
        {"rf64.wav", [&](auto& p) { writeWavOf(p, 1, 2, 44100, 16, n, "RF64"); }, true, "Mpc (Musepack)", Copied},
        {"mp3inside.wav", [&](auto& p) { writeBytes(p, 4096); }, true, "Mpc (Musepack)", Copied},
        {"noise.wav", [&](auto& p) { writeBytes(p, 4096); }, false, "Mpc (Musepack)", Refused},
        {"mp3inside.flac", [&](auto& p) { writeBytes(p, 4096); }, true, "Mpc (Musepack)", Copied},
        {"real.flac", [&](auto& p) { writeContent(p); }, false, "Mpc (Musepack)", Decoded},
        {"mp3inside.ape", [&](auto& p) { writeBytes(p, 4096); }, true, "Mpc (Musepack)", Copied},
        {"junk.m4a", [&](auto& p) { writeBytes(p, 4096); }, false, "Mpc (Musepack)", Refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = (work / c.name).string();
        c.make(p);
        if (c.readerReads) reader.files[p] = n;
        comps.durations[p] = 2 + 1;
        std::string encodedFrom;
        comps.onEncode = [&](Component, const std::string& in) { encodedFrom = in; };
        const int flacOpens = comps.flacOpens;
        row = RecordingRow{};
        FileJob j = job(p);
        convert(r, j, c.format);
        if (c.expected == Refused) {
            EXPECT_TRUE(j.rowFailed);
            EXPECT_EQ(j.result.status, RoadStatus::UnknownContent);
            EXPECT_EQ(row.text(), "Error ! (can't proceed)");
            EXPECT_TRUE(encodedFrom.empty());
            continue;
        }
        EXPECT_FALSE(j.rowFailed) << j.result.text();
        EXPECT_TRUE(j.converted());
        EXPECT_EQ(comps.flacOpens - flacOpens, c.expected == Decoded ? 1 : 0);
        if (c.expected == Direct)
            EXPECT_EQ(encodedFrom, p);
        else
            EXPECT_EQ(encodedFrom.rfind(r.tempFolder(), 0), 0u) << encodedFrom;
    }
    (void)road;
}

// A file counts as converted only when its output decodes to about the length the input gave;
// an input that ends well before its announced length converts what is there but is marked.
TEST_F(RoadTest, SuccessIsDecidedByDecodingTheOutput) {
    struct Case {
        std::string name;
        std::string format;
        std::function<std::optional<double>(const std::string&)> measure;
        int64_t delivered;  // samples the input really holds (of 40 s announced); -1 all
        bool failed, outputKept, converted;
        RoadStatus status;
    } cases[] = {
        {"whole.mp3", "Ogg", {}, -1, false, true, true, RoadStatus::Ok},
        {"whole.ogg", "Mpc (Musepack)", {}, -1, false, true, true, RoadStatus::Ok},
        {"short.mp3", "Ogg", [](const std::string&) { return std::optional<double>(20.0); }, -1, true, false, false,
         RoadStatus::OutputUnverified},
        {"noise.mp3", "FLAC (Free Lossless Audio Codec)", [](const std::string&) { return std::optional<double>(); },
         -1, true, false, false, RoadStatus::OutputUndecodable},
        {"cut.mp3", "Mp3", {}, 44100 * 16 / 10, false, true, false, RoadStatus::InputTruncated},
        {"cut.ogg", "APE (MonKey's audio)", {}, 44100 * 16 / 10, true, false, false, RoadStatus::EncoderFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " -> " + c.format);
        RoadSettings s = settings();
        if (c.measure) s.measureOutput = c.measure;
        ConversionRoad road(RoadPolicy::batch(), cancel, s);
        const std::string p = source(c.name, 44100 * 40);
        if (c.delivered >= 0) reader.delivered[p] = c.delivered;
        row = RecordingRow{};
        FileJob j = job(p);
        convert(road, j, c.format);
        EXPECT_EQ(j.rowFailed, c.failed);
        EXPECT_EQ(j.converted(), c.converted);
        EXPECT_EQ(j.result.status, c.status) << j.result.text();
        EXPECT_EQ(j.result.text().find('?'), std::string::npos) << j.result.text();  // said in words
        const std::string out = (work / "out" / fs::path(p).stem()).string() + extensionForFormat(c.format);
        EXPECT_EQ(fs::exists(out), c.outputKept);
        EXPECT_EQ(j.outputPath.empty(), !c.outputKept);
        if (c.failed) { EXPECT_EQ(row.text(), "Error !"); }
    }
}

// Damage that a decoder found but cannot measure (a FLAC file whose MD5 signature disagrees with
// frames that all passed their own checksums) keeps the output and marks the row, in the
// decoder's words.
TEST_F(RoadTest, DamageADecoderCannotMeasureMarksTheRow) {
    struct Unmeasured : BlockComponents {
        bool flacDecode(const std::string& out) override {
            pl::audio::AudioLoss loss;
            loss.unmeasured = "the decoded audio does not match the file's MD5 signature";
            setLoss(loss);
            return BlockComponents::flacDecode(out);
        }
    } unmeasured;
    RoadSettings s = settings();
    s.components = &unmeasured;
    unmeasured.durations[(work / "md5.flac").string()] = 3;
    ConversionRoad road(RoadPolicy::batch(), cancel, s);
    FileJob j = job(source("md5.flac"));
    convert(road, j, "Mp3");
    EXPECT_FALSE(j.rowFailed);
    EXPECT_TRUE(j.partial);
    EXPECT_FALSE(j.converted());
    EXPECT_EQ(j.result.status, RoadStatus::InputDamaged) << j.result.text();
    EXPECT_EQ(j.result.detail, "the decoded audio does not match the file's MD5 signature");
    EXPECT_FALSE(j.outputPath.empty());
    EXPECT_TRUE(fs::exists(j.outputPath));
}

// Why a file failed stays on its job, for the row's tooltip and the status bar.
TEST_F(RoadTest, EveryFailureKeepsItsReason) {
    struct MissingEncoder : BlockComponents {
        bool mpcEncodeFile(const std::string&, const std::string&, int32_t) override { return false; }
        std::string LastError() const override { return "OSTRAFEN.OstrafenCtrl.1: not registered"; }
    };
    MissingEncoder missing;
    struct Case {
        std::string name;
        std::string outFolder;  // relative to work; "" the usual one
        std::string format;
        bool cancelAtFirstPump;
        RoadStatus status;
        std::string detailHas;  // "" when the reason needs no detail: the detail must then be empty
    } cases[] = {
        {"a.mp3", "nowhere/deeper", "Mp3", false, RoadStatus::OutputNotWritable, "nowhere"},
        {"b.mp3", "nowhere", "FLAC (Free Lossless Audio Codec)", false, RoadStatus::OutputNotWritable, "nowhere"},
        {std::string(251, 'n') + ".mp3", "", "FLAC (Free Lossless Audio Codec)", false, RoadStatus::NameTooLong, "nnn"},
        {"c.mp3", "", "Mpc (Musepack)", false, RoadStatus::ControlMissing, "OSTRAFEN"},
        {"d.mp3", "", "Ogg", true, RoadStatus::Cancelled, ""},
        {"e.mp3", "", "Ogg (typo)", false, RoadStatus::UnknownFormat, "typo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 20) + " -> " + c.format);
        RoadSettings s = settings();
        if (c.status == RoadStatus::ControlMissing) s.components = &missing;
        ConversionRoad road(RoadPolicy::batch(), cancel, s);
        const std::string p = source(c.name);
        row = RecordingRow{};
        row.onPump = [&] {
            if (c.cancelAtFirstPump) cancel.current = true;
        };
        FileJob j = job(p);
        cancel.current = false;
        if (road.checkInput(j, row)) {
            road.resetTags(j);
            ASSERT_NE(road.prepareInput(j, row), ConversionRoad::Prepared::Failed);
            const fs::path folder = c.outFolder.empty() ? work / "out" : work / c.outFolder;
            j.outputBase = (folder / outputBaseName(j)).string();
            road.encode(j, c.format, row);
        }
        road.finishFile(j);
        EXPECT_TRUE(j.rowFailed);
        EXPECT_EQ(j.result.status, c.status) << j.result.text();
        if (c.detailHas.empty()) {
            EXPECT_EQ(j.result.detail, "");
        } else {
            EXPECT_NE(j.result.detail.find(c.detailHas), std::string::npos) << j.result.detail;
        }
        EXPECT_NE(statusLanguageLine(c.status), -1);
    }
    cancel.current = false;
}

// Each kind of component's own answer, as the road comes to see it.
TEST(AnswerConventions, EachComponentsAnswerIsTranslatedOnce) {
    struct Case {
        AnswerConvention convention;
        int32_t answer;
        bool success;
    };
    const Case cases[] = {
        {AnswerConvention::Control, 1, true},          {AnswerConvention::Control, 0, false},
        {AnswerConvention::Control, 100, false},       {AnswerConvention::Control, -1, false},
        {AnswerConvention::Monkey, 0, true},           {AnswerConvention::Monkey, 1, false},
        {AnswerConvention::Monkey, 4, false},          {AnswerConvention::Monkey, 6, false},
        {AnswerConvention::OutsideDecoder, -1, false}, {AnswerConvention::OutsideDecoder, 0, true},
        {AnswerConvention::OutsideDecoder, 1, true},   {AnswerConvention::OutsideDecoder, 7, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(succeeded(c.convention, c.answer), c.success)
            << "convention " << static_cast<int>(c.convention) << ", answer " << c.answer;
}

}  // namespace
