#include "engine/cutter/playback.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pl::cutter {

namespace {
constexpr int64_t kPartBlock = 100000;
}

CutPlayback::CutPlayback(sound::AudioPlayer& player, PartSource& source) : player_(player), source_(source) {
    sound::PlayerEvents events;
    events.requestOnLoadArray = [this] { Feed(); };
    events.endPlay = [this] {
        halt();
        if (onEnd) onEnd();
    };
    events.timer = [this](int32_t current, int32_t, int32_t) { onTimer(current); };
    events.counted = [this](int64_t samples) { counted(samples); };
    events.lost = [this](const std::string& why) {
        halt();
        error_ = why;
        if (onLost) onLost(why);
    };
    player_.setEvents(std::move(events));
}

void CutPlayback::DocumentOpened() {
    if (source_.Status() >= 0) (void)player_.SetFormat(source_.SampleRate(), source_.Channels());
}

PlayStatus CutPlayback::start(int64_t from) {
    (void)player_.SetFormat(source_.SampleRate(), source_.Channels());
    origin_ = source_.Seek(from);
    nextRead_ = origin_;
    if (toEnd_) blockSize_ = player_.MillisecondsToSamples(4000);
    player_.Play();
    if (player_.Status() < 0) {
        error_ = player_.LastError();
        return PlayStatus::PlayerFailed;
    }
    playing_ = feeding_ = true;
    Feed();
    Feed();
    return PlayStatus::Playing;
}

PlayStatus CutPlayback::PlayFromCursor(int64_t cursorSample) {
    toEnd_ = true;
    if (playing_) Stop();
    if (source_.Status() < 0 || source_.Length() <= 0) return PlayStatus::NoDocument;
    // A resume where a stop left the sound goes on from the server's count once it comes.
    if (counting_ && cursorSample == stoppedAt_) {
        playing_ = true;
        return PlayStatus::Playing;
    }
    counting_ = false;
    return start(cursorSample);
}

PlayStatus CutPlayback::PlayPart(int64_t start, int64_t length) {
    toEnd_ = false;
    if (playing_) Stop();
    if (source_.Status() < 0 || source_.Length() <= 0) return PlayStatus::NoDocument;
    partEnd_ = start + std::max<int64_t>(0, length);
    counting_ = false;
    const PlayStatus status = this->start(start);
    return status;
}

void CutPlayback::Feed() {
    if (!feeding_) return;
    int64_t want = blockSize_;
    if (!toEnd_) want = std::clamp<int64_t>(partEnd_ - nextRead_, 0, kPartBlock);
    if (!toEnd_) blockSize_ = want;
    const std::vector<int16_t> block = source_.ReadArray(want);
    nextRead_ += int64_t(block.size()) / std::max(1, source_.Channels());
    if (block.size() >= 2) player_.PlayArray(block);
}

void CutPlayback::halt() {
    player_.Stop();
    feeding_ = playing_ = false;
}

void CutPlayback::Stop() {
    const bool wasFeeding = feeding_;
    halt();
    if (!wasFeeding) return;
    // The last Timer may be a tenth of a second behind: the cursor goes where the sound stopped
    // (as far as the clock tells; the server's count may follow).
    stoppedAt_ = origin_ + player_.Position();
    counting_ = player_.Counting();
    if (!dragging_ && onCursor) onCursor(stoppedAt_);
}

void CutPlayback::counted(int64_t samples) {
    if (!counting_) return;
    counting_ = false;
    const int64_t estimate = stoppedAt_;
    stoppedAt_ = origin_ + samples;
    if (playing_ && !feeding_) {
        // The resume that waited for the count.
        playing_ = false;
        if (start(stoppedAt_) == PlayStatus::PlayerFailed && onLost) onLost(error_);
        return;
    }
    if (onCounted) onCounted(estimate, stoppedAt_);
}

void CutPlayback::SeekWhilePlaying(int64_t sample) {
    if (!playing_) return;
    player_.Flush();
    origin_ = source_.Seek(sample);
    nextRead_ = origin_;
    Feed();
    Feed();
}

double CutPlayback::Jump(int direction, double cursorSample, int64_t total) {
    const double b = player_.MillisecondsToSamples(1000);
    const double target = cursorSample + (direction > 0 ? b : -b);
    if (playing_ && !feeding_) {
        // A resume that waits for a stop's count starts from the jump's place instead.
        counting_ = playing_ = false;
        const int64_t to = int64_t(std::nearbyint(std::clamp(target, 0.0, double(total))));
        if (start(to) == PlayStatus::PlayerFailed && onLost) onLost(error_);
        return double(to);
    }
    if (feeding_) {
        int64_t to = 0;
        if (direction > 0)
            to = target > double(total) ? total : int64_t(std::nearbyint(target));
        else
            to = target >= 0 ? int64_t(std::nearbyint(target)) : 1;  // sample 1, as the start of a rewind
        player_.Flush();
        origin_ = source_.Seek(to);
        nextRead_ = origin_;
        Feed();
        Feed();
        return cursorSample;
    }
    if (direction > 0) return target > double(total) ? double(total) : target;
    return target >= 0 ? target : 0;
}

void CutPlayback::onTimer(int32_t currentSamples) {
    if (!feeding_) return;
    const int64_t sample = currentSamples + origin_;
    if (onTimeText) onTimeText(RunningTimeText(player_.SamplesToMilliseconds(sample)));
    if (!dragging_ && onCursor) onCursor(sample);
}

std::string RunningTimeText(int64_t ms) {
    if (ms < 0) ms = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld.%03lld", static_cast<long long>(ms / 60000),
                  static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
    return text;
}

void VolumeKnob::Drag(int dx) {
    atMax_ = false;
    const int to = left_ + dx;
    if (to <= 0) {
        left_ = 0;
    } else if (to + kKnobWidth > kBarWidth) {
        left_ = kBarWidth - kKnobWidth;
        atMax_ = true;
    } else {
        left_ = to;
    }
}

void VolumeKnob::ClickAt(int x) { left_ = x + kKnobWidth > kBarWidth ? kBarWidth - kKnobWidth : std::max(0, x); }

int32_t VolumeKnob::Volume() const {
    if (atMax_) return 65535;
    return int32_t(std::nearbyint(left_ * (65535.0 / kBarWidth)));
}

}  // namespace pl::cutter
