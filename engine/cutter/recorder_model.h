#pragma once

// What the recorder window decides, without widgets: the device list, the mixer columns, and
// the transport (record, pause, resume, stop, playback with its position slider, hand-over).
// The window shows what these classes report and forwards its events to them.
//
// Thread model: everything runs on the window thread; the recorder and the player raise their
// events there. StopRecording pumps events once, so a block delivered in that moment is
// written before the rest.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/audio_file_reader.h"
#include "platform/audio/audio_file_writer.h"
#include "platform/sound/audio_player.h"
#include "platform/sound/audio_record.h"
#include "platform/sound/mixer_lines.h"

namespace pl {
class JobTempFolder;
}

namespace pl::cutter {

// ---- devices --------------------------------------------------------------------------------

struct InputDevice {
    std::string name;
    int32_t device = 0;  // the recorder's device number
};

// The usable inputs, in device order, and the list position to start on: the entry of the
// recorder's current device, else the last one; -1 when the list is empty. The recorder's
// device is left as it was.
struct InputDeviceList {
    std::vector<InputDevice> entries;
    int initial = -1;
};
InputDeviceList ListInputDevices(sound::AudioRecord& recorder);

// Selects the first usable output of the player and returns it; -1 (device left alone) when
// there is none.
int32_t ChooseOutputDevice(sound::AudioPlayer& player);

// ---- mixer ----------------------------------------------------------------------------------

inline constexpr int kMixerColumns = 8;
inline constexpr int kMixerColumnTwips = 1260;
inline constexpr int kMixerPictureTwips = 7635;  // the visible width of the mixer

struct MixerColumn {
    std::string name;
    bool hasVolume = false;
    int32_t volumeSlider = 0;  // 65535 - volume: full volume sits at the top of the slider
    bool hasBalance = false;
    int32_t balance = 50;      // 0 left .. 100 right
    bool selectable = false;
    bool selected = false;
    bool advanced = false;
};

// The mixer columns of the input's lines, each value as the mixer reports it back.
class RecorderMixer {
public:
    explicit RecorderMixer(sound::MixerLines& lines) : lines_(lines) {}

    // Reads lines 0 .. min(lines, 8) - 1 into the columns; resets SrcVolumeBusy. The scroll
    // range grows when the columns outgrow the picture and is never lowered again.
    void Build();
    // No columns (no input to show).
    void Clear() {
        columns_.clear();
        srcIndex_ = -1;
    }
    const std::vector<MixerColumn>& Columns() const { return columns_; }
    // Highest line shown; -1 without lines.
    int CountSrc() const { return int(columns_.size()) - 1; }
    // The last line that reads as selected; -1 when none does.
    int SrcIndex() const { return srcIndex_; }
    bool SrcVolumeBusy = false;

    // Width of the mixer frame in twips, the scroll bar's maximum (its minimum is 1), and the
    // frame's left edge for a scroll value: value 1 shows column 0, each step one column.
    int FrameWidthTwips() const { return int(columns_.size()) * kMixerColumnTwips; }
    int ScrollMax() const { return scrollMax_; }
    static int FrameLeftTwips(int scrollValue) { return kMixerColumnTwips - scrollValue * kMixerColumnTwips; }

    // A slider released at sliderValue: the line gets 65535 - sliderValue; returns the slider
    // value for what the mixer accepted.
    int32_t SetVolume(int line, int32_t sliderValue);
    // Returns the balance the mixer accepted.
    int32_t SetBalance(int line, int32_t balance);
    // Checks or unchecks a line as a recording source, then reads every line's flag back (the
    // mixer may change others); the current line is restored.
    void SetSelected(int line, bool on);
    void Advanced(int line);
    // An outside volume change of the selected line: the new slider value of column
    // SrcIndex(), or -1 when the sliders are to stay (busy, or no selected line shown).
    int32_t GainChange(int32_t newVolume) const;

private:
    bool shown(int line) const { return line >= 0 && line < int(columns_.size()); }

    sound::MixerLines& lines_;
    std::vector<MixerColumn> columns_;
    int srcIndex_ = -1;
    int scrollMax_ = 1;
};

// ---- recording and playback ----------------------------------------------------------------

// The recordings of one program run: each in a private temporary folder under a unique name.
// Everything left in it goes when the object does (at program end); a recording handed to the
// cutter is the cutter's document from then on and is no longer the recorder's to delete.
class RecordingFiles {
public:
    RecordingFiles();
    ~RecordingFiles();
    RecordingFiles(const RecordingFiles&) = delete;
    RecordingFiles& operator=(const RecordingFiles&) = delete;

    // Deletes the previous recording unless it was handed over, then reserves a fresh name.
    // Empty (and *error) when the private folder cannot be made.
    std::filesystem::path NewRecording(std::string* error = nullptr);
    // Deletes the current recording (Cancel).
    void Discard();
    // The current recording becomes the cutter's: it survives the next NewRecording.
    void HandOver();
    // The program ends without the user's asking (a signal): when the object goes, the folder
    // stays with every recording in it, for the next start to move where the user finds them.
    void KeepAtEnd() { keep_ = true; }
    const std::filesystem::path& Current() const { return current_; }

private:
    std::unique_ptr<JobTempFolder> folder_;
    std::filesystem::path current_;
    std::vector<std::filesystem::path> handed_;
    bool keep_ = false;
};

enum class SoundLoss { Input, Output };

// Why recording or playing back stopped short, for the window to say in its user's language;
// the component's own words follow as a detail.
enum class RecorderProblem {
    FileNotWritable,      // "The recording file cannot be written"
    CannotStart,          // "The recording could not start"
    CannotGoOn,           // "The recording could not go on"
    WritingFailed,        // "Writing the recording failed"
    CannotPlayFormat,     // "The recording cannot be played in its format"
    PlaybackCannotStart,  // "Playback could not start"
    PlaybackCannotGoOn,   // "Playback could not go on"
    NoPlace,              // "No place for the recording"
};
const char* RecorderProblemText(RecorderProblem problem);

// What the window shows; the session tells it.
class RecorderView {
public:
    virtual ~RecorderView() = default;
    // A problem and its detail; by default in English through ShowError.
    virtual void ShowProblem(RecorderProblem problem, const std::string& detail) {
        ShowError(std::string(RecorderProblemText(problem)) + (detail.empty() ? "." : ": " + detail));
    }
    virtual void ShowLevels(const std::vector<int16_t>& data) = 0;  // empty: clear
    virtual void SetTime(int32_t ms) = 0;
    virtual void SetPanel(int panel, const std::string& text) = 0;  // status bar panel 1..3
    virtual void SetSliderValue(int value) = 0;                     // 0..100
    virtual void SetStopped() = 0;                                  // transport to its stopped look
    virtual void StateChanged() = 0;                                // buttons follow the state
    virtual void ShowError(const std::string& text) = 0;
    // The sound input went away while recording (what was captured is kept as the recording),
    // or the sound output while playing back.
    virtual void ShowSoundGone(SoundLoss what) = 0;
    virtual void ProcessEvents() = 0;
};

enum class TransportButton { Play = 1, Pause = 2, Stop = 3, Record = 4, Loop = 7 };

enum class RecorderState { Idle, Recording, RecordingPaused, PlayingBack, PlaybackPaused };
const char* RecorderStateText(RecorderState state);

class RecorderSession {
public:
    // The recording is written as 16-bit PCM at this rate and channel count.
    static constexpr int kRate = 44100;
    static constexpr int kChannels = 2;
    static constexpr int kLevelValues = 22050;

    // Takes over the recorder's and the player's events for as long as it lives.
    RecorderSession(sound::AudioRecord& recorder, sound::AudioPlayer& player, RecorderView& view);
    ~RecorderSession();

    // The file that recordings go to (the window's RecordPath).
    void SetRecordPath(const std::filesystem::path& path) { recordPath_ = path; }
    const std::filesystem::path& RecordPath() const { return recordPath_; }

    RecorderState State() const;
    bool Recording() const { return recording_; }
    bool PlayingBack() const { return playingBack_; }
    bool Paused() const { return paused_; }
    int64_t SampleOrigin() const { return sampleOrigin_; }
    int SliderValue() const { return sliderValue_; }
    bool SliderHeld() const { return sliderHeld_; }
    // A finished recording exists (Open to cut is offered).
    bool HasRecording() const { return hasRecording_; }

    // Which transport buttons do something now. Play during a recording and Record during
    // playback are never offered: each mode is ended by Stop first.
    bool Enabled(TransportButton button) const;
    // Open to cut and Cancel wait for a running recording to stop.
    bool CanOpenToCut() const { return hasRecording_ && !recording_; }
    bool CanCancel() const { return !recording_; }
    // The window may close (by its close box) only while idle.
    bool CanClose() const { return !recording_ && !playingBack_; }

    void ButtonPressed(int button, bool loopState = false);

    void StartRecording();
    void PauseRecording();
    void ResumeRecording();
    void StopRecording();
    void StartReplay();
    void PauseReplay();
    void ResumeReplay();
    void StopReplay();

    // Events.
    void EndArrayRecord(int32_t nBlock);
    void RecorderTimer(int32_t currentSamples);
    void PlayerTimer(int32_t currentSamples);
    void RequestOnLoadArray() { FeedReplay(); }
    void EndPlay() { StopReplay(); }
    void InputLost(const std::string& why);
    void OutputLost(const std::string& why);
    void SliderPressed();
    void SliderScrolling(int value);
    void SliderReleased(int value);

    // Both end what runs; then the caller hands the file over or deletes it.
    void StopAll();
    // The process ends at once (its display went away and the toolkit calls exit): everything
    // the recorder has received, the block being filled included, reaches the file and its
    // header declares it. The file stays open under its hidden name for the next start to keep;
    // the recorder's events are let go (nothing is shown), the window is not touched.
    void SaveForExit();

    int64_t Length() const;

private:
    void FeedReplay();
    void write(const std::vector<int16_t>& block);
    void showStarted();  // the file's name and format, once sound comes in
    void finishRecording(bool inputGone);
    void failRecording(RecorderProblem problem, const std::string& detail);
    void showCount(int64_t samples);  // time display and sample panel
    void replayCounted(int64_t samples);
    void resumeReplay();

    sound::AudioRecord& recorder_;
    sound::AudioPlayer& player_;
    RecorderView& view_;
    audio::AudioFileWriter writer_;
    audio::AudioFileReader reader_;
    std::filesystem::path recordPath_;
    bool recording_ = false, playingBack_ = false, paused_ = false;
    bool sliderHeld_ = false, hasRecording_ = false;
    bool writeFailed_ = false, stopping_ = false, panelsShown_ = false;
    std::string writeError_;
    int64_t written_ = 0;      // samples in the recording being written
    int64_t knownLength_ = 0;  // samples in the last finished recording
    int64_t sampleOrigin_ = 0;
    // A paused playback's place waits for the player's count (pauseEstimate_ went into
    // sampleOrigin_ meanwhile); a resume pressed then waits for it too.
    bool replayCounting_ = false, resumeWaiting_ = false;
    int64_t pauseEstimate_ = 0;
    int sliderValue_ = 0;
    int32_t replayBlockSize_ = 0;
};

}  // namespace pl::cutter
