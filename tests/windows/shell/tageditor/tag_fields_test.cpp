/*
 * Checks how TagFieldsModel turns a stored tag into editable fields and back. A test loads a path
 * through a TagStore, changes the model's public fields, saves, and then looks at the store, the
 * returned status and the message. The TagFields tests use stores in memory, so that stored
 * numbers and failures can be set exactly, while the TagFieldsFiles tests make real audio files
 * and go through the tag library. A load has to come before a save, and the version chosen with
 * setVersion decides which tag is read and which fields are enabled. The Editor and Tab windows
 * share these rules but differ in what they show after a save.
 */
#include "windows/shell/tageditor/tag_fields.h"

#include "platform/tags/audio_tag.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace fs = std::filesystem;
using namespace pl::tagedit;

namespace {

// A tag store in memory: what each path holds, what was written, and failures on demand.
class FakeStore final : public TagStore {
public:
    std::map<std::string, TagValues> files;
    // Empty means the call may succeed. Any other text makes it fail with that text as the reason,
    // and tests can set it after the model is built.
    std::string readError, writeError;
    // Counts successful writes only, so a refused or failed save leaves it unchanged.
    int writes = 0;
    // Set by reads and writes alike, even failing ones. While it is still 0, the model has not
    // called the store.
    int lastVersion = 0;

    bool read(const std::string& path, int version, TagValues& v, std::string* error) override {
        lastVersion = version;
        auto it = files.find(path);
        // A forced error wins even when the path is in the map, and v is then left untouched.
        if (!readError.empty() || it == files.end()) {
            if (error) *error = readError.empty() ? "no such file" : readError;
            return false;
        }
        v = it->second;
        return true;
    }
    bool write(const std::string& path, int version, const TagValues& v, std::string* error) override {
        lastVersion = version;
        if (!writeError.empty()) {
            if (error) *error = writeError;
            return false;
        }
        ++writes;
        files[path] = v;
        return true;
    }
};

// Takes the numbers as the store holds them, before the model shifts or formats them. The title is
// fixed so that a successful load can be told from cleared fields.
TagValues song(int genre, int32_t year, int track) {
    TagValues v;
    v.title = "Title";
    v.genre = genre;
    v.year = year;
    v.track = track;
    return v;
}

}  // namespace

// A genre number without a row in the list shows as row -1, but the model must remember the number
// itself. Stored 148 shows -1 and is written back as 148, and 255 becomes 80 only because row 80
// was picked.
TEST(TagFields, GenresOutsideTheListShowNoneAndAreKept) {
    const struct {
        int stored;
        int row;
        int pick;  // -1: the user leaves the genre alone
        int written;
    } cases[] = {
        {17, 17, -1, 17}, {255, -1, -1, 255}, {148, -1, -1, 148}, {255, -1, 80, 80}, {0, 0, -1, 0},
    };
    for (const auto& c : cases) {
        FakeStore store;
        store.files["/m/a.mp3"] = song(c.stored, 0, 0);
        TagFieldsModel m(store, TagFieldsModel::Window::Editor);
        ASSERT_EQ(m.load("/m/a.mp3"), TagEditStatus::Ok) << c.stored;
        EXPECT_EQ(m.fields.genreRow, c.row) << c.stored;
        EXPECT_TRUE(m.saveEnabled());
        // Only a real pick goes through the model. Without one, save has to use the loaded number
        // and not the row, or 255 would be written as -1.
        if (c.pick >= 0) m.genreRowPicked(c.pick);
        ASSERT_EQ(m.save(), TagEditStatus::Ok);
        EXPECT_EQ(store.files["/m/a.mp3"].genre, c.written) << c.stored;
    }
}

TEST(TagFields, YearAndTrackTexts) {
    const struct {
        const char* year;
        const char* track;
        TagEditStatus status;
        int32_t writtenYear;
        int writtenTrack;
        const char* tabTrackAfter;
    } cases[] = {
        {"", "", TagEditStatus::Ok, 0, 0, ""},  // empty stays empty
        {"0", "0", TagEditStatus::Ok, 0, 0, ""},
        {"00", "07", TagEditStatus::Ok, 0, 7, "7"},
        {"1999", "12", TagEditStatus::Ok, 1999, 12, "12"},
        {"19x9", "1", TagEditStatus::BadYear, -1, -1, "1"},
        {"-5", "1", TagEditStatus::BadYear, -1, -1, "1"},
        {"1999", "40000", TagEditStatus::BadTrack, -1, -1, "40000"},
        {"1999", " 3", TagEditStatus::BadTrack, -1, -1, " 3"},
    };
    for (const auto& c : cases) {
        for (auto window : {TagFieldsModel::Window::Editor, TagFieldsModel::Window::Tab}) {
            FakeStore store;
            // 2001 and 4 differ from every value the cases expect to be written, so a save that
            // skipped a field cannot pass.
            store.files["/m/a.ogg"] = song(1, 2001, 4);
            TagFieldsModel m(store, window);
            ASSERT_EQ(m.load("/m/a.ogg"), TagEditStatus::Ok);
            EXPECT_EQ(m.fields.year, "2001");
            EXPECT_EQ(m.fields.track, "4");
            // The fields take any text, and the check comes in save. An empty text counts as 0,
            // while letters, a minus sign, a leading space or a track of 40000 are refused.
            m.fields.year = c.year;
            m.fields.track = c.track;
            EXPECT_EQ(m.save(), c.status) << c.year << " " << c.track;
            // The text is refused before the store is called, so nothing is half written. The -1
            // values in these cases are never compared, because the loop continues first.
            if (c.status != TagEditStatus::Ok) {
                EXPECT_EQ(store.writes, 0);
                EXPECT_EQ(m.message(), tagStatusText(c.status));
                EXPECT_TRUE(m.saveEnabled());  // nothing written: Save stays usable
                continue;
            }
            EXPECT_EQ(store.files["/m/a.ogg"].year, c.writtenYear) << c.year;
            EXPECT_EQ(store.files["/m/a.ogg"].track, c.writtenTrack) << c.track;
            // For a typed "07" the store gets 7, the editor still shows "07" and the tab shows
            // "7". A typed "0" turns into an empty text in the tab.
            const bool tab = window == TagFieldsModel::Window::Tab;
            // The editor keeps what was typed, the tab shows what was stored; the tab greys Save.
            EXPECT_EQ(m.fields.track, tab ? std::string(c.tabTrackAfter) : std::string(c.track));
            EXPECT_EQ(m.saveEnabled(), !tab);
        }
    }
}

// The model adds one to a WMA track on load and takes it off on save: stored 2 shows as "3" and is
// stored as 2 again. The upper-case extension checks that the match ignores case.
TEST(TagFields, WmaTracksShowAsCountedAndDoNotDrift) {
    FakeStore store;
    store.files["/m/a.WMA"] = song(1, 0, 2);  // the road counts WMA tracks from 0: track 3
    store.files["/m/b.mp3"] = song(1, 0, 2);
    for (auto window : {TagFieldsModel::Window::Editor, TagFieldsModel::Window::Tab}) {
        TagFieldsModel m(store, window);
        // Repeating load and save shows up a one-sided shift, which would move the stored track by
        // one each round.
        for (int round = 0; round < 3; ++round) {
            ASSERT_EQ(m.load("/m/a.WMA"), TagEditStatus::Ok);
            EXPECT_EQ(m.fields.track, "3");
            ASSERT_EQ(m.save(), TagEditStatus::Ok);
            EXPECT_EQ(store.files["/m/a.WMA"].track, 2);
        }
        // The same stored 2 shows as "2" here, since the shift depends on the file's extension.
        ASSERT_EQ(m.load("/m/b.mp3"), TagEditStatus::Ok);
        EXPECT_EQ(m.fields.track, "2");
    }
    TagFieldsModel m(store, TagFieldsModel::Window::Tab);
    ASSERT_EQ(m.load("/m/a.WMA"), TagEditStatus::Ok);
    // An empty text stands for track 0, and the WMA shift brings that to -1. Loading adds the one
    // back, and the resulting 0 shows as an empty text.
    m.fields.track.clear();
    ASSERT_EQ(m.save(), TagEditStatus::Ok);
    EXPECT_EQ(store.files["/m/a.WMA"].track, -1);  // no track: none in the tag library's count too
    ASSERT_EQ(m.load("/m/a.WMA"), TagEditStatus::Ok);
    EXPECT_EQ(m.fields.track, "");
}

TEST(TagFields, FailuresSayWhyAndKeepTheFile) {
    FakeStore store;
    store.files["/m/a.mp3"] = song(17, 1999, 1);
    TagFieldsModel m(store, TagFieldsModel::Window::Editor);
    // Without a loaded file, save has no path to write to and says so instead of calling the
    // store.
    EXPECT_EQ(m.save(), TagEditStatus::NoFile);
    ASSERT_EQ(m.load("/m/a.mp3"), TagEditStatus::Ok);

    // The file is still in the store, so it is the forced error alone that makes this load fail.
    store.readError = "truncated frame";
    EXPECT_EQ(m.load("/m/a.mp3"), TagEditStatus::ReadFailed);
    EXPECT_NE(m.message().find("a.mp3"), std::string::npos) << m.message();
    EXPECT_NE(m.message().find("truncated frame"), std::string::npos) << m.message();
    EXPECT_TRUE(m.fields.title.empty());
    EXPECT_EQ(m.fields.genreRow, 17);  // the selected genre row is not reset
    // Save has to be off now: the fields were cleared, and writing them would wipe the tag that
    // could not be read.
    EXPECT_FALSE(m.saveEnabled());
    // The path is held after the failed load because setVersion below uses it to read the file
    // again.
    EXPECT_EQ(m.currentFile(), "/m/a.mp3");

    // A change of version reads the same file again.
    store.readError.clear();
    // With a current file, setVersion loads it anew and returns the status of that load, so one
    // good read fills the fields and enables Save.
    EXPECT_EQ(m.setVersion(2), TagEditStatus::Ok);
    EXPECT_EQ(store.lastVersion, 2);
    EXPECT_EQ(m.fields.title, "Title");
    EXPECT_TRUE(m.saveEnabled());

    store.writeError = "read-only file system";
    EXPECT_EQ(m.save(), TagEditStatus::WriteFailed);
    EXPECT_NE(m.message().find("read-only file system"), std::string::npos) << m.message();
}

TEST(TagFields, VersionSwitchAndGenreClick) {
    FakeStore store;
    TagFieldsModel m(store, TagFieldsModel::Window::Editor);
    // A new model starts under ID3v1, where the fields that only ID3v2 has are disabled.
    EXPECT_FALSE(m.id3v2FieldsEnabled());
    m.genreRowPicked(17);
    EXPECT_TRUE(m.fields.genreString.empty());  // under ID3v1 the click does nothing more
    EXPECT_EQ(m.setVersion(2), TagEditStatus::Ok);  // no file: only the fields' state changes
    EXPECT_TRUE(m.id3v2FieldsEnabled());
    // Still 0, so switching the version without a file did not reach the store.
    EXPECT_EQ(store.lastVersion, 0);
    // The same pick now also fills the genre text, because ID3v2 keeps the genre as a string.
    m.genreRowPicked(17);
    EXPECT_EQ(m.fields.genreString, "Rock");
}

TEST(TagFields, MemoryCopiesAndPastes) {
    TagMemory memory;
    EXPECT_FALSE(memory.filled);
    // The filled flag, and not the content, tells whether something was copied, since copying
    // blank fields gives thirteen empty texts.
    memory.copyFrom(TagFields{});  // nothing loaded: empty texts, but filled
    EXPECT_TRUE(memory.filled);
    EXPECT_EQ(memory.rows, (std::array<std::string, 13>{}));

    TagFields from;
    from.title = "T";
    from.genreRow = 17;
    from.genreString = "Rock";
    from.year = "1999";
    // The memory holds plain texts, so the leading zero survives the copy and the paste. Nothing
    // is parsed until a save.
    from.track = "07";
    from.originalArtist = "O";
    memory.copyFrom(from);
    EXPECT_EQ(memory.rows[3], "Rock");
    TagFields to;
    // Starts on another row, so that 17 after the paste can only come from the remembered genre
    // name being turned back into its row.
    to.genreRow = 5;
    memory.pasteInto(to);
    EXPECT_EQ(to.title, "T");
    EXPECT_EQ(to.genreRow, 17);
    EXPECT_EQ(to.track, "07");
    EXPECT_EQ(to.originalArtist, "O");

    // genreString still says "Rock" here, so the remembered genre comes from the selected row and
    // not from that text.
    from.genreRow = -1;  // an empty remembered genre leaves the row alone
    memory.copyFrom(from);
    to.genreRow = 5;
    memory.pasteInto(to);
    EXPECT_EQ(to.genreRow, 5);
}

// Real files through the tag library: every field and Unicode text survive a save and a load.
TEST(TagFieldsFiles, RoundTripsThroughTheTagLibrary) {
    pl::test::ScratchDir d;
    // The version is the one the model is switched to before loading, and v2Fields tells whether
    // the fields beyond ID3v1 are filled in and compared. Only a.mp3 runs without them.
    const struct {
        const char* name;
        int version;
        bool v2Fields;
    } files[] = {{"a.mp3", 1, false}, {"b.mp3", 2, true},  {"c.ogg", 2, true},
                 {"d.flac", 2, true}, {"e.wma", 2, true}, {"f.m4a", 2, true}, {"g.mpc", 2, true}};
    auto store = makeAudioTagStore();
    for (const auto& f : files) {
        const fs::path path = d / f.name;
        // ffmpeg can decode Musepack but has no encoder for it, so this file is copied from the
        // test data.
        if (path.extension() == ".mpc") {
            fs::copy_file(pl::test::dataDir() / "musepack" / "click.mpc", path);
        } else {
            const std::string cmd = "ffmpeg -v error -f lavfi -i sine=f=440:d=0.3 -ac 2 -y '" + path.string() + "'";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << f.name;
        }
        TagFieldsModel m(*store, TagFieldsModel::Window::Tab);
        // The version is set before the load, so the first read already uses it. With no file yet,
        // this changes only the model's state.
        ASSERT_EQ(m.setVersion(f.version), TagEditStatus::Ok);
        ASSERT_EQ(m.load(path.string()), TagEditStatus::Ok) << f.name << ": " << m.message();
        TagFields want;
        // ID3v1 holds Latin-1 text and no fields of its own beyond the seven.
        want.title = f.version == 1 ? "Café au lait" : "Título ♪ 曲";
        want.artist = "Ärtist";
        want.album = "Album";
        want.genreRow = 17;
        want.year = "1999";
        want.track = "3";
        want.comment = "Comment";
        if (f.v2Fields) {
            want.genreString = "Rock";
            want.copyright = "(c) 1999";
            want.composer = "Compösér";
            want.url = "https://example.org/";
            want.encodedBy = "Enc";
            want.originalArtist = "Orig";
        }
        m.fields = want;
        ASSERT_EQ(m.save(), TagEditStatus::Ok) << f.name << ": " << m.message();
        // Each round reads from disk with a new model. Round 0 checks what the tab saved, and
        // round 1 checks what the editor saved from its unchanged fields.
        for (int round = 0; round < 2; ++round) {  // a second save changes nothing
            TagFieldsModel again(*store, TagFieldsModel::Window::Editor);
            ASSERT_EQ(again.setVersion(f.version), TagEditStatus::Ok);
            ASSERT_EQ(again.load(path.string()), TagEditStatus::Ok) << f.name;
            const TagFields& got = again.fields;
            EXPECT_EQ(got.title, want.title) << f.name;
            EXPECT_EQ(got.artist, want.artist) << f.name;
            EXPECT_EQ(got.genreRow, want.genreRow) << f.name;
            EXPECT_EQ(got.year, want.year) << f.name;
            EXPECT_EQ(got.track, want.track) << f.name;
            EXPECT_EQ(got.comment, want.comment) << f.name;
            if (f.v2Fields) {
                EXPECT_EQ(got.copyright, want.copyright) << f.name;
                EXPECT_EQ(got.composer, want.composer) << f.name;
                EXPECT_EQ(got.url, want.url) << f.name;
                EXPECT_EQ(got.encodedBy, want.encodedBy) << f.name;
                EXPECT_EQ(got.originalArtist, want.originalArtist) << f.name;
            }
            ASSERT_EQ(again.save(), TagEditStatus::Ok) << f.name;
        }
        // The tag library itself holds the track the user typed, WMA included.
        pl::tags::AudioTag t;
        t.TagVersion = f.version;
        ASSERT_TRUE(t.ReadTag(path.string()));
        // For a WMA file the model hands its store 2 when the user typed 3, so a 3 here shows that
        // the real store shifts the count back for the library.
        EXPECT_EQ(t.TrackNumber, 3) << f.name;
    }
    // An unreadable file says why.
    TagFieldsModel m(*store, TagFieldsModel::Window::Editor);
    EXPECT_EQ(m.load((d / "missing.mp3").string()), TagEditStatus::ReadFailed);
    EXPECT_NE(m.message().find("missing.mp3"), std::string::npos);
}

// A file another program tagged shows every field it wrote (the comment and the year under the
// names that program uses included), and a save after changing only the title keeps the rest.
TEST(TagFieldsFiles, ASaveKeepsWhatTheUserDidNotChange) {
    pl::test::ScratchDir d;
    auto store = makeAudioTagStore();
    for (const char* name : {"t.wma", "t.mp3", "t.m4a", "t.ogg"}) {
        SCOPED_TRACE(name);
        const fs::path path = d / name;
        // ffmpeg plays the other program and writes the metadata under its own names for each
        // format. The mp3 is also asked to carry an ID3v1 tag beside its ID3v2 one.
        const std::string cmd = "ffmpeg -v error -f lavfi -i sine=f=440:d=0.3 -ac 2 -write_id3v1 1 -metadata title=Old "
                                "-metadata artist=Artist -metadata date=1990 -metadata comment=Kept -metadata "
                                "composer=Composer -metadata copyright=Copyright -metadata track=4 -y '" +
                                path.string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        TagFieldsModel m(*store, TagFieldsModel::Window::Tab);
        ASSERT_EQ(m.setVersion(2), TagEditStatus::Ok);
        ASSERT_EQ(m.load(path.string()), TagEditStatus::Ok) << m.message();
        const TagFields before = m.fields;
        // Checks that the values were really read. Without this, fields that were missed on both
        // loads would compare equal as empty texts below.
        EXPECT_EQ(std::make_tuple(before.title, before.artist, before.year, before.comment, before.composer,
                                  before.copyright, before.track),
                  std::make_tuple(std::string("Old"), std::string("Artist"), std::string("1990"), std::string("Kept"),
                                  std::string("Composer"), std::string("Copyright"), std::string("4")));
        m.fields.title = "New ♪";
        ASSERT_EQ(m.save(), TagEditStatus::Ok) << m.message();
        TagFieldsModel again(*store, TagFieldsModel::Window::Editor);
        ASSERT_EQ(again.setVersion(2), TagEditStatus::Ok);
        ASSERT_EQ(again.load(path.string()), TagEditStatus::Ok);
        TagFields want = before;
        want.title = "New ♪";
        // Lists the fields one by one, so a field added to TagFields is compared only once it is
        // added here too.
        const auto all = [](const TagFields& f) {
            return std::make_tuple(f.title, f.artist, f.album, f.genreRow, f.genreString, f.copyright, f.year, f.track,
                                   f.comment, f.composer, f.url, f.encodedBy, f.originalArtist);
        };
        EXPECT_EQ(all(again.fields), all(want));
    }
}

// A save whose tag could not store some fields as typed, or carry some of its frames, is a
// save, and says which.
TEST(TagFields, FieldsNotStoredAreNamed) {
    // Reads and writes succeed in both stores here. A loss is reported apart from the result of
    // the write, and the model turns Ok into TextLost when either kind is present.
    class LosingStore final : public TagStore {
    public:
        bool read(const std::string&, int, TagValues& v, std::string*) override {
            v = song(255, 0, 0);
            return true;
        }
        bool write(const std::string&, int, const TagValues&, std::string*) override { return true; }
        // One bit stands for one field, so several losses can be told at once. Bit 10 gives 1024.
        unsigned lostFields() const override { return 1u << 10; }  // the URL
    } store;
    class FrameLosingStore final : public TagStore {
    public:
        bool read(const std::string&, int, TagValues& v, std::string*) override {
            v = song(255, 0, 0);
            return true;
        }
        bool write(const std::string&, int, const TagValues&, std::string*) override { return true; }
        // Frames are named by their ids in a list of their own, so the field mask stays 0 for this
        // store.
        std::vector<std::string> lostFrames() const override { return {"RVA"}; }
    } frameStore;
    {
        TagFieldsModel m(frameStore, TagFieldsModel::Window::Editor);
        ASSERT_EQ(m.setVersion(2), TagEditStatus::Ok);
        ASSERT_EQ(m.load("x.mp3"), TagEditStatus::Ok);
        EXPECT_EQ(m.save(), TagEditStatus::TextLost);  // a frame not carried is told too
        EXPECT_EQ(m.lostFields(), 0u);
        EXPECT_EQ(m.lostFrames(), std::vector<std::string>{"RVA"});
    }
    // The store behaves the same for both names, so a different answer from lostInId3v1 can only
    // come from the file name.
    for (const char* file : {"x.m4a", "x.mp3"}) {
        TagFieldsModel m(store, TagFieldsModel::Window::Editor);
        ASSERT_EQ(m.setVersion(2), TagEditStatus::Ok);
        ASSERT_EQ(m.load(file), TagEditStatus::Ok);
        EXPECT_EQ(m.save(), TagEditStatus::TextLost);
        EXPECT_EQ(m.lostFields(), 1u << 10);
        EXPECT_FALSE(m.lostInId3v1());  // an MP3's ID3v1 only under version 1
        ASSERT_EQ(m.setVersion(1), TagEditStatus::Ok);
        // Under version 1 only the mp3 has its loss put down to ID3v1. The m4a has no such tag,
        // whatever version is chosen.
        EXPECT_EQ(m.lostInId3v1(), std::string(file) == "x.mp3");
    }
}

// ID3v1 holds Latin-1 only: the save keeps what it can ("?" for the rest) and says so; a title it
// holds whole saves plainly.
TEST(TagFieldsFiles, Id3v1SaveTellsWhenTextDidNotFit) {
    pl::test::ScratchDir d;
    const fs::path path = d / "v1.mp3";
    const std::string cmd = "ffmpeg -v error -f lavfi -i sine=f=440:d=0.3 -ac 2 -y '" + path.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    auto store = makeAudioTagStore();
    // Each character outside Latin-1 becomes one "?". The dash gives one, the space after it
    // stays, and the three Japanese characters give three. The emoji also gives a single "?",
    // although it takes four bytes in UTF-8, and é is kept because Latin-1 has it.
    const struct {
        const char* typed;
        const char* kept;
        TagEditStatus status;
    } cases[] = {{"Chanson d'été — 夏の歌", "Chanson d'été ? ???", TagEditStatus::TextLost},
                 {"Smile 😀", "Smile ?", TagEditStatus::TextLost},
                 {"Chanson d'été", "Chanson d'été", TagEditStatus::Ok}};
    // The cases share one file, so each save replaces the title left by the case before.
    for (const auto& c : cases) {
        TagFieldsModel m(*store, TagFieldsModel::Window::Editor);
        ASSERT_EQ(m.setVersion(1), TagEditStatus::Ok);
        ASSERT_EQ(m.load(path.string()), TagEditStatus::Ok);
        m.fields.title = c.typed;
        EXPECT_EQ(m.save(), c.status) << c.typed;
        // The editor goes on showing the typed text after a save, so only a new load shows what
        // the tag kept. It also proves that TextLost still wrote the file.
        ASSERT_EQ(m.load(path.string()), TagEditStatus::Ok);
        EXPECT_EQ(m.fields.title, c.kept);
    }
}
