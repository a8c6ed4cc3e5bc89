/*
 * Records 16-bit sound through Qt's QAudioSource and queues it as blocks for the caller to fetch.
 * Record opens a source on the chosen input, and from then on each readyRead signal runs take,
 * which gathers samples in current_, moves full blocks to blocks_ and raises the events. GetArray
 * empties that queue from the front, also after recording has ended. Stop and a lost input both
 * end by queuing the unfinished block, but only a lost input sets a failed status and raises the
 * lost event.
 */
#include "platform/sound/audio_record.h"
#include "platform/sound/server_reconnect.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <deque>

namespace pl::sound {

namespace {

class QtAudioRecord final : public AudioRecord {
public:
    // Watching has to begin before the first device query, since that query is already a use of
    // Qt's devices. When no listed input matches the default one, device_ stays 0, the first in
    // the list.
    QtAudioRecord() {
        WatchSoundServer();
        const QAudioDevice def = QMediaDevices::defaultAudioInput();
        const auto inputs = QMediaDevices::audioInputs();
        for (int i = 0; i < inputs.size(); ++i)
            if (inputs[i].id() == def.id()) device_ = i;
        if (device_ < inputs.size()) deviceId_ = inputs[device_].id();
    }
    ~QtAudioRecord() override { closeSource(); }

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
    // At least 1, because a block of zero samples would keep the loop in take pushing empty blocks
    // without end.
    void setBufferSize(int32_t samples) override { blockSamples_ = std::max(1, samples); }

    void Record() override {
        closeSource();
        blocks_.clear();
        current_.clear();
        recorded_ = 0;
        lastTimer_ = 0;  // the count starts again, and so do the Timer events
        nextBlock_ = 0;
        status_ = -1;
        // After the sound server went away and came back, the connection to it is made anew.
        if (!openSource() && !(ReconnectSoundServer() && openSource())) return;
        status_ = 0;
        // The first openSource may have failed before the reconnect helped, so the reason it left
        // is dropped.
        error_.clear();
    }
    int32_t Status() const override { return status_; }
    std::string LastError() const override { return error_; }

    void Stop() override {
        if (!source_) return;
        // Reads what is still waiting while the source runs; once it is stopped, take returns
        // without reading.
        take();
        closeSource();
        cutBlock();
    }
    void CutBlock() override {
        take();
        cutBlock();
    }
    bool recording() const override { return source_ != nullptr; }

    // Hands out the oldest block by moving it, so each block can be fetched once. With nothing
    // queued, values comes back empty.
    bool GetArray(std::vector<int16_t>& values) override {
        values.clear();
        if (blocks_.empty()) return false;
        values = std::move(blocks_.front());
        blocks_.pop_front();
        return true;
    }
    int64_t Position() const override { return recorded_; }

    // Copies the newest samples of recent_, channels interleaved, to the front of values and
    // leaves zeros behind them. The caller's size of values decides how many are wanted.
    void GetVisualData(int32_t, std::vector<int16_t>& values) const override {
        std::fill(values.begin(), values.end(), int16_t(0));
        const size_t n = std::min(values.size(), recent_.size());
        std::copy(recent_.end() - long(n), recent_.end(), values.begin());
    }

    int32_t DeviceCount() const override { return int32_t(QMediaDevices::audioInputs().size()); }
    int32_t Device() const override { return device_; }
    void setDevice(int32_t index) override {
        device_ = index;
        const auto list = QMediaDevices::audioInputs();
        // An index outside the list leaves the id empty, and openSource then goes by the index
        // alone, clamped into the list. A source already running keeps its device.
        deviceId_ = index >= 0 && index < list.size() ? list[index].id() : QByteArray();
    }
    std::string DeviceName() const override {
        const auto inputs = QMediaDevices::audioInputs();
        if (device_ < 0 || device_ >= inputs.size()) return {};
        return inputs[device_].description().toStdString();
    }
    bool DeviceUsable() const override {
        const auto inputs = QMediaDevices::audioInputs();
        return device_ >= 0 && device_ < inputs.size() && !inputs[device_].isNull();
    }

private:
    void fail(const char* why) {
        status_ = -1;
        error_ = why;
    }

    // A started source on the chosen input; false (with the reason kept) when it cannot be.
    bool openSource() {
        closeSource();
        const auto inputs = QMediaDevices::audioInputs();
        if (inputs.isEmpty()) return fail(kNoSoundInput), false;
        // ChosenDevice needs a list that isn't empty, hence the check before it.
        const QAudioDevice device = ChosenDevice(inputs, device_, deviceId_);
        QAudioFormat format;
        format.setSampleRate(rate_);
        format.setChannelCount(channels_);
        format.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(format)) return fail("the sound input does not take this format"), false;
        source_ = std::make_unique<QAudioSource>(device, format);
        io_ = source_->start();
        if (!io_ || source_->error() != QAudio::NoError) {
            closeSource();
            return fail("the sound server refused to record"), false;
        }
        // Both signals are connected only after the start has succeeded, so a refused start is
        // reported through fail and not as a lost input.
        QObject::connect(io_, &QIODevice::readyRead, [this] { take(); });
        // The source stops by itself only when its input went away (the sound server ended).
        QObject::connect(source_.get(), &QAudioSource::stateChanged, [this](QAudio::State state) {
            if (!closing_ && source_ && (state == QAudio::StoppedState || source_->error() == QAudio::FatalError))
                inputLost();
        });
        return true;
    }

    void closeSource() {
        // Stopping changes the source's state, and the flag keeps the stateChanged handler from
        // taking that for a lost input.
        closing_ = true;
        if (source_) source_->stop();
        closing_ = false;
        io_ = nullptr;
        source_.reset();
    }

    // Queues the unfinished block, which may be shorter than BufferSize, without an endArrayRecord
    // event and without using up a block number.
    void cutBlock() {
        if (current_.empty()) return;
        blocks_.push_back(std::move(current_));
        current_.clear();
    }

    // Raised from the source's own signal: the source is deleted later, not inside it. Its
    // device may be gone already (the source deletes it when the server goes).
    void inputLost() {
        take();
        closing_ = true;
        // From here source_ is null, so recording() is false, and the object lives on only until
        // deleteLater takes effect.
        QAudioSource* dead = source_.release();
        dead->stop();
        closing_ = false;
        QObject::disconnect(dead, nullptr, nullptr, nullptr);
        dead->deleteLater();
        io_ = nullptr;
        cutBlock();
        fail("the sound input is gone");
        // Comes last, when the status, the error and the remaining blocks are in place for the
        // listener to read.
        if (events_.lost) events_.lost(error_);
    }

    // Cuts what came in into blocks of BufferSize samples; one event per finished block.
    void take() {
        // A stopped source has nothing more to give, and reading it would reach a closed stream.
        if (!io_ || !source_ || source_->state() == QAudio::StoppedState) return;
        const QByteArray bytes = io_->readAll();
        const auto* v = reinterpret_cast<const int16_t*>(bytes.constData());
        const size_t count = size_t(bytes.size() / 2);
        // Counts single values across channels: 22050 samples in stereo make 44100.
        const size_t perBlock = size_t(blockSamples_) * size_t(channels_);
        // Events wait until the loop and the counters are done, so a listener that calls GetArray
        // doesn't change the queue in the middle of the cutting.
        std::vector<int32_t> finished;
        for (size_t i = 0; i < count;) {
            // Takes what the block still lacks or what is left, whichever is less. With 40000 of
            // 44100 values gathered and 10000 arriving, 4100 finish the block and 5900 begin the
            // next.
            const size_t n = std::min(perBlock - current_.size(), count - i);
            current_.insert(current_.end(), v + i, v + i + n);
            i += n;
            if (current_.size() == perBlock) {
                blocks_.push_back(std::move(current_));
                current_.clear();
                finished.push_back(nextBlock_++);
            }
        }
        // Position counts samples per channel, so 10000 stereo values add 5000.
        recorded_ += int64_t(count) / channels_;
        // Keeps at most the last twentieth of a second of this read: 2205 samples per channel at
        // 44100 Hz, 4410 values in stereo.
        const size_t keep = std::min(count, size_t(rate_ / 20) * size_t(channels_));
        recent_.assign(v + (count - keep), v + count);
        for (const int32_t b : finished)
            if (events_.endArrayRecord) events_.endArrayRecord(b);
        // At least a tenth of a second of sound lies between two timer events, 4410 samples at
        // 44100 Hz. A read that brings more still raises just one.
        if (events_.timer && recorded_ - lastTimer_ >= rate_ / 10) {
            lastTimer_ = recorded_;
            int32_t left = 0, right = 0;
            for (size_t i = 0; i < recent_.size(); ++i) {
                // Widened first, since the magnitude of -32768 doesn't fit in 16 bits; the event
                // caps it at 32767.
                const int32_t a = std::abs(int32_t(recent_[i]));
                // Mono feeds both peaks; in stereo, even places are left and odd ones right.
                if (channels_ == 1 || i % 2 == 0) left = std::max(left, a);
                if (channels_ == 1 || i % 2 == 1) right = std::max(right, a);
            }
            events_.timer(int32_t(recorded_), std::min(left, 32767), std::min(right, 32767));
        }
    }

    RecordEvents events_;
    int32_t rate_ = 44100, channels_ = 2;
    int32_t blockSamples_ = 22050;
    // 0 before the first Record and after a successful one, -1 after a failure.
    int32_t status_ = 0;
    std::string error_;
    int32_t device_ = 0;
    QByteArray deviceId_;  // the chosen device's id, which outlives its place in the list
    std::unique_ptr<QAudioSource> source_;
    QPointer<QIODevice> io_;  // the source deletes it when its input goes away
    bool closing_ = false;    // our own stop: not a lost input
    std::deque<std::vector<int16_t>> blocks_;
    std::vector<int16_t> current_;
    // The number endArrayRecord reports for the next full block, counted from 0 in each recording.
    int32_t nextBlock_ = 0;
    int64_t recorded_ = 0, lastTimer_ = 0;
    std::vector<int16_t> recent_;
};

}  // namespace

std::unique_ptr<AudioRecord> createAudioRecord() { return std::make_unique<QtAudioRecord>(); }

}  // namespace pl::sound
