#pragma once

// What the private sound server's sink plays, recorded back through its monitor (the default
// input). For tests that link platform_sound and run a Qt event loop.

#include "platform/sound/audio_record.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <memory>
#include <vector>

namespace pl::test {

class MonitorCapture {
public:
    // Starts recording and waits until the capture runs (a fifth of a second has come in), so
    // that what is played next is captured from its first frame. False when it does not start.
    bool Start() {
        recorder_ = sound::createAudioRecord();
        if (!recorder_->SetFormat(44100, 2)) return false;
        recorder_->setBufferSize(4410);
        recorder_->Record();
        return recorder_->Status() == 0 && pumpUntil([this] { return recorder_->Position() > 8820; }, 5000);
    }
    // Frames captured so far.
    int64_t Captured() const { return recorder_->Position(); }
    // Waits until another half second has come in after what was played (the monitor lags
    // behind the sink), stops, and returns the interleaved stereo values.
    std::vector<int16_t> Stop() {
        const int64_t at = recorder_->Position();
        pumpUntil([&] { return recorder_->Position() > at + 22050; }, 5000);
        recorder_->Stop();
        std::vector<int16_t> block, all;
        while (recorder_->GetArray(block)) all.insert(all.end(), block.begin(), block.end());
        return all;
    }

private:
    template <class Done>
    static bool pumpUntil(Done done, int ms) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
    std::unique_ptr<sound::AudioRecord> recorder_;
};

}  // namespace pl::test
