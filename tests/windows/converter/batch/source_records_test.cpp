/*
 * Checks the flat list of records behind the source tree, mostly against real folders made in a
 * scratch directory. Adding a folder or file appends records, counted from 1 and linked by parent
 * index, and passes matching nodes and totals to a TreeSink, here one that just remembers them.
 * Removal marks records and leaves them in place, so indexes stay valid and a path can be added
 * again as a new record. A scan pumps events as it goes, which is how a cancel can reach it
 * halfway.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "windows/converter/batch/source_records.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace pl::batch;

namespace {

// Creates the missing parent folders first, as the stream does not. The stream is a temporary, so
// the file is closed when the statement ends.
void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

// nodes keeps the order and any repeats, so it shows how often something was added; images holds
// only the latest image for each key.
struct RecordingSink : TreeSink {
    std::vector<std::pair<std::string, std::string>> nodes;  // (parent key, key)
    std::map<std::string, std::string> images;                // key -> image
    int32_t folders = 0, files = 0;
    // Runs inside the scan each time it pumps events, so a test can act at the moment a user's
    // click would be handled.
    std::function<void()> onPump;
    void addNode(const std::string& parent, const std::string& key, const std::string&, const std::string& image) override {
        nodes.emplace_back(parent, key);
        images[key] = image;
    }
    // The scan passes totals, not steps, so the last call is the one that counts.
    void setCounts(int32_t f, int32_t n) override { folders = f, files = n; }
    void pumpEvents() override {
        if (onPump) onPump();
    }
};

// Starts at 1 because slot 0 holds no entry, and upperBound is the last valid index. The first
// match wins: for a path removed and added again, this is the old, removed record.
int indexOf(const SourceRecords& r, const fs::path& p) {
    for (int i = 1; i <= r.upperBound(); ++i)
        if (r.records()[std::size_t(i)].FullPath == p.string()) return i;
    return -1;
}

}  // namespace

TEST(SourceRecordsNames, AcceptedEndingsAndImageKeys) {
    // Acceptance looks at the last letters, ignoring case, and needs no dot, so "xwav" passes. The
    // image key is independent of it: it keeps the case as written, exists for refused names too,
    // and is "zzz" when nothing follows a dot or there is none.
    struct Case { const char* name; bool accepted; const char* key; } cases[] = {
        {"song.MP3", true, ".MP3"}, {"b.Flac", true, ".Flac"}, {"c.ac3", true, ".ac3"},
        {"xwav", true, "zzz"},      {"e.apl", true, ".apl"},  {"f.m4a", true, ".m4a"},
        {"song.mp3.bak", false, ".bak"}, {"notes.txt", false, ".txt"}, {"d.mpc", false, ".mpc"},
        {"g.alac", false, ".alac"}, {"trail.", false, "zzz"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(acceptedByScan(c.name), c.accepted) << c.name;
        EXPECT_EQ(extensionKey(c.name), c.key) << c.name;
    }
    EXPECT_EQ(folderImage("/"), "disque");
    EXPECT_EQ(folderImage("/srv"), "dossier");
    // No slash is added after an empty parent, nor a second one after a parent that already ends
    // in one.
    EXPECT_EQ(joinRelative("", "Music"), "Music");
    EXPECT_EQ(joinRelative("Music", "Rock"), "Music/Rock");
    EXPECT_EQ(joinRelative("Music/", "Rock"), "Music/Rock");
}

TEST(SourceRecords, ScanAddsInPreOrderWithMirroredRelativePaths) {
    pl::test::ScratchDir d;
    const fs::path music = d / "Music";
    touch(music / "Rock" / "a.mp3");
    touch(music / "Rock" / "80s" / "b.wav");
    touch(music / "Rock" / "skip.txt");
    touch(music / "Rock" / "xwav");  // accepted ending, but no dot: no output name, no record
    touch(music / "c.ogg");
    touch(music / "Jazz" / "d.flac");
    fs::create_directories(music / "Empty");

    SourceRecords r;
    RecordingSink sink;
    const pl::CancelFlag stop{0};
    ASSERT_TRUE(r.addFolder(music.string(), sink, stop));
    const auto& recs = r.records();
    ASSERT_EQ(r.upperBound(), 9);  // Music, Rock, 80s, Jazz, Empty + 4 files
    // Relative paths begin with the added folder's own name, not with the path above it. Parent
    // index 0 means the entry hangs directly under the root.
    EXPECT_EQ(recs[1].RelativePath, "Music");
    EXPECT_EQ(recs[1].ParentIndex, 0);
    EXPECT_EQ(sink.nodes.front(), std::make_pair(std::string(kRootKey), music.string()));
    // A folder's record comes before everything in it, and its content is contiguous after it.
    for (int i = 1; i <= r.upperBound(); ++i) {
        const auto& rec = recs[std::size_t(i)];
        EXPECT_EQ(rec.OwnIndex, i);
        EXPECT_LT(rec.ParentIndex, i);
        if (rec.ParentIndex > 0) {
            // Looks at each entry between a folder and one of its children, and climbs from it
            // until the index is no longer above the folder's. It must land exactly on the folder.
            // With folder 2 and child 5, entry 4 inside entry 3 climbs 3, then 2, and passes; an
            // entry whose parent is 1 would stop at 1 and fail. The climb ends because a parent's
            // index is always the lower one.
            for (int j = rec.ParentIndex + 1; j < i; ++j) {
                int p = recs[std::size_t(j)].ParentIndex;
                while (p > rec.ParentIndex) p = recs[std::size_t(p)].ParentIndex;
                EXPECT_EQ(p, rec.ParentIndex) << rec.FullPath << " follows an entry outside its folder";
            }
        }
    }
    EXPECT_EQ(recs[std::size_t(indexOf(r, music / "Rock" / "80s"))].RelativePath, "Music/Rock/80s");
    EXPECT_EQ(recs[std::size_t(indexOf(r, music / "Rock" / "80s" / "b.wav"))].RelativePath, "Music/Rock/80s/b.wav");
    EXPECT_EQ(indexOf(r, music / "Rock" / "skip.txt"), -1);
    EXPECT_EQ(indexOf(r, music / "Rock" / "xwav"), -1);
    // Adding the file by hand follows the same rule as the scan.
    EXPECT_FALSE(r.addFile((music / "Rock" / "xwav").string(), sink));
    EXPECT_EQ(r.folderCount(), 5);
    EXPECT_EQ(r.fileCount(), 4);
    EXPECT_EQ(sink.folders, 5);
    EXPECT_EQ(sink.files, 4);
    EXPECT_EQ(sink.images[(music / "Jazz" / "d.flac").string()], ".flac");

    // The same folder, or one the scan found, is not added again.
    EXPECT_FALSE(r.addFolder(music.string(), sink, stop));
    EXPECT_FALSE(r.addFolder((music / "Rock").string(), sink, stop));
    // A refused folder must leave no record behind.
    EXPECT_EQ(r.upperBound(), 9);
}

TEST(SourceRecords, RemovalMarksTheSubtreeAndAFolderCanComeBack) {
    pl::test::ScratchDir d;
    touch(d / "Music" / "Rock" / "a.mp3");
    touch(d / "Music" / "b.mp3");
    SourceRecords r;
    RecordingSink sink;
    const pl::CancelFlag stop{0};
    const std::string rock = (d / "Music" / "Rock").string();
    ASSERT_TRUE(r.addFolder((d / "Music").string(), sink, stop));

    EXPECT_FALSE(r.remove(kRootKey));  // the root has no record
    // Removing a folder marks everything below it too, while its neighbour b.mp3 stays.
    EXPECT_TRUE(r.remove(rock));
    EXPECT_TRUE(r.records()[std::size_t(indexOf(r, d / "Music" / "Rock" / "a.mp3"))].Removed);
    EXPECT_FALSE(r.records()[std::size_t(indexOf(r, d / "Music" / "b.mp3"))].Removed);
    EXPECT_EQ(r.folderCount(), 1);
    EXPECT_EQ(r.fileCount(), 1);

    // Added again under the root: a new record; the second removal marks that one.
    ASSERT_TRUE(r.addFolder(rock, sink, stop));
    // The four records from the scan are still there, so the new folder and its file take the last
    // two places. They are reached by index because a search by path would find the old ones.
    const int upper = r.upperBound();
    EXPECT_EQ(r.records()[std::size_t(upper - 1)].FullPath, rock);
    // It was "Music/Rock" the first time; added by itself it hangs under the root and loses the
    // prefix.
    EXPECT_EQ(r.records()[std::size_t(upper - 1)].RelativePath, "Rock");
    EXPECT_EQ(r.fileCount(), 2);
    EXPECT_TRUE(r.remove(rock));
    EXPECT_TRUE(r.records()[std::size_t(upper)].Removed);
    EXPECT_EQ(r.fileCount(), 1);
    // Both records of this path are now marked, so there is nothing left to remove.
    EXPECT_FALSE(r.remove(rock));

    r.newList();
    EXPECT_EQ(r.upperBound(), 0);
    EXPECT_EQ(r.fileCount(), 0);
}

TEST(SourceRecords, FileSystemRootAndFileAddedAlone) {
    SourceRecords r;
    RecordingSink sink;
    // The flag is set from the start: the folder's own record is still added, but nothing in it is
    // read. The file added next therefore gets index 2.
    const pl::CancelFlag stop{1};  // no scan of the whole disk
    ASSERT_TRUE(r.addFolder("/", sink, stop));
    // "/" has no last name part, so both names are empty.
    EXPECT_EQ(r.records()[1].DisplayName, "");
    EXPECT_EQ(r.records()[1].RelativePath, "");
    EXPECT_EQ(sink.images["/"], "disque");
    // Added by name alone; the test never creates this file.
    ASSERT_TRUE(r.addFile("/x/y/song.mp3", sink));
    EXPECT_EQ(r.records()[2].ParentIndex, 0);
    EXPECT_TRUE(r.records()[2].IsFile);
    EXPECT_EQ(r.fileCount(), 1);
}

TEST(SourceRecords, ScanNeverFollowsLinksBackIntoItsOwnTree) {
    pl::test::ScratchDir d;
    const fs::path top = d / "top";
    touch(top / "sub" / "a.wav");
    // The first link leads back to a folder above it, the second gives sub another name. Followed
    // blindly, the first would never end and the second would count a.wav twice.
    fs::create_directory_symlink(top, top / "sub" / "loop");
    fs::create_directory_symlink(top / "sub", top / "again");
    SourceRecords r;
    RecordingSink sink;
    const pl::CancelFlag stop{0};
    ASSERT_TRUE(r.addFolder(top.string(), sink, stop));
    EXPECT_EQ(r.fileCount(), 1);
    // The order in which a directory is read is not fixed, so either name may be met first; the
    // counts are the same both ways.
    EXPECT_EQ(r.folderCount(), 2);  // top and one of sub / again
}

TEST(SourceRecords, CancelDuringAScanKeepsWhatWasAdded) {
    pl::test::ScratchDir d;
    for (const char* f : {"A", "B", "C", "D"}) touch(d / "top" / f / "x.wav");
    SourceRecords r;
    RecordingSink sink;
    pl::CancelFlag stop{0};
    // The flag is checked only between steps, so the sub-folder in progress still gets its file.
    // Which of the four comes first is open, but each holds one file, so the counts below hold for
    // any order.
    sink.onPump = [&] { stop = true; };  // Cancel clicked while the first sub-folder's events pump
    // A cancelled scan still returns true, because the folder itself was added.
    ASSERT_TRUE(r.addFolder((d / "top").string(), sink, stop));
    EXPECT_EQ(r.upperBound(), 3);  // top, its first sub-folder and that one's file
    EXPECT_EQ(r.folderCount(), 2);
    EXPECT_EQ(r.fileCount(), 1);
    EXPECT_EQ(sink.nodes.size(), 3u);
}

TEST(SourceRecords, FileAddedAloneOnceWhateverFoundItFirst) {
    pl::test::ScratchDir d;
    touch(d / "in" / "a.wav");
    SourceRecords r;
    RecordingSink sink;
    const pl::CancelFlag go{0};
    ASSERT_TRUE(r.addFolder((d / "in").string(), sink, go));
    // Taken after the scan, so the check below counts only the nodes of files added by hand: b.mp3
    // and B.mp3, with none for the two refused calls.
    const std::size_t nodes = sink.nodes.size();
    EXPECT_FALSE(r.addFile((d / "in" / "a.wav").string(), sink));  // found by the scan
    ASSERT_TRUE(r.addFile("/m/b.mp3", sink));
    EXPECT_FALSE(r.addFile("/m/b.mp3", sink));                      // added before
    EXPECT_TRUE(r.addFile("/m/B.mp3", sink));                       // another name
    EXPECT_EQ(sink.nodes.size(), nodes + 2);
    EXPECT_EQ(r.fileCount(), 3);

    ASSERT_TRUE(r.remove("/m/b.mp3"));
    EXPECT_TRUE(r.addFile("/m/b.mp3", sink));  // removed: may come back
    // Three files, less the removed one, plus the one that came back; the sink has to be told the
    // new total as well.
    EXPECT_EQ(sink.files, 3);
}
