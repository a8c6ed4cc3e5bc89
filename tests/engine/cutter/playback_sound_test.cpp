#include "engine/cutter/playback.h"
#include "platform/audio/audio_file_reader.h"
#include "platform/wav/wav_header.h"
#include "sound_capture.h"
#include "sound_server.h"
#include "test_application.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <fstream>
#include <memory>

namespace {

// The playback engine on a document of the given stereo values, on the private sound server.
class PlaybackOnServer : public ::testing::Test {
protected:
    void open(const std::vector<int16_t>& values) {
        if (!server.running()) GTEST_SKIP() << "no private sound server: " << server.why();
        app = pl::test::makeApplication();
        {
            std::ofstream out(dir / "doc.wav", std::ios::binary);
            const auto h = pl::wav::makeHeader({2, 44100, 16}, uint32_t(values.size() * 2));
            out.write(reinterpret_cast<const char*>(h.data()), std::streamsize(h.size()));
            out.write(reinterpret_cast<const char*>(values.data()), std::streamsize(values.size() * 2));
        }
        ASSERT_TRUE(reader.OpenRead((dir / "doc.wav").string()));
        source = pl::cutter::ReaderSource(reader);
        player = pl::sound::createAudioPlayer();
        engine = std::make_unique<pl::cutter::CutPlayback>(*player, *source);
        engine->onEnd = [this] { ends++; };
        engine->DocumentOpened();
    }
    bool waitEnd() {
        QElapsedTimer clock;
        clock.start();
        while (ends == 0 && clock.elapsed() < 15000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return ends == 1;
    }

    pl::test::SoundServer server;
    std::unique_ptr<QCoreApplication> app;
    pl::test::ScratchDir dir;
    pl::audio::AudioFileReader reader;
    std::unique_ptr<pl::cutter::PartSource> source;
    std::unique_ptr<pl::sound::AudioPlayer> player;
    std::unique_ptr<pl::cutter::CutPlayback> engine;
    int ends = 0;
};

// A part of a real document plays to its end; the end hands the cursor back to the start.
TEST_F(PlaybackOnServer, APartPlaysToItsEnd) {
    open(std::vector<int16_t>(44100 * 2 * 2));
    if (IsSkipped()) return;
    int64_t lastCursor = -1;
    engine->onCursor = [&](int64_t s) { lastCursor = s; };
    QElapsedTimer clock;
    clock.start();
    // About 0.3 s, a length whose duration is no whole number of microseconds.
    ASSERT_EQ(engine->PlayPart(11025, 13237), pl::cutter::PlayStatus::Playing) << engine->LastError();
    ASSERT_TRUE(waitEnd());
    EXPECT_GE(clock.elapsed(), 250);  // played at its pace
    EXPECT_FALSE(engine->Playing());
    EXPECT_GE(lastCursor, 11025);
    EXPECT_LE(lastCursor, 11025 + 13237);
}

// The document from the cursor and a part each play to their last frame: the sink's monitor
// holds every frame of them, and the end (cursor back to the start) comes after the last one.
TEST_F(PlaybackOnServer, TheDocumentAndAPartAreHeardToTheirLastFrame) {
    const int total = 44100 * 5 / 2 + 123;
    open(pl::test::LiftedTone(total));
    if (IsSkipped()) return;
    struct Case {
        const char* what;
        int64_t start, length;  // length < 0: from the cursor to the end
        int64_t heard;
    };
    const Case cases[] = {
        {"the document from the cursor", 0, -1, total},
        {"the document from a cursor inside it", 1000, -1, total - 1000},
        {"a 2-s part", 11025, 88200, 88200},
        {"a short part", 5000, 2205, 2205},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ends = 0;
        pl::test::MonitorCapture capture;
        ASSERT_TRUE(capture.Start());
        const auto status = c.length < 0 ? engine->PlayFromCursor(c.start) : engine->PlayPart(c.start, c.length);
        ASSERT_EQ(status, pl::cutter::PlayStatus::Playing) << engine->LastError();
        ASSERT_TRUE(waitEnd());
        const pl::test::HeardSpan h = pl::test::Heard(capture.Stop());
        EXPECT_EQ(h.span, c.heard);
        EXPECT_EQ(h.silentInside, 0);
    }
}

}  // namespace
