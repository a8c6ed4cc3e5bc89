#include "platform/sound/mixer_lines.h"
#include "sound_server.h"
#include "test_application.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <initializer_list>
#include <functional>
#include <memory>

namespace {

using pl::sound::MixerLines;

class MixerOnServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.running()) GTEST_SKIP() << "no private sound server: " << server.why();
        app = pl::test::makeApplication();
        mixer = pl::sound::createMixerLines();
        mixer->setChanged([this] { ++changes; });
        // The lines come with the server's first answer.
        ASSERT_TRUE(until([this] { return mixer->SourceCount() == 2; }));
    }
    // Runs the event loop until `done` holds; false when it does not within the time.
    static bool until(const std::function<bool()>& done, int ms = 5000) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
    // Until pactl's answer to `args` holds every one of `texts`.
    bool serverSays(const std::string& args, std::initializer_list<std::string> texts) {
        std::string out;
        const bool ok = until([&] {
            return server.pactl(args, &out) &&
                   std::all_of(texts.begin(), texts.end(), [&](const std::string& t) { return out.find(t) != std::string::npos; });
        });
        if (!ok) ADD_FAILURE() << "pactl " << args << " says: " << out;
        return ok;
    }
    // The line whose server name is `name`, selected; -1 when there is none.
    int lineOf(const std::string& description) {
        for (int i = 0; i < mixer->SourceCount(); ++i) {
            mixer->setSource(i);
            if (mixer->SourceName().find(description) != std::string::npos) return i;
        }
        return -1;
    }

    pl::test::SoundServer server;
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<MixerLines> mixer;
    int changes = 0;
};

// The server's two inputs are the lines (its outputs' monitors are not); the selected line is
// the default input, and selecting another deselects it.
TEST_F(MixerOnServer, InputsAreLinesAndOneIsSelected) {
    ASSERT_EQ(mixer->SourceCount(), 2);
    int selected = 0;
    for (int i = 0; i < 2; ++i) {
        mixer->setSource(i);
        EXPECT_FALSE(mixer->SourceName().empty());
        EXPECT_TRUE(mixer->SourceHasVolume());
        EXPECT_TRUE(mixer->SourceHasBalance());
        EXPECT_TRUE(mixer->SourceSelectable());
        EXPECT_LT(mixer->SourceAdvanced(), 0);
        selected += mixer->SourceSelected();
    }
    EXPECT_EQ(selected, 1);
    mixer->setSource(0);
    const bool firstWasSelected = mixer->SourceSelected();
    const int other = firstWasSelected ? 1 : 0;
    mixer->setSource(other);
    mixer->setSourceSelected(false);  // deselecting nothing changes nothing
    EXPECT_FALSE(mixer->SourceSelected());
    mixer->setSourceSelected(true);
    EXPECT_TRUE(mixer->SourceSelected());
    mixer->setSource(1 - other);
    EXPECT_FALSE(mixer->SourceSelected());
    mixer->setSource(other);
    EXPECT_TRUE(serverSays("get-default-source", {firstWasSelected ? "testline" : "testinput"}));
    EXPECT_TRUE(mixer->SourceSelected());
}

// Volume and balance show at once, reach the server, and still read so once its answer came;
// the balance survives a volume change.
TEST_F(MixerOnServer, VolumeAndBalanceReadBackWhatTheServerAccepted) {
    mixer->setSource(0);
    const std::string name = mixer->SourceSelected() ? "testline" : "testinput";
    mixer->setSource(1);
    mixer->setSourceVolume(30000);
    EXPECT_NEAR(mixer->SourceVolume(), 30000, 1);
    mixer->setSourceBalance(25);
    EXPECT_NEAR(mixer->SourceBalance(), 25, 1);
    EXPECT_NEAR(mixer->SourceVolume(), 30000, 1);
    EXPECT_TRUE(serverSays("get-source-volume " + name, {"front-left: ", " 46% ", "front-right: ", " 23% "}));
    mixer->setSourceVolume(65535);
    EXPECT_EQ(mixer->SourceVolume(), 65535);
    EXPECT_NEAR(mixer->SourceBalance(), 25, 1);
    mixer->setSourceVolume(0);
    EXPECT_EQ(mixer->SourceVolume(), 0);
    mixer->setSourceVolume(40000);
    EXPECT_NEAR(mixer->SourceVolume(), 40000, 1);
    EXPECT_TRUE(serverSays("get-source-volume " + name, {" 61% "}));
    const int seen = changes;
    ASSERT_TRUE(server.pactl("set-source-volume " + name + " 10000 20000"));  // an answer after ours
    ASSERT_TRUE(until([&] { return changes > seen && mixer->SourceVolume() == 20000; }));
    EXPECT_NEAR(mixer->SourceBalance(), 75, 1);
}

// A volume change from outside (another program) of the selected line arrives as GainChange on
// this thread.
TEST_F(MixerOnServer, OutsideVolumeChangeOfTheSelectedLineIsTold) {
    std::vector<int32_t> told;
    mixer->setGainChange([&](int32_t v) { told.push_back(v); });
    std::string def;
    ASSERT_TRUE(server.pactl("get-default-source", &def));
    def.erase(def.find_last_not_of("\n") + 1);
    ASSERT_TRUE(server.pactl("set-source-volume " + def + " 50%"));
    ASSERT_TRUE(until([&] { return !told.empty(); }));
    EXPECT_NEAR(told.back(), 32768, 2);
}

// The server ends and comes back with its own values: while it is away the mixer shows what it
// last saw and a change does not stick; once it is back (without the mixer being touched) it
// reads the server's real values, an outside change is told, and its changes reach the server.
TEST_F(MixerOnServer, AfterARestartReadsAndSetsTheServersValues) {
    std::vector<int32_t> told;
    mixer->setGainChange([&](int32_t v) { told.push_back(v); });
    mixer->setSource(0);
    const int other = mixer->SourceSelected() ? 1 : 0;  // not the default input: the silent line
    mixer->setSource(other);
    mixer->setSourceVolume(20000);
    ASSERT_TRUE(serverSays("get-source-volume testline", {" 31% "}));

    server.kill();
    // Sent before the loss was noticed, or not at all: either way it does not stay.
    mixer->setSourceVolume(40000);
    EXPECT_TRUE(until([&] { return std::abs(mixer->SourceVolume() - 20000) <= 1; }));
    mixer->setSourceSelected(true);
    EXPECT_TRUE(until([&] { return !mixer->SourceSelected(); }));

    ASSERT_TRUE(server.restart()) << server.why();
    // The restarted server's values, not the ones seen before.
    EXPECT_TRUE(until([&] { return mixer->SourceVolume() == 65535; })) << "the mixer did not come back by itself";
    told.clear();
    ASSERT_TRUE(server.pactl("set-source-volume testinput 50%"));
    ASSERT_TRUE(until([&] { return !told.empty(); }));
    EXPECT_NEAR(told.back(), 32768, 2);

    mixer->setSource(other);
    mixer->setSourceVolume(30000);
    EXPECT_NEAR(mixer->SourceVolume(), 30000, 1);
    EXPECT_TRUE(serverSays("get-source-volume testline", {" 46% "}));
    mixer->setSourceSelected(true);
    EXPECT_TRUE(mixer->SourceSelected());
    mixer->setSource(1 - other);
    EXPECT_FALSE(mixer->SourceSelected());
    EXPECT_TRUE(serverSays("get-default-source", {"testline\n"}));
}

TEST(MixerWithoutServer, HasNoLinesAndAnswersSafely) {
    setenv("PULSE_SERVER", "unix:/nonexistent/pl-no-server", 1);
    auto mixer = pl::sound::createMixerLines();
    EXPECT_EQ(mixer->SourceCount(), 0);
    mixer->setSource(3);
    EXPECT_EQ(mixer->SourceName(), "");
    EXPECT_EQ(mixer->SourceVolume(), 0);
    mixer->setSourceVolume(100);
    mixer->setSourceSelected(true);
    EXPECT_FALSE(mixer->SourceSelected());
}

}  // namespace
