#include "engine/cutter/sound_extract.h"
#include "tests/engine/cutter/fake_part_source.h"

#include <gtest/gtest.h>

namespace {

using namespace pl::cutter;

// One second of values per block (88200 samples of a 44100 Hz stereo track), the last one short,
// then the empty read that ends the copy; the bar ends at 100.
TEST(SoundExtract, CopiesTheTrackInOneSecondBlocks) {
    pl::test::FakeSource source;
    source.length = 100000;
    pl::test::FakeSink sink;
    std::atomic<bool> keepRunning{false};
    double last = -1;
    const SaveResult r = ExtractSound(source, "/v/film.avi", "/v/film.mp3", sink, keepRunning,
                                      [&](const SaveProgress& p) { last = p.percent; });
    EXPECT_EQ(r.status, SaveStatus::Saved);
    EXPECT_EQ(source.reads, (std::vector<int64_t>{88200, 88200, 88200}));
    EXPECT_EQ(sink.writes, (std::vector<size_t>{176400, 23600}));
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"input 44100 2", "open film.mp3", "close"}));
    EXPECT_EQ(last, 100);
    EXPECT_FALSE(keepRunning);
}

// Cancel keeps the shorter file, closed; a write failure removes it; no sound and the input
// itself as output write nothing.
TEST(SoundExtract, CancelKeepsTheShorterFileFailuresWriteNothing) {
    {
        pl::test::FakeSource source;
        pl::test::FakeSink sink;
        std::atomic<bool> keepRunning{false};
        const SaveResult r = ExtractSound(source, "/v/a.avi", "/v/a.ogg", sink, keepRunning,
                                          [&](const SaveProgress&) { keepRunning = false; });
        EXPECT_EQ(r.status, SaveStatus::Cancelled);
        EXPECT_EQ(sink.writes.size(), 1u);
        EXPECT_EQ(sink.calls.back(), "close");
        EXPECT_EQ(r.saved, std::vector<std::string>{"/v/a.ogg"});
    }
    {
        pl::test::FakeSource source;
        pl::test::FakeSink sink;
        sink.failWrite = true;
        std::atomic<bool> keepRunning{false};
        const SaveResult r = ExtractSound(source, "/v/a.avi", "/v/a.ogg", sink, keepRunning);
        EXPECT_EQ(r.status, SaveStatus::WriteFailed);
        EXPECT_EQ(sink.calls.back(), "abort");
    }
    {
        pl::test::FakeSource source;
        source.length = 0;
        pl::test::FakeSink sink;
        std::atomic<bool> keepRunning{false};
        EXPECT_EQ(ExtractSound(source, "/v/a.avi", "/v/a.ogg", sink, keepRunning).status, SaveStatus::EmptyDocument);
        source.length = 1000;
        const SaveResult onto = ExtractSound(source, "/v/a.avi", "/v/./a.avi", sink, keepRunning);
        EXPECT_EQ(onto.status, SaveStatus::OntoSource);
        EXPECT_EQ(onto.message(), "The sound cannot be written over the file it is taken from: /v/./a.avi");
        EXPECT_TRUE(sink.calls.empty());
    }
}

}  // namespace
