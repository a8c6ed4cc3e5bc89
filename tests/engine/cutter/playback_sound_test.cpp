#include "engine/cutter/playback.h"
#include "platform/audio/audio_file_reader.h"
#include "platform/wav/wav_header.h"
#include "sound_server.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <fstream>

namespace {

// A part of a real document plays to its end on the private sound server; the end hands the
// cursor back to the start.
TEST(PlaybackOnServer, APartPlaysToItsEnd) {
    pl::test::SoundServer server;
    if (!server.running()) GTEST_SKIP() << "no private sound server: " << server.why();
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    pl::test::ScratchDir dir;
    {
        std::ofstream out(dir / "doc.wav", std::ios::binary);
        const auto h = pl::wav::makeHeader({2, 44100, 16}, 44100 * 4);
        out.write(reinterpret_cast<const char*>(h.data()), std::streamsize(h.size()));
        const std::vector<char> silence(44100 * 4, 0);
        out.write(silence.data(), std::streamsize(silence.size()));
    }
    pl::audio::AudioFileReader reader;
    ASSERT_TRUE(reader.OpenRead((dir / "doc.wav").string()));
    auto source = pl::cutter::ReaderSource(reader);
    auto player = pl::sound::createAudioPlayer();
    pl::cutter::CutPlayback engine(*player, *source);
    int ends = 0;
    int64_t lastCursor = -1;
    engine.onEnd = [&] { ends++; };
    engine.onCursor = [&](int64_t s) { lastCursor = s; };
    engine.DocumentOpened();

    QElapsedTimer clock;
    clock.start();
    // About 0.3 s, a length whose duration is no whole number of microseconds.
    ASSERT_EQ(engine.PlayPart(11025, 13237), pl::cutter::PlayStatus::Playing) << engine.LastError();
    while (ends == 0 && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(ends, 1);
    EXPECT_GE(clock.elapsed(), 250);  // played at its pace
    EXPECT_FALSE(engine.Playing());
    EXPECT_GE(lastCursor, 11025);
    EXPECT_LE(lastCursor, 11025 + 13237);
}

}  // namespace
