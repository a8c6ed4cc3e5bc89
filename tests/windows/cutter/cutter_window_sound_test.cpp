#include "windows/cutter/cutter_play_save.h"
#include "tests/windows/cutter/cutter_window_access.h"
#include "platform/wav/wav_header.h"
#include "engine/cutter/cutter_language.h"
#include "loop_watch.h"
#include "platform/sound/server_answer.h"
#include "sound_capture.h"
#include "sound_server.h"
#include "test_application.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

namespace fs = std::filesystem;
using namespace pl::cutter;

// The cutter window with a ten-second document open, on the private sound server.
class CutterWindowOnServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.running()) GTEST_SKIP() << "no private sound server: " << server.why();
        app = pl::test::makeApplication<QApplication>();
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        {
            std::ofstream out(media / "ten.wav", std::ios::binary);
            const auto h = pl::wav::makeHeader({2, 44100, 16}, 441000 * 4);
            out.write(reinterpret_cast<const char*>(h.data()), std::streamsize(h.size()));
            const std::vector<char> silence(441000 * 4, 0);
            out.write(silence.data(), std::streamsize(silence.size()));
        }
        w = std::make_unique<CutterSelect>();
        w->LanguageDir = QString::fromStdString((fs::path(PL_SOURCE_DIR) / "lang" / "cutter").string());
        ASSERT_TRUE(w->Load());
        w->MessageBox = [this](int, const QString& text, int) {
            messages.push_back(text);
            return 0;
        };
        AttachPlayAndSave(*w);
        w->Ouvre(QString::fromStdString((media / "ten.wav").string()));
        ASSERT_TRUE(Access(*w).FileOpen);
    }
    static bool waitFor(const std::function<bool()>& done, int ms) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

    pl::test::SoundServer server;
    std::unique_ptr<QApplication> app;
    pl::test::ScratchDir config, media;
    std::unique_ptr<CutterSelect> w;
    std::vector<QString> messages;
};

// While a part plays on the private sound server, the cursor's copy on the selection overlay
// moves with the cursor.
TEST_F(CutterWindowOnServer, TheOverlayCursorFollowsThePlayingCursor) {
    CutterSelect& w = *this->w;
    auto X = [&](int64_t s) { return CutPointTable::XOfSample(s, Access(w).Geometry.Width(), Access(w).Document.TotalSamples()); };
    Access(w).Image13_Click();
    w.PicturePressed(Qt::LeftButton, X(44100), 1500);
    w.PicturePressed(Qt::LeftButton, X(396900), 1500);
    Access(w).Image20_Click();
    w.PicturePressed(Qt::LeftButton, X(200000), 2800);  // the middle part, under the overlay
    ASSERT_TRUE(Access(w).Geometry.OverlayVisible());

    Access(w).PlaythisPart->trigger();
    QElapsedTimer clock;
    clock.start();
    while (Access(w).Geometry.CursorX() <= X(44100) + 30 && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const double x = Access(w).Geometry.CursorX();
    ASSERT_GT(x, X(44100) + 30) << "the cursor never moved";
    EXPECT_EQ(Access(w).Scene.cursorCopyX, x);
    EXPECT_TRUE(Access(w).Scene.cursorCopyVisible);
    Access(w).Stoplecture->trigger();
}

// The sound server ends while the document plays: the window says that the sound output is
// gone and the cursor stays where playing stopped (not sent back as at the end); once the server
// is back, Play plays again in the same window.
TEST_F(CutterWindowOnServer, LostOutputIsToldAndPlayWorksAfterTheServerReturns) {
    CutterSelect& w = *this->w;
    Access(w).PlayPiste->trigger();
    ASSERT_TRUE(waitFor([&] { return Access(w).Geometry.CursorX() > 30; }, 10000)) << "the cursor never moved";
    server.kill();
    ASSERT_TRUE(waitFor([&] { return !messages.empty(); }, 8000)) << "the loss was never told";
    EXPECT_EQ(messages[0], Text(kTextSoundOutputGone));
    const double stoppedAt = Access(w).Geometry.CursorX();
    EXPECT_GT(stoppedAt, 30);

    // Away for a few seconds. then back.
    waitFor([] { return false; }, 4500);
    ASSERT_TRUE(server.restart()) << server.why();
    messages.clear();
    Access(w).PlayPiste->trigger();
    EXPECT_TRUE(waitFor([&] { return Access(w).Geometry.CursorX() > stoppedAt + 30; }, 10000)) << "no sound after the restart";
    EXPECT_TRUE(messages.empty()) << messages[0].toStdString();
    Access(w).Stoplecture->trigger();
}

// Play and Pause pressed while the server is stopped answer at once; the cursor stands until the
// server goes on, then moves; nothing is reported. The window's thread never sleeps long nor
// waits for the server's answer, whatever the load.
TEST_F(CutterWindowOnServer, AStoppedServerNeverHoldsPlay) {
    CutterSelect& w = *this->w;
    const pl::test::LoopWatch watch;
    const int64_t waits = pl::sound::ServerWaitsOnThisThread();
    ::kill(server.pid(), SIGSTOP);
    Access(w).PlayPiste->trigger();
    waitFor([] { return false; }, 600);
    EXPECT_EQ(Access(w).Geometry.CursorX(), 0);
    ::kill(server.pid(), SIGCONT);
    EXPECT_TRUE(waitFor([&] { return Access(w).Geometry.CursorX() > 30; }, 10000)) << "the cursor never moved";
    ::kill(server.pid(), SIGSTOP);
    Access(w).EnPause->trigger();
    ::kill(server.pid(), SIGCONT);
    EXPECT_LT(watch.longestAsleep(), 500) << "ms asleep without the event loop";
    EXPECT_EQ(pl::sound::ServerWaitsOnThisThread(), waits);
    EXPECT_TRUE(messages.empty()) << messages[0].toStdString();
}

// Play on a server stopped longer than a start may wait for it says that the server did not
// answer (not that it refused); once it goes on, Play plays.
TEST_F(CutterWindowOnServer, AFrozenServerIsToldAsNotAnswering) {
    CutterSelect& w = *this->w;
    // Short only while the server stands still, so that a slow machine never trips it.
    struct Limit {
        Limit() { pl::sound::SetServerAnswerLimit(std::chrono::milliseconds(1500)); }
        ~Limit() { pl::sound::SetServerAnswerLimit(std::chrono::milliseconds(30000)); }
    };
    auto limit = std::make_unique<Limit>();
    ::kill(server.pid(), SIGSTOP);
    Access(w).PlayPiste->trigger();
    const bool told = waitFor([&] { return !messages.empty(); }, 20000);
    ::kill(server.pid(), SIGCONT);
    limit.reset();
    ASSERT_TRUE(told) << "never told";
    EXPECT_EQ(messages, std::vector<QString>{Text(75) + QStringLiteral("\n") + Text(kCutterServerNoAnswer)});
    EXPECT_EQ(Access(w).Geometry.CursorX(), 0);

    messages.clear();
    Access(w).PlayPiste->trigger();
    EXPECT_TRUE(waitFor([&] { return Access(w).Geometry.CursorX() > 30; }, 10000)) << "the cursor never moved";
    Access(w).Stoplecture->trigger();
    EXPECT_TRUE(messages.empty());
}

// Pause and Play twice on a busy machine, the cursor left where the pause put it: the sink's
// monitor holds every sample of the document once, in order, with silence only at the pauses.
// The second time both are pressed while the server stands still (SIGSTOP): neither waits, and
// playing goes on from the server's count once it runs again.
TEST_F(CutterWindowOnServer, PauseAndPlayHearEverySampleOnce) {
    CutterSelect& w = *this->w;
    const int frames = 44100 * 3 + 77;
    {
        std::ofstream out(media / "counted.wav", std::ios::binary);
        const auto h = pl::wav::makeHeader({2, 44100, 16}, uint32_t(frames) * 4);
        out.write(reinterpret_cast<const char*>(h.data()), std::streamsize(h.size()));
        const std::vector<int16_t> counted = pl::test::CountingFrames(frames);
        out.write(reinterpret_cast<const char*>(counted.data()), std::streamsize(counted.size() * 2));
    }
    w.Ouvre(QString::fromStdString((media / "counted.wav").string()));
    ASSERT_TRUE(Access(w).FileOpen);
    const pl::test::BusyCores busy(60);
    pl::test::MonitorCapture capture;
    ASSERT_TRUE(capture.Start());
    Access(w).PlayPiste->trigger();
    struct Pause {
        double past;
        bool serverStopped;
    };
    for (const Pause pause : {Pause{300.0, false}, Pause{2000.0, true}}) {
        const double past = pause.past;
        SCOPED_TRACE(past);
        ASSERT_TRUE(waitFor([&] { return Access(w).Geometry.CursorX() > past; }, 20000)) << "the cursor never moved";
        if (pause.serverStopped) {
            ::kill(server.pid(), SIGSTOP);
            const pl::test::ThreadSleep held;
            Access(w).EnPause->trigger();
            Access(w).PlayPiste->trigger();
            EXPECT_LT(held.asleepMs(), 250);
            ::kill(server.pid(), SIGCONT);
            continue;
        }
        Access(w).EnPause->trigger();
        // The pause lasts until the monitor has run on past what was heard before it.
        const int64_t captured = capture.Captured();
        ASSERT_TRUE(waitFor([&] { return capture.Captured() > captured + 4410; }, 20000));
        Access(w).PlayPiste->trigger();
    }
    // The end sends the cursor back to the start.
    ASSERT_TRUE(waitFor([&] { return Access(w).Geometry.CursorX() == 0; }, 20000));

    const pl::test::CountedHearing h = pl::test::HearCounted(capture.Stop());
    EXPECT_TRUE(h.everyFrameOnce(frames)) << h.text();
    // A silence for each pause; the server that stood still while playing may fall short once
    // more as its clock jumps on.
    EXPECT_LE(h.silentRuns, 2 + 1);
    EXPECT_TRUE(messages.empty());
}

}  // namespace
