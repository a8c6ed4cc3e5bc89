#include "platform/sound/audio_player.h"
#include "platform/sound/audio_record.h"
#include "platform/sound/pulse_connection.h"

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace pl::sound {

namespace {

constexpr int kPumpMs = 10;          // how often queued bytes are handed to the stream
constexpr int kTimerEveryPumps = 10; // the Timer event, about ten times a second
constexpr int64_t kLoopKeepSeconds = 600;
// A quarter of a second in the server: enough against underruns, short enough for a stop or a
// seek to be heard at once.
constexpr pa_usec_t kBufferUsec = 250 * 1000;
// After the server has taken the last sample, its clock says when it was heard; should the clock
// stall, the end is taken as heard this much later.
constexpr auto kDrainGrace = std::chrono::milliseconds(600);

pa_volume_t toServerVolume(int32_t v) { return pa_sw_volume_from_linear(double(std::clamp(v, 0, 65535)) / 65535.0); }

class PulseAudioPlayer final : public AudioPlayer, private PulseConnection::Watcher {
public:
    PulseAudioPlayer() : conn_(PulseConnection::Shared()), device_(*conn_, false) {
        {
            const PulseConnection::Lock lock(*conn_);
            conn_->AddWatcher(this);
        }
        QObject::connect(&pump_, &QTimer::timeout, [this] { pump(); });
    }
    ~PulseAudioPlayer() override {
        pump_.stop();
        const PulseConnection::Lock lock(*conn_);
        dropStream();
        conn_->RemoveWatcher(this);
    }

    void setEvents(PlayerEvents events) override { events_ = std::move(events); }

    bool SetFormat(int32_t sampleRate, int32_t channels) override {
        if (!isSoundFormat(sampleRate, channels)) return false;
        rate_ = sampleRate;
        channels_ = channels;
        return true;
    }
    int32_t sampleRate() const override { return rate_; }
    int32_t channels() const override { return channels_; }

    void Play() override {
        stopStream();
        status_ = -1;
        if (rate_ == 0) return fail("no format was set");
        if (!openStream()) return;
        status_ = 0;
        error_.clear();
        pump_.start(kPumpMs);
    }
    int32_t Status() const override { return status_; }
    std::string LastError() const override { return error_; }

    void PlayArray(const std::vector<int16_t>& values) override {
        if (values.empty()) return;
        const int64_t bytes = int64_t(values.size()) * 2;
        if (loop_ && keptBytes_ + bytes <= loopLimitBytes()) {
            kept_.push_back(values);
            keptBytes_ += bytes;
        } else if (loop_) {
            loopTooLong_ = true;
        }
        queue_.push_back(values);
    }

    void Stop() override {
        stopStream();
        queue_.clear();
        head_ = 0;
    }

    void Flush() override {
        queue_.clear();
        head_ = 0;
        kept_.clear();
        keptBytes_ = 0;
        loopTooLong_ = false;
        if (!playing_) return;
        // A fresh stream drops what the old one still holds and counts from zero.
        if (!openStream()) stopStream();
    }

    int64_t Position() const override {
        if (!playing_) return lastPosition_;
        const PulseConnection::Lock lock(*conn_);
        return std::min(playedUsec() * rate_ / 1000000, written_ / (2 * channels_));
    }

    void GetVisualData(int32_t, std::vector<int16_t>& values) const override {
        std::fill(values.begin(), values.end(), int16_t(0));
        const size_t n = std::min(values.size(), recent_.size());
        std::copy(recent_.end() - long(n), recent_.end(), values.begin());
    }

    int32_t DeviceCount() const override { return device_.Count(); }
    int32_t Device() const override { return device_.Index(); }
    void setDevice(int32_t index) override { device_.Set(index); }
    bool DeviceUsable() const override { return device_.Usable(); }
    std::string DeviceName() const override { return device_.Description(); }
    void setDevicesChanged(std::function<void()> changed) override { device_.setChanged(std::move(changed)); }

    int32_t Volume() const override { return volume_; }
    void setVolume(int32_t volume) override {
        volume_ = std::clamp(volume, 0, 65535);
        const PulseConnection::Lock lock(*conn_);
        pa_context* c = stream_ ? pa_stream_get_context(stream_) : nullptr;
        if (!c || pa_stream_get_state(stream_) != PA_STREAM_READY) return;
        pa_cvolume v;
        pa_cvolume_set(&v, uint8_t(channels_), toServerVolume(volume_));
        if (pa_operation* op = pa_context_set_sink_input_volume(c, pa_stream_get_index(stream_), &v, nullptr, nullptr))
            pa_operation_unref(op);
    }

    bool LoopPlay() const override { return loop_; }
    void setLoopPlay(bool on) override {
        loop_ = on;
        if (!on) {
            kept_.clear();
            keptBytes_ = 0;
            loopTooLong_ = false;
        }
    }

private:
    void fail(const char* why) {
        status_ = -1;
        error_ = why;
    }

    // Under the lock: the stream goes (its callbacks with it).
    void dropStream() {
        cancelDrain();
        if (!stream_) return;
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    void ConnectionLost() override { dropStream(); }

    // A new stream on the chosen output, ready to take sound; false (with the reason kept) when
    // there is none.
    bool openStream() {
        playing_ = false;
        const PulseConnection::Lock lock(*conn_);
        dropStream();
        pa_context* c = conn_->Ready();
        const std::string sink = c ? device_.Name() : std::string();
        if (sink.empty()) {
            fail(kNoSoundOutput);
            return false;
        }
        const pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(rate_), uint8_t(channels_)};
        if (!pa_sample_spec_valid(&spec)) {
            fail(kOutputFormatRefused);
            return false;
        }
        stream_ = pa_stream_new(c, "Playback", &spec, nullptr);
        if (!stream_) {
            fail(kPlayRefused);
            return false;
        }
        pa_stream_set_state_callback(stream_, [](pa_stream*, void* p) { static_cast<PulseConnection*>(p)->Signal(); },
                                     conn_.get());
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(pa_usec_to_bytes(kBufferUsec, &spec));
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(-1);
        pa_cvolume volume;
        pa_cvolume_set(&volume, spec.channels, toServerVolume(volume_));
        const auto flags = pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                             PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_playback(stream_, sink.c_str(), &attr, flags, &volume, nullptr) < 0 ||
            !conn_->WaitUntil([this] { return stream_ && pa_stream_get_state(stream_) != PA_STREAM_CREATING; }) ||
            !stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) {
            dropStream();
            fail(kPlayRefused);
            return false;
        }
        restartCount();
        playing_ = true;
        return true;
    }

    void restartCount() {
        written_ = 0;
        lastPosition_ = 0;
        pumps_ = 0;
        drained_ = false;
        recent_.clear();
    }

    int64_t loopLimitBytes() const { return kLoopKeepSeconds * rate_ * channels_ * 2; }

    void stopStream() {
        pump_.stop();
        if (playing_) lastPosition_ = Position();
        playing_ = false;
        const PulseConnection::Lock lock(*conn_);
        dropStream();
    }

    // Under the lock: microseconds heard from the stream so far.
    int64_t playedUsec() const {
        pa_usec_t t = 0;
        if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY || pa_stream_get_time(stream_, &t) < 0) return 0;
        return int64_t(t);
    }

    // Hands queued bytes to the stream as it has room; asks for the next block whenever one has
    // been handed over whole; ends playback once everything queued has been heard.
    void pump() {
        if (!playing_) return;
        bool handedOver = false, gone = false;
        {
            const PulseConnection::Lock lock(*conn_);
            gone = !stream_ || !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_));
            if (!gone && pa_stream_get_state(stream_) == PA_STREAM_READY) handedOver = writeQueued();
        }
        if (gone) return outputLost();
        if (++pumps_ % kTimerEveryPumps == 0 && events_.timer) {
            int32_t left = 0, right = 0;
            for (size_t i = 0; i < recent_.size(); ++i) {
                const int32_t v = std::abs(int32_t(recent_[i]));
                if (channels_ == 1 || i % 2 == 0) left = std::max(left, v);
                if (channels_ == 1 || i % 2 == 1) right = std::max(right, v);
            }
            events_.timer(int32_t(Position()), std::min(left, 32767), std::min(right, 32767));
            if (!playing_) return;  // the handler stopped us
        }
        if (handedOver && events_.requestOnLoadArray) {
            events_.requestOnLoadArray();
            return;  // the handler may have stopped, flushed or queued: look again next time
        }
        if (!queue_.empty() || !drained()) return;
        if (loop_ && !loopTooLong_ && !kept_.empty()) {
            for (const auto& b : kept_) queue_.push_back(b);
            if (!openStream()) {
                stopStream();
                if (events_.endPlay) events_.endPlay();
            }
            return;
        }
        stopStream();
        lastPosition_ = 0;
        if (events_.endPlay) events_.endPlay();
    }

    // Under the lock, the stream ready: as much of the queue as the stream has room for.
    bool writeQueued() {
        bool handedOver = false;
        const size_t frame = size_t(2 * channels_);
        while (!queue_.empty()) {
            const size_t room = pa_stream_writable_size(stream_);
            const std::vector<int16_t>& block = queue_.front();
            const size_t n = std::min(room, block.size() * 2 - head_) / frame * frame;
            if (n == 0 || room == size_t(-1)) break;
            const char* bytes = reinterpret_cast<const char*>(block.data()) + head_;
            if (pa_stream_write(stream_, bytes, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
            remember(bytes, n);
            head_ += n;
            written_ += int64_t(n);
            restartDrain();
            if (head_ >= block.size() * 2) {
                queue_.pop_front();
                head_ = 0;
                handedOver = true;
            }
        }
        return handedOver;
    }

    // Sound after a drain was asked for: the end is waited for afresh.
    void cancelDrain() {
        if (!drain_) return;
        pa_operation_cancel(drain_);
        pa_operation_unref(drain_);
        drain_ = nullptr;
    }
    void restartDrain() {
        cancelDrain();
        drained_ = false;
    }

    // Everything written has been heard: the server has taken the last sample (a drain, which
    // also starts a sound shorter than the server's pre-buffer) and its clock has passed it.
    bool drained() {
        const PulseConnection::Lock lock(*conn_);
        if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) return false;
        if (!drained_) {
            if (!drain_) drain_ = pa_stream_drain(stream_, nullptr, nullptr);
            if (!drain_ || pa_operation_get_state(drain_) == PA_OPERATION_RUNNING) return false;
            pa_operation_unref(drain_);
            drain_ = nullptr;
            drained_ = true;
            drainedAt_ = std::chrono::steady_clock::now();
        }
        return playedUsec() >= usecsOf(written_) || std::chrono::steady_clock::now() - drainedAt_ >= kDrainGrace;
    }

    int64_t usecsOf(int64_t bytes) const { return bytes / (2 * channels_) * 1000000 / rate_; }

    // The stream broke: the sound server went away (or the output did). Tells the caller once.
    void outputLost() {
        stopStream();
        queue_.clear();
        head_ = 0;
        lastPosition_ = 0;
        if (events_.lost) events_.lost(kSoundOutputGone);
    }

    // The last ~50 ms handed over, for the level display.
    void remember(const char* bytes, size_t n) {
        const size_t keep = size_t(rate_ / 20) * size_t(channels_);
        const size_t count = n / 2;
        const auto* v = reinterpret_cast<const int16_t*>(bytes);
        if (count >= keep) {
            recent_.assign(v + (count - keep), v + count);
        } else {
            recent_.insert(recent_.end(), v, v + count);
            if (recent_.size() > keep) recent_.erase(recent_.begin(), recent_.begin() + long(recent_.size() - keep));
        }
    }

    std::shared_ptr<PulseConnection> conn_;
    DeviceChoice device_;
    PlayerEvents events_;
    int32_t rate_ = 0, channels_ = 2;
    int32_t status_ = 0;
    std::string error_;
    int32_t volume_ = 65535;
    bool loop_ = false, loopTooLong_ = false;
    QTimer pump_;
    bool playing_ = false;
    std::deque<std::vector<int16_t>> queue_;
    size_t head_ = 0;           // bytes of the front block already handed over
    int64_t written_ = 0;       // bytes handed over since Play or Flush
    int64_t lastPosition_ = 0;  // the position when the stream stopped
    int pumps_ = 0;
    std::vector<int16_t> recent_;
    std::deque<std::vector<int16_t>> kept_;  // what LoopPlay repeats
    int64_t keptBytes_ = 0;
    // Under the connection's lock: the stream and its drain.
    pa_stream* stream_ = nullptr;
    pa_operation* drain_ = nullptr;
    bool drained_ = false;
    std::chrono::steady_clock::time_point drainedAt_;
};

}  // namespace

std::unique_ptr<AudioPlayer> createAudioPlayer() { return std::make_unique<PulseAudioPlayer>(); }

Result playbackAvailable() {
    const auto conn = PulseConnection::Shared();
    const PulseConnection::Lock lock(*conn);
    if (conn->WaitForDevices() && !conn->Seen().outputs.empty()) return {};
    return Result::fail(Status::Unavailable, kNoSoundOutput);
}

Result playbackSeen() {
    const auto conn = PulseConnection::Shared();
    const PulseConnection::Lock lock(*conn);
    conn->Connect();
    const PulseConnection::Known& seen = conn->Seen();
    if (seen.away || (seen.known && seen.outputs.empty())) return Result::fail(Status::Unavailable, kNoSoundOutput);
    return {};
}

}  // namespace pl::sound
