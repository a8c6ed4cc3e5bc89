#include "engine/cutter/time_text.h"

#include <gtest/gtest.h>

namespace pl::cutter {
namespace {

TEST(TimeText, PartTimesRoundOnceOnTheHundredths) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "00:00.00"},       {0.125, "00:00.12"},      {0.375, "00:00.38"},   {83.456, "01:23.46"},
        {59.996, "01:00.00"},  {3599.999, "60:00.00"},   {6000, "100:00.00"},   {65.07, "01:05.07"},
        {-1.0 / 44100, "00:00.00"},  // the duration of a part one sample short of nothing
        {40000 * 60.0, "40000:00.00"},  // far past what 16 bits of minutes could count
    };
    for (const auto& c : cases) EXPECT_EQ(SecondeToTimeText(c.seconds), c.text) << c.seconds;
}

TEST(TimeText, MillisecondTextsCutTheHundredths) {
    const struct {
        int64_t ms;
        const char* text;
    } cases[] = {
        {0, "00:00.00"},        {1005, "00:01.00"},      {1050, "00:01.05"},     {61505, "01:01.50"},
        {5050, "00:05.05"},     {61990, "01:01.99"},     {83456, "01:23.45"},
        {547LL * 60000, "547:00.00"},  // past 546 minutes the count must not wrap
    };
    for (const auto& c : cases) EXPECT_EQ(MillisecondsToTimeText(c.ms), c.text) << c.ms;
}

TEST(TimeText, SampleConversionsRoundHalvesToEven) {
    EXPECT_EQ(SampleToSeconde(66150, 44100), 2);   // 1.5
    EXPECT_EQ(SampleToSeconde(110250, 44100), 2);  // 2.5
    EXPECT_EQ(SampleToSeconde(0, 44100), 0);
    EXPECT_DOUBLE_EQ(SampleToSecondeD(22050, 44100), 0.5);
    EXPECT_EQ(MilliSecondsToSamplesS(1500, 44100), 66150);
    // A document of 61,505 ms shows 01:01.50 whatever its rate.
    EXPECT_EQ(SampleToTimeText(2712370, 44100), "01:01.50");  // 61505.0 ms
    EXPECT_EQ(SampleToTimeText(61505 * 8, 8000), "01:01.50");
    // No rate (nothing open) reads as zero instead of dividing by it.
    EXPECT_EQ(SampleToSeconde(1000, 0), 0);
    EXPECT_EQ(SampleToTimeText(1000, 0), "00:00.00");
}

}  // namespace
}  // namespace pl::cutter
