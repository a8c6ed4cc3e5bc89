#pragma once

#include <cstdint>
#include <string>

// The cutter's four time texts. They are kept apart on purpose: part times round once on the
// hundredths (SecondeToTimeText), while the ruler, the cursor label and the duration label cut
// the hundredths of a whole number of milliseconds (MillisecondsToTimeText). Minutes are never
// held in 16 bits, so a long document still reads right past 546 minutes.
namespace pl::cutter {

// Milliseconds / 1000 × rate, rounded (halves to even). 0 for a rate that is not positive.
int64_t MilliSecondsToSamplesS(int64_t milliseconds, int32_t sampleRate);

// Whole seconds of a sample count: frames / rate rounded, halves to even (66150 at 44100 is 2,
// and so is 110250). 0 for a rate that is not positive.
int64_t SampleToSeconde(int64_t frames, int32_t sampleRate);

// Seconds of a sample count, not rounded. 0 for a rate that is not positive.
double SampleToSecondeD(int64_t frames, int32_t sampleRate);

// "mm:ss.cc" of a number of seconds, rounded once on the hundredths (59.996 reads 01:00.00,
// 0.125 reads 00:00.12); minutes take more digits past 99 (6000 s reads 100:00.00). Negative
// times (a part of −1 sample) read 00:00.00.
std::string SecondeToTimeText(double seconds);

// The player's sample-to-millisecond conversion at the document's rate: whole milliseconds,
// the remainder dropped. 0 for a rate that is not positive.
int64_t SamplesToMilliseconds(int64_t samples, int32_t sampleRate);

// "mm:ss.cc" of whole milliseconds with the hundredths cut, not rounded (1,005 ms reads
// 00:01.00, 61,505 ms reads 01:01.50).
std::string MillisecondsToTimeText(int64_t milliseconds);

// The ruler's and the cursor label's text of a sample position.
inline std::string SampleToTimeText(int64_t samples, int32_t sampleRate) {
    return MillisecondsToTimeText(SamplesToMilliseconds(samples, sampleRate));
}

}  // namespace pl::cutter
