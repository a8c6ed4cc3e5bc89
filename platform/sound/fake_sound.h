/*
 * Two in-memory implementations of the audio interfaces, driven by the test instead of a sound
 * server. Transport calls and accepted formats are logged as strings in `calls`, while device,
 * volume and loop settings only change state. Events run synchronously inside the test's own call,
 * with no event loop between, so a handler's effects are visible as soon as the raising method
 * returns. On the recording side a first-in first-out queue links the two ends: whole blocks and
 * partial rests go in at the back, and GetArray takes them from the front.
 */
#pragma once

// Stand-ins for the player and the recorder in logic tests: they play and record nothing, keep
// what they were told, and let the test raise their events.

#include "platform/sound/audio_player.h"
#include "platform/sound/audio_record.h"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace pl::sound {

class FakeAudioPlayer final : public AudioPlayer {
public:
    // What the caller did, in order: "SetFormat 44100 2", "Play", "PlayArray 352800", "Stop", "Flush".
    std::vector<std::string> calls;
    PlayerEvents events;
    bool failToPlay = false;  // Play then leaves Status at -1
    // Set by the test to pretend progress. Play and Flush zero it, but Stop leaves it, so a caller
    // that resumes from Position() after a Stop reads the value the test chose. Counting() stays
    // false here, so no `counted` event follows.
    int64_t position = 0;

    void setEvents(PlayerEvents e) override { events = std::move(e); }
    bool SetFormat(int32_t rate, int32_t ch) override {
        // A refused format leaves no entry in `calls` and keeps the former rate and channels.
        if (!isSoundFormat(rate, ch)) return false;
        rate_ = rate;
        channels_ = ch;
        calls.push_back("SetFormat " + std::to_string(rate) + " " + std::to_string(ch));
        return true;
    }
    int32_t sampleRate() const override { return rate_; }
    int32_t channels() const override { return channels_; }
    void Play() override {
        calls.push_back("Play");
        status_ = failToPlay ? -1 : 0;
        position = 0;
    }
    int32_t Status() const override { return status_; }
    std::string LastError() const override { return status_ < 0 ? "playback refused" : ""; }
    // Logs the number of values, not samples: one second at 44100 in stereo appears as "PlayArray
    // 88200". The contents are not kept.
    void PlayArray(const std::vector<int16_t>& v) override { calls.push_back("PlayArray " + std::to_string(v.size())); }
    void Stop() override { calls.push_back("Stop"); }
    void Flush() override {
        calls.push_back("Flush");
        position = 0;
    }
    int64_t Position() const override { return position; }
    void GetVisualData(int32_t, std::vector<int16_t>& v) const override { std::fill(v.begin(), v.end(), int16_t(0)); }
    int32_t DeviceCount() const override { return 1; }
    int32_t Device() const override { return device_; }
    void setDevice(int32_t d) override { device_ = d; }
    // setDevice keeps whatever index it is given, so choosing 1 is how a test gets an unusable
    // output with an empty name.
    bool DeviceUsable() const override { return device_ == 0; }
    std::string DeviceName() const override { return device_ == 0 ? "Test output" : ""; }
    int32_t Volume() const override { return volume_; }
    void setVolume(int32_t v) override { volume_ = std::clamp(v, 0, 65535); }
    bool LoopPlay() const override { return loop_; }
    void setLoopPlay(bool on) override { loop_ = on; }

    // Raise the events as the real player would.
    void request() { if (events.requestOnLoadArray) events.requestOnLoadArray(); }
    void end() { if (events.endPlay) events.endPlay(); }
    // Reports the given count with silent levels; Position() is separate and does not move with
    // it.
    void tick(int32_t samples) { if (events.timer) events.timer(samples, 0, 0); }
    void lose() { if (events.lost) events.lost("output gone"); }

private:
    // The rate is 0 until SetFormat succeeds, and both time conversions of the base class then
    // give 0.
    int32_t rate_ = 0, channels_ = 2, status_ = 0, device_ = 0, volume_ = 65535;
    bool loop_ = false;
};

class FakeAudioRecord final : public AudioRecord {
public:
    std::vector<std::string> calls;
    RecordEvents events;
    bool failToRecord = false;

    void setEvents(RecordEvents e) override { events = std::move(e); }
    bool SetFormat(int32_t rate, int32_t ch) override {
        if (!isSoundFormat(rate, ch)) return false;
        rate_ = rate;
        channels_ = ch;
        calls.push_back("SetFormat " + std::to_string(rate) + " " + std::to_string(ch));
        return true;
    }
    int32_t sampleRate() const override { return rate_; }
    int32_t channels() const override { return channels_; }
    int32_t BufferSize() const override { return block_; }
    void setBufferSize(int32_t s) override { block_ = std::max(1, s); }
    void Record() override {
        calls.push_back("Record");
        status_ = failToRecord ? -1 : 0;
        recording_ = !failToRecord;
        // Count and numbering restart, but blocks not yet taken stay queued ahead of the new ones.
        position_ = 0;
        next_ = 0;
    }
    int32_t Status() const override { return status_; }
    std::string LastError() const override { return status_ < 0 ? "recording refused" : ""; }
    void Stop() override {
        calls.push_back("Stop");
        recording_ = false;
        handOverRest();
    }
    void CutBlock() override {
        calls.push_back("CutBlock");
        handOverRest();
    }
    bool recording() const override { return recording_; }
    bool GetArray(std::vector<int16_t>& v) override {
        v.clear();
        if (blocks_.empty()) return false;
        v = std::move(blocks_.front());
        blocks_.pop_front();
        return true;
    }
    int64_t Position() const override { return position_; }
    void GetVisualData(int32_t, std::vector<int16_t>& v) const override { std::fill(v.begin(), v.end(), int16_t(0)); }
    int32_t DeviceCount() const override { return 1; }
    int32_t Device() const override { return device_; }
    void setDevice(int32_t d) override { device_ = d; }
    std::string DeviceName() const override { return device_ == 0 ? "Test input" : ""; }
    bool DeviceUsable() const override { return device_ == 0; }

    // A whole block arrives (values interleaved), with its event.
    void arrive(std::vector<int16_t> block) {
        // The size is read before the block is moved away: 44100 values in stereo add 22050
        // samples.
        position_ += int64_t(block.size()) / channels_;
        blocks_.push_back(std::move(block));
        // The block is queued first, so the handler can take it with GetArray at once. Numbers
        // count events, not blocks: with a handler set, a whole block, a cut rest and another
        // whole block raise 0 and 1.
        if (events.endArrayRecord) events.endArrayRecord(next_++);
    }
    // What Stop and CutBlock hand over as the partial last block.
    std::vector<int16_t> rest;
    // The input goes away: recording stops as by Stop, then the event.
    void lose() {
        // State and rest are settled before the event, so the `lost` handler finds recording
        // stopped and the rest ready. No "Stop" is logged.
        recording_ = false;
        handOverRest();
        if (events.lost) events.lost("input gone");
    }

private:
    // The rest counts as recorded, as with the real recorder.
    void handOverRest() {
        // An empty rest queues nothing, so a second Stop adds no empty block.
        if (rest.empty()) return;
        position_ += int64_t(rest.size()) / channels_;
        blocks_.push_back(rest);
        rest.clear();
    }

    int32_t rate_ = 44100, channels_ = 2, block_ = 22050, status_ = 0, device_ = 0, next_ = 0;
    int64_t position_ = 0;
    bool recording_ = false;
    std::deque<std::vector<int16_t>> blocks_;
};

}  // namespace pl::sound
