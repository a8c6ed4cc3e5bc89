#include "engine/cutter/playback.h"
#include "platform/sound/fake_sound.h"
#include "tests/engine/cutter/fake_part_source.h"

#include <gtest/gtest.h>

namespace {

using namespace pl::cutter;

class Playback : public ::testing::Test {
protected:
    Playback() {
        engine.onEnd = [this] { ends++; };
        engine.onCursor = [this](int64_t s) { cursor = s; };
        engine.onTimeText = [this](const std::string& t) { label = t; };
    }
    // The PlayArray sizes (values) since the last call.
    std::vector<std::string> queued() {
        std::vector<std::string> q;
        for (const auto& c : player.calls)
            if (c.rfind("PlayArray", 0) == 0 || c == "Flush") q.push_back(c);
        player.calls.clear();
        return q;
    }
    pl::test::FakeSource source;
    pl::sound::FakeAudioPlayer player;
    CutPlayback engine{player, source};
    int ends = 0;
    int64_t cursor = -1;
    std::string label;
};

// A part is fed in blocks of at most 100000 samples, two at the start and one per request, then
// reads of nothing that queue nothing until the player runs dry.
TEST_F(Playback, PartIsFedInBlocksOfAtMostOneHundredThousandSamples) {
    const struct {
        int64_t length;
        std::vector<int64_t> reads;  // after the start and three requests
        std::vector<std::string> queued;
    } cases[] = {
        {50000, {50000, 0, 0, 0, 0}, {"PlayArray 100000"}},
        {200000, {100000, 100000, 0, 0, 0}, {"PlayArray 200000", "PlayArray 200000"}},
        {250000, {100000, 100000, 50000, 0, 0}, {"PlayArray 200000", "PlayArray 200000", "PlayArray 100000"}},
    };
    for (const auto& c : cases) {
        source.reads.clear();
        player.calls.clear();
        ASSERT_EQ(engine.PlayPart(1000, c.length), PlayStatus::Playing);
        EXPECT_EQ(source.seeks.back(), 1000);
        EXPECT_EQ(engine.PlayOrigin(), 1000);
        for (int i = 0; i < 3; ++i) player.request();
        EXPECT_EQ(source.reads, c.reads) << c.length;
        EXPECT_EQ(queued(), c.queued) << c.length;
        EXPECT_TRUE(engine.Playing());
    }
}

// From the cursor: four-second blocks to the document's end, then EndPlay stops and hands the
// cursor back to the window.
TEST_F(Playback, FromTheCursorToTheEnd) {
    source.length = 400000;
    ASSERT_EQ(engine.PlayFromCursor(0), PlayStatus::Playing);
    EXPECT_EQ(player.calls.front(), "SetFormat 44100 2");
    player.request();
    player.request();
    EXPECT_EQ(source.reads, (std::vector<int64_t>{176400, 176400, 176400, 176400}));
    EXPECT_EQ(queued(), (std::vector<std::string>{"PlayArray 352800", "PlayArray 352800", "PlayArray 94400"}));
    player.end();
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(engine.Playing());
    EXPECT_FALSE(engine.Feeding());
    EXPECT_EQ(player.calls, std::vector<std::string>{"Stop"});
    player.request();  // a late request after the stop queues nothing
    EXPECT_EQ(source.reads.size(), 4u);
}

// A seek while a part plays goes on from the new place to the part's end and no further.
TEST_F(Playback, SeekInAPartStopsAtThePartsEnd) {
    ASSERT_EQ(engine.PlayPart(0, 250000), PlayStatus::Playing);
    source.reads.clear();
    player.calls.clear();
    engine.SeekWhilePlaying(100000);
    player.request();
    EXPECT_EQ(source.reads, (std::vector<int64_t>{100000, 50000, 0}));
    EXPECT_EQ(queued(), (std::vector<std::string>{"Flush", "PlayArray 200000", "PlayArray 100000"}));
    EXPECT_EQ(engine.PlayOrigin(), 100000);
}

// One second is 44100 samples here. Streaming: the reader jumps (rewind stops at sample 1, a
// jump past the end goes to the end) and two blocks are queued anew; otherwise the cursor moves,
// held between 0 and the document's end.
TEST_F(Playback, OneSecondJumps) {
    source.length = 400000;
    engine.DocumentOpened();
    const struct {
        int direction;
        double cursor, moved;
    } idle[] = {{-1, 50000, 5900}, {-1, 1000, 0}, {1, 1000, 45100}, {1, 399000, 400000}};
    for (const auto& c : idle) EXPECT_EQ(engine.Jump(c.direction, c.cursor, 400000), c.moved) << c.cursor;
    EXPECT_TRUE(source.seeks.empty());

    const struct {
        int direction;
        double cursor;
        int64_t seek;
    } streaming[] = {{-1, 50000, 5900}, {-1, 40000, 1}, {1, 1000, 45100}, {1, 370000, 400000}};
    for (const auto& c : streaming) {
        ASSERT_EQ(engine.PlayFromCursor(0), PlayStatus::Playing);
        player.calls.clear();
        EXPECT_EQ(engine.Jump(c.direction, c.cursor, 400000), c.cursor);
        EXPECT_EQ(source.seeks.back(), c.seek) << c.cursor;
        EXPECT_EQ(engine.PlayOrigin(), c.seek);
        EXPECT_EQ(player.calls.front(), "Flush");
    }
}

// The timer shows the document's time in milliseconds and moves the cursor, except while the
// handle is dragged; a stopped engine ignores late timers.
TEST_F(Playback, TimerMovesCursorAndLabel) {
    ASSERT_EQ(engine.PlayPart(88200, 44100), PlayStatus::Playing);
    player.tick(44100 + 441);
    EXPECT_EQ(label, "00:03.010");
    EXPECT_EQ(cursor, 132741);
    engine.SetCursorDragging(true);
    player.tick(0);
    EXPECT_EQ(label, "00:02.000");
    EXPECT_EQ(cursor, 132741);
    engine.Stop();
    player.tick(44100);
    EXPECT_EQ(label, "00:02.000");

    EXPECT_EQ(RunningTimeText(65007), "01:05.007");
    EXPECT_EQ(RunningTimeText(0), "00:00.000");
    EXPECT_EQ(RunningTimeText(6000000), "100:00.000");
}

// A refused start says why and leaves the document usable: the next play works.
TEST_F(Playback, APlayerFailureKeepsTheDocument) {
    player.failToPlay = true;
    EXPECT_EQ(engine.PlayFromCursor(0), PlayStatus::PlayerFailed);
    EXPECT_EQ(engine.LastError(), "playback refused");
    EXPECT_FALSE(engine.Playing());
    EXPECT_TRUE(queued().empty());
    player.failToPlay = false;
    EXPECT_EQ(engine.PlayFromCursor(0), PlayStatus::Playing);
    source.status = -1;
    EXPECT_EQ(engine.PlayPart(0, 10), PlayStatus::NoDocument);
    source.status = 0;
    source.length = 0;
    EXPECT_EQ(engine.PlayFromCursor(0), PlayStatus::NoDocument);
}

// The output goes away while playing: playing stops and the reason is told, not taken for the
// end (the cursor is not sent back); a later play starts afresh.
TEST_F(Playback, ALostOutputIsToldAndIsNoEnd) {
    std::vector<std::string> lost;
    engine.onLost = [&](const std::string& why) { lost.push_back(why); };
    ASSERT_EQ(engine.PlayFromCursor(0), PlayStatus::Playing);
    player.lose();
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0], "output gone");
    EXPECT_EQ(engine.LastError(), "output gone");
    EXPECT_EQ(ends, 0);
    EXPECT_FALSE(engine.Playing());
    EXPECT_FALSE(engine.Feeding());
    EXPECT_EQ(engine.PlayFromCursor(0), PlayStatus::Playing);
}

// A stop puts the cursor on the sample where the sound stopped (the last timer may lag behind),
// unless the handle is held; the end and a lost output leave that to their own handlers.
TEST_F(Playback, AStopPutsTheCursorWhereTheSoundStopped) {
    struct Case {
        const char* what;
        bool dragging;
        void (*how)(CutPlayback&, pl::sound::FakeAudioPlayer&);
        int64_t cursor;
    };
    const Case cases[] = {
        {"stop", false, [](CutPlayback& e, pl::sound::FakeAudioPlayer&) { e.Stop(); }, 1000 + 4321},
        {"stop with the handle held", true, [](CutPlayback& e, pl::sound::FakeAudioPlayer&) { e.Stop(); }, -1},
        {"the end", false, [](CutPlayback&, pl::sound::FakeAudioPlayer& p) { p.end(); }, -1},
        {"a lost output", false, [](CutPlayback&, pl::sound::FakeAudioPlayer& p) { p.lose(); }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(engine.PlayFromCursor(1000), PlayStatus::Playing);
        engine.SetCursorDragging(c.dragging);
        player.position = 4321;
        cursor = -1;
        c.how(engine, player);
        EXPECT_EQ(cursor, c.cursor);
        EXPECT_FALSE(engine.Playing());
        engine.SetCursorDragging(false);
    }
    EXPECT_EQ(engine.StoppedAt(), 1000 + 4321);
}

TEST(VolumeKnobTest, PlacesAndVolumes) {
    VolumeKnob knob;
    EXPECT_EQ(knob.Left(), 1800);
    knob.ClickAt(1900);  // past the end: the knob stops at 1850
    EXPECT_EQ(knob.Left(), 1850);
    EXPECT_EQ(knob.Volume(), 60620);
    knob.Drag(500);  // against the right end: full volume
    EXPECT_EQ(knob.Volume(), 65535);
    knob.Hover();
    EXPECT_EQ(knob.Volume(), 60620);
    knob.ClickAt(1000);
    EXPECT_EQ(knob.Volume(), 32768);  // 32767.5, halves to even
    knob.Drag(-5000);
    EXPECT_EQ(knob.Left(), 0);
    EXPECT_EQ(knob.Volume(), 0);
}

}  // namespace
