// The recorder window on a private sound server: it never waits for the server, and its device
// list and mixer columns show what the server has, however and whenever that changes.
#include "windows/cutter/recorder_window.h"

#include "engine/cutter/cutter_language.h"
#include "accessible_names.h"
#include "loop_watch.h"
#include "qt_app.h"
#include "sound_server.h"
#include "platform/sound/server_answer.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include <csignal>
#include <cstdlib>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace {

using namespace pl::cutter;
using pl::test::app;

using pl::test::LoopWatch;

// A window made on the real sound objects, as the cutter makes it.
std::unique_ptr<Tollick> openWindow(RecordingFiles& files) {
    auto w = std::make_unique<Tollick>(nullptr, files, pl::sound::createAudioRecord(), pl::sound::createAudioPlayer(),
                                       pl::sound::createMixerLines());
    w->MessageBox = [](const QString& text) { ADD_FAILURE() << "message: " << text.toStdString(); };
    w->Load();
    w->show();
    w->SSTab1->setCurrentIndex(0);  // the devices and the mixer
    return w;
}

bool until(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The columns as an assistive tool reads them: each shown volume slider's name and its volume
// in per cent of full (the slider has full volume at the top).
std::map<QString, int> readColumns(Tollick& w) {
    std::map<QString, int> read;
    for (auto& c : w.Columns) {
        if (!c.slVolume->isVisibleTo(&w)) continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c.slVolume);
        const int value = a && a->valueInterface() ? a->valueInterface()->currentValue().toInt() : -1;
        read[pl::test::AccessibleName(c.slVolume)] = int(std::lround((65535 - value) * 100.0 / 65535));
    }
    return read;
}

// The private server's inputs, as it describes them.
constexpr char kInput[] = "Remapped Monitor of Null Output";  // testinput, the default
constexpr char kLine[] = "Null Input";                        // testline

QString volumeName(const char* line) { return Text(kCutterReasonDetail).arg(Text(kTextVolume), QString::fromUtf8(line)); }

// The server's own volume of an input (its raw value, full = 65536), from pactl.
int serverVolume(const pl::test::SoundServer& server, const std::string& input) {
    std::string out;
    if (!server.pactl("get-source-volume " + input, &out)) return -1;
    const size_t at = out.find("front-left: ");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 12);
}

class RecorderWindowOnServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.running()) GTEST_SKIP() << "no private sound server: " << server.why();
        app();
    }
    void TearDown() override { resume(); }
    void stop() {
        ::kill(server.pid(), SIGSTOP);
        stopped = true;
    }
    void resume() {
        if (stopped) ::kill(server.pid(), SIGCONT);
        stopped = false;
    }

    pl::test::SoundServer server;
    RecordingFiles files;
    bool stopped = false;
};

// A server that does not answer holds nothing up: the window opens empty and fills in once the
// server answers; then, stopped again, the window opens at once with what was known and
// changes input and volume without waiting, and the change reaches the server when it goes on.
// The window's thread never sleeps long nor waits for the server's answer, whatever the load.
TEST_F(RecorderWindowOnServer, AStoppedServerNeverHoldsTheWindow) {
    LoopWatch watch;
    const int64_t waits = pl::sound::ServerWaitsOnThisThread();
    stop();
    auto w = openWindow(files);
    until([] { return false; }, 500);
    EXPECT_EQ(w->DeviceCombo->count(), 0);
    EXPECT_TRUE(readColumns(*w).empty());
    EXPECT_LT(watch.longestAsleep(), 500) << "ms asleep without the event loop";
    resume();
    ASSERT_TRUE(until([&] { return w->DeviceCombo->count() == 2 && readColumns(*w).size() == 2; }));
    EXPECT_EQ(w->DeviceCombo->currentText(), kInput);  // the default input

    // The first window goes after the second one opened, as the cutter's own player keeps the
    // connection while the recorder is closed and opened again.
    stop();
    auto first = std::move(w);
    w = openWindow(files);
    first.reset();
    EXPECT_EQ(w->DeviceCombo->count(), 2);
    EXPECT_EQ(readColumns(*w).size(), 2u);
    w->DeviceCombo->setCurrentIndex(1);
    w->DeviceCombo_Click(1);
    EXPECT_EQ(w->AudioRecordEx().DeviceName(), kLine);
    QSlider* line = w->Columns[1].slVolume;
    ASSERT_EQ(pl::test::AccessibleName(line), volumeName(kLine));
    line->setValue(65535 - 20000);
    EXPECT_EQ(line->value(), 65535 - 20000);
    until([] { return false; }, 500);
    EXPECT_LT(watch.longestAsleep(), 500) << "ms asleep without the event loop";
    EXPECT_EQ(pl::sound::ServerWaitsOnThisThread(), waits);
    resume();
    EXPECT_TRUE(until([&] { return std::abs(serverVolume(server, "testline") - 20000) <= 1; }));
    EXPECT_EQ(line->value(), 65535 - 20000);
}

// Record, Play and Stop pressed while the server is stopped answer at once: the recording and
// the playback stand at zero until the server goes on, then run; nothing is reported, and the
// recording's file shows only once it runs.
TEST_F(RecorderWindowOnServer, AStoppedServerNeverHoldsRecordOrPlay) {
    auto w = openWindow(files);
    ASSERT_TRUE(until([&] { return w->DeviceCombo->count() == 2; }));
    LoopWatch watch;
    const int64_t waits = pl::sound::ServerWaitsOnThisThread();
    struct Step {
        const char* what;
        int button;  // Transport: play 0, record 3
        RecorderState state;
        std::function<int64_t()> position;
        int64_t runTo;  // frames; playing stops well before the end of what was recorded
    };
    const Step steps[] = {
        {"record", 3, RecorderState::Recording, [&] { return w->AudioRecordEx().Position(); }, 88200},
        {"play", 0, RecorderState::PlayingBack, [&] { return w->AudioPlayer1().Position(); }, 22050},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        stop();
        w->Transport[size_t(step.button)]->click();
        EXPECT_EQ(w->Session().State(), step.state);
        until([] { return false; }, 600);
        EXPECT_EQ(step.position(), 0);
        EXPECT_EQ(w->Session().State(), step.state);
        EXPECT_EQ(w->StatusPanels[0]->text(), QString());
        EXPECT_EQ(w->StatusPanels[1]->text(), QString());
        resume();
        EXPECT_TRUE(until([&] { return step.position() > step.runTo; })) << "never ran after the server went on";
        if (step.state == RecorderState::Recording) {
            EXPECT_TRUE(until([&] { return !w->StatusPanels[0]->text().isEmpty(); }));
            EXPECT_EQ(w->StatusPanels[0]->text().toStdString(), w->Session().RecordPath().filename().string());
            EXPECT_FALSE(w->StatusPanels[1]->text().isEmpty());
        }
        // Stopped while the server stands again: the stop does not wait for it either.
        stop();
        w->Transport[2]->click();
        EXPECT_EQ(w->Session().State(), RecorderState::Idle);
        resume();
    }
    EXPECT_LT(watch.longestAsleep(), 500) << "ms asleep without the event loop";
    EXPECT_EQ(pl::sound::ServerWaitsOnThisThread(), waits);
}

// A server stopped longer than a start may wait for it is told as not answering, not as a
// refusal: a first Record, a Record that resumes a paused recording (what came before the pause
// is kept), and Play. Once the server goes on, recording works again.
TEST_F(RecorderWindowOnServer, AFrozenServerIsToldAsNotAnswering) {
    // Short only while the server stands still, so that a slow machine never trips it.
    struct Limit {
        explicit Limit(int ms) { pl::sound::SetServerAnswerLimit(std::chrono::milliseconds(ms)); }
        ~Limit() { pl::sound::SetServerAnswerLimit(std::chrono::milliseconds(30000)); }
    };
    std::optional<Limit> limit;
    auto w = openWindow(files);
    std::vector<QString> messages;
    w->MessageBox = [&](const QString& text) { messages.push_back(text); };
    ASSERT_TRUE(until([&] { return w->DeviceCombo->count() == 2; }));
    const auto told = [&](RecorderProblem problem) {
        return Text(kCutterReasonDetail).arg(Text(kCutterRecorderProblems + int(problem)), Text(kCutterServerNoAnswer));
    };
    ASSERT_NE(Text(kCutterServerNoAnswer), QString());

    limit.emplace(1500);
    stop();
    w->Transport[3]->click();  // Record
    ASSERT_TRUE(until([&] { return !messages.empty(); })) << "never told";
    EXPECT_EQ(messages, std::vector<QString>{told(RecorderProblem::CannotStart)});
    EXPECT_EQ(w->Session().State(), RecorderState::Idle);
    EXPECT_FALSE(w->Session().HasRecording());
    EXPECT_EQ(w->StatusPanels[0]->text(), QString());
    resume();
    limit.reset();

    // Half a second recorded, then paused; the resume meets a stopped server.
    messages.clear();
    w->Transport[3]->click();
    ASSERT_TRUE(until([&] { return w->AudioRecordEx().Position() > 22050; }));
    w->Transport[1]->click();  // Pause
    ASSERT_EQ(w->Session().State(), RecorderState::RecordingPaused);
    const int64_t kept = w->Session().SampleOrigin();
    limit.emplace(1500);
    stop();
    w->Transport[3]->click();  // Record: resume
    ASSERT_TRUE(until([&] { return !messages.empty(); })) << "never told";
    EXPECT_EQ(messages, std::vector<QString>{told(RecorderProblem::CannotGoOn)});
    EXPECT_EQ(w->Session().State(), RecorderState::Idle);
    ASSERT_TRUE(w->Session().HasRecording());
    EXPECT_EQ(w->Session().Length(), kept);

    messages.clear();
    w->Transport[0]->click();  // Play
    ASSERT_TRUE(until([&] { return !messages.empty(); })) << "never told";
    EXPECT_EQ(messages, std::vector<QString>{told(RecorderProblem::PlaybackCannotStart)});
    EXPECT_EQ(w->Session().State(), RecorderState::Idle);
    resume();
    limit.reset();

    messages.clear();
    w->Transport[3]->click();
    EXPECT_TRUE(until([&] { return w->AudioRecordEx().Position() > 4410; }));
    w->Transport[2]->click();
    EXPECT_TRUE(messages.empty());
}

// Every column shows its own input's value as the server has it: after a restart of the server
// and after changes made elsewhere; a step on a slider moves from that value.
TEST_F(RecorderWindowOnServer, ColumnsShowTheServersValues) {
    ASSERT_TRUE(server.pactl("set-source-volume testinput 60%"));
    ASSERT_TRUE(server.pactl("set-source-volume testline 30%"));
    auto w = openWindow(files);
    const std::map<QString, int> before{{volumeName(kInput), 60}, {volumeName(kLine), 30}};
    ASSERT_TRUE(until([&] { return readColumns(*w) == before; }));

    struct Change {
        const char* what;
        std::vector<std::string> pactl;  // empty: restart the server
        std::map<QString, int> columns;
        const char* selected;
    };
    const Change changes[] = {
        {"restart", {}, {{volumeName(kInput), 100}, {volumeName(kLine), 100}}, kInput},
        {"volumes", {"set-source-volume testinput 20%", "set-source-volume testline 70%"},
         {{volumeName(kInput), 20}, {volumeName(kLine), 70}}, kInput},
        {"default", {"set-default-source testline", "set-source-volume testline 45%"},
         {{volumeName(kInput), 20}, {volumeName(kLine), 45}}, kLine},
    };
    for (const Change& c : changes) {
        if (c.pactl.empty()) {
            ASSERT_TRUE(server.restart()) << server.why();
        }
        for (const std::string& args : c.pactl) ASSERT_TRUE(server.pactl(args)) << args;
        EXPECT_TRUE(until([&] { return readColumns(*w) == c.columns; })) << c.what;
        for (auto& col : w->Columns) {
            if (col.chSelect->isVisibleTo(w.get())) {
                EXPECT_EQ(col.chSelect->isChecked(), col.Label->toolTip() == c.selected) << c.what;
            }
        }
        EXPECT_EQ(w->Mixer().SrcIndex(), QString(c.selected) == kLine ? 1 : 0) << c.what;

        // A page step down on each column goes from the server's value.
        for (const auto& step : {std::pair{"testinput", 0}, std::pair{"testline", 1}}) {
            const std::string input = step.first;
            QSlider* s = w->Columns[size_t(step.second)].slVolume;
            const int from = serverVolume(server, input);
            s->triggerAction(QAbstractSlider::SliderPageStepAdd);
            const int want = int(std::lround((65535 - s->value()) * 65536.0 / 65535));
            EXPECT_TRUE(until([&] { return std::abs(serverVolume(server, input) - want) <= 2; })) << c.what << " " << input;
            EXPECT_NEAR(want, from - s->pageStep(), 3) << c.what << " " << input;
        }
    }
}

// The Device box and the mixer's Select boxes name one input, however it is chosen: by another
// program (the server's default), by the Device box, or by a Select box; the recorder records
// from it.
TEST_F(RecorderWindowOnServer, TheDeviceBoxAndTheSelectBoxAgree) {
    auto w = openWindow(files);
    ASSERT_TRUE(until([&] { return w->DeviceCombo->count() == 2 && readColumns(*w).size() == 2; }));
    const auto serverDefault = [&] {
        std::string out;
        return server.pactl("get-default-source", &out) ? out.substr(0, out.find('\n')) : std::string();
    };
    const auto agree = [&](const char* label, const std::string& name) {
        if (w->DeviceCombo->currentText() != label || w->AudioRecordEx().DeviceName() != label) return false;
        if (serverDefault() != name) return false;
        for (auto& c : w->Columns)
            if (c.chSelect->isVisibleTo(w.get()) && c.chSelect->isChecked() != (c.Label->toolTip() == label)) return false;
        return true;
    };
    ASSERT_TRUE(until([&] { return agree(kInput, "testinput"); }));
    struct Step {
        const char* what;
        std::function<void()> choose;
        const char* label;
        const char* name;
    };
    const Step steps[] = {
        {"another program", [&] { ASSERT_TRUE(server.pactl("set-default-source testline")); }, kLine, "testline"},
        {"the Device box", [&] { w->DeviceCombo->setCurrentIndex(0); w->DeviceCombo_Click(0); }, kInput, "testinput"},
        {"a Select box", [&] { w->Columns[1].chSelect->click(); }, kLine, "testline"},
        {"another program again", [&] { ASSERT_TRUE(server.pactl("set-default-source testinput")); }, kInput, "testinput"},
        {"the Device box again", [&] { w->DeviceCombo->setCurrentIndex(1); w->DeviceCombo_Click(1); }, kLine, "testline"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.choose();
        EXPECT_TRUE(until([&] { return agree(step.label, step.name); }))
            << w->DeviceCombo->currentText().toStdString() << " / " << serverDefault();
    }

    // Recording takes the input both show: the one recording stream of a client (the remapped
    // input's own stream has none) reads from it.
    const auto recordedFrom = [&] {
        std::string outputs, sources;
        if (!server.pactl("list short source-outputs", &outputs) || !server.pactl("list short sources", &sources)) return std::string();
        std::istringstream o(outputs);
        std::string source;
        for (std::string line; std::getline(o, line);) {
            std::istringstream fields(line);
            std::string index, from, client;
            if (fields >> index >> from >> client && client != "-") source = from;
        }
        std::istringstream s(sources);
        for (std::string line; std::getline(s, line);) {
            std::istringstream fields(line);
            std::string i, name;
            if (fields >> i >> name && i == source) return name;
        }
        return std::string();
    };
    w->SSTab1->setCurrentIndex(1);
    w->Transport[3]->click();
    EXPECT_TRUE(until([&] { return w->AudioRecordEx().Position() > 4410; }));
    EXPECT_EQ(recordedFrom(), "testline");
    w->Transport[2]->click();
}

// Two inputs that the server describes alike are told apart, in the list and in the mixer.
TEST_F(RecorderWindowOnServer, InputsDescribedAlikeReadApart) {
    ASSERT_TRUE(server.pactl("load-module module-null-source source_name=twin"));  // a second "Null Input"
    auto w = openWindow(files);
    ASSERT_TRUE(until([&] { return w->DeviceCombo->count() == 3 && readColumns(*w).size() == 3; }));
    EXPECT_EQ(w->DeviceCombo->itemText(0), kInput);
    EXPECT_EQ(w->DeviceCombo->itemText(1), "Null Input (testline)");
    EXPECT_EQ(w->DeviceCombo->itemText(2), "Null Input (twin)");
    const std::map<QString, int> columns{
        {volumeName(kInput), 100}, {volumeName("Null Input (testline)"), 100}, {volumeName("Null Input (twin)"), 100}};
    EXPECT_EQ(readColumns(*w), columns);
    EXPECT_EQ(pl::test::CheckAccessibleNames(w.get(), 1).crowded, QStringList());
}

// Without a server (or without an input) the mixer shows no column at all.
TEST(RecorderWindowWithoutServer, ShowsNoColumn) {
    app();
    setenv("PULSE_SERVER", "unix:/nonexistent/pl-no-server", 1);
    RecordingFiles files;
    auto w = openWindow(files);
    until([] { return false; }, 300);
    EXPECT_EQ(w->DeviceCombo->count(), 0);
    for (auto& c : w->Columns) EXPECT_FALSE(c.Label->isVisibleTo(w.get()));
}

}  // namespace
