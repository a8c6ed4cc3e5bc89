#include "platform/sound/audio_player.h"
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
#include <utility>
#include <vector>

namespace pl::sound {

namespace {

constexpr int kPumpMs = 10;          // how often the owner's side moves blocks on and looks at the end
constexpr int kTimerEveryPumps = 10; // the Timer event, about ten times a second
constexpr int64_t kLoopKeepSeconds = 600;
// Half a second in the server: the loop's thread refills it on the server's request, so only a
// stall of the whole process longer than that is heard. A stop or a seek drops it at once.
constexpr pa_usec_t kBufferUsec = 500 * 1000;
// Sound prepared on our side, ready for the server's requests: the owner's thread may be late
// this long without a gap. Blocks are asked for until this much waits, and the stream starts
// only once half of it is there (or the material ends before).
constexpr int64_t kRingMs = 2000;
constexpr int64_t kStartMs = 1000;
// After the server has taken the last sample, its clock says when it was heard; should the clock
// stall, the end is taken as heard this much later.
constexpr auto kDrainGrace = std::chrono::milliseconds(600);

pa_volume_t toServerVolume(int32_t v) { return pa_sw_volume_from_linear(double(std::clamp(v, 0, 65535)) / 65535.0); }

// Bytes between one writer and one reader that never wait for each other. The writer is the
// owner's thread; the reader is whoever holds the connection's lock (the loop's thread in the
// stream's write callback, or the owner's). Counts only grow; a reset happens under the lock
// with no stream to read.
class ByteRing {
public:
    void reset(size_t capacity) {
        buf_.assign(capacity, 0);
        read_.store(0);
        write_.store(0);
    }
    size_t size() const { return size_t(write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire)); }
    size_t room() const { return buf_.size() - size(); }
    // Writer: copies as much of n as there is room for.
    size_t push(const char* p, size_t n) {
        const uint64_t w = write_.load(std::memory_order_relaxed);
        n = std::min(n, buf_.size() - size_t(w - read_.load(std::memory_order_acquire)));
        const size_t at = size_t(w % buf_.size());
        const size_t first = std::min(n, buf_.size() - at);
        std::memcpy(buf_.data() + at, p, first);
        std::memcpy(buf_.data(), p + first, n - first);
        write_.store(w + n, std::memory_order_release);
        return n;
    }
    // Reader: the next bytes in one piece (up to the end of the storage), then drop() them.
    std::pair<const char*, size_t> front() const {
        const uint64_t r = read_.load(std::memory_order_relaxed);
        const size_t n = size_t(write_.load(std::memory_order_acquire) - r);
        const size_t at = size_t(r % buf_.size());
        return {buf_.data() + at, std::min(n, buf_.size() - at)};
    }
    void drop(size_t n) { read_.store(read_.load(std::memory_order_relaxed) + n, std::memory_order_release); }

private:
    std::vector<char> buf_;
    std::atomic<uint64_t> read_{0}, write_{0};
};

// Thread model: the owner's thread queues blocks, moves them into the ring and raises every
// event from its own timer; the loop's thread hands the ring to the stream whenever the server
// asks for sound, so a busy owner cannot starve the server. What both touch is the ring (see
// above) and, under the connection's lock, the stream, its counts and the level copy.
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
        dropStopping();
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
        stopStream(false);
        status_ = -1;
        if (rate_ == 0) return fail("no format was set");
        status_ = 0;
        error_.clear();
        if (!openStream()) return;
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
        queuedBytes_ += bytes;
        ++fed_;
        if (!playing_) return;
        if (exhausted_) {
            // Sound after the end was looked for: the end is waited for afresh.
            exhausted_ = false;
            const PulseConnection::Lock lock(*conn_);
            restartDrain();
        }
        moveQueued();
    }

    void Stop() override {
        stopStream(true);
        clearQueue();
    }

    void Flush() override {
        clearQueue();
        kept_.clear();
        keptBytes_ = 0;
        loopTooLong_ = false;
        if (!playing_) return;
        // A fresh stream drops what the old one still holds and counts from zero.
        if (!openStream()) stopStream(false);
    }

    bool Counting() const override { return counting_; }
    int64_t Position() const override {
        if (!playing_) return lastPosition_;
        const PulseConnection::Lock lock(*conn_);
        return std::min(playedUsec() * rate_ / 1000000, written_ / frameBytes());
    }

    void GetVisualData(int32_t, std::vector<int16_t>& values) const override {
        std::fill(values.begin(), values.end(), int16_t(0));
        const PulseConnection::Lock lock(*conn_);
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

    int64_t frameBytes() const { return 2 * int64_t(channels_); }
    int64_t bytesOfMs(int64_t ms) const { return int64_t(rate_) * ms / 1000 * frameBytes(); }

    void clearQueue() {
        queue_.clear();
        queuedBytes_ = 0;
        head_ = 0;
    }

    // Under the lock: the stream goes (its callbacks with it).
    void dropStream() {
        alive_.store(false);
        cancelDrain();
        if (!stream_) return;
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    void ConnectionLost() override {
        dropStream();
        countAnswered(-1);
        dropStopping();
    }

    // A new stream on the chosen output, held back (corked) until enough sound is prepared. It
    // is asked for without waiting: made now when the connection is ready, else by the pump once
    // it is; readiness and failure come through the stream's state. False (with the reason kept)
    // when it cannot even be asked for.
    bool openStream() {
        playing_ = false;
        ++generation_;
        const PulseConnection::Lock lock(*conn_);
        dropStream();
        restartCount();
        ready_.store(false);
        failure_.store(StreamFailure::None);
        alive_.store(true);
        waiting_ = true;
        askedAt_ = std::chrono::steady_clock::now();
        if (!makeStream()) return false;
        playing_ = true;
        return true;
    }

    // Under the lock, while waiting_: makes the stream once the connection can take it. False
    // (with the reason kept, and nothing left to wait for) when it cannot be made.
    bool makeStream() {
        const PulseConnection::Reach reach = conn_->Reachable();
        if (reach == PulseConnection::Reach::Connecting) return true;
        waiting_ = false;
        pa_context* c = conn_->Context();
        const std::string sink = reach == PulseConnection::Reach::Ready && c ? device_.Name() : std::string();
        const pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(rate_), uint8_t(channels_)};
        const char* why = sink.empty() ? kNoSoundOutput : !pa_sample_spec_valid(&spec) ? kOutputFormatRefused : nullptr;
        if (!why && !(stream_ = pa_stream_new(c, "Playback", &spec, nullptr))) why = kPlayRefused;
        if (why) {
            alive_.store(false);
            fail(why);
            return false;
        }
        pa_stream_set_state_callback(
            stream_,
            [](pa_stream* st, void* p) {
                auto* self = static_cast<PulseAudioPlayer*>(p);
                NoteStreamState(st, self->ready_, self->failure_, self->alive_);
                self->conn_->Signal();
            },
            this);
        pa_stream_set_write_callback(
            stream_, [](pa_stream*, size_t n, void* p) { static_cast<PulseAudioPlayer*>(p)->writeRing(n); }, this);
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(pa_usec_to_bytes(kBufferUsec, &spec));
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(-1);
        pa_cvolume volume;
        pa_cvolume_set(&volume, spec.channels, toServerVolume(volume_));
        const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING |
                                             PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_playback(stream_, sink.c_str(), &attr, flags, &volume, nullptr) < 0) {
            dropStream();
            fail(kPlayRefused);
            return false;
        }
        return true;
    }

    // Under the lock, no stream: everything counts from zero again.
    void restartCount() {
        ring_.reset(size_t(bytesOfMs(kRingMs)) / 4 * 4 + 4);
        hungry_.store(false);
        written_ = 0;
        lastPosition_ = 0;
        pumps_ = 0;
        drained_ = false;
        corked_ = true;
        exhausted_ = false;
        takenOver_ = 0;
        recent_.clear();
    }

    int64_t loopLimitBytes() const { return kLoopKeepSeconds * rate_ * channels_ * 2; }

    // exact: the position kept is what the server has played to the frame (a pause resumes
    // there). The server is asked without waiting; until it answers, the clock's estimate
    // stands (Counting()).
    void stopStream(bool exact) {
        pump_.stop();
        const bool wasPlaying = playing_;
        if (playing_) lastPosition_ = Position();
        playing_ = false;
        ++generation_;
        const PulseConnection::Lock lock(*conn_);
        waiting_ = false;
        if (exact && wasPlaying && askCount()) return;
        if (exact && wasPlaying && corked_) lastPosition_ = 0;  // nothing was heard yet
        dropStream();
    }

    // Under the lock: the stream is held and the server asked how far it has read; what it has
    // read then is what was heard. The stream waits in stopping_ for the answer. False when
    // there is nothing to ask (no stream made, or nothing started).
    bool askCount() {
        if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY || corked_) return false;
        dropStopping();
        counting_ = false;
        // The server answers in order: once the count asked after the hold has come, the hold
        // has taken effect.
        if (pa_operation* hold = pa_stream_cork(stream_, 1, nullptr, nullptr)) pa_operation_unref(hold);
        pa_operation* ask = pa_stream_update_timing_info(
            stream_,
            [](pa_stream* st, int ok, void* p) {
                auto* self = static_cast<PulseAudioPlayer*>(p);
                if (self->stoppingAsk_) pa_operation_unref(self->stoppingAsk_);
                self->stoppingAsk_ = nullptr;
                const pa_timing_info* t = ok ? pa_stream_get_timing_info(st) : nullptr;
                self->countAnswered(t && t->read_index >= 0 ? std::min(t->read_index, self->stoppingWritten_) : -1);
            },
            this);
        if (!ask) return false;
        alive_.store(false);
        cancelDrain();
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(
            stream_,
            [](pa_stream* st, void* p) {
                if (!PA_STREAM_IS_GOOD(pa_stream_get_state(st))) static_cast<PulseAudioPlayer*>(p)->countAnswered(-1);
            },
            this);
        stopping_ = stream_;
        stream_ = nullptr;
        stoppingAsk_ = ask;
        stoppingWritten_ = written_;
        stoppingFrameBytes_ = frameBytes();
        stopEstimate_ = lastPosition_;
        counting_ = true;
        answered_ = false;
        return true;
    }

    // Under the lock, on the loop's thread (or the owner's when the connection goes): the
    // server read this many bytes (-1: no count comes, the estimate stands); the owner settles
    // it on its own thread.
    void countAnswered(int64_t bytes) {
        if (!stopping_ || answered_) return;
        answered_ = true;
        countedBytes_ = bytes;
        QMetaObject::invokeMethod(&notifier_, [this] { settleCount(); }, Qt::QueuedConnection);
    }

    // Under the lock: the stopped stream goes, its question with it.
    void dropStopping() {
        if (stoppingAsk_) {
            pa_operation_cancel(stoppingAsk_);
            pa_operation_unref(stoppingAsk_);
            stoppingAsk_ = nullptr;
        }
        if (!stopping_) return;
        pa_stream_set_state_callback(stopping_, nullptr, nullptr);
        pa_stream_disconnect(stopping_);
        pa_stream_unref(stopping_);
        stopping_ = nullptr;
    }

    // Owner's thread: the count of the last Stop replaces the estimate.
    void settleCount() {
        int64_t samples = 0;
        {
            const PulseConnection::Lock lock(*conn_);
            if (!counting_ || !answered_) return;
            dropStopping();
            counting_ = answered_ = false;
            samples = countedBytes_ >= 0 ? countedBytes_ / stoppingFrameBytes_ : stopEstimate_;
        }
        if (!playing_) lastPosition_ = samples;
        if (events_.counted) events_.counted(samples);
    }

    // Under the lock: microseconds heard from the stream so far.
    int64_t playedUsec() const {
        pa_usec_t t = 0;
        if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY || pa_stream_get_time(stream_, &t) < 0) return 0;
        return int64_t(t);
    }

    // On the loop's thread (the server asks for up to `wanted` bytes), or on the owner's with
    // the lock held: hands over what the ring holds, never waiting for more.
    void writeRing(size_t wanted) {
        if (!stream_) return;
        const size_t frame = size_t(frameBytes());
        size_t n = std::min(wanted, ring_.size()) / frame * frame;
        hungry_.store(n < wanted / frame * frame, std::memory_order_relaxed);
        while (n > 0) {
            const auto [bytes, contiguous] = ring_.front();
            const size_t piece = std::min(n, contiguous);
            if (pa_stream_write(stream_, bytes, piece, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
            remember(bytes, piece);
            ring_.drop(piece);
            written_ += int64_t(piece);
            n -= piece;
        }
    }

    // Owner's thread: queued blocks into the ring as far as it has room, whole frames only.
    void moveQueued() {
        const size_t frame = size_t(frameBytes());
        while (!queue_.empty()) {
            const std::vector<int16_t>& block = queue_.front();
            const size_t left = (block.size() * 2 - head_) / frame * frame;
            const size_t n = ring_.push(reinterpret_cast<const char*>(block.data()) + head_, std::min(left, ring_.room() / frame * frame));
            head_ += n;
            if (n < left) break;
            queuedBytes_ -= int64_t(block.size()) * 2;
            queue_.pop_front();
            head_ = 0;
            ++takenOver_;
        }
    }

    int64_t preparedBytes() const { return int64_t(ring_.size()) + queuedBytes_ - int64_t(head_); }
    bool wantsBlock() const { return takenOver_ > 0 || (!exhausted_ && preparedBytes() < bytesOfMs(kRingMs)); }

    // Moves queued blocks on, asks for more while less than the ring's worth is prepared and
    // once for every block taken over, starts the stream once enough is there, and ends playback
    // once everything queued has been heard.
    void pump() {
        if (!playing_) return;
        const uint64_t generation = generation_;
        for (int asked = 0; asked < 8 && wantsBlock() && events_.requestOnLoadArray; ++asked) {
            if (takenOver_ > 0) --takenOver_;
            const uint64_t fed = fed_;
            events_.requestOnLoadArray();
            if (generation != generation_) return;  // the handler stopped, flushed or started anew
            exhausted_ = fed == fed_;
            moveQueued();
        }
        if (!events_.requestOnLoadArray) exhausted_ = true;
        moveQueued();
        if (waiting_) {
            const PulseConnection::Lock lock(*conn_);
            (void)makeStream();
        }
        // The server has not made the stream it was asked for within the limit: it is there but
        // does not answer.
        if (alive_.load() && !ready_.load() && std::chrono::steady_clock::now() - askedAt_ >= ServerAnswerLimit()) {
            const PulseConnection::Lock lock(*conn_);
            failure_.store(StreamFailure::Unanswered);
            waiting_ = false;
            dropStream();
        }
        if (!alive_.load()) return outputLost();
        const bool tick = ++pumps_ % kTimerEveryPumps == 0;
        const bool hungry = hungry_.load(std::memory_order_relaxed) && ring_.size() > 0;
        const bool start = corked_ && (int64_t(ring_.size()) >= bytesOfMs(kStartMs) ||
                                       ring_.room() < size_t(frameBytes()) || exhausted_);
        int32_t left = 0, right = 0;
        // The lock only when there is something to do under it, so that the loop's thread is
        // seldom kept waiting by this one.
        if (hungry || start || tick) {
            const PulseConnection::Lock lock(*conn_);
            if (stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY) {
                // The server asked while the ring was short: what came since goes now.
                if (hungry) writeRing(pa_stream_writable_size(stream_));
                if (start) {
                    if (pa_operation* op = pa_stream_cork(stream_, 0, nullptr, nullptr)) pa_operation_unref(op);
                    corked_ = false;
                }
            }
            for (size_t i = 0; tick && i < recent_.size(); ++i) {
                const int32_t v = std::abs(int32_t(recent_[i]));
                if (channels_ == 1 || i % 2 == 0) left = std::max(left, v);
                if (channels_ == 1 || i % 2 == 1) right = std::max(right, v);
            }
        }
        if (tick && events_.timer) {
            events_.timer(int32_t(Position()), std::min(left, 32767), std::min(right, 32767));
            if (generation != generation_) return;  // the handler stopped us
        }
        if (!exhausted_ || !queue_.empty() || ring_.size() > 0 || corked_ || !drained()) return;
        if (loop_ && !loopTooLong_ && !kept_.empty()) {
            const auto again = kept_;
            if (!openStream()) {
                stopStream(false);
                if (events_.endPlay) events_.endPlay();
                return;
            }
            for (const auto& b : again) {
                queue_.push_back(b);
                queuedBytes_ += int64_t(b.size()) * 2;
            }
            moveQueued();
            takenOver_ = 0;
            return;
        }
        stopStream(false);
        lastPosition_ = 0;
        if (events_.endPlay) events_.endPlay();
    }

    // Under the lock: sound after a drain was asked for, so the end is waited for afresh.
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

    int64_t usecsOf(int64_t bytes) const { return bytes / frameBytes() * 1000000 / rate_; }

    // The stream broke: the sound server went away (or the output did), or the stream never
    // started (the reason kept by makeStream, or the server refused it). Tells the caller once.
    void outputLost() {
        if (ready_.load()) {
            error_ = kSoundOutputGone;
        } else {
            if (failure_.load() == StreamFailure::Unanswered) fail(kServerNoAnswer);
            else if (failure_.load() == StreamFailure::Refused) fail(kPlayRefused);
            else if (status_ == 0) fail(kNoSoundOutput);
        }
        const std::string why = error_;
        stopStream(false);
        clearQueue();
        lastPosition_ = 0;
        if (events_.lost) events_.lost(why);
    }

    // Under the lock: the last ~50 ms handed over, for the level display.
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
    // Owner's thread only.
    bool playing_ = false;
    uint64_t generation_ = 0;  // a new stream or a stop: what a handler did is seen by its caller
    std::deque<std::vector<int16_t>> queue_;
    int64_t queuedBytes_ = 0;
    size_t head_ = 0;           // bytes of the front block already in the ring
    uint64_t fed_ = 0;          // blocks queued so far
    int takenOver_ = 0;         // blocks gone whole into the ring, each owed a request
    bool exhausted_ = false;    // the last request brought nothing: the material ends
    bool corked_ = true;        // the stream waits until enough is prepared
    int64_t lastPosition_ = 0;  // the position when the stream stopped
    int pumps_ = 0;
    std::deque<std::vector<int16_t>> kept_;  // what LoopPlay repeats
    int64_t keptBytes_ = 0;
    ByteRing ring_;
    std::atomic<bool> hungry_{false};  // the server asked for more than the ring held
    std::atomic<bool> alive_{false};   // the stream is asked for or open, and has not broken
    std::atomic<bool> ready_{false};   // the server has made the stream
    std::atomic<StreamFailure> failure_{StreamFailure::None};  // why the stream ended before it was made
    bool waiting_ = false;             // under the lock: the stream waits for the connection
    std::chrono::steady_clock::time_point askedAt_;  // when the stream was asked for
    // Under the connection's lock: the stream, its drain, its counts and the level copy.
    pa_stream* stream_ = nullptr;
    pa_operation* drain_ = nullptr;
    bool drained_ = false;
    std::chrono::steady_clock::time_point drainedAt_;
    int64_t written_ = 0;  // bytes handed to the stream since Play or Flush
    std::vector<int16_t> recent_;
    // A Stop's count: the stream held until the server says how far it read (the owner's
    // thread writes counting_ and stopEstimate_; the rest is under the lock).
    bool counting_ = false;
    int64_t stopEstimate_ = 0;
    pa_stream* stopping_ = nullptr;
    pa_operation* stoppingAsk_ = nullptr;
    int64_t stoppingWritten_ = 0, stoppingFrameBytes_ = 4;
    bool answered_ = false;
    int64_t countedBytes_ = -1;
    QObject notifier_;  // the answer is settled through it on the owner's thread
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
