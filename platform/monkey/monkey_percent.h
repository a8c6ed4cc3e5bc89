#pragma once

#include <algorithm>

#include "platform/text/rounding.h"

namespace pl {

// The percentage a Monkey's Audio progress value (done x 1000) stands for: value / 1000 rounded
// (halves to even), kept within 0..100: 50499 -> 50, 50500 -> 50, 51500 -> 52, anything above
// 100000 -> 100.
inline int MonkeyPercent(int value) {
    const long long p = RoundHalfEven(value / 1000.0);
    return int(std::clamp<long long>(p, 0, 100));
}

}  // namespace pl
