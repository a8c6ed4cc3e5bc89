#include "platform/sound/audio_player.h"
#include "platform/sound/server_reconnect.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QByteArray>
#include <QIODevice>
#include <QMediaDevices>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace pl::sound {

namespace {

constexpr int kPumpMs = 10;          // how often queued bytes are handed to the sink
constexpr int kTimerEveryPumps = 10; // the Timer event, about ten times a second
constexpr int64_t kLoopKeepSeconds = 600;

// A stopped sink is kept alive for a while before it is deleted. The sound server may still
// answer a drain the sink asked for when its stream ran dry, and that answer arrives on the
// server's thread and calls into the sink; deleting the sink at once made that call land in
// freed memory. Two seconds is far more than a server round trip. Sinks still waiting when the
// process ends stay reachable and are never deleted, for the same reason.
// UI thread only.
class RetiredSinks {
public:
    static void retire(std::unique_ptr<QAudioSink> sink) {
        if (!sink) return;
        sink->stop();
        auto& list = instance();
        const auto now = std::chrono::steady_clock::now();
        std::vector<QAudioSink*> expired;
        for (auto it = list.begin(); it != list.end();) {
            if (now - it->second >= kKeep) {
                expired.push_back(it->first);
                it = list.erase(it);
            } else {
                ++it;
            }
        }
        list.emplace_back(sink.release(), now);
        // Last: a sink's destructor pumps events, which may retire another sink meanwhile.
        for (QAudioSink* old : expired) delete old;
    }

private:
    static constexpr std::chrono::seconds kKeep{2};
    using List = std::vector<std::pair<QAudioSink*, std::chrono::steady_clock::time_point>>;
    static List& instance() {
        static List* list = new List;  // never destroyed: see above
        return *list;
    }
};

class QtAudioPlayer final : public AudioPlayer {
public:
    QtAudioPlayer() {
        WatchSoundServer();
        const QAudioDevice def = QMediaDevices::defaultAudioOutput();
        const auto outputs = QMediaDevices::audioOutputs();
        for (int i = 0; i < outputs.size(); ++i)
            if (outputs[i].id() == def.id()) device_ = i;
        if (device_ < outputs.size()) deviceId_ = outputs[device_].id();
        QObject::connect(&pump_, &QTimer::timeout, [this] { pump(); });
    }
    ~QtAudioPlayer() override { stopSink(); }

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
        stopSink();
        status_ = -1;
        if (rate_ == 0) return fail("no format was set");
        // After the sound server went away and came back, the connection to it is made anew.
        if (!openSink() && !(ReconnectSoundServer() && openSink())) return;
        status_ = 0;
        error_.clear();
        pump_.start(kPumpMs);
    }
    int32_t Status() const override { return status_; }
    std::string LastError() const override { return error_; }

    void PlayArray(const std::vector<int16_t>& values) override {
        if (values.empty()) return;
        QByteArray block(reinterpret_cast<const char*>(values.data()), qsizetype(values.size() * 2));
        if (loop_ && keptBytes_ + block.size() <= loopLimitBytes()) {
            kept_.push_back(block);
            keptBytes_ += block.size();
        } else if (loop_) {
            loopTooLong_ = true;
        }
        queue_.push_back(std::move(block));
    }

    void Stop() override {
        stopSink();
        queue_.clear();
        head_ = 0;
    }

    void Flush() override {
        queue_.clear();
        head_ = 0;
        kept_.clear();
        keptBytes_ = 0;
        loopTooLong_ = false;
        if (!playing_ || !sink_) return;
        // A fresh sink drops what the old one still holds and counts from zero.
        if (!openSink()) stopSink();
    }

    int64_t Position() const override {
        if (!sink_ || !playing_) return lastPosition_;
        const int64_t played = int64_t(sink_->processedUSecs()) * rate_ / 1000000;
        return std::min(played, written_ / (2 * channels_));
    }

    void GetVisualData(int32_t, std::vector<int16_t>& values) const override {
        std::fill(values.begin(), values.end(), int16_t(0));
        const size_t n = std::min(values.size(), recent_.size());
        std::copy(recent_.end() - long(n), recent_.end(), values.begin());
    }

    int32_t DeviceCount() const override { return int32_t(QMediaDevices::audioOutputs().size()); }
    int32_t Device() const override { return device_; }
    void setDevice(int32_t index) override {
        device_ = index;
        const auto list = QMediaDevices::audioOutputs();
        deviceId_ = index >= 0 && index < list.size() ? list[index].id() : QByteArray();
    }
    bool DeviceUsable() const override {
        const auto outputs = QMediaDevices::audioOutputs();
        return device_ >= 0 && device_ < outputs.size() && !outputs[device_].isNull();
    }
    std::string DeviceName() const override {
        const auto outputs = QMediaDevices::audioOutputs();
        if (device_ < 0 || device_ >= outputs.size()) return {};
        return outputs[device_].description().toStdString();
    }

    int32_t Volume() const override { return volume_; }
    void setVolume(int32_t volume) override {
        volume_ = std::clamp(volume, 0, 65535);
        if (sink_) sink_->setVolume(volume_ / 65535.0);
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

    // A new sink on the chosen device, started; false (with the reason kept) when it cannot be.
    bool openSink() {
        RetiredSinks::retire(std::move(sink_));
        io_ = nullptr;
        playing_ = false;
        const auto outputs = QMediaDevices::audioOutputs();
        if (outputs.isEmpty()) {
            fail(kNoSoundOutput);
            return false;
        }
        const QAudioDevice device = ChosenDevice(outputs, device_, deviceId_);
        QAudioFormat format;
        format.setSampleRate(rate_);
        format.setChannelCount(channels_);
        format.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(format)) {
            fail("the sound output does not take this format");
            return false;
        }
        sink_ = std::make_unique<QAudioSink>(device, format);
        // A quarter of a second in the sink: enough against underruns, short enough for a
        // stop or seek to be heard at once.
        sink_->setBufferSize(qsizetype(rate_) * channels_ * 2 / 4);
        sink_->setVolume(volume_ / 65535.0);
        io_ = sink_->start();
        if (!io_ || sink_->error() != QAudio::NoError) {
            RetiredSinks::retire(std::move(sink_));
            io_ = nullptr;
            fail("the sound server refused to play");
            return false;
        }
        restartCount();
        playing_ = true;
        return true;
    }

    void restartCount() {
        written_ = 0;
        padTarget_ = padWritten_ = 0;
        lastPosition_ = 0;
        pumps_ = 0;
        recent_.clear();
    }

    int64_t loopLimitBytes() const { return kLoopKeepSeconds * rate_ * channels_ * 2; }

    void stopSink() {
        pump_.stop();
        if (sink_) {
            lastPosition_ = Position();
        }
        playing_ = false;
        io_ = nullptr;
        RetiredSinks::retire(std::move(sink_));
    }

    // Hands queued bytes to the sink as it has room; asks for the next block whenever one has
    // been handed over whole; ends playback once everything queued has been heard.
    void pump() {
        if (!playing_ || !sink_ || !io_) return;
        if (sinkLost()) return;
        bool handedOver = false;
        while (!queue_.empty()) {
            const qsizetype room = sink_->bytesFree();
            if (room <= 0) break;
            const QByteArray& block = queue_.front();
            const qsizetype n = std::min(room, block.size() - head_) & ~qsizetype(2 * channels_ - 1);
            if (n <= 0) break;
            const qint64 done = io_->write(block.constData() + head_, n);
            if (done <= 0) break;
            remember(block.constData() + head_, done);
            head_ += done;
            written_ += done;
            padTarget_ = padWritten_ = 0;  // sound after silence: the end is padded afresh
            if (head_ >= block.size()) {
                queue_.pop_front();
                head_ = 0;
                handedOver = true;
            }
        }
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
        if (!queue_.empty()) return;
        if (loop_ && !loopTooLong_ && !kept_.empty()) {
            // Compared in the sink's own microseconds: converted to samples, a played length
            // that is no whole number of microseconds reads one sample short.
            if (int64_t(sink_->processedUSecs()) < usecsOf(written_)) return;
            for (const auto& b : kept_) queue_.push_back(b);
            if (!openSink()) {
                stopSink();
                if (events_.endPlay) events_.endPlay();
            }
            return;
        }
        if (!drained()) return;
        stopSink();
        lastPosition_ = 0;
        if (events_.endPlay) events_.endPlay();
    }

    // After the last block: silence as long as the sink's buffer follows it, so that the server
    // starts playing even a sound shorter than its pre-buffer and plays all of it before it
    // plays the silence. The sound has surely been heard once the sink reports that it ran dry
    // after the silence, or once its played time has passed the silence's end (its played time
    // is an estimate, off by far less than the silence lasts).
    bool drained() {
        if (padTarget_ == 0) {
            padTarget_ = std::max<qsizetype>(sink_->bufferSize(), qsizetype(rate_) * channels_ * 2 / 4);
            padTarget_ &= ~qsizetype(2 * channels_ - 1);
            padWritten_ = 0;
        }
        while (padWritten_ < padTarget_) {
            const qsizetype room = std::min(sink_->bytesFree(), padTarget_ - padWritten_) & ~qsizetype(2 * channels_ - 1);
            if (room <= 0) return false;
            const QByteArray silence(room, '\0');
            const qint64 done = io_->write(silence.constData(), room);
            if (done <= 0) return false;
            padWritten_ += done;
            if (padWritten_ >= padTarget_) return false;  // the sink reports from the next pump on
        }
        if (sink_->state() == QAudio::IdleState) return true;
        return int64_t(sink_->processedUSecs()) >= usecsOf(written_ + padWritten_);
    }

    int64_t usecsOf(int64_t bytes) const { return bytes / (2 * channels_) * 1000000 / rate_; }

    // The sink stopped by itself: the sound server went away (or the device did). Tells the
    // caller once; true when playback is over.
    bool sinkLost() {
        if (sink_->state() != QAudio::StoppedState && sink_->error() != QAudio::FatalError) return false;
        stopSink();
        queue_.clear();
        head_ = 0;
        lastPosition_ = 0;
        if (events_.lost) events_.lost("the sound output is gone");
        return true;
    }

    // The last ~50 ms handed over, for the level display.
    void remember(const char* bytes, qint64 n) {
        const size_t keep = size_t(rate_ / 20) * size_t(channels_);
        const size_t count = size_t(n / 2);
        const auto* v = reinterpret_cast<const int16_t*>(bytes);
        if (count >= keep) {
            recent_.assign(v + (count - keep), v + count);
        } else {
            recent_.insert(recent_.end(), v, v + count);
            if (recent_.size() > keep) recent_.erase(recent_.begin(), recent_.begin() + long(recent_.size() - keep));
        }
    }

    PlayerEvents events_;
    int32_t rate_ = 0, channels_ = 2;
    int32_t status_ = 0;
    std::string error_;
    int32_t device_ = 0;
    QByteArray deviceId_;  // the chosen device's id, which outlives its place in the list
    int32_t volume_ = 65535;
    bool loop_ = false, loopTooLong_ = false;
    std::unique_ptr<QAudioSink> sink_;
    QIODevice* io_ = nullptr;
    QTimer pump_;
    bool playing_ = false;
    std::deque<QByteArray> queue_;
    qsizetype head_ = 0;        // bytes of the front block already handed over
    int64_t written_ = 0;       // bytes handed over since Play or Flush
    qsizetype padTarget_ = 0;   // silence to follow the last block (0: not begun)
    qsizetype padWritten_ = 0;  // of it, handed over
    int64_t lastPosition_ = 0;  // the position when the sink stopped
    int pumps_ = 0;
    std::vector<int16_t> recent_;
    std::deque<QByteArray> kept_;  // what LoopPlay repeats
    int64_t keptBytes_ = 0;
};

}  // namespace

std::unique_ptr<AudioPlayer> createAudioPlayer() { return std::make_unique<QtAudioPlayer>(); }

Result playbackAvailable() {
    WatchSoundServer();
    if (!QMediaDevices::audioOutputs().isEmpty()) return {};
    return Result::fail(Status::Unavailable, kNoSoundOutput);
}

}  // namespace pl::sound

