#pragma once

// The recorder window: its first tab chooses the input and mixes its lines, its second records,
// plays the recording back and hands it to the cutter. What it decides lives in
// recorder_model.h; the window shows it and forwards its events.

#include <QDialog>
#include <array>
#include <functional>
#include <memory>

#include "engine/cutter/recorder_model.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollBar;
class QSlider;
class QTabWidget;
class QToolButton;

namespace pl::cutter {

class CutterSelect;

// Two peak bars drawn from the latest level data; empty data clears them.
class LevelMeter : public QWidget {
public:
    explicit LevelMeter(QWidget* parent) : QWidget(parent) {}
    void ShowData(const std::vector<int16_t>& data);
    int left = 0, right = 0;  // 0..32767

protected:
    void paintEvent(QPaintEvent*) override;
};

class Tollick : public QDialog, public RecorderView {
    Q_OBJECT
public:
    // The window works on the sound objects it is given (tests pass fakes) and records into
    // files' current recording.
    Tollick(QWidget* owner, RecordingFiles& files, std::unique_ptr<sound::AudioRecord> recorder,
            std::unique_ptr<sound::AudioPlayer> player, std::unique_ptr<sound::MixerLines> mixer);
    ~Tollick() override;

    // The load step: captions, devices, mixer, a fresh recording file.
    void Load();

    // How the window ended: the recording to hand to the cutter (empty after Cancel or close).
    QString HandOverPath;

    void DeviceCombo_Click(int position);
    void ButtonPressed(int button);
    void Command1_Click();  // Open to cut
    void Command3_Click();  // Cancel
    // The program ends without the user's asking (a signal): a running recording is stopped and
    // finished as by Stop, without a message, and the window ends as by its close box.
    void EndForExit();

    // Message boxes go through here so tests can see them.
    std::function<void(const QString& text)> MessageBox;

    sound::AudioRecord& AudioRecordEx() { return *recorder_; }
    sound::AudioPlayer& AudioPlayer1() { return *player_; }
    RecorderSession& Session() { return *session_; }
    RecorderMixer& Mixer() { return *mixerModel_; }
    const InputDeviceList& Devices() const { return devices_; }

    // Controls, named as in the design.
    QTabWidget* SSTab1 = nullptr;
    QWidget* Picture1 = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* DeviceCombo = nullptr;
    QWidget* Frame14 = nullptr;
    QScrollBar* HScroll1 = nullptr;
    struct Column {
        QLabel* Label = nullptr;
        QLabel* Label2 = nullptr;
        QSlider* slBalance = nullptr;
        QLabel* Image2 = nullptr;
        QLabel* Image1 = nullptr;
        QLabel* Label3 = nullptr;
        QSlider* slVolume = nullptr;
        QCheckBox* chSelect = nullptr;
        QPushButton* cmdAdvanced = nullptr;
    };
    std::array<Column, kMixerColumns> Columns{};
    LevelMeter* AV1 = nullptr;
    QLabel* TimeDisplay1 = nullptr;
    std::array<QToolButton*, 5> Transport{};  // play, pause, stop, record, loop
    QSlider* PlayerVolume = nullptr;
    QSlider* slPosition = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command3 = nullptr;
    std::array<QLabel*, 3> StatusPanels{};

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;  // Escape closes like the close box

private:
    void buildControls();
    void buildMixerColumn(int i);
    void showMixer();
    void fillDevices();
    void chooseDevice(int position);  // the recorder takes the entry's input; the mixer shows it
    void syncButtons();
    // The recorder's one kind of message: a critical box (or the tests' MessageBox).
    void showBox(const QString& text);

    // RecorderView.
    void ShowLevels(const std::vector<int16_t>& data) override;
    void SetTime(int32_t ms) override;
    void SetPanel(int panel, const std::string& text) override;
    void SetSliderValue(int value) override;
    void SetStopped() override;
    void StateChanged() override;
    void ShowError(const std::string& text) override;
    void ShowSoundGone(SoundLoss what) override;
    void ShowProblem(RecorderProblem problem, const std::string& detail) override;
    void ProcessEvents() override;

    RecordingFiles& files_;
    std::unique_ptr<sound::AudioRecord> recorder_;
    std::unique_ptr<sound::AudioPlayer> player_;
    std::unique_ptr<sound::MixerLines> mixer_;
    std::unique_ptr<RecorderMixer> mixerModel_;
    std::unique_ptr<RecorderSession> session_;
    InputDeviceList devices_;
    bool loaded_ = false;
    bool ending_ = false;  // nobody is left to read a message
    bool outputChosen_ = false;
};

// Wires the recorder onto toolbar command 17 of the cutter window: the document is closed, the
// recorder opens modally, and "Open to cut" opens the recording as the cutter's document. The
// recordings live in a private folder that goes when the window does (at program end).
//
// Returned is what the program calls when it is told to end (a signal, on the window thread):
// a running recording is finished and the recorder window ends; the folder then stays with its
// recordings for the next start. When the toolkit ends the process itself (its display went
// away), an exit handler saves a running recording where it stands.
[[nodiscard]] std::function<void()> AttachRecorder(CutterSelect& window);

}  // namespace pl::cutter
