#pragma once

// Whether a thread waits: the time it spends asleep (blocked on a server, a lock, a device, a
// sleep), told apart from the time a busy machine keeps it from running. The kernel's account
// of the thread (/proc/thread-self/schedstat) says how long it ran and how long it waited for a
// CPU; what is left of the wall time it slept. So a bound on sleep holds at any load, and still
// catches a thread that waits for something.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <fstream>

namespace pl::test {

// The calling thread's time asleep since the object was made (or restarted): wall time less the
// time it ran and the time it waited for a CPU. Read on the thread that made it.
class ThreadSleep {
public:
    ThreadSleep() { restart(); }
    void restart() { start_ = now(); }
    qint64 asleepMs() const { return (now().asleepNs - start_.asleepNs) / 1000000; }

private:
    struct Reading {
        int64_t asleepNs = 0;
    };
    static int64_t clockNs(clockid_t id) {
        timespec t{};
        clock_gettime(id, &t);
        return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    static Reading now() {
        const int64_t wall = clockNs(CLOCK_MONOTONIC);
        int64_t ran = 0, queued = 0;
        std::ifstream stat("/proc/thread-self/schedstat");
        if (!(stat >> ran >> queued)) {
            // Without the kernel's account only the time run is known: a wait for a CPU then
            // reads as sleep.
            ran = clockNs(CLOCK_THREAD_CPUTIME_ID);
            queued = 0;
        }
        return {wall - ran - queued};
    }
    Reading start_;
};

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
    qint64 longestAsleep() const { return std::max(longest_, sleep_.asleepMs()); }

private:
    QTimer tick_;
    ThreadSleep sleep_;
    qint64 longest_ = 0;
};

}  // namespace pl::test
