#include "engine/cutter/part_saver.h"
#include "engine/cutter/sound_extract.h"
#include "tests/engine/cutter/fake_part_source.h"
#include "platform/audio/audio_file_reader.h"
#include "platform/audio/audio_file_writer.h"
#include "platform/wav/wav_header.h"
#include "engine/shell/format_writer.h"
#include "tests/engine/shell/dialog_fakes.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace pl::cutter;

class FakeTags : public PartTagWriter {
public:
    std::vector<pl::tags::AudioTag> written;
    std::vector<std::string> namedAs;
    int refuseVersion = 0;  // a write of this version fails, naming the file written
    bool WriteTag(const pl::tags::AudioTag& t, const std::string& file, const std::string& name) override {
        if (t.TagVersion == refuseVersion) {
            error = "cannot save the tags: " + file;
            return false;
        }
        written.push_back(t);
        namedAs.push_back(fs::path(name).filename().string());
        return true;
    }
    std::string LastError() const override { return error; }
    std::string error;
};

class PartSaving : public ::testing::Test {
protected:
    PartSaving() {
        saver.SetSettings(pl::settings::SettingsFile(dir / "Skarvel.ini"), &lame);
        saver.documentPath = "/music/Take.wav";
        saver.restoreFormat = [this] { restores++; };
    }
    std::string out(const std::string& name) { return (dir / name).string(); }
    pl::test::ScratchDir dir;
    pl::test::FakeSource source;
    pl::test::FakeWriter format;
    pl::test::FakeSink sink;
    FakeTags tags;
    std::atomic<bool> keepRunning{false};
    pl::audio::LameSettings lame;
    PartSaver saver{source, format, sink, tags, keepRunning};
    int restores = 0;
};

// Blocks of at most 100000 samples, the last one shorter, then one read of nothing that is not
// written; the reader starts at the part's first sample.
TEST_F(PartSaving, CopiesInBlocksOfAtMostOneHundredThousandSamples) {
    struct Case {
        int64_t length;
        std::vector<int64_t> reads;
        std::vector<size_t> writes;  // values (two per sample)
    } cases[] = {
        {50000, {50000, 0}, {100000}},
        {250000, {100000, 100000, 50000, 0}, {200000, 200000, 100000}},
        {200000, {100000, 100000, 0}, {200000, 200000}},
        {0, {0}, {}},
    };
    for (const Case& c : cases) {
        source.reads.clear();
        source.seeks.clear();
        sink.writes.clear();
        double lastPercent = -1;
        saver.progress = [&](const SaveProgress& p) { lastPercent = p.percent; };
        const SaveResult r = saver.SaveOne(CutFormat::Wav, {300, c.length, "", 1}, out("a.wav"), {});
        EXPECT_EQ(r.status, SaveStatus::Saved) << c.length;
        EXPECT_EQ(source.seeks, std::vector<int64_t>{300});
        EXPECT_EQ(source.reads, c.reads) << c.length;
        EXPECT_EQ(sink.writes, c.writes) << c.length;
        EXPECT_EQ(lastPercent, 100) << c.length;
    }
    EXPECT_FALSE(keepRunning);
    EXPECT_EQ(restores, 4);
}

// Every failure on the way drops the output (the writer aborts, so no partial file looks whole),
// puts the stored format back and says why; none loops or writes tags.
TEST_F(PartSaving, FailuresAbortTheWriterAndSayWhy) {
    {
        source.dryAfter = 1;  // the document gives out after one block
        const SaveResult r = saver.SaveOne(CutFormat::Mp3, {0, 250000, "", 1}, out("a.mp3"), {});
        EXPECT_EQ(r.status, SaveStatus::ReadFailed);
        EXPECT_EQ(source.reads.size(), 2u);
        EXPECT_EQ(sink.calls.back(), "abort");
        source.dryAfter = -1;
    }
    {
        sink.calls.clear();
        sink.failWrite = true;
        const SaveResult r = saver.SaveOne(CutFormat::Ogg, {0, 250000, "", 1}, out("a.ogg"), {});
        EXPECT_EQ(r.status, SaveStatus::WriteFailed);
        EXPECT_NE(r.message().find("disk full"), std::string::npos);
        EXPECT_EQ(sink.calls.back(), "abort");
        sink.failWrite = false;
    }
    {
        sink.calls.clear();
        format.accept = [](const std::string& c) { return c.rfind("PCM", 0) != 0; };
        const SaveResult r = saver.SaveOne(CutFormat::Wav, {0, 1000, "", 1}, out("a.wav"), {});
        EXPECT_EQ(r.status, SaveStatus::FormatRefused);
        EXPECT_TRUE(sink.calls.empty());
    }
    EXPECT_TRUE(tags.written.empty());
    EXPECT_EQ(restores, 3);
}

// A document whose rate the writer cannot take as input is refused with the writer's reason
// before any file is made; the saver and the sound extraction alike.
TEST_F(PartSaving, AnInputFormatTheWriterRefusesIsSaidAndWritesNothing) {
    pl::audio::AudioFileWriter writer;
    const auto realSink = WriterSink(writer);
    source.rate = 500;
    PartSaver real{source, format, *realSink, tags, keepRunning};
    const SaveResult r = real.SaveOne(CutFormat::Wav, {0, 1000, "", 1}, out("a.wav"), {});
    EXPECT_EQ(r.status, SaveStatus::FormatRefused);
    EXPECT_EQ(r.message(), "The output format was refused: input format not supported: 500 Hz, 2 channels");
    const SaveResult extracted = ExtractSound(source, out("film.avi"), out("film.wav"), *realSink, keepRunning);
    EXPECT_EQ(extracted.status, SaveStatus::FormatRefused);
    EXPECT_EQ(extracted.message(), r.message());
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_TRUE(tags.written.empty());
}

TEST_F(PartSaving, RefusesTheDocumentItselfAndAnEmptyOrClosedDocument) {
    std::ofstream(dir / "song.wav") << "x";
    saver.documentFiles = {out("song.wav")};
    EXPECT_EQ(saver.SaveOne(CutFormat::Wav, {0, 10, "", 1}, (dir.path() / "." / "song.wav").string(), {}).status,
              SaveStatus::OntoDocument);
    source.length = 0;
    EXPECT_EQ(saver.SaveOne(CutFormat::Wav, {0, 10, "", 1}, out("b.wav"), {}).status, SaveStatus::EmptyDocument);
    source.status = -1;
    EXPECT_EQ(saver.SaveOne(CutFormat::Wav, {0, 10, "", 1}, out("b.wav"), {}).status, SaveStatus::NoDocument);
    EXPECT_TRUE(sink.calls.empty());
}

// Both tags, ID3v1 then ID3v2, carry the part's title and the panel's fields; WAV gets none,
// Ogg Vorbis its one tag once; a year that is no number still saves the other fields and says so.
TEST_F(PartSaving, TagsBothVersionsExceptWav) {
    const PartTagFields fields{"Artist", "Album", "Comment", "1999", 17};
    ASSERT_EQ(saver.SaveOne(CutFormat::Mp3, {0, 10, "Intro", 1}, out("Intro.MP3"), fields).status, SaveStatus::Saved);
    ASSERT_EQ(tags.written.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const auto& t = tags.written[size_t(i)];
        EXPECT_EQ(t.TagVersion, i + 1);
        EXPECT_EQ(t.Title, "Intro");
        EXPECT_EQ(t.Artist, "Artist");
        EXPECT_EQ(t.Album, "Album");
        EXPECT_EQ(t.Comment, "Comment");
        EXPECT_EQ(t.Genre, 17);
        EXPECT_EQ(t.Year, 1999);
        EXPECT_EQ(t.TrackNumber, 0);
        EXPECT_EQ(t.EncodedBy, "Skarvel - Tarrowin");
    }
    tags.written.clear();
    ASSERT_TRUE(saver.SaveOne(CutFormat::Wav, {0, 10, "Intro", 1}, out("Intro.WAV"), fields).ok());
    EXPECT_TRUE(tags.written.empty());

    const SaveResult bad = saver.SaveOne(CutFormat::Ogg, {0, 10, "", 1}, out("x.ogg"), {"A", "", "", "19a", 255});
    EXPECT_EQ(bad.status, SaveStatus::SavedWithoutYear);
    EXPECT_TRUE(bad.ok());
    ASSERT_EQ(tags.written.size(), 1u);
    EXPECT_EQ(tags.written[0].Artist, "A");
    EXPECT_EQ(tags.written[0].Year, 0);
}

// Tags that cannot be written, at either pass, leave no part at all, not one without tags; the
// reason names the part, not its hidden file; Save All ends there.
TEST_F(PartSaving, APartWhoseTagsCannotBeWrittenIsNotSaved) {
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        tags.refuseVersion = version;
        const SaveResult r = saver.SaveAll(CutFormat::Mp3, {{0, 10, "One", 1}, {10, 10, "Two", 2}}, dir.path().string(), {});
        EXPECT_EQ(r.status, SaveStatus::TagFailed);
        EXPECT_EQ(r.detail, "cannot save the tags: " + out("One.MP3"));
        EXPECT_TRUE(r.saved.empty());
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
}

// A WAV save from the part's menu while Ogg Vorbis is the output format: PCM 44100 Hz stereo
// 16 bits, no tags, and the writer back on the stored Ogg Vorbis format afterwards.
TEST_F(PartSaving, FixedWavSaveRestoresTheStoredFormat) {
    const pl::settings::SettingsFile ini(dir / "Skarvel.ini");
    (void)ini.Write(cutkey::Format, "OGG");
    CutOutputFormat output;
    ASSERT_TRUE(output.Load(ini, lame, format));
    saver.restoreFormat = [&] { (void)output.Reload(ini, lame, format); };
    format.calls.clear();
    ASSERT_TRUE(saver.SaveOne(CutFormat::Wav, {0, 10, "", 1}, out("a.wav"), {"A", "", "", "", 1}).ok());
    EXPECT_EQ(format.calls, (std::vector<std::string>{"PCM 44100 2 16", "Ogg 44100 2 128 0 0 400"}));
    EXPECT_TRUE(tags.written.empty());
    EXPECT_EQ(output.Current(), CutFormat::Ogg);
}

// Titled parts are named after their titles, untitled ones after the document with their
// position; an existing file gets a free name beside it instead of being replaced.
TEST_F(PartSaving, SaveAllNamesPartsAndNeverReplacesAFile) {
    std::ofstream(dir / "Intro.MP3") << "keep";
    const std::vector<PartSpan> parts = {
        {0, 10, "", 1}, {10, 10, "Intro", 2}, {20, 10, "", 3}, {30, 10, "a/../Outro", 4}};
    const SaveResult r = saver.SaveAll(CutFormat::Mp3, parts, dir.path().string(), {});
    ASSERT_EQ(r.status, SaveStatus::Saved);
    std::vector<std::string> saved;
    for (const auto& p : r.saved) saved.push_back(fs::path(p).filename().string());
    const std::vector<std::string> names = {"Take-Part 1.mp3", "Intro(1).MP3", "Take-Part 3.mp3", "a_.._Outro.MP3"};
    EXPECT_EQ(saved, names);
    // Each part's two tags go into it before it takes its name.
    std::vector<std::string> tagged;
    for (const auto& n : names) tagged.insert(tagged.end(), {n, n});
    EXPECT_EQ(tags.namedAs, tagged);
    std::ifstream kept(dir / "Intro.MP3");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
    // The name that was taken is told, with the name the part went under.
    using Names = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(r.takenNames, (Names{{out("Intro.MP3"), out("Intro(1).MP3")}}));
    EXPECT_TRUE(r.freeNames.empty());
}

// Cancel while the second of three parts is written: that part is kept as far as it got,
// closed and tagged; the third is never started; the first stays, complete and tagged.
TEST_F(PartSaving, CancelStopsSaveAllAndKeepsThePartBeingWritten) {
    const std::vector<PartSpan> parts = {{0, 250000, "", 1}, {250000, 250000, "", 2}, {500000, 250000, "", 3}};
    int blocks = 0;
    saver.progress = [&](const SaveProgress& p) {
        if (p.percent > 0 && p.percent < 100 && ++blocks == 4) keepRunning = false;  // 2nd block of part 2
    };
    const SaveResult r = saver.SaveAll(CutFormat::Mp3, parts, dir.path().string(), {});
    EXPECT_EQ(r.status, SaveStatus::Cancelled);
    // Each MP3 part gets room for its ID3v2 tag, and is written in the saver's own hidden file.
    std::vector<std::string> calls;
    for (const auto& call : sink.calls) calls.push_back(call.rfind("room ", 0) == 0 && call != "room 0" ? "room" : call);
    EXPECT_EQ(calls, (std::vector<std::string>{"input 44100 2", "room", "open own", "close", "input 44100 2", "room",
                                               "open own", "close"}));
    ASSERT_EQ(r.saved.size(), 2u);
    EXPECT_EQ(fs::path(r.saved[0]).filename(), "Take-Part 1.mp3");
    EXPECT_EQ(fs::path(r.saved[1]).filename(), "Take-Part 2.mp3");
    EXPECT_EQ(tags.written.size(), 4u);
    EXPECT_EQ(restores, 1);
}

TEST(PartNames, TitlesBecomeOneSafeFileName) {
    const struct {
        std::string title, name;
    } cases[] = {
        {"Intro", "Intro"},
        {"a/b\\c", "a_b_c"},
        {"..", ""},
        {"../../etc/passwd", "_.._etc_passwd"},
        {" .hidden. ", "hidden"},
        {"tab\there\n", "tab_here_"},
        {"   ", ""},
        {"Été à Paris", "Été à Paris"},
    };
    for (const auto& c : cases) EXPECT_EQ(SafeTitle(c.title), c.name) << c.title;

    std::string longTitle;
    for (int i = 0; i < 150; ++i) longTitle += "é";  // two bytes each
    const std::string cut = SafeTitle(longTitle);
    EXPECT_EQ(cut.size(), 200u);

    // An empty title after cleaning names the part after the document.
    EXPECT_EQ(PartFileName({0, 1, "..", 2}, "/m/song.mp3", CutFormat::Ogg), "song-Part 2.ogg");
    EXPECT_EQ(PartFileName({0, 1, "Intro", 1}, "/m/song.mp3", CutFormat::Mp3), "Intro.MP3");
    EXPECT_EQ(PartYear(""), 0);
    EXPECT_EQ(PartYear(" 1987"), 1987);
    EXPECT_EQ(PartYear("19a"), std::nullopt);
}

void writeWav(const fs::path& path, unsigned frames) {
    std::ofstream out(path, std::ios::binary);
    const auto h = pl::wav::makeHeader({2, 44100, 16}, uint64_t(frames) * 4);
    out.write(reinterpret_cast<const char*>(h.data()), std::streamsize(h.size()));
    for (unsigned i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) {
            const int16_t v = int16_t(8000 * std::sin(2 * M_PI * 440 * i / 44100.0));
            out.write(reinterpret_cast<const char*>(&v), 2);
        }
}

// A saver on a real document, with the platform's writer and tags.
class PartSavingFiles : public ::testing::Test {
protected:
    void open(unsigned frames) {
        writeWav(dir / "doc.wav", frames);
        ASSERT_TRUE(reader.OpenRead((dir / "doc.wav").string()));
        saver.SetSettings(pl::settings::SettingsFile(dir / "Skarvel.ini"), &lame);
    }
    pl::test::ScratchDir dir;
    pl::audio::AudioFileReader reader;
    pl::audio::AudioFileWriter writer;
    std::unique_ptr<PartSource> source = ReaderSource(reader);
    std::unique_ptr<pl::dialogs::FormatWriter> format = pl::dialogs::WrapWriter(writer);
    std::unique_ptr<PartSink> sink = WriterSink(writer);
    std::unique_ptr<PartTagWriter> tagWriter = FileTagWriter();
    std::atomic<bool> keepRunning{false};
    pl::audio::LameSettings lame;
    PartSaver saver{*source, *format, *sink, *tagWriter, keepRunning};
};

// Real files: each format decodes to the part's length (exactly for WAV) and carries its tags.
TEST_F(PartSavingFiles, EachFormatHoldsThePartWithItsTags) {
    open(88200);
    writer.WMASupport(true);
    const struct {
        CutFormat format;
        int64_t tolerance;
    } cases[] = {{CutFormat::Wav, 0}, {CutFormat::Mp3, 1152}, {CutFormat::Ogg, 0}, {CutFormat::Wma, 4096}};
    const PartSpan part{22050, 44100, "Middle", 2};
    for (const auto& c : cases) {
        const std::string path = (dir / ("part." + CutFormatExtension(c.format))).string();
        const SaveResult r = saver.SaveOne(c.format, part, path, {"Band", "Record", "", "2001", 8});
        ASSERT_EQ(r.status, SaveStatus::Saved) << r.message();
        pl::audio::AudioFileReader back;
        ASSERT_TRUE(back.OpenRead(path)) << path;
        EXPECT_NEAR(double(back.Length()), double(part.length), double(c.tolerance)) << path;
        if (c.format == CutFormat::Wav) continue;
        pl::tags::AudioTag tag;
        tag.TagVersion = 2;
        ASSERT_TRUE(tag.ReadTag(path)) << path;
        EXPECT_EQ(tag.Title, "Middle") << path;
        EXPECT_EQ(tag.Artist, "Band") << path;
        EXPECT_EQ(tag.Year, 2001) << path;
        EXPECT_EQ(tag.EncodedBy, "Skarvel - Tarrowin") << path;
    }
}

// Real files: Save All in every format shows each part under its name once, finished and tagged
// (the folder sees the name only when the finished file is moved there, and nothing after), and
// writes an MP3 or Ogg Vorbis part once: its tag fills the place the encoder left for it.
TEST_F(PartSavingFiles, SaveAllShowsEachPartOnceFinishedAndTagged) {
    open(44100 * 30);
    writer.WMASupport(true);
    saver.documentPath = (dir / "doc.wav").string();
    const std::vector<PartSpan> parts = {{0, 441000, "First", 1}, {441000, 441000, "", 2}, {882000, 441000, "Last", 3}};
    for (CutFormat format : {CutFormat::Mp3, CutFormat::Ogg, CutFormat::Wma, CutFormat::Wav}) {
        const std::string ext = CutFormatExtension(format);
        SCOPED_TRACE(ext);
        const fs::path folder = dir / ext;
        fs::create_directory(folder);
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        constexpr uint32_t kSeen = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB;
        ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), kSeen), 0);
        std::map<std::string, std::vector<uint32_t>> events;
        auto drain = [&] {
            alignas(inotify_event) char buffer[16384];
            for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
                for (char* p = buffer; p < buffer + n;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(p);
                    if (e->len > 0) events[e->name].push_back(e->mask & kSeen);
                    p += sizeof(inotify_event) + e->len;
                }
        };
        saver.progress = [&](const SaveProgress&) { drain(); };
        const uint64_t before = pl::test::bytesWritten();
        const SaveResult r = saver.SaveAll(format, parts, folder.string(), {"Band", "Record", "", "2001", 8});
        const uint64_t written = pl::test::bytesWritten() - before;
        drain();
        ::close(watch);
        ASSERT_EQ(r.status, SaveStatus::Saved) << r.message();
        ASSERT_EQ(r.saved.size(), 3u);
        uint64_t sizes = 0;
        for (const std::string& path : r.saved) {
            const std::string name = fs::path(path).filename().string();
            EXPECT_EQ(events[name], std::vector<uint32_t>{IN_MOVED_TO}) << name;
            sizes += fs::file_size(path);
            if (format == CutFormat::Wav) continue;
            pl::tags::AudioTag tag;
            tag.TagVersion = 2;
            ASSERT_TRUE(tag.ReadTag(path)) << path;
            EXPECT_EQ(tag.Artist, "Band") << path;
            EXPECT_EQ(tag.EncodedBy, "Skarvel - Tarrowin") << path;
        }
        EXPECT_EQ(fs::path(r.saved[1]).filename(), "doc-Part 2." + ext);
        // Not a second copy: at most the Ogg Vorbis header page that holds the tag is written
        // again. WMA's tag goes into the file's header, which moves the audio behind it.
        if (format != CutFormat::Wma) {
            EXPECT_LT(written, sizes + sizes / 5) << written << " bytes written for " << sizes;
        }
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++files;
        EXPECT_EQ(files, 3u);
    }
}

// Real files: a file at the chosen name when a save starts is replaced (the save dialog asked);
// one that takes a part's name while the part is written is left as it is, the part going under
// the next free name, tagged there, and named in the result.
TEST_F(PartSavingFiles, AFileThatTakesThePartsNameMeanwhileIsNeverReplaced) {
    open(88200);
    saver.documentPath = (dir / "doc.wav").string();
    auto slurp = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const PartSpan part{0, 44100, "Middle", 1};
    const struct {
        const char* name;
        bool all;        // SaveAll into the folder, else SaveOne onto the name
        bool there;      // a file stands at the name before the save
        const char* written;
    } cases[] = {
        {"Middle.MP3", true, false, "Middle(1).MP3"},
        {"one.mp3", false, false, "one(1).mp3"},
        {"one.mp3", false, true, "one.mp3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.there ? " there before" : " written meanwhile"));
        const fs::path named = dir / c.name;
        fs::remove(named);
        fs::remove(dir / c.written);
        if (c.there) std::ofstream(named) << "confirmed";
        bool meddled = false;
        saver.progress = [&](const SaveProgress& p) {
            if (c.there || meddled || p.percent <= 0) return;
            meddled = true;
            std::ofstream(named) << "someone else's";
        };
        const SaveResult r = c.all ? saver.SaveAll(CutFormat::Mp3, {part}, dir.path().string(), {"Band", "", "", "", 8})
                                   : saver.SaveOne(CutFormat::Mp3, part, named.string(), {"Band", "", "", "", 8});
        ASSERT_TRUE(r.ok()) << r.message();
        EXPECT_EQ(r.saved, std::vector<std::string>{(dir / c.written).string()});
        // The window names the file that went under the next free name.
        using Moved = std::vector<std::pair<std::string, std::string>>;
        const Moved moved = c.there ? Moved{} : Moved{{named.string(), (dir / c.written).string()}};
        EXPECT_EQ(r.freeNames, moved);
        if (!c.there) { EXPECT_EQ(slurp(named), "someone else's"); }
        pl::tags::AudioTag tag;
        tag.TagVersion = 2;
        ASSERT_TRUE(tag.ReadTag((dir / c.written).string()));
        EXPECT_EQ(tag.Title, "Middle");
    }
}

// Real files: a Cancel leaves a closed, decodable, tagged file of the blocks written so far
// (WAV untagged); a failure partway leaves no file at all, not even a hidden partial one.
TEST_F(PartSavingFiles, CancelKeepsAShorterFileAndAFailureLeavesNone) {
    open(300000);
    saver.progress = [&](const SaveProgress& p) {
        if (p.percent > 0) keepRunning = false;  // Cancel with the first block
    };
    const struct {
        CutFormat format;
        int64_t tolerance;
    } cases[] = {{CutFormat::Wav, 0}, {CutFormat::Mp3, 1152}};
    for (const auto& c : cases) {
        const std::string path = (dir / ("cut." + CutFormatExtension(c.format))).string();
        const SaveResult r = saver.SaveOne(c.format, {0, 250000, "Cut short", 1}, path, {"Band", "", "", "1999", 8});
        EXPECT_EQ(r.status, SaveStatus::Cancelled) << path;
        EXPECT_EQ(r.saved, std::vector<std::string>{path});
        pl::audio::AudioFileReader back;
        ASSERT_TRUE(back.OpenRead(path)) << path;
        EXPECT_NEAR(double(back.Length()), 100000.0, double(c.tolerance)) << path;
        if (c.format == CutFormat::Wav) continue;
        pl::tags::AudioTag tag;
        tag.TagVersion = 2;
        ASSERT_TRUE(tag.ReadTag(path)) << path;
        EXPECT_EQ(tag.Title, "Cut short");
        EXPECT_EQ(tag.Artist, "Band");
        EXPECT_EQ(tag.EncodedBy, "Skarvel - Tarrowin");
    }

    // The document gives out after one block: a failure, and nothing is left behind.
    pl::test::FakeSource dry;
    dry.dryAfter = 1;
    PartSaver failing(dry, *format, *sink, *tagWriter, keepRunning);
    failing.SetSettings(pl::settings::SettingsFile(dir / "Skarvel.ini"), &lame);
    const SaveResult r = failing.SaveOne(CutFormat::Mp3, {0, 250000, "", 1}, (dir / "failed.mp3").string(), {});
    EXPECT_EQ(r.status, SaveStatus::ReadFailed);
    EXPECT_TRUE(r.saved.empty());
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"cut.mp3", "cut.wav", "doc.wav"}));
}

// Real files in a folder that gives every new file an owner of its own (a shared folder, a FAT
// mount with uid=): Save All writes every part in every format there, tagged, and leaves nothing
// hidden.
TEST_F(PartSavingFiles, SaveAllWritesEveryFormatInAFolderThatChoosesItsFilesOwner) {
    pl::test::ForcedOwnerFolder forced(dir / "backing", dir / "shared");
    if (!forced.why.empty()) GTEST_SKIP() << forced.why;
    open(88200);
    writer.WMASupport(true);
    const std::vector<PartSpan> parts{{0, 44100, "First", 1}, {44100, 44100, "Second", 2}};
    std::vector<std::string> expected;
    for (const CutFormat format : {CutFormat::Wav, CutFormat::Mp3, CutFormat::Ogg, CutFormat::Wma}) {
        SCOPED_TRACE(CutFormatExtension(format));
        const SaveResult r = saver.SaveAll(format, parts, (dir / "shared").string(), {"Band", "", "", "", 8});
        ASSERT_TRUE(r.ok()) << r.message();
        ASSERT_EQ(r.saved.size(), 2u);
        for (const std::string& path : r.saved) {
            expected.push_back(fs::path(path).filename().string());
            pl::audio::AudioFileReader back;
            ASSERT_TRUE(back.OpenRead(path)) << path;
            EXPECT_NEAR(double(back.Length()), 44100.0, 4096.0) << path;
            if (format == CutFormat::Wav) continue;
            pl::tags::AudioTag tag;
            tag.TagVersion = 2;
            ASSERT_TRUE(tag.ReadTag(path)) << path;
            EXPECT_EQ(tag.Artist, "Band") << path;
        }
    }
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir / "shared")) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
}

}  // namespace
