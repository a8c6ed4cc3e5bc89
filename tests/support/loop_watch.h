#pragma once

// The longest time a thread slept without running its event loop (see thread_sleep.h).

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdint>

#include "thread_sleep.h"

namespace pl::test {

// The longest time the owner's thread slept without running its event loop, measured by a
// timer that ticks on it every 10 ms (so an idle loop reads about 10 ms: its own wait for the
// next tick). A loop held up by a starved CPU reads short; one held up by a wait reads long.
// For tests that run a Qt event loop.
class LoopWatch {
public:
    LoopWatch() {
        QObject::connect(&tick_, &QTimer::timeout, [this] { note(); });
        tick_.start(10);
    }
    void note() {
        longest_ = std::max(longest_, sleep_.asleepMs());
        sleep_.restart();
    }
    // The gap under way counts too.
    int64_t longestAsleep() const { return std::max(longest_, sleep_.asleepMs()); }

private:
    QTimer tick_;
    ThreadSleep sleep_;
    int64_t longest_ = 0;
};

}  // namespace pl::test
