#include "platform/sound/audio_player.h"
#include "platform/sound/audio_record.h"
#include "platform/sound/fake_sound.h"  // kept compiling with the interfaces
#include "platform/sound/server_answer.h"
#include "loop_watch.h"
#include "sound_capture.h"
#include "sound_server.h"
#include "test_application.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <memory>

namespace {

using pl::sound::AudioPlayer;

// Every test runs in a process of its own (ctest), so each starts its own server before the
// player first looks for devices.
class PlayerOnServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.running()) GTEST_SKIP() << "no private sound server: " << server.why();
        if (!QCoreApplication::instance()) app = pl::test::makeApplication();
        player = pl::sound::createAudioPlayer();
    }

    // Runs the event loop until `done` or the time is up.
    bool waitFor(const std::function<bool()>& done, int ms) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

    static std::vector<int16_t> tone(int frames, double hz = 440, int rate = 44100) {
        std::vector<int16_t> v(size_t(frames) * 2);
        for (int i = 0; i < frames; ++i)
            v[2 * i] = v[2 * i + 1] = int16_t(12000 * std::sin(2 * M_PI * hz * i / rate));
        return v;
    }

    pl::test::SoundServer server;
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<AudioPlayer> player;
};

// Two blocks queued at the start and one more on every request, as the cutter feeds it: the
// whole material plays at its real pace, the position counts every sample, then EndPlay.
TEST_F(PlayerOnServer, PlaysFedBlocksToTheEndThenRaisesEndPlay) {
    ASSERT_TRUE(pl::sound::playbackAvailable().ok());
    ASSERT_TRUE(player->SetFormat(44100, 2));
    const int blockFrames = player->MillisecondsToSamples(200);
    int blocksLeft = 4, requests = 0, ends = 0;
    int32_t lastTimer = -1;
    bool timerWentBack = false;
    pl::sound::PlayerEvents ev;
    ev.requestOnLoadArray = [&] {
        ++requests;
        if (blocksLeft-- > 0) player->PlayArray(tone(blockFrames));
    };
    ev.endPlay = [&] { ++ends; };
    ev.timer = [&](int32_t samples, int32_t, int32_t) {
        timerWentBack |= samples < lastTimer;
        lastTimer = samples;
    };
    player->setEvents(ev);
    QElapsedTimer clock;
    clock.start();
    player->Play();
    ASSERT_EQ(player->Status(), 0) << player->LastError();
    player->PlayArray(tone(blockFrames));
    player->PlayArray(tone(blockFrames));
    ASSERT_TRUE(waitFor([&] { return ends > 0; }, 10000));
    // Six blocks of 200 ms: the sink plays in real time, so it took about that long.
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_EQ(ends, 1);
    EXPECT_GE(requests, 6);
    EXPECT_FALSE(timerWentBack);
    EXPECT_GT(lastTimer, blockFrames * 3);
    EXPECT_LE(lastTimer, blockFrames * 6);
}

// Stop drops everything and raises no EndPlay; Flush restarts the count and plays on.
TEST_F(PlayerOnServer, StopIsSilentAndFlushRestartsTheCount) {
    ASSERT_TRUE(player->SetFormat(44100, 2));
    int ends = 0;
    pl::sound::PlayerEvents ev;
    ev.endPlay = [&] { ++ends; };
    player->setEvents(ev);
    player->Play();
    ASSERT_EQ(player->Status(), 0) << player->LastError();
    player->PlayArray(tone(44100));
    ASSERT_TRUE(waitFor([&] { return player->Position() > 4410; }, 5000));
    player->Flush();
    EXPECT_LT(player->Position(), 4410);
    player->PlayArray(tone(22050));
    ASSERT_TRUE(waitFor([&] { return player->Position() > 2205; }, 5000));
    player->Stop();
    waitFor([] { return false; }, 700);
    EXPECT_EQ(ends, 0);
}

// With LoopPlay on, what was played comes round again instead of ending.
TEST_F(PlayerOnServer, LoopPlayRepeatsInsteadOfEnding) {
    ASSERT_TRUE(player->SetFormat(44100, 2));
    int ends = 0;
    pl::sound::PlayerEvents ev;
    ev.endPlay = [&] { ++ends; };
    player->setEvents(ev);
    player->setLoopPlay(true);
    player->Play();
    ASSERT_EQ(player->Status(), 0) << player->LastError();
    player->PlayArray(tone(4410));
    waitFor([] { return false; }, 800);
    EXPECT_EQ(ends, 0);
    player->setLoopPlay(false);
    ASSERT_TRUE(waitFor([&] { return ends == 1; }, 3000));
}

TEST(PlayerFormat, RefusesWhatItCannotPlayAndConvertsTimes) {
    const auto app = pl::test::makeApplication();
    auto player = pl::sound::createAudioPlayer();
    EXPECT_FALSE(player->SetFormat(0, 2));
    EXPECT_FALSE(player->SetFormat(44100, 3));
    ASSERT_TRUE(player->SetFormat(44100, 2));
    EXPECT_EQ(player->MillisecondsToSamples(4000), 176400);
    EXPECT_EQ(player->SamplesToMilliseconds(2866809), 65007);
    EXPECT_EQ(player->SamplesToMilliseconds(44099), 999);
    player->setVolume(70000);
    EXPECT_EQ(player->Volume(), 65535);
}

// Play and Record while the server stands still return at once, starting; the server then
// stands still past the time a start may wait, or ends, without ever making their streams: each
// tells it through `lost`, with its reason (no answer; no output or input), once.
TEST_F(PlayerOnServer, AStartTheServerNeverMakesIsTold) {
    struct Limit {
        ~Limit() { pl::sound::SetServerAnswerLimit(std::chrono::milliseconds(30000)); }
    } limit;
    auto recorder = pl::sound::createAudioRecord();
    ASSERT_TRUE(waitFor([&] { return recorder->DeviceCount() > 0 && player->DeviceCount() > 0; }, 5000));
    std::vector<std::string> played, recorded;
    pl::sound::PlayerEvents pe;
    pe.lost = [&](const std::string& why) { played.push_back(why); };
    player->setEvents(pe);
    pl::sound::RecordEvents re;
    re.lost = [&](const std::string& why) { recorded.push_back(why); };
    recorder->setEvents(re);
    ASSERT_TRUE(player->SetFormat(44100, 2));
    ASSERT_TRUE(recorder->SetFormat(44100, 2));

    for (const bool serverEnds : {false, true}) {
        SCOPED_TRACE(serverEnds ? "the server ends" : "the server stands still");
        played.clear();
        recorded.clear();
        // A server that ends is told as gone however slow the machine: the limit stays long.
        pl::sound::SetServerAnswerLimit(std::chrono::milliseconds(serverEnds ? 30000 : 1500));
        ::kill(server.pid(), SIGSTOP);
        const pl::test::ThreadSleep held;
        player->Play();
        recorder->Record();
        EXPECT_LT(held.asleepMs(), 250);
        EXPECT_EQ(player->Status(), 0);
        EXPECT_EQ(recorder->Status(), 0);
        player->PlayArray(tone(44100));
        waitFor([] { return false; }, 300);
        EXPECT_EQ(player->Position(), 0);
        EXPECT_EQ(recorder->Position(), 0);
        EXPECT_TRUE(recorder->recording());

        if (serverEnds) server.kill();
        const bool told = waitFor([&] { return !played.empty() && !recorded.empty(); }, 8000);
        if (!serverEnds) ::kill(server.pid(), SIGCONT);
        ASSERT_TRUE(told) << "the failed start was never told";
        waitFor([] { return false; }, 200);
        const std::string output = serverEnds ? pl::sound::kNoSoundOutput : pl::sound::kServerNoAnswer;
        const std::string input = serverEnds ? pl::sound::kNoSoundInput : pl::sound::kServerNoAnswer;
        EXPECT_EQ(played, std::vector<std::string>{output});
        EXPECT_EQ(recorded, std::vector<std::string>{input});
        EXPECT_LT(player->Status(), 0);
        EXPECT_EQ(player->LastError(), output);
        EXPECT_FALSE(recorder->recording());
    }
}

// No sound server at all: Play says so through Status and LastError, nothing crashes.
TEST(PlayerWithoutServer, PlayFailsWithAReason) {
    setenv("PULSE_SERVER", "unix:/nonexistent/pl-no-server", 1);
    const auto app = pl::test::makeApplication();
    auto player = pl::sound::createAudioPlayer();
    const pl::Result playback = pl::sound::playbackAvailable();
    EXPECT_FALSE(playback.ok());
    EXPECT_FALSE(playback.detail.empty());
    ASSERT_TRUE(player->SetFormat(44100, 2));
    player->Play();
    EXPECT_LT(player->Status(), 0);
    EXPECT_FALSE(player->LastError().empty());
    player->PlayArray(std::vector<int16_t>(100));
    player->Stop();
}

}  // namespace

namespace {

// What the player sends to the null sink comes back through its monitor, the default input:
// the recording holds the played tone, cut into blocks of the size asked for.
TEST_F(PlayerOnServer, RecordingOfTheMonitorHoldsThePlayedTone) {
    auto recorder = pl::sound::createAudioRecord();
    // The device list comes with the server's answer.
    ASSERT_TRUE(waitFor([&] { return recorder->DeviceCount() > 0; }, 5000));
    ASSERT_TRUE(recorder->SetFormat(44100, 2));
    recorder->setBufferSize(recorder->MillisecondsToSamples(100));
    std::vector<int32_t> events;
    pl::sound::RecordEvents ev;
    ev.endArrayRecord = [&](int32_t n) { events.push_back(n); };
    recorder->setEvents(ev);

    ASSERT_TRUE(player->SetFormat(44100, 2));
    player->Play();
    ASSERT_EQ(player->Status(), 0) << player->LastError();
    player->PlayArray(tone(44100 * 2, 1000));
    waitFor([] { return false; }, 300);
    recorder->Record();
    ASSERT_EQ(recorder->Status(), 0) << recorder->LastError();
    ASSERT_TRUE(waitFor([&] { return events.size() >= 8; }, 5000));
    recorder->Stop();
    player->Stop();

    for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i], int32_t(i));
    std::vector<int16_t> block, all;
    int whole = 0;
    while (recorder->GetArray(block)) {
        if (block.size() == 4410u * 2) ++whole;
        all.insert(all.end(), block.begin(), block.end());
    }
    EXPECT_GE(whole, 8);
    EXPECT_EQ(int64_t(all.size()) / 2, recorder->Position());
    // Skip the first block (the stream may start with silence) and look at the tone.
    const std::vector<int16_t> middle(all.begin() + 4410 * 2, all.begin() + 4410 * 2 * 6);
    EXPECT_GT(pl::test::ToneShare(middle, 1000, 44100), 0.8);
}

}  // namespace

namespace {

// Everything queued is heard: the sink's monitor holds every frame of a tone, whatever its
// length (shorter than the sink's buffer, or ending inside a block), and EndPlay comes after it.
TEST_F(PlayerOnServer, EveryQueuedFrameIsHeardBeforeEndPlay) {
    // Silence from a second player keeps the sink running, so its monitor runs from the start.
    auto keeper = pl::sound::createAudioPlayer();
    ASSERT_TRUE(keeper->SetFormat(44100, 2));
    keeper->Play();
    ASSERT_EQ(keeper->Status(), 0) << keeper->LastError();
    keeper->PlayArray(std::vector<int16_t>(44100 * 2 * 30));
    for (const int frames : {13237, 2205, 441, 44100 + 77}) {
        SCOPED_TRACE(frames);
        pl::test::MonitorCapture capture;
        ASSERT_TRUE(capture.Start());

        const std::vector<int16_t> tone = pl::test::LiftedTone(frames);
        const size_t blockValues = 4000 * 2;
        size_t next = 0;
        int ends = 0;
        pl::sound::PlayerEvents ev;
        auto feed = [&] {
            if (next >= tone.size()) return;
            const size_t n = std::min(blockValues, tone.size() - next);
            player->PlayArray(std::vector<int16_t>(tone.begin() + long(next), tone.begin() + long(next + n)));
            next += n;
        };
        ev.requestOnLoadArray = feed;
        ev.endPlay = [&] { ++ends; };
        player->setEvents(ev);
        ASSERT_TRUE(player->SetFormat(44100, 2));
        player->Play();
        ASSERT_EQ(player->Status(), 0) << player->LastError();
        feed();
        feed();
        ASSERT_TRUE(waitFor([&] { return ends > 0; }, 10000));
        const pl::test::HeardSpan h = pl::test::Heard(capture.Stop());
        EXPECT_EQ(h.span, frames);
        EXPECT_EQ(h.silentInside, 0);
        EXPECT_EQ(ends, 1);
    }
}

}  // namespace

namespace {

// The sound server ends while playing: the player says that its output is gone (no EndPlay, as
// if the sound had ended), and once the server is back, Play works again in the same process.
TEST_F(PlayerOnServer, OutputGoneIsToldAndPlayWorksAgainAfterTheServerReturns) {
    ASSERT_TRUE(player->SetFormat(44100, 2));
    int ends = 0;
    std::vector<std::string> lost;
    pl::sound::PlayerEvents ev;
    ev.endPlay = [&] { ++ends; };
    ev.lost = [&](const std::string& why) { lost.push_back(why); };
    player->setEvents(ev);
    player->Play();
    ASSERT_EQ(player->Status(), 0) << player->LastError();
    player->PlayArray(tone(44100 * 5));
    ASSERT_TRUE(waitFor([&] { return player->Position() > 4410; }, 5000));
    server.kill();
    ASSERT_TRUE(waitFor([&] { return !lost.empty(); }, 8000)) << "the loss was never told";
    EXPECT_EQ(lost.size(), 1u);
    EXPECT_FALSE(lost[0].empty());
    EXPECT_EQ(ends, 0);

    // While the server is away, Play fails with a reason.
    player->Play();
    EXPECT_LT(player->Status(), 0);
    EXPECT_FALSE(player->LastError().empty());

    // Away for a few seconds.
    waitFor([] { return false; }, 4500);
    player->Play();
    EXPECT_LT(player->Status(), 0);
    ASSERT_TRUE(server.restart()) << server.why();
    // The connection to the server comes back within a few seconds; Play works then, and what
    // it plays is heard to its end.
    bool started = false;
    waitFor([&] {
        player->Play();
        started = player->Status() == 0;
        return started;
    }, 15000);
    ASSERT_TRUE(started) << player->LastError();
    player->PlayArray(tone(4410));
    ASSERT_TRUE(waitFor([&] { return ends == 1; }, 5000));
    EXPECT_EQ(lost.size(), 1u);
}

}  // namespace

namespace {

// Every core busy twice over, and the owner's thread itself held up now and then (a window busy
// drawing): a file of counted frames fed block by block on request, as the recorder's playback
// feeds it, is heard from its first frame to its last, each frame once, with no silence between.
// The capture is our own recorder, whose hand-over runs late on the same held-up thread: it too
// must lose nothing.
TEST_F(PlayerOnServer, CountedFramesAreHeardOnceEachOnABusyMachine) {
    auto keeper = pl::sound::createAudioPlayer();  // keeps the sink, and so its monitor, running
    ASSERT_TRUE(keeper->SetFormat(44100, 2));
    keeper->Play();
    ASSERT_EQ(keeper->Status(), 0) << keeper->LastError();
    keeper->PlayArray(std::vector<int16_t>(44100 * 2 * 60));

    const int frames = 44100 * 6 + 123;
    const std::vector<int16_t> counted = pl::test::CountingFrames(frames);
    const pl::test::BusyCores busy(90);
    pl::test::MonitorCapture capture;
    ASSERT_TRUE(capture.Start());

    ASSERT_TRUE(player->SetFormat(44100, 2));
    const size_t blockValues = size_t(player->MillisecondsToSamples(500)) * 2;
    size_t next = 0;
    int requests = 0, ends = 0;
    auto feed = [&] {
        if (next >= counted.size()) return;
        const size_t n = std::min(blockValues, counted.size() - next);
        player->PlayArray(std::vector<int16_t>(counted.begin() + long(next), counted.begin() + long(next + n)));
        next += n;
    };
    pl::sound::PlayerEvents ev;
    ev.requestOnLoadArray = [&] {
        if (++requests % 3 == 0) {  // the thread is away for 0.4 s
            QElapsedTimer held;
            held.start();
            while (held.elapsed() < 400) {
            }
        }
        feed();
    };
    ev.endPlay = [&] { ++ends; };
    player->setEvents(ev);
    player->Play();
    ASSERT_EQ(player->Status(), 0) << player->LastError();
    feed();
    feed();
    ASSERT_TRUE(waitFor([&] { return ends > 0; }, 60000));

    const pl::test::CountedHearing h = pl::test::HearCounted(capture.Stop());
    EXPECT_TRUE(h.everyFrameOnce(frames)) << h.text();
    EXPECT_EQ(h.silentRuns, 0) << "the longest silence inside: " << h.longestInside << " frames";
    EXPECT_EQ(ends, 1);
}

}  // namespace
