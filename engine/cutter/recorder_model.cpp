#include "engine/cutter/recorder_model.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/temp/job_temp.h"
#include "platform/temp/leftovers.h"

namespace pl::cutter {

// ---- devices --------------------------------------------------------------------------------

// The recorder counts its devices (numbers 0 .. count - 1); no number beyond is asked for.
InputDeviceList ListInputDevices(sound::AudioRecord& recorder) {
    InputDeviceList list;
    const int32_t count = recorder.DeviceCount();
    if (count < 1) return list;
    const int32_t current = recorder.Device();
    for (int32_t d = 0; d < count; ++d) {
        recorder.setDevice(d);
        if (recorder.DeviceUsable()) list.entries.push_back({recorder.DeviceName(), d});
    }
    recorder.setDevice(current);
    if (list.entries.empty()) return list;
    // Start on the current device; list positions and device numbers differ once an unusable
    // device is left out, so its entry is looked up rather than taken by position.
    for (size_t i = 0; i < list.entries.size(); ++i)
        if (list.entries[i].device == current) list.initial = int(i);
    if (list.initial < 0) list.initial = std::clamp(current, 0, int(list.entries.size()) - 1);
    return list;
}

int32_t ChooseOutputDevice(sound::AudioPlayer& player) {
    const int32_t count = player.DeviceCount();
    const int32_t current = player.Device();
    for (int32_t d = 0; d < count; ++d) {
        player.setDevice(d);
        if (player.DeviceUsable()) return d;
    }
    if (count > 0) player.setDevice(current);
    return -1;
}

// ---- mixer ----------------------------------------------------------------------------------

void RecorderMixer::Build() {
    const int n = std::clamp(lines_.SourceCount(), 0, kMixerColumns);
    columns_.assign(size_t(n), MixerColumn{});
    srcIndex_ = -1;
    for (int i = 0; i < n; ++i) {
        lines_.setSource(i);
        MixerColumn& c = columns_[size_t(i)];
        c.name = lines_.SourceName();
        c.hasVolume = lines_.SourceHasVolume();
        c.volumeSlider = 65535 - lines_.SourceVolume();
        c.hasBalance = lines_.SourceHasBalance();
        c.balance = lines_.SourceBalance();
        c.selectable = lines_.SourceSelectable();
        c.selected = lines_.SourceSelected();
        if (c.selected) srcIndex_ = i;
        c.advanced = lines_.SourceAdvanced() >= 0;
    }
    SrcVolumeBusy = false;
    if (FrameWidthTwips() > kMixerPictureTwips) scrollMax_ = std::max(scrollMax_, CountSrc() - 4);
}

int32_t RecorderMixer::SetVolume(int line, int32_t sliderValue) {
    if (!shown(line)) return 0;
    lines_.setSource(line);
    lines_.setSourceVolume(65535 - std::clamp(sliderValue, 0, 65535));
    MixerColumn& c = columns_[size_t(line)];
    c.volumeSlider = 65535 - lines_.SourceVolume();
    return c.volumeSlider;
}

int32_t RecorderMixer::SetBalance(int line, int32_t balance) {
    if (!shown(line)) return 50;
    lines_.setSource(line);
    lines_.setSourceBalance(std::clamp(balance, 0, 100));
    MixerColumn& c = columns_[size_t(line)];
    c.balance = lines_.SourceBalance();
    return c.balance;
}

void RecorderMixer::SetSelected(int line, bool on) {
    if (!shown(line)) return;
    const int32_t remembered = lines_.Source();
    lines_.setSource(line);
    lines_.setSourceSelected(on);
    for (int j = 0; j < int(columns_.size()); ++j) {
        lines_.setSource(j);
        columns_[size_t(j)].selected = lines_.SourceSelected();
        if (columns_[size_t(j)].selected) srcIndex_ = j;
    }
    lines_.setSource(remembered);
}

void RecorderMixer::Advanced(int line) {
    if (shown(line)) lines_.setSource(line);
}

int32_t RecorderMixer::GainChange(int32_t newVolume) const {
    if (SrcVolumeBusy || !shown(srcIndex_)) return -1;
    return 65535 - std::clamp(newVolume, 0, 65535);
}

// ---- recording files ------------------------------------------------------------------------

RecordingFiles::RecordingFiles() = default;

RecordingFiles::~RecordingFiles() {
    if (!keep_ || !folder_) return;
    // Only a folder that holds some sound is worth a later start's attention.
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder_->path(), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sizeError;
        if (it->path().filename() != temp::kOwnerMarker && it->is_regular_file(sizeError) &&
            it->file_size(sizeError) > 0 && !sizeError) {
            folder_->keep();
            return;
        }
    }
}

std::filesystem::path RecordingFiles::NewRecording(std::string* error) {
    try {
        if (!folder_) folder_ = std::make_unique<JobTempFolder>(temp::kRecordingFolderPrefix);
        if (!current_.empty()) folder_->remove(current_);
        current_ = folder_->createFile("Recorded File", ".wav");
    } catch (const std::runtime_error& e) {
        current_.clear();
        if (error) *error = e.what();
    }
    return current_;
}

void RecordingFiles::Discard() {
    if (folder_ && !current_.empty()) folder_->remove(current_);
    current_.clear();
}

void RecordingFiles::HandOver() {
    if (current_.empty()) return;
    handed_.push_back(current_);
    current_.clear();
}

// ---- session --------------------------------------------------------------------------------

const char* RecorderStateText(RecorderState state) {
    switch (state) {
    case RecorderState::Idle: return "idle";
    case RecorderState::Recording: return "recording";
    case RecorderState::RecordingPaused: return "recording paused";
    case RecorderState::PlayingBack: return "playing back";
    case RecorderState::PlaybackPaused: return "playback paused";
    }
    return "unknown";
}

RecorderSession::RecorderSession(sound::AudioRecord& recorder, sound::AudioPlayer& player, RecorderView& view)
    : recorder_(recorder), player_(player), view_(view) {
    sound::RecordEvents r;
    r.endArrayRecord = [this](int32_t n) { EndArrayRecord(n); };
    r.timer = [this](int32_t samples, int32_t, int32_t) { RecorderTimer(samples); };
    r.lost = [this](const std::string& why) { InputLost(why); };
    recorder_.setEvents(std::move(r));
    sound::PlayerEvents p;
    p.requestOnLoadArray = [this] { FeedReplay(); };
    p.endArrayPlay = [this] { FeedReplay(); };  // one block more for every finished block
    p.endPlay = [this] { EndPlay(); };
    p.timer = [this](int32_t samples, int32_t, int32_t) { PlayerTimer(samples); };
    p.lost = [this](const std::string& why) { OutputLost(why); };
    p.counted = [this](int64_t samples) { replayCounted(samples); };
    player_.setEvents(std::move(p));
}

RecorderSession::~RecorderSession() {
    recorder_.setEvents({});
    player_.setEvents({});
    if (recording_) recorder_.Stop();
    if (playingBack_) player_.Stop();
    writer_.Abort();  // an unfinished recording leaves nothing that looks complete
}

RecorderState RecorderSession::State() const {
    if (recording_) return paused_ ? RecorderState::RecordingPaused : RecorderState::Recording;
    if (playingBack_) return paused_ ? RecorderState::PlaybackPaused : RecorderState::PlayingBack;
    return RecorderState::Idle;
}

bool RecorderSession::Enabled(TransportButton button) const {
    using B = TransportButton;
    if (button == B::Loop) return true;
    switch (State()) {
    case RecorderState::Idle: return button == B::Record || (button == B::Play && hasRecording_);
    case RecorderState::Recording: return button == B::Pause || button == B::Stop;
    case RecorderState::RecordingPaused: return button == B::Record || button == B::Stop;
    case RecorderState::PlayingBack: return button == B::Play || button == B::Pause || button == B::Stop;
    case RecorderState::PlaybackPaused: return button == B::Play || button == B::Stop;
    }
    return false;
}

void RecorderSession::ButtonPressed(int button, bool loopState) {
    if (button == int(TransportButton::Loop)) {
        player_.setLoopPlay(loopState);
        return;
    }
    if (button < 1 || button > 4 || !Enabled(TransportButton(button))) return;
    const RecorderState s = State();
    switch (TransportButton(button)) {
    case TransportButton::Play:
        if (s == RecorderState::PlaybackPaused) ResumeReplay();
        else StartReplay();
        break;
    case TransportButton::Pause:
        if (s == RecorderState::Recording) PauseRecording();
        else PauseReplay();
        break;
    case TransportButton::Stop:
        if (recording_) StopRecording();
        else StopReplay();
        break;
    case TransportButton::Record:
        if (s == RecorderState::RecordingPaused) ResumeRecording();
        else StartRecording();
        break;
    default: break;
    }
}

const char* RecorderProblemText(RecorderProblem problem) {
    switch (problem) {
    case RecorderProblem::FileNotWritable: return "The recording file cannot be written";
    case RecorderProblem::CannotStart: return "The recording could not start";
    case RecorderProblem::CannotGoOn: return "The recording could not go on";
    case RecorderProblem::WritingFailed: return "Writing the recording failed";
    case RecorderProblem::CannotPlayFormat: return "The recording cannot be played in its format";
    case RecorderProblem::PlaybackCannotStart: return "Playback could not start";
    case RecorderProblem::PlaybackCannotGoOn: return "Playback could not go on";
    case RecorderProblem::NoPlace: return "No place for the recording";
    }
    return "";
}

void RecorderSession::StartRecording() {
    if (recording_ || playingBack_ || recordPath_.empty()) return;
    // The recording is always 16-bit PCM at the capture's own rate and channel count, so the
    // cutter opens it as it is.
    if (!writer_.SetFormatPCM(kRate, kChannels, 16) || !writer_.OpenWrite(recordPath_.string())) {
        view_.ShowProblem(RecorderProblem::FileNotWritable, writer_.LastError());
        return;
    }
    recorder_.SetFormat(kRate, kChannels);
    recorder_.setBufferSize(recorder_.MillisecondsToSamples(500));
    // The file's name and format show once sound comes in (showStarted), not while the server
    // has yet to start the capture.
    panelsShown_ = false;
    sampleOrigin_ = 0;
    written_ = 0;
    writeFailed_ = false;
    writeError_.clear();
    recording_ = true;
    playingBack_ = false;
    paused_ = false;
    std::vector<int16_t> stale;
    while (recorder_.GetArray(stale)) {
    }
    recorder_.Record();
    if (recorder_.Status() < 0) {
        failRecording(RecorderProblem::CannotStart, recorder_.LastError());
        return;
    }
    view_.StateChanged();
}

void RecorderSession::failRecording(RecorderProblem problem, const std::string& detail) {
    writer_.Abort();
    recording_ = false;
    paused_ = false;
    for (int panel : {1, 3, 2}) view_.SetPanel(panel, "");
    view_.SetStopped();
    view_.StateChanged();
    view_.ShowProblem(problem, detail);
}

void RecorderSession::write(const std::vector<int16_t>& block) {
    if (writeFailed_ || block.empty()) return;
    // The header follows every block, so a process killed now leaves a file that declares
    // nearly all it holds.
    if (!writer_.WriteArray(block) || !writer_.Checkpoint()) {
        writeFailed_ = true;
        writeError_ = writer_.LastError();
        return;
    }
    written_ += int64_t(block.size()) / kChannels;
}

void RecorderSession::showStarted() {
    if (panelsShown_ || !recording_) return;
    panelsShown_ = true;
    view_.SetPanel(1, recordPath_.filename().string());
    view_.SetPanel(2, writer_.FormatString());
}

void RecorderSession::EndArrayRecord(int32_t) {
    std::vector<int16_t> block;
    if (!recorder_.GetArray(block)) return;
    if (!recording_ || paused_) return;  // what comes in during a pause is dropped
    showStarted();
    write(block);
    // A full disk ends the recording at once rather than capturing into nothing.
    if (writeFailed_ && !stopping_) StopRecording();
}

void RecorderSession::RecorderTimer(int32_t currentSamples) {
    if (!recording_) return;
    showStarted();
    std::vector<int16_t> levels(kLevelValues);
    recorder_.GetVisualData(kLevelValues, levels);
    view_.ShowLevels(levels);
    if (paused_) return;
    showCount(int64_t(currentSamples) + sampleOrigin_);
}

void RecorderSession::showCount(int64_t samples) {
    view_.SetTime(recorder_.SamplesToMilliseconds(samples));
    view_.SetPanel(3, "Samples :  " + std::to_string(samples));
}

void RecorderSession::PauseRecording() {
    if (!recording_ || paused_) return;
    // Everything captured up to now reaches the file, the block being filled included; only
    // what comes in during the pause is left out.
    recorder_.CutBlock();
    std::vector<int16_t> block;
    while (recorder_.GetArray(block)) write(block);
    paused_ = true;
    sampleOrigin_ += recorder_.Position();
    // The displays stand still at what the file holds, not at the last Timer event before it.
    showCount(sampleOrigin_);
    view_.StateChanged();
    if (writeFailed_ && !stopping_) StopRecording();
}

void RecorderSession::ResumeRecording() {
    if (!recording_ || !paused_) return;
    recorder_.Stop();
    // The rest captured during the pause must not reach the file with the next block.
    std::vector<int16_t> dropped;
    while (recorder_.GetArray(dropped)) {
    }
    paused_ = false;
    recorder_.Record();
    if (recorder_.Status() < 0) {
        // Keep what was recorded before the pause.
        const std::string why = recorder_.LastError();
        StopRecording();
        view_.ShowProblem(RecorderProblem::CannotGoOn, why);
        return;
    }
    view_.StateChanged();
}

void RecorderSession::StopRecording() { finishRecording(false); }

// The input went away: the recording ends as by Stop (what was captured becomes the recording),
// and the window says why it ended. The recorder tells a start that failed the same way, with
// its reason: a first start leaves no file, a resume keeps what came before the pause.
void RecorderSession::InputLost(const std::string& why) {
    if (!recording_ || stopping_) return;
    if (why != sound::kNoSoundInput && why != sound::kRecordRefused && why != sound::kInputFormatRefused &&
        why != sound::kServerNoAnswer)
        return finishRecording(true);
    if (written_ == 0 && sampleOrigin_ == 0) return failRecording(RecorderProblem::CannotStart, why);
    StopRecording();
    view_.ShowProblem(RecorderProblem::CannotGoOn, why);
}

void RecorderSession::OutputLost(const std::string& why) {
    if (!playingBack_) return;
    StopReplay();
    if (why == sound::kNoSoundOutput || why == sound::kPlayRefused || why == sound::kOutputFormatRefused ||
        why == sound::kServerNoAnswer)
        view_.ShowProblem(RecorderProblem::PlaybackCannotStart, why);
    else
        view_.ShowSoundGone(SoundLoss::Output);
}

void RecorderSession::finishRecording(bool inputGone) {
    if (!recording_ || stopping_) return;
    stopping_ = true;
    recorder_.Stop();
    if (!inputGone) view_.ProcessEvents();  // a block delivered in this moment is written before the rest
    view_.ShowLevels({});
    std::vector<int16_t> rest;
    while (recorder_.GetArray(rest))
        if (!paused_) write(rest);
    bool failed = false;
    std::string error;
    if (writeFailed_) {
        writer_.Abort();
        failed = true;
        error = writeError_;
    } else if (!writer_.Close()) {
        failed = true;
        error = writer_.LastError();
    }
    recording_ = false;
    paused_ = false;
    hasRecording_ = !failed && written_ > 0;
    if (hasRecording_) knownLength_ = written_;
    for (int panel : {1, 3, 2}) view_.SetPanel(panel, "");
    // Cut short, the time shows the length of what was kept rather than the last Timer event.
    if (inputGone) view_.SetTime(recorder_.SamplesToMilliseconds(hasRecording_ ? written_ : 0));
    view_.SetStopped();
    view_.StateChanged();
    stopping_ = false;
    if (inputGone) view_.ShowSoundGone(SoundLoss::Input);
    if (failed) view_.ShowProblem(RecorderProblem::WritingFailed, error);
}

int64_t RecorderSession::Length() const { return knownLength_; }

void RecorderSession::StartReplay() {
    if (recording_) return;
    if (playingBack_) StopReplay();
    reader_.Close();
    if (recordPath_.empty() || !reader_.OpenRead(recordPath_.string(), 0, 1) || reader_.Length() <= 0) {
        reader_.Close();
        view_.SetStopped();
        return;
    }
    sampleOrigin_ = 0;
    knownLength_ = reader_.Length();
    if (!player_.SetFormat(reader_.PCMSampleRate(), reader_.ChannelCount())) {
        reader_.Close();
        view_.SetStopped();
        view_.ShowProblem(RecorderProblem::CannotPlayFormat, {});
        return;
    }
    replayBlockSize_ = player_.MillisecondsToSamples(500);
    player_.Play();
    if (player_.Status() < 0) {
        reader_.Close();
        view_.SetStopped();
        view_.ShowProblem(RecorderProblem::PlaybackCannotStart, player_.LastError());
        return;
    }
    playingBack_ = true;
    recording_ = false;
    paused_ = false;
    if (sliderValue_ != 0)
        sampleOrigin_ = reader_.Seek(std::llround(double(knownLength_) / 100.0 * sliderValue_), 3);
    FeedReplay();
    FeedReplay();
    view_.StateChanged();
}

void RecorderSession::FeedReplay() {
    if (!playingBack_ || paused_) return;
    const std::vector<int16_t> block = reader_.ReadArray(replayBlockSize_);
    if (block.size() > 1) player_.PlayArray(block);
}

void RecorderSession::StopReplay() {
    replayCounting_ = resumeWaiting_ = false;
    view_.ShowLevels({});
    player_.Stop();
    reader_.Close();
    playingBack_ = false;
    paused_ = false;
    sliderValue_ = 0;
    view_.SetSliderValue(0);
    view_.SetTime(0);
    view_.SetStopped();
    view_.StateChanged();
}

void RecorderSession::PauseReplay() {
    if (!playingBack_ || paused_) return;
    paused_ = true;
    if (resumeWaiting_) {  // the resume never started
        resumeWaiting_ = false;
        view_.StateChanged();
        return;
    }
    // Stopped first: the count then holds every frame heard, and no frame is heard after it.
    player_.Stop();
    pauseEstimate_ = player_.Position();
    sampleOrigin_ += pauseEstimate_;
    replayCounting_ = player_.Counting();
    view_.StateChanged();
}

// The player's exact count of the pause replaces its estimate; a resume that waited for it
// starts now.
void RecorderSession::replayCounted(int64_t samples) {
    if (!replayCounting_) return;
    replayCounting_ = false;
    sampleOrigin_ += samples - pauseEstimate_;
    if (!resumeWaiting_) return;
    resumeWaiting_ = false;
    resumeReplay();
}

void RecorderSession::ResumeReplay() {
    if (!playingBack_ || !paused_) return;
    paused_ = false;
    if (replayCounting_) {
        resumeWaiting_ = true;
        view_.StateChanged();
        return;
    }
    resumeReplay();
}

void RecorderSession::resumeReplay() {
    player_.Play();
    if (player_.Status() < 0) {
        const std::string why = player_.LastError();
        StopReplay();
        view_.ShowProblem(RecorderProblem::PlaybackCannotGoOn, why);
        return;
    }
    // The read-ahead that Stop dropped is read again.
    reader_.Seek(sampleOrigin_, 3);
    FeedReplay();
    FeedReplay();
    view_.StateChanged();
}

void RecorderSession::PlayerTimer(int32_t currentSamples) {
    if (!playingBack_) return;
    std::vector<int16_t> levels(kLevelValues);
    player_.GetVisualData(kLevelValues, levels);
    view_.ShowLevels(levels);
    if (sliderHeld_ || knownLength_ <= 0) return;
    const double p = std::min(100.0, double(int64_t(currentSamples) + sampleOrigin_) / double(knownLength_) * 100.0);
    sliderValue_ = int(std::lround(p));
    view_.SetSliderValue(sliderValue_);
}

void RecorderSession::SliderPressed() { sliderHeld_ = true; }

void RecorderSession::SliderScrolling(int value) {
    sliderValue_ = std::clamp(value, 0, 100);
    const int64_t at = std::llround(double(knownLength_) / 100.0 * sliderValue_);
    const int32_t ms = player_.sampleRate() > 0 ? player_.SamplesToMilliseconds(at) : int32_t(at * 1000 / kRate);
    view_.SetTime(ms);
}

void RecorderSession::SliderReleased(int value) {
    sliderValue_ = std::clamp(value, 0, 100);
    sliderHeld_ = false;
    if (!playingBack_) return;  // the slider's place sets where the next playback begins
    const int64_t target = std::llround(double(sliderValue_) / 100.0 * double(knownLength_));
    if (paused_ || resumeWaiting_) {
        // Resume seeks there; feeding a stopped player now would play the blocks twice.
        sampleOrigin_ = target;
        replayCounting_ = false;
        if (resumeWaiting_) {
            resumeWaiting_ = false;
            resumeReplay();
        }
        return;
    }
    player_.Flush();
    sampleOrigin_ = reader_.Seek(target, 3);
    FeedReplay();
    FeedReplay();
}

void RecorderSession::SaveForExit() {
    if (!recording_) return;
    // Nothing is shown any more; the recorder hands over everything it has received, the block
    // being filled included.
    recorder_.setEvents({});
    recorder_.CutBlock();
    std::vector<int16_t> block;
    while (recorder_.GetArray(block))
        if (!paused_) write(block);
}

void RecorderSession::StopAll() {
    if (recording_) StopRecording();
    if (playingBack_) StopReplay();
}

}  // namespace pl::cutter
