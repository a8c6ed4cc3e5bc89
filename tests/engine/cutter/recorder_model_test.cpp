#include "engine/cutter/recorder_model.h"

#include "platform/audio/audio_file_reader.h"
#include "platform/sound/fake_sound.h"
#include "platform/temp/leftovers.h"
#include "platform/audio/audio_file_writer.h"
#include "platform/wav/wav_header.h"
#include "loop_watch.h"
#include "sound_capture.h"
#include "sound_server.h"
#include "test_application.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <cmath>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

namespace {

// A recording of these 16-bit stereo frames at 44100 Hz, as the recorder leaves one.
bool writeRecording(const std::filesystem::path& path, const std::vector<int16_t>& frames) {
    pl::audio::AudioFileWriter w;
    return w.SetFormatPCM(44100, 2, 16) && w.OpenWrite(path.string()) && w.WriteArray(frames) && w.Close();
}

using namespace pl::cutter;
using pl::sound::FakeAudioPlayer;
using pl::sound::FakeAudioRecord;
namespace fs = std::filesystem;

struct TestView : RecorderView {
    std::vector<std::string> errors;
    std::vector<SoundLoss> gone;
    std::map<int, std::string> panels;
    std::vector<int32_t> times;
    int slider = 0, stopped = 0, levelsShown = 0, cleared = 0;
    std::function<void()> pump;
    void ShowLevels(const std::vector<int16_t>& d) override { d.empty() ? ++cleared : ++levelsShown; }
    void SetTime(int32_t ms) override { times.push_back(ms); }
    void SetPanel(int p, const std::string& t) override { panels[p] = t; }
    void SetSliderValue(int v) override { slider = v; }
    void SetStopped() override { ++stopped; }
    void StateChanged() override {}
    void ShowError(const std::string& t) override { errors.push_back(t); }
    void ShowSoundGone(SoundLoss what) override { gone.push_back(what); }
    void ProcessEvents() override { if (pump) pump(); }
};

std::vector<int16_t> block(int frames, int16_t value) { return std::vector<int16_t>(size_t(frames) * 2, value); }

// Every value of the file, read back through the audio layer.
std::vector<int16_t> readAll(const fs::path& p, int* rate = nullptr, int* channels = nullptr) {
    pl::audio::AudioFileReader r;
    if (!r.OpenRead(p.string())) return {};
    if (rate) *rate = r.PCMSampleRate();
    if (channels) *channels = r.ChannelCount();
    std::vector<int16_t> all;
    for (auto b = r.ReadArray(4096); !b.empty(); b = r.ReadArray(4096)) all.insert(all.end(), b.begin(), b.end());
    return all;
}

class Session : public ::testing::Test {
protected:
    void SetUp() override {
        path = files.NewRecording();
        ASSERT_FALSE(path.empty());
        session.SetRecordPath(path);
    }
    // Records `frames` frames of `value` in one block and stops: a finished recording.
    void recordOne(int frames = 4410, int16_t value = 100) {
        session.ButtonPressed(4);
        recorder.arrive(block(frames, value));
        session.ButtonPressed(3);
    }
    void press(std::initializer_list<int> buttons) {
        for (int b : buttons) session.ButtonPressed(b);
    }

    RecordingFiles files;
    fs::path path;
    FakeAudioRecord recorder;
    FakeAudioPlayer player;
    TestView view;
    RecorderSession session{recorder, player, view};
};

// From each state, every transport button: where it leads, and that what is offered is exactly
// what does something (play during a recording, record during playback are neither).
TEST_F(Session, StateTableAndOfferedButtons) {
    using S = RecorderState;
    struct Case {
        S from;
        int button;
        S to;
    };
    const Case cases[] = {
        {S::Idle, 1, S::PlayingBack},          {S::Idle, 2, S::Idle},
        {S::Idle, 3, S::Idle},                 {S::Idle, 4, S::Recording},
        {S::Recording, 1, S::Recording},       {S::Recording, 2, S::RecordingPaused},
        {S::Recording, 3, S::Idle},            {S::Recording, 4, S::Recording},
        {S::RecordingPaused, 1, S::RecordingPaused}, {S::RecordingPaused, 2, S::RecordingPaused},
        {S::RecordingPaused, 3, S::Idle},      {S::RecordingPaused, 4, S::Recording},
        {S::PlayingBack, 1, S::PlayingBack},   {S::PlayingBack, 2, S::PlaybackPaused},
        {S::PlayingBack, 3, S::Idle},          {S::PlayingBack, 4, S::PlayingBack},
        {S::PlaybackPaused, 1, S::PlayingBack}, {S::PlaybackPaused, 2, S::PlaybackPaused},
        {S::PlaybackPaused, 3, S::Idle},       {S::PlaybackPaused, 4, S::PlaybackPaused},
    };
    for (const Case& c : cases) {
        RecordingFiles f;
        FakeAudioRecord rec;
        FakeAudioPlayer pl;
        TestView v;
        RecorderSession s(rec, pl, v);
        s.SetRecordPath(f.NewRecording());
        // A finished recording first, so playback has something to play.
        s.ButtonPressed(4);
        rec.arrive(block(44100, 7));
        s.ButtonPressed(3);
        switch (c.from) {
        case S::Idle: break;
        case S::Recording: s.ButtonPressed(4); break;
        case S::RecordingPaused:
            s.ButtonPressed(4);
            s.ButtonPressed(2);
            break;
        case S::PlayingBack: s.ButtonPressed(1); break;
        case S::PlaybackPaused:
            s.ButtonPressed(1);
            s.ButtonPressed(2);
            break;
        }
        ASSERT_EQ(s.State(), c.from) << RecorderStateText(c.from);
        const bool offered = s.Enabled(TransportButton(c.button));
        s.ButtonPressed(c.button);
        SCOPED_TRACE(std::string(RecorderStateText(c.from)) + " + " + std::to_string(c.button));
        EXPECT_EQ(s.State(), c.to);
        EXPECT_EQ(offered, c.to != c.from || (c.from == S::PlayingBack && c.button == 1));
        EXPECT_TRUE(v.errors.empty());
    }
}

// What arrives while paused never reaches the file (neither whole blocks nor the part block
// that the pause's Stop hands over); the rest after the last block is written on stop; the
// file is 16-bit PCM at the recording format whatever the writer held before.
TEST_F(Session, PausedBlocksAreDroppedAndTheRestIsWrittenOnStop) {
    session.ButtonPressed(4);
    ASSERT_EQ(recorder.calls.front(), "SetFormat 44100 2");
    EXPECT_EQ(recorder.BufferSize(), 22050);
    recorder.arrive(block(100, 1));
    session.RecorderTimer(100);
    session.ButtonPressed(2);                 // pause: capture goes on
    recorder.arrive(block(100, 2));
    const size_t timesBefore = view.times.size();
    session.RecorderTimer(50);                // time stands still, levels move
    EXPECT_EQ(view.times.size(), timesBefore);
    recorder.rest = block(30, 3);             // handed over by the Stop of the resume
    session.ButtonPressed(4);                 // resume
    recorder.arrive(block(100, 4));
    session.RecorderTimer(40);
    EXPECT_EQ(view.times.back(), 140 * 1000 / 44100);  // goes on from the pause
    EXPECT_EQ(view.panels[3], "Samples :  140");
    recorder.rest = block(20, 5);
    session.ButtonPressed(3);
    EXPECT_TRUE(view.errors.empty());
    EXPECT_TRUE(session.CanOpenToCut());
    EXPECT_EQ(view.panels[1], "");

    int rate = 0, channels = 0;
    const auto all = readAll(path, &rate, &channels);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(channels, 2);
    std::vector<int16_t> expected = block(100, 1);
    for (auto b : {block(100, 4), block(20, 5)}) expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(all, expected);
}

// The file's name and format show once sound comes in, not while the capture has yet to start;
// a stop empties them.
TEST_F(Session, TheFileShowsOnceSoundComesIn) {
    for (const bool timerFirst : {true, false}) {
        SCOPED_TRACE(timerFirst);
        session.ButtonPressed(4);
        EXPECT_EQ(view.panels[1], "");
        EXPECT_EQ(view.panels[2], "");
        if (timerFirst) session.RecorderTimer(4410);
        else recorder.arrive(block(100, 1));
        EXPECT_EQ(view.panels[1], path.filename().string());
        EXPECT_EQ(view.panels[2], "PCM WAV, 44100 Hz, 16 bits, Stereo");
        session.ButtonPressed(3);
        EXPECT_EQ(view.panels[1], "");
        EXPECT_EQ(view.panels[2], "");
    }
}

// A pause keeps everything captured before it, the block being filled included (the file does
// not fall back to whole blocks); what comes in during the pause is left out.
TEST_F(Session, PauseKeepsThePartBlockCapturedBeforeIt) {
    session.ButtonPressed(4);
    recorder.arrive(block(100, 1));
    recorder.rest = block(37, 2);  // captured since the last whole block
    session.ButtonPressed(2);
    EXPECT_EQ(session.SampleOrigin(), recorder.Position());
    recorder.arrive(block(100, 3));  // during the pause
    recorder.rest = block(11, 4);    // handed over by the Stop of the resume, also in the pause
    session.ButtonPressed(4);
    recorder.arrive(block(100, 5));
    recorder.rest = block(20, 6);
    session.ButtonPressed(3);
    std::vector<int16_t> expected;
    for (auto b : {block(100, 1), block(37, 2), block(100, 5), block(20, 6)}) expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(readAll(path), expected);
    EXPECT_EQ(session.Length(), 257);
}

// The input goes away while recording: the recording ends as by Stop, everything captured
// becomes the (closed, readable) recording, the window says why, and it can record again.
TEST_F(Session, LostInputKeepsTheRecording) {
    session.ButtonPressed(4);
    recorder.arrive(block(100, 1));
    recorder.rest = block(40, 2);
    recorder.lose();
    EXPECT_EQ(session.State(), RecorderState::Idle);
    ASSERT_EQ(view.gone.size(), 1u);
    EXPECT_EQ(view.gone[0], SoundLoss::Input);
    EXPECT_TRUE(view.errors.empty());
    EXPECT_TRUE(session.CanOpenToCut());
    EXPECT_EQ(session.Length(), 140);
    std::vector<int16_t> expected = block(100, 1);
    for (auto v : block(40, 2)) expected.push_back(v);
    EXPECT_EQ(readAll(path), expected);
    EXPECT_EQ(view.panels[1], "");

    // Lost while paused: nothing of the pause is written.
    session.ButtonPressed(4);
    recorder.arrive(block(10, 3));
    session.ButtonPressed(2);
    recorder.rest = block(5, 4);
    recorder.lose();
    EXPECT_EQ(session.State(), RecorderState::Idle);
    EXPECT_EQ(readAll(path), block(10, 3));

    // The output goes away while playing back: stopped, and said.
    session.ButtonPressed(1);
    ASSERT_EQ(session.State(), RecorderState::PlayingBack);
    player.lose();
    EXPECT_EQ(session.State(), RecorderState::Idle);
    ASSERT_EQ(view.gone.size(), 3u);
    EXPECT_EQ(view.gone[2], SoundLoss::Output);
    EXPECT_TRUE(view.errors.empty());
}

TEST_F(Session, StopWhilePausedWritesNothingOfThePause) {
    session.ButtonPressed(4);
    recorder.arrive(block(100, 1));
    session.ButtonPressed(2);
    recorder.arrive(block(100, 2));
    recorder.rest = block(10, 3);
    // A block that comes in while the stop pumps events is taken in order, and also dropped.
    view.pump = [&] { recorder.arrive(block(5, 4)); };
    session.ButtonPressed(3);
    EXPECT_EQ(readAll(path), block(100, 1));
    // The next record starts a new recording over the old one.
    view.pump = nullptr;
    recordOne(50, 9);
    EXPECT_EQ(readAll(path), block(50, 9));
}

// A recording that ends during a pause (by Stop or by a lost input) holds exactly the count the
// displays showed at the pause, the frames captured after the last Timer event included; a lost
// input shows the length kept.
TEST_F(Session, TheFileHoldsTheCountShownWhenTheRecordingEnded) {
    const struct {
        const char* name;
        bool pause, lose;
    } cases[] = {{"stopped while paused", true, false}, {"lost while paused", true, true}, {"lost while recording", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session.ButtonPressed(4);
        recorder.arrive(block(44100, 1));
        session.RecorderTimer(44100);
        EXPECT_EQ(view.times.back(), 1000);
        recorder.rest = block(4410, 2);  // captured after the last Timer event
        if (c.pause) {
            session.ButtonPressed(2);
            EXPECT_EQ(view.panels[3], "Samples :  48510");
            EXPECT_EQ(view.times.back(), 1100);
            recorder.arrive(block(4410, 3));  // during the pause
            recorder.rest = block(441, 4);
        }
        if (c.lose) recorder.lose();
        else session.ButtonPressed(3);
        EXPECT_EQ(session.State(), RecorderState::Idle);
        EXPECT_EQ(view.times.back(), 1100);
        EXPECT_EQ(session.Length(), 48510);
        std::vector<int16_t> expected = block(44100, 1);
        for (auto v : block(4410, 2)) expected.push_back(v);
        EXPECT_EQ(readAll(path), expected);
    }
}

// A recorder that does not start: the reason is shown, the window is idle again with its
// buttons back, and no file (not even a hidden partial one) is left.
TEST_F(Session, StartFailureIsShownAndLeavesNoFile) {
    recorder.failToRecord = true;
    session.ButtonPressed(4);
    EXPECT_EQ(session.State(), RecorderState::Idle);
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_NE(view.errors[0].find("recording refused"), std::string::npos);
    EXPECT_TRUE(session.CanCancel());
    EXPECT_FALSE(session.CanOpenToCut());
    EXPECT_EQ(fs::file_size(path), 0u);  // the reserved name only
    for (const auto& e : fs::directory_iterator(path.parent_path()))
        EXPECT_FALSE(pl::temp::isPartialName(e.path().filename().string())) << e.path();

    // A writer that cannot open its file is told too, and nothing starts.
    RecorderSession other(recorder, player, view);
    other.SetRecordPath(path.parent_path() / "missing" / "x.wav");
    recorder.failToRecord = false;
    other.ButtonPressed(4);
    EXPECT_EQ(other.State(), RecorderState::Idle);
    EXPECT_EQ(view.errors.size(), 2u);
}

// Open to cut and Cancel wait for the stop; Open to cut also waits for a recording with sound.
TEST_F(Session, HandOverButtonsFollowTheRecording) {
    EXPECT_FALSE(session.CanOpenToCut());
    session.ButtonPressed(4);
    EXPECT_FALSE(session.CanCancel());
    EXPECT_FALSE(session.CanClose());
    session.ButtonPressed(3);  // nothing captured
    EXPECT_FALSE(session.CanOpenToCut());
    recordOne();
    EXPECT_TRUE(session.CanOpenToCut());
    session.ButtonPressed(1);
    EXPECT_FALSE(session.CanClose());
    session.StopAll();
    EXPECT_TRUE(session.CanClose());
}

// Playback: the slider's place picks the start; pause and resume go on at the same sample; a
// slider released during a pause feeds nothing until the resume; the end resets everything.
TEST_F(Session, PlaybackFollowsTheSliderAndPauses) {
    recordOne(44100, 5);  // one second: 500 ms blocks of 22050 samples
    session.SliderPressed();
    session.SliderScrolling(50);
    EXPECT_EQ(view.times.back(), 500);
    session.SliderReleased(50);  // not playing: only where the next playback begins
    EXPECT_TRUE(player.calls.empty());

    session.ButtonPressed(1);
    EXPECT_EQ(session.SampleOrigin(), 22050);
    // From the middle only one 500 ms block is left.
    EXPECT_EQ(player.calls, (std::vector<std::string>{"SetFormat 44100 2", "Play", "PlayArray 44100"}));
    player.position = 1000;
    session.PlayerTimer(1000);
    EXPECT_EQ(view.slider, 52);  // (1000 + 22050) / 44100, rounded

    session.ButtonPressed(2);
    EXPECT_EQ(session.SampleOrigin(), 23050);
    player.calls.clear();
    session.SliderReleased(0);  // while paused
    EXPECT_EQ(session.SampleOrigin(), 0);
    EXPECT_TRUE(player.calls.empty());
    session.ButtonPressed(1);
    EXPECT_EQ(player.calls, (std::vector<std::string>{"Play", "PlayArray 44100", "PlayArray 44100"}));

    const int stoppedBefore = view.stopped;
    player.end();
    EXPECT_EQ(session.State(), RecorderState::Idle);
    EXPECT_EQ(view.slider, 0);
    EXPECT_EQ(view.times.back(), 0);
    EXPECT_EQ(view.stopped, stoppedBefore + 1);
}

// A missing recording or a player that fails: the transport returns to stopped, a failing
// player is explained, and nothing stays playing.
TEST_F(Session, PlaybackFailuresReturnToStopped) {
    session.StartReplay();  // the reserved file is still empty
    EXPECT_EQ(session.State(), RecorderState::Idle);
    EXPECT_EQ(view.stopped, 1);
    recordOne();
    player.failToPlay = true;
    session.ButtonPressed(1);
    EXPECT_EQ(session.State(), RecorderState::Idle);
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_NE(view.errors[0].find("playback refused"), std::string::npos);
}

// ---- files ----------------------------------------------------------------------------------

TEST(RecordingFilesTest, UniqueNamesDeletedUnlessHandedOver) {
    fs::path folder, handed, discarded;
    {
        RecordingFiles files;
        const fs::path first = files.NewRecording();
        ASSERT_TRUE(fs::exists(first));
        folder = first.parent_path();
        EXPECT_EQ((fs::status(folder).permissions() & fs::perms::others_all), fs::perms::none);
        EXPECT_NE(folder, fs::temp_directory_path());
        const fs::path second = files.NewRecording();  // the next load deletes the previous one
        EXPECT_NE(first, second);
        EXPECT_FALSE(fs::exists(first));
        files.HandOver();
        handed = second;
        const fs::path third = files.NewRecording();
        EXPECT_TRUE(fs::exists(handed));  // the cutter's document now
        files.Discard();                  // Cancel
        EXPECT_FALSE(fs::exists(third));
        discarded = files.NewRecording();
        EXPECT_TRUE(fs::exists(discarded));
    }
    // Program end: the private folder goes with everything in it.
    EXPECT_FALSE(fs::exists(discarded));
    EXPECT_FALSE(fs::exists(folder));
}

// Ended by a signal, the program keeps the recordings' folder for its next start, but only when
// it holds some sound.
TEST(RecordingFilesTest, KeptAtAnEndFromOutsideOnlyWithARecording) {
    for (const bool recorded : {true, false}) {
        SCOPED_TRACE(recorded ? "a recording" : "nothing recorded");
        fs::path folder, file;
        {
            RecordingFiles files;
            file = files.NewRecording();
            folder = file.parent_path();
            if (recorded) std::ofstream(file) << "take";
            files.KeepAtEnd();
        }
        EXPECT_EQ(fs::exists(file), recorded);
        EXPECT_EQ(fs::exists(folder / pl::temp::kOwnerMarker), recorded);  // the next start knows it
        fs::remove_all(folder);
    }
}

// While a recording runs its file declares every block written so far, so a process killed at
// any moment leaves a file that says what it holds; an abrupt end (the display gone) writes what
// the recorder had delivered and declares it too.
TEST_F(Session, TheFileDeclaresItsBlocksWhileRecordingAndAtAnAbruptEnd) {
    session.ButtonPressed(4);
    recorder.arrive(block(1000, 7));
    recorder.arrive(block(500, 8));
    const auto hidden = [&] {
        for (const auto& e : fs::directory_iterator(path.parent_path()))
            if (pl::temp::isPartialName(e.path().filename().string())) return e.path();
        return fs::path();
    };
    const fs::path file = hidden();
    ASSERT_FALSE(file.empty());
    const auto declared = [&] {
        const auto info = pl::wav::readInfo(file.string());
        EXPECT_TRUE(info.ok()) << info.text();
        EXPECT_EQ(info->declaredBytes + 44, fs::file_size(file));
        return info.ok() ? info->declaredBytes / 4 : 0;
    };
    EXPECT_EQ(declared(), 1500u);

    auto events = recorder.events;
    recorder.events.endArrayRecord = nullptr;  // delivered, its event not handled yet
    recorder.arrive(block(250, 9));
    recorder.events = events;
    recorder.rest = block(123, 10);  // the block being filled
    session.SaveForExit();
    EXPECT_EQ(declared(), 1873u);
    EXPECT_TRUE(view.errors.empty());
    std::vector<int16_t> expected = block(1000, 7);
    for (auto b : {block(500, 8), block(250, 9), block(123, 10)}) expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(readAll(file), expected);
}

// ---- devices and mixer ----------------------------------------------------------------------

// A recorder whose inputs are a table; it fails the test when a device beyond its count is
// asked for.
struct TableRecorder : pl::sound::AudioRecord {
    std::vector<std::pair<std::string, bool>> devices;  // name, usable
    int32_t current = 0;
    int32_t asked = -1;
    void setEvents(pl::sound::RecordEvents) override {}
    bool SetFormat(int32_t, int32_t) override { return true; }
    int32_t sampleRate() const override { return 44100; }
    int32_t channels() const override { return 2; }
    int32_t BufferSize() const override { return 1; }
    void setBufferSize(int32_t) override {}
    void Record() override {}
    int32_t Status() const override { return 0; }
    std::string LastError() const override { return {}; }
    void Stop() override {}
    void CutBlock() override {}
    bool recording() const override { return false; }
    bool GetArray(std::vector<int16_t>&) override { return false; }
    int64_t Position() const override { return 0; }
    void GetVisualData(int32_t, std::vector<int16_t>&) const override {}
    int32_t DeviceCount() const override { return int32_t(devices.size()); }
    int32_t Device() const override { return current; }
    void setDevice(int32_t d) override {
        EXPECT_LT(d, DeviceCount());
        current = d;
    }
    std::string DeviceName() const override { return devices.at(size_t(current)).first; }
    bool DeviceUsable() const override { return devices.at(size_t(current)).second; }
};

TEST(RecorderDevices, UsableInputsListedWithTheirNumbers) {
    struct Case {
        std::vector<bool> usable;
        int32_t current;
        std::vector<int32_t> listed;
        int initial;
    };
    const Case cases[] = {
        {{true}, 0, {0}, 0},
        {{true, true, true}, 2, {0, 1, 2}, 2},          // the last device is asked for too
        {{false, true, false, true}, 3, {1, 3}, 1},    // positions differ from numbers
        {{false, true, false, true}, 2, {1, 3}, 1},    // current unusable: position capped
        {{false, false}, 0, {}, -1},
        {{}, 0, {}, -1},
    };
    for (const Case& c : cases) {
        TableRecorder rec;
        for (size_t i = 0; i < c.usable.size(); ++i) rec.devices.push_back({"in " + std::to_string(i), c.usable[i]});
        rec.current = c.current;
        const InputDeviceList list = ListInputDevices(rec);
        std::vector<int32_t> numbers;
        for (const auto& e : list.entries) {
            numbers.push_back(e.device);
            EXPECT_EQ(e.name, "in " + std::to_string(e.device));
        }
        EXPECT_EQ(numbers, c.listed);
        EXPECT_EQ(list.initial, c.initial);
        EXPECT_EQ(rec.current, c.current);  // left on its device
    }
    FakeAudioPlayer player;
    EXPECT_EQ(ChooseOutputDevice(player), 0);
}

// A mixer of a table of lines with a single-source rule and a volume step, as sound cards have.
struct TableMixer : pl::sound::MixerLines {
    struct Line {
        int32_t volume = 30000, balance = 50;
        bool selected = false;
    };
    std::vector<Line> lines;
    int32_t source = 0;
    int32_t step = 1;
    void setGainChange(std::function<void(int32_t)>) override {}
    int32_t SourceCount() const override { return int32_t(lines.size()); }
    int32_t Source() const override { return source; }
    void setSource(int32_t l) override {
        EXPECT_LT(l, SourceCount());
        source = l;
    }
    std::string SourceName() const override { return "line " + std::to_string(source); }
    bool SourceHasVolume() const override { return true; }
    int32_t SourceVolume() const override { return lines.at(size_t(source)).volume; }
    void setSourceVolume(int32_t v) override { lines.at(size_t(source)).volume = v / step * step; }
    bool SourceHasBalance() const override { return source % 2 == 0; }
    int32_t SourceBalance() const override { return lines.at(size_t(source)).balance; }
    void setSourceBalance(int32_t b) override { lines.at(size_t(source)).balance = std::clamp(b, 20, 80); }
    bool SourceSelectable() const override { return true; }
    bool SourceSelected() const override { return lines.at(size_t(source)).selected; }
    void setSourceSelected(bool on) override {
        if (!on) return;
        for (auto& l : lines) l.selected = false;
        lines.at(size_t(source)).selected = true;
    }
    int32_t SourceAdvanced() const override { return -1; }
};

TEST(RecorderMixerTest, ColumnsAndScrollRange) {
    struct Case {
        int lines;
        int columns;
        int scrollMax;
    };
    // At most eight columns; seven or eight outgrow the picture and scroll one column a step.
    const Case cases[] = {{0, 0, 1}, {1, 1, 1}, {6, 6, 1}, {7, 7, 2}, {8, 8, 3}, {12, 8, 3}};
    for (const Case& c : cases) {
        TableMixer m;
        m.lines.resize(size_t(c.lines));
        if (c.lines > 0) m.lines.back().selected = true;
        RecorderMixer mixer(m);
        mixer.Build();
        EXPECT_EQ(int(mixer.Columns().size()), c.columns) << c.lines;
        EXPECT_EQ(mixer.ScrollMax(), c.scrollMax) << c.lines;
        EXPECT_EQ(mixer.SrcIndex(), c.lines > 0 && c.lines <= 8 ? c.lines - 1 : -1) << c.lines;
        if (c.columns) {
            EXPECT_EQ(mixer.Columns()[0].volumeSlider, 65535 - 30000);
        }
    }
    // A device with fewer lines afterwards keeps the range.
    TableMixer m;
    m.lines.resize(8);
    RecorderMixer mixer(m);
    mixer.Build();
    m.lines.resize(2);
    mixer.Build();
    EXPECT_EQ(mixer.ScrollMax(), 3);
    EXPECT_EQ(RecorderMixer::FrameLeftTwips(1), 0);
    EXPECT_EQ(RecorderMixer::FrameLeftTwips(3), -2520);
}

TEST(RecorderMixerTest, ChangesShowWhatTheMixerAccepted) {
    TableMixer m;
    m.lines.resize(3);
    m.lines[0].selected = true;
    m.step = 1000;
    RecorderMixer mixer(m);
    mixer.Build();

    // Volume rounded by the mixer: the slider snaps to it.
    EXPECT_EQ(mixer.SetVolume(1, 65535 - 12345), 65535 - 12000);
    EXPECT_EQ(m.lines[1].volume, 12000);
    // Balance refused beyond its range: the accepted value comes back.
    EXPECT_EQ(mixer.SetBalance(2, 95), 80);
    EXPECT_EQ(mixer.Columns()[2].balance, 80);
    // One source at a time: checking line 2 unchecks line 0; the current line is kept.
    m.source = 1;
    mixer.SetSelected(2, true);
    EXPECT_FALSE(mixer.Columns()[0].selected);
    EXPECT_TRUE(mixer.Columns()[2].selected);
    EXPECT_EQ(mixer.SrcIndex(), 2);
    EXPECT_EQ(m.source, 1);
    // Unchecking the only source is refused by this mixer: the box shows it checked again.
    mixer.SetSelected(2, false);
    EXPECT_TRUE(mixer.Columns()[2].selected);

    EXPECT_EQ(mixer.GainChange(60000), 5535);
    mixer.SrcVolumeBusy = true;
    EXPECT_EQ(mixer.GainChange(60000), -1);
    // Lines beyond the columns are never touched.
    EXPECT_EQ(mixer.SetVolume(5, 0), 0);
}

// ---- the real thing -------------------------------------------------------------------------

// On the private sound server the default input is the monitor of what is played: a short
// recording made by the session, while another player plays a tone, holds that tone.
TEST(RecorderOnServer, RecordingHoldsThePlayedTone) {
    pl::test::SoundServer server;
    if (!server.running()) GTEST_SKIP() << "no private sound server: " << server.why();
    const auto app = pl::test::makeApplication();
    auto pump = [](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };

    auto toneOut = pl::sound::createAudioPlayer();
    auto recorder = pl::sound::createAudioRecord();
    auto player = pl::sound::createAudioPlayer();
    TestView view;
    view.pump = [] { QCoreApplication::processEvents(); };
    RecorderSession session(*recorder, *player, view);
    RecordingFiles files;
    session.SetRecordPath(files.NewRecording());

    const int frames = 44100 * 8;
    std::vector<int16_t> tone(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) tone[2 * i] = tone[2 * i + 1] = int16_t(12000 * std::sin(2 * M_PI * 1000 * i / 44100));
    ASSERT_TRUE(toneOut->SetFormat(44100, 2));
    toneOut->Play();
    ASSERT_EQ(toneOut->Status(), 0) << toneOut->LastError();
    toneOut->PlayArray(tone);
    pump(300);
    session.ButtonPressed(4);
    ASSERT_EQ(session.State(), RecorderState::Recording) << (view.errors.empty() ? "" : view.errors[0]);
    QElapsedTimer t;
    t.start();
    while ((view.times.empty() || view.times.back() < 1200) && t.elapsed() < 8000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    session.ButtonPressed(3);
    toneOut->Stop();
    ASSERT_TRUE(view.errors.empty()) << view.errors[0];
    EXPECT_TRUE(session.CanOpenToCut());
    EXPECT_FALSE(view.times.empty());

    int rate = 0, channels = 0;
    const auto all = readAll(session.RecordPath(), &rate, &channels);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(channels, 2);
    // Three blocks of 500 ms at least, whole blocks and the rest.
    ASSERT_GE(all.size(), size_t(44100));
    EXPECT_EQ(int64_t(all.size()) / 2, session.Length());
    // Skip the first tenth of a second (the stream may start with silence).
    const std::vector<int16_t> middle(all.begin() + 4410 * 2, all.begin() + 4410 * 2 * 8);
    EXPECT_GT(pl::test::ToneShare(middle, 1000, 44100), 0.8);
}


// The recorder's Play plays the recording to its last frame: the sink's monitor holds every
// frame of it.
TEST(RecorderOnServer, PlayIsHeardToTheLastFrame) {
    pl::test::SoundServer server;
    if (!server.running()) GTEST_SKIP() << "no private sound server: " << server.why();
    const auto app = pl::test::makeApplication();
    RecordingFiles files;
    const fs::path path = files.NewRecording();
    const int frames = 44100 + 4321;
    ASSERT_TRUE(writeRecording(path, pl::test::LiftedTone(frames)));
    auto recorder = pl::sound::createAudioRecord();
    auto player = pl::sound::createAudioPlayer();
    TestView view;
    RecorderSession session(*recorder, *player, view);
    session.SetRecordPath(path);
    pl::test::MonitorCapture capture;
    ASSERT_TRUE(capture.Start());
    session.StartReplay();
    ASSERT_EQ(session.State(), RecorderState::PlayingBack) << (view.errors.empty() ? "" : view.errors[0]);
    QElapsedTimer t;
    t.start();
    while (session.State() != RecorderState::Idle && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(session.State(), RecorderState::Idle);
    const pl::test::HeardSpan h = pl::test::Heard(capture.Stop());
    EXPECT_EQ(h.span, frames);
    EXPECT_EQ(h.silentInside, 0);
}

// The session on the private sound server, recording the monitor of a long tone.
class SessionOnServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.running()) GTEST_SKIP() << "no private sound server: " << server.why();
        app = pl::test::makeApplication();
        toneOut = pl::sound::createAudioPlayer();
        recorder = pl::sound::createAudioRecord();
        player = pl::sound::createAudioPlayer();
        view.pump = [] { QCoreApplication::processEvents(); };
        session = std::make_unique<RecorderSession>(*recorder, *player, view);
        session->SetRecordPath(files.NewRecording());
        playTone();
    }
    void playTone() {
        const int frames = 44100 * 20;
        std::vector<int16_t> tone(size_t(frames) * 2);
        for (int i = 0; i < frames; ++i)
            tone[2 * i] = tone[2 * i + 1] = int16_t(12000 * std::sin(2 * M_PI * 1000 * i / 44100));
        ASSERT_TRUE(toneOut->SetFormat(44100, 2));
        toneOut->Play();
        ASSERT_EQ(toneOut->Status(), 0) << toneOut->LastError();
        toneOut->PlayArray(tone);
    }
    bool waitFor(const std::function<bool()>& done, int ms) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
    int32_t shown() const { return view.times.empty() ? -1 : view.times.back(); }

    pl::test::SoundServer server;
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<pl::sound::AudioPlayer> toneOut, player;
    std::unique_ptr<pl::sound::AudioRecord> recorder;
    TestView view;
    RecordingFiles files;
    std::unique_ptr<RecorderSession> session;
};

// The server ends in the middle of a recording: the window says the input is gone, what was
// captured is the recording (closed, readable, playable), and once the server is back the
// window records and plays again.
TEST_F(SessionOnServer, ServerEndingMidwayKeepsTheRecordingAndRecordingGoesOnLater) {
    session->ButtonPressed(4);
    ASSERT_EQ(session->State(), RecorderState::Recording) << (view.errors.empty() ? "" : view.errors[0]);
    ASSERT_TRUE(waitFor([&] { return shown() >= 1200; }, 8000));
    server.kill();
    ASSERT_TRUE(waitFor([&] { return !view.gone.empty(); }, 8000)) << "the loss was never told";
    EXPECT_EQ(view.gone[0], SoundLoss::Input);
    EXPECT_TRUE(view.errors.empty()) << view.errors[0];
    EXPECT_EQ(session->State(), RecorderState::Idle);
    EXPECT_TRUE(session->CanOpenToCut());
    const auto kept = readAll(session->RecordPath());
    EXPECT_GE(int64_t(kept.size()) / 2, 44100);
    EXPECT_EQ(int64_t(kept.size()) / 2, session->Length());

    // Away for a few seconds. then back.
    waitFor([] { return false; }, 4500);
    ASSERT_TRUE(server.restart()) << server.why();
    waitFor([] { return false; }, 300);
    playTone();
    // The kept recording plays to its end.
    session->ButtonPressed(1);
    ASSERT_EQ(session->State(), RecorderState::PlayingBack) << (view.errors.empty() ? "" : view.errors.back());
    ASSERT_TRUE(waitFor([&] { return session->State() == RecorderState::Idle; }, 10000));
    // And a new recording works.
    view.times.clear();
    session->ButtonPressed(4);
    ASSERT_EQ(session->State(), RecorderState::Recording) << (view.errors.empty() ? "" : view.errors.back());
    ASSERT_TRUE(waitFor([&] { return shown() >= 600; }, 8000));
    session->ButtonPressed(3);
    EXPECT_TRUE(view.errors.empty()) << view.errors.back();
    EXPECT_EQ(view.gone.size(), 1u);
    const auto again = readAll(session->RecordPath());
    EXPECT_GE(int64_t(again.size()) / 2, 44100 / 2);
    const std::vector<int16_t> middle(again.begin() + 4410 * 2, again.begin() + 4410 * 2 * 4);
    EXPECT_GT(pl::test::ToneShare(middle, 1000, 44100), 0.8);
}

// On the server: a recording that ends during a pause, by Stop or because the server ended,
// holds exactly the count shown at the pause, and the time then shows its length.
TEST_F(SessionOnServer, EndedWhilePausedHoldsTheCountShownAtThePause) {
    for (const bool lose : {false, true}) {
        SCOPED_TRACE(lose ? "server ended" : "stopped");
        view.times.clear();
        session->ButtonPressed(4);
        ASSERT_EQ(session->State(), RecorderState::Recording) << (view.errors.empty() ? "" : view.errors.back());
        ASSERT_TRUE(waitFor([&] { return shown() >= 700; }, 8000));
        session->ButtonPressed(2);
        const std::string count = view.panels[3];
        const int32_t time = shown();
        waitFor([] { return false; }, 400);  // captured during the pause
        if (lose) {
            server.kill();
            ASSERT_TRUE(waitFor([&] { return !view.gone.empty(); }, 8000)) << "the loss was never told";
        } else {
            session->ButtonPressed(3);
        }
        EXPECT_EQ(session->State(), RecorderState::Idle);
        const int64_t kept = int64_t(readAll(session->RecordPath()).size()) / 2;
        EXPECT_EQ(count, "Samples :  " + std::to_string(kept));
        EXPECT_EQ(session->Length(), kept);
        EXPECT_EQ(time, int32_t(kept * 1000 / 44100));
        EXPECT_EQ(shown(), time);
    }
}

// Ten times over: play, record, the server ends, it comes back, record and play again. Nothing
// ends the program, every recording is readable and as long as counted, and every frame played
// after the restart is heard (in the new recording, made from what the sink plays).
TEST_F(SessionOnServer, TenServerRestartsWhilePlayingAndRecording) {
    auto out = pl::sound::createAudioPlayer();
    ASSERT_TRUE(out->SetFormat(44100, 2));
    int ends = 0;
    pl::sound::PlayerEvents outEvents;
    outEvents.endPlay = [&] { ++ends; };
    out->setEvents(outEvents);
    int toneLost = 0;
    pl::sound::PlayerEvents toneEvents;
    toneEvents.lost = [&](const std::string&) { ++toneLost; };
    toneOut->setEvents(toneEvents);
    auto error = [&] { return view.errors.empty() ? std::string() : view.errors.back(); };

    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // Playing (the tone, later silence) and recording, then the server ends.
        view.times.clear();
        const size_t gone = view.gone.size();
        const int lostBefore = toneLost;
        session->ButtonPressed(4);
        ASSERT_EQ(session->State(), RecorderState::Recording) << error();
        ASSERT_TRUE(waitFor([&] { return shown() >= 100; }, 8000));
        server.kill();
        ASSERT_TRUE(waitFor([&] { return view.gone.size() > gone && toneLost > lostBefore; }, 8000))
            << "the loss was never told";
        EXPECT_EQ(session->State(), RecorderState::Idle);
        const int64_t kept = int64_t(readAll(session->RecordPath()).size()) / 2;
        EXPECT_GE(kept, 4410);
        EXPECT_EQ(kept, session->Length());

        // Back: silence keeps the sink running, the recorder records it, and a tone played into
        // it is in the recording whole.
        ASSERT_TRUE(server.restart()) << server.why();
        toneOut->Play();
        ASSERT_EQ(toneOut->Status(), 0) << toneOut->LastError();
        toneOut->PlayArray(std::vector<int16_t>(44100 * 2 * 20));
        view.times.clear();
        session->ButtonPressed(4);
        ASSERT_EQ(session->State(), RecorderState::Recording) << error();
        ASSERT_TRUE(waitFor([&] { return shown() >= 100; }, 8000));
        const int frames = 2205 + 331 * round;
        ends = 0;
        out->Play();
        ASSERT_EQ(out->Status(), 0) << out->LastError();
        out->PlayArray(pl::test::LiftedTone(frames));
        ASSERT_TRUE(waitFor([&] { return ends > 0; }, 5000));
        const int32_t heardAt = shown();
        ASSERT_TRUE(waitFor([&] { return shown() >= heardAt + 300; }, 5000));  // the monitor lags behind
        session->ButtonPressed(3);
        EXPECT_TRUE(view.errors.empty()) << error();
        const std::vector<int16_t> again = readAll(session->RecordPath());
        EXPECT_EQ(int64_t(again.size()) / 2, session->Length());
        const pl::test::HeardSpan h = pl::test::Heard(again);
        EXPECT_EQ(h.span, frames);
        EXPECT_EQ(h.silentInside, 0);
        // The recording plays.
        session->ButtonPressed(1);
        EXPECT_EQ(session->State(), RecorderState::PlayingBack) << error();
        session->ButtonPressed(3);
    }
}

// A pause keeps everything counted before it (the file is not cut back to whole 500-ms
// blocks), and the time display moves at once on a second recording and after a resume.
TEST_F(SessionOnServer, PauseKeepsWhatWasCountedAndTheDisplaysMoveAtOnce) {
    session->ButtonPressed(4);
    ASSERT_EQ(session->State(), RecorderState::Recording);
    ASSERT_TRUE(waitFor([&] { return shown() >= 1700; }, 8000));
    session->ButtonPressed(2);
    const int64_t atPause = session->SampleOrigin();
    EXPECT_GT(atPause, 0);
    waitFor([] { return false; }, 600);  // captured during the pause: left out
    session->ButtonPressed(3);
    EXPECT_EQ(session->Length(), atPause);
    EXPECT_EQ(int64_t(readAll(session->RecordPath()).size()) / 2, atPause);

    // A second recording in the same window: its time shows from the start, no more than what
    // the recorder has taken in by then, however late a busy machine lets it come (a display
    // that stood still would first show a time past the first recording's length).
    view.times.clear();
    session->ButtonPressed(4);
    ASSERT_TRUE(waitFor([&] { return !view.times.empty(); }, 8000));
    EXPECT_LE(view.times.front(), recorder->SamplesToMilliseconds(recorder->Position())) << "the time stood still";
    // Pause and resume: the time goes on from the pause at once.
    ASSERT_TRUE(waitFor([&] { return shown() >= 1500; }, 8000));
    session->ButtonPressed(2);
    const int32_t paused = shown();
    waitFor([] { return false; }, 300);
    const size_t before = view.times.size();
    session->ButtonPressed(4);
    ASSERT_TRUE(waitFor([&] { return view.times.size() > before; }, 8000));
    EXPECT_GE(view.times[before], paused);
    // What came in during the pause does not count: no more than the pause's time and what the
    // recorder has taken in since the resume (one for the rounding of each).
    EXPECT_LE(view.times[before], paused + 1 + recorder->SamplesToMilliseconds(recorder->Position())) << "the time stood still";
    session->ButtonPressed(3);
    EXPECT_TRUE(view.errors.empty());
}

}  // namespace

namespace {

// Pause and resume of the recorder's playback, three times, on a busy machine: the sink's
// monitor holds every frame of the recording once, in order, with silence only at the pauses.
// Once both are pressed while the server stands still (SIGSTOP): neither waits, and the resume
// goes on from the server's count once it runs again.
TEST(RecorderOnServer, PauseAndResumeHearEveryFrameOnce) {
    pl::test::SoundServer server;
    if (!server.running()) GTEST_SKIP() << "no private sound server: " << server.why();
    const auto app = pl::test::makeApplication();
    RecordingFiles files;
    const fs::path path = files.NewRecording();
    const int frames = 44100 * 4 + 321;
    ASSERT_TRUE(writeRecording(path, pl::test::CountingFrames(frames)));
    auto recorder = pl::sound::createAudioRecord();
    auto player = pl::sound::createAudioPlayer();
    TestView view;
    RecorderSession session(*recorder, *player, view);
    session.SetRecordPath(path);
    const pl::test::BusyCores busy(90);
    pl::test::MonitorCapture capture;
    ASSERT_TRUE(capture.Start());
    auto pumpUntil = [](const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    };
    session.StartReplay();
    ASSERT_EQ(session.State(), RecorderState::PlayingBack) << (view.errors.empty() ? "" : view.errors[0]);
    struct Pause {
        int64_t at;
        bool serverStopped;
    };
    for (const Pause pause : {Pause{22050, false}, Pause{44100 + 1234, true}, Pause{88200 + 777, false}}) {
        const int64_t at = pause.at;
        SCOPED_TRACE(at);
        ASSERT_TRUE(pumpUntil([&] { return session.SampleOrigin() + player->Position() >= at; }));
        if (pause.serverStopped) {
            ::kill(server.pid(), SIGSTOP);
            const pl::test::ThreadSleep held;
            session.ButtonPressed(2);
            ASSERT_EQ(session.State(), RecorderState::PlaybackPaused);
            EXPECT_TRUE(player->Counting());
            session.ButtonPressed(1);
            EXPECT_EQ(session.State(), RecorderState::PlayingBack);
            EXPECT_LT(held.asleepMs(), 250);
            ::kill(server.pid(), SIGCONT);
            continue;
        }
        session.ButtonPressed(2);
        ASSERT_EQ(session.State(), RecorderState::PlaybackPaused);
        // The pause lasts until the monitor has run on past what was heard before it; the
        // server's count of the pause has come by then.
        const int64_t captured = capture.Captured();
        ASSERT_TRUE(pumpUntil([&] { return capture.Captured() > captured + 4410; }));
        ASSERT_FALSE(player->Counting());
        const int64_t pausedAt = session.SampleOrigin();
        session.ButtonPressed(1);
        ASSERT_EQ(session.State(), RecorderState::PlayingBack) << (view.errors.empty() ? "" : view.errors[0]);
        EXPECT_EQ(session.SampleOrigin(), pausedAt);
    }
    ASSERT_TRUE(pumpUntil([&] { return session.State() == RecorderState::Idle; }));

    const pl::test::CountedHearing h = pl::test::HearCounted(capture.Stop());
    EXPECT_TRUE(h.everyFrameOnce(frames)) << h.text();
    // A silence for each pause; the server that stood still while playing may fall short once
    // more as its clock jumps on.
    EXPECT_LE(h.silentRuns, 3 + 1);
}

}  // namespace
