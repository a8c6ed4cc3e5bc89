#include "platform/sound/audio_record.h"
#include "platform/sound/pulse_connection.h"
#include "platform/sound/server_answer.h"

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace pl::sound {

namespace {

constexpr int kTakeMs = 20;                  // how often what came in is taken over
constexpr pa_usec_t kFragmentUsec = 20 * 1000;  // the server sends what it captured this often

// Thread model: the loop's thread copies what the server sends into `incoming_` in the stream's
// read callback; the owner's thread takes it over every 20 ms and raises every event there. They
// share only `incoming_` (under its own mutex, held for an append or a swap, never while waiting
// on anything) and the atomic `alive_`, so a late owner loses nothing (the bytes wait) and never
// holds up the loop's thread. The stream itself is touched under the connection's lock.
class PulseAudioRecord final : public AudioRecord, private PulseConnection::Watcher {
public:
    PulseAudioRecord() : conn_(PulseConnection::Shared()), device_(*conn_, true) {
        {
            const PulseConnection::Lock lock(*conn_);
            conn_->AddWatcher(this);
        }
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            if (waiting_) {
                const PulseConnection::Lock lock(*conn_);
                (void)makeStream();
            }
            if (overdue()) {
                const PulseConnection::Lock lock(*conn_);
                failure_.store(StreamFailure::Unanswered);
                waiting_ = false;
                dropStream();
            }
            if (!take()) inputLost();
        });
    }
    ~PulseAudioRecord() override {
        poll_.stop();
        const PulseConnection::Lock lock(*conn_);
        dropStream();
        conn_->RemoveWatcher(this);
    }

    void setEvents(RecordEvents events) override { events_ = std::move(events); }

    bool SetFormat(int32_t sampleRate, int32_t channels) override {
        if (!isSoundFormat(sampleRate, channels)) return false;
        rate_ = sampleRate;
        channels_ = channels;
        return true;
    }
    int32_t sampleRate() const override { return rate_; }
    int32_t channels() const override { return channels_; }
    int32_t BufferSize() const override { return blockSamples_; }
    void setBufferSize(int32_t samples) override { blockSamples_ = std::max(1, samples); }

    void Record() override {
        closeStream();
        blocks_.clear();
        current_.clear();
        recorded_ = 0;
        lastTimer_ = 0;  // the count starts again, and so do the Timer events
        nextBlock_ = 0;
        carry_.clear();
        status_ = 0;
        error_.clear();
        if (!openStream()) return;
        active_ = true;
        poll_.start(kTakeMs);
    }
    int32_t Status() const override { return status_; }
    std::string LastError() const override { return error_; }

    void Stop() override { (void)finish(); }
    void CutBlock() override {
        take();
        cutBlock();
    }
    bool recording() const override { return active_; }

    bool GetArray(std::vector<int16_t>& values) override {
        values.clear();
        if (blocks_.empty()) return false;
        values = std::move(blocks_.front());
        blocks_.pop_front();
        return true;
    }
    int64_t Position() const override { return recorded_; }

    void GetVisualData(int32_t, std::vector<int16_t>& values) const override {
        std::fill(values.begin(), values.end(), int16_t(0));
        const size_t n = std::min(values.size(), recent_.size());
        std::copy(recent_.end() - long(n), recent_.end(), values.begin());
    }

    int32_t DeviceCount() const override { return device_.Count(); }
    int32_t Device() const override { return device_.Index(); }
    void setDevice(int32_t index) override { device_.Set(index); }
    std::string DeviceName() const override { return device_.Description(); }
    bool DeviceUsable() const override { return device_.Usable(); }
    void setDevicesChanged(std::function<void()> changed) override { device_.setChanged(std::move(changed)); }

private:
    void fail(const char* why) {
        status_ = -1;
        error_ = why;
    }

    // Under the lock. What already came in stays for take().
    void dropStream() {
        alive_.store(false);
        if (!stream_) return;
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    void ConnectionLost() override { dropStream(); }

    // On the loop's thread: what the server sent is kept until the owner takes it.
    static void onRead(pa_stream* s, size_t, void* p) {
        auto* self = static_cast<PulseAudioRecord*>(p);
        const void* data = nullptr;
        size_t n = 0;
        while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &n) == 0 && n > 0) {
            // A hole (no data) is left out: nothing was captured there.
            if (data) {
                const std::lock_guard hold(self->handOver_);
                self->incoming_.append(static_cast<const char*>(data), n);
            }
            pa_stream_drop(s);
        }
    }
    static void onState(pa_stream* s, void* p) {
        auto* self = static_cast<PulseAudioRecord*>(p);
        NoteStreamState(s, self->ready_, self->failure_, self->alive_);
        self->conn_->Signal();
    }

    // The server has not made the stream it was asked for within the limit: it is there but
    // does not answer.
    bool overdue() const {
        return active_ && alive_.load() && !ready_.load() &&
               std::chrono::steady_clock::now() - askedAt_ >= ServerAnswerLimit();
    }

    // A stream on the chosen input, asked for without waiting: made now when the connection is
    // ready, else by the poll once it is; readiness and failure come through the stream's state.
    // False (with the reason kept) when it cannot even be asked for.
    bool openStream() {
        const PulseConnection::Lock lock(*conn_);
        dropStream();
        {
            const std::lock_guard hold(handOver_);
            incoming_.clear();
        }
        ready_.store(false);
        failure_.store(StreamFailure::None);
        alive_.store(true);
        waiting_ = true;
        askedAt_ = std::chrono::steady_clock::now();
        return makeStream();
    }

    // Under the lock, while waiting_: makes the stream once the connection can take it. False
    // (with the reason kept, and nothing left to wait for) when it cannot be made.
    bool makeStream() {
        const PulseConnection::Reach reach = conn_->Reachable();
        if (reach == PulseConnection::Reach::Connecting) return true;
        waiting_ = false;
        pa_context* c = conn_->Context();
        const std::string source = reach == PulseConnection::Reach::Ready && c ? device_.Name() : std::string();
        const pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(rate_), uint8_t(channels_)};
        const char* why = source.empty() ? kNoSoundInput : !pa_sample_spec_valid(&spec) ? kInputFormatRefused : nullptr;
        if (!why && !(stream_ = pa_stream_new(c, "Recording", &spec, nullptr))) why = kRecordRefused;
        if (!why) {
            pa_stream_set_state_callback(stream_, &PulseAudioRecord::onState, this);
            pa_stream_set_read_callback(stream_, &PulseAudioRecord::onRead, this);
            pa_buffer_attr attr;
            attr.maxlength = uint32_t(-1);
            attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
            attr.fragsize = uint32_t(pa_usec_to_bytes(kFragmentUsec, &spec));
            if (pa_stream_connect_record(stream_, source.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0) why = kRecordRefused;
        }
        if (!why) return true;
        dropStream();
        fail(why);
        return false;
    }

    void closeStream() {
        poll_.stop();
        active_ = false;
        const PulseConnection::Lock lock(*conn_);
        waiting_ = false;
        dropStream();
    }

    void cutBlock() {
        if (current_.empty()) return;
        blocks_.push_back(std::move(current_));
        current_.clear();
    }

    // Takes what came in and closes the stream; false when nothing was recording (or a handler
    // stopped it meanwhile).
    bool finish() {
        if (!active_) return false;
        take();
        if (!active_) return false;  // a handler stopped the recording meanwhile
        closeStream();
        cutBlock();
        return true;
    }

    // The stream broke (the sound server ended, the input went), or it never started (the
    // reason kept by makeStream, or the server refused it): recording stops as by Stop, with
    // what came in until then.
    void inputLost() {
        const int32_t status = status_;
        if (!finish()) return;
        if (ready_.load()) fail(kSoundInputGone);
        else if (failure_.load() == StreamFailure::Unanswered) fail(kServerNoAnswer);
        else if (failure_.load() == StreamFailure::Refused) fail(kRecordRefused);
        else if (status == 0) fail(kNoSoundInput);
        if (events_.lost) events_.lost(error_);
    }

    // Cuts what came in into blocks of BufferSize samples; one event per finished block. False
    // when the stream has broken (what it sent before is taken all the same).
    bool take() {
        // Read before the bytes are taken: a stream that broke has sent all it will by then.
        const bool alive = alive_.load();
        std::string bytes;
        {
            const std::lock_guard hold(handOver_);
            bytes.swap(incoming_);
        }
        if (!active_) return alive;
        carry_ += bytes;
        const size_t frameBytes = size_t(2 * channels_);
        const size_t count = carry_.size() / frameBytes * size_t(channels_);
        std::vector<int16_t> v(count);
        if (count > 0) std::memcpy(v.data(), carry_.data(), count * 2);
        carry_.erase(0, count * 2);
        const size_t perBlock = size_t(blockSamples_) * size_t(channels_);
        std::vector<int32_t> finished;
        for (size_t i = 0; i < count;) {
            const size_t n = std::min(perBlock - current_.size(), count - i);
            current_.insert(current_.end(), v.begin() + long(i), v.begin() + long(i + n));
            i += n;
            if (current_.size() == perBlock) {
                blocks_.push_back(std::move(current_));
                current_.clear();
                finished.push_back(nextBlock_++);
            }
        }
        recorded_ += int64_t(count) / channels_;
        if (count > 0) {
            const size_t keep = std::min(count, size_t(rate_ / 20) * size_t(channels_));
            recent_.assign(v.end() - long(keep), v.end());
        }
        for (const int32_t b : finished)
            if (events_.endArrayRecord) events_.endArrayRecord(b);
        if (events_.timer && recorded_ - lastTimer_ >= rate_ / 10) {
            lastTimer_ = recorded_;
            int32_t left = 0, right = 0;
            for (size_t i = 0; i < recent_.size(); ++i) {
                const int32_t a = std::abs(int32_t(recent_[i]));
                if (channels_ == 1 || i % 2 == 0) left = std::max(left, a);
                if (channels_ == 1 || i % 2 == 1) right = std::max(right, a);
            }
            events_.timer(int32_t(recorded_), std::min(left, 32767), std::min(right, 32767));
        }
        return alive;
    }

    std::shared_ptr<PulseConnection> conn_;
    DeviceChoice device_;
    RecordEvents events_;
    int32_t rate_ = 44100, channels_ = 2;
    int32_t blockSamples_ = 22050;
    int32_t status_ = 0;
    std::string error_;
    QTimer poll_;
    bool active_ = false;  // recording: started and neither stopped nor lost
    std::string carry_;    // bytes of a frame not complete yet
    std::deque<std::vector<int16_t>> blocks_;
    std::vector<int16_t> current_;
    int32_t nextBlock_ = 0;
    int64_t recorded_ = 0, lastTimer_ = 0;
    std::vector<int16_t> recent_;
    // Under the connection's lock: the stream.
    pa_stream* stream_ = nullptr;
    std::atomic<bool> alive_{false};  // the stream is asked for or open, and has not broken
    std::atomic<bool> ready_{false};  // the server has made the stream
    std::atomic<StreamFailure> failure_{StreamFailure::None};  // why the stream ended before it was made
    bool waiting_ = false;              // under the lock: the stream waits for the connection
    std::chrono::steady_clock::time_point askedAt_;  // when the stream was asked for
    std::mutex handOver_;
    std::string incoming_;  // under handOver_: what the stream sent since the last take()
};

}  // namespace

std::unique_ptr<AudioRecord> createAudioRecord() { return std::make_unique<PulseAudioRecord>(); }

}  // namespace pl::sound
