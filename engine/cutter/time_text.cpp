/*
 * Turns sample counts into seconds or milliseconds, and those into text. Join only pads and never
 * carries, so both text functions first hold the time as one whole number and split that into
 * fields.
 */
#include "engine/cutter/time_text.h"

#include "platform/text/rounding.h"

#include <cstdio>

namespace pl::cutter {

namespace {
std::string TwoDigits(int64_t v) {
    // Two digits are a minimum width, and the buffer has room for any 64-bit value.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld", static_cast<long long>(v));
    return buf;
}
std::string Join(int64_t minutes, int64_t secs, int64_t hundredths) {
    return TwoDigits(minutes) + ":" + TwoDigits(secs) + "." + TwoDigits(hundredths);
}
}  // namespace

int64_t MilliSecondsToSamplesS(int64_t milliseconds, int32_t sampleRate) {
    if (sampleRate <= 0) return 0;
    return RoundHalfEven(static_cast<double>(milliseconds) / 1000.0 * sampleRate);
}

int64_t SampleToSeconde(int64_t frames, int32_t sampleRate) {
    if (sampleRate <= 0) return 0;
    return RoundHalfEven(static_cast<double>(frames) / sampleRate);
}

double SampleToSecondeD(int64_t frames, int32_t sampleRate) {
    if (sampleRate <= 0) return 0;
    return static_cast<double>(frames) / sampleRate;
}

std::string SecondeToTimeText(double seconds) {
    // The negated test also sends NaN here, before it could reach the integer conversion.
    if (!(seconds > 0)) return Join(0, 0, 0);
    // Rounding before the split lets a carry run through: 59.996 gives 6000, hence 1 minute, 0
    // seconds, 0 hundredths.
    const int64_t a = RoundHalfEven(seconds * 100);
    const int64_t minutes = a / 6000;
    const int64_t secs = (a - 6000 * minutes) / 100;
    const int64_t hundredths = a - 6000 * minutes - 100 * secs;
    return Join(minutes, secs, hundredths);
}

int64_t SamplesToMilliseconds(int64_t samples, int32_t sampleRate) {
    if (sampleRate <= 0 || samples <= 0) return 0;
    // Multiplying in long double avoids 64-bit integer overflow for huge counts.
    return static_cast<int64_t>(static_cast<long double>(samples) * 1000 / sampleRate);
}

std::string MillisecondsToTimeText(int64_t ms) {
    if (ms < 0) ms = 0;
    const int64_t minutes = ms / 60000;
    const int64_t secs = ms / 1000 - 60 * minutes;
    const int64_t hundredths = (ms % 1000) / 10;
    return Join(minutes, secs, hundredths);
}

}  // namespace pl::cutter
