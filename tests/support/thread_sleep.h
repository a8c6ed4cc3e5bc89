#pragma once

// Whether a thread waits: the time it spends asleep (blocked on a server, a lock, a device, a
// child, a sleep), told apart from the time a busy machine keeps it from running. The kernel's
// account of the thread (/proc/self/task/<tid>/schedstat) says how long it ran and how long it
// waited for a CPU; what is left of the wall time it slept. So a bound on sleep holds at any
// load, and still catches a thread that waits for something.

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <fstream>
#include <string>

namespace pl::test {

// A thread's time asleep since the object was made (or restarted): wall time less the time it
// ran and the time it waited for a CPU. The calling thread's, or another thread's of this
// process (given by its id, gettid()).
class ThreadSleep {
public:
    ThreadSleep() : ThreadSleep(::gettid()) {}
    explicit ThreadSleep(pid_t tid) : tid_(tid) { restart(); }
    void restart() { start_ = asleepNs(); }
    int64_t asleepMs() const { return (asleepNs() - start_) / 1000000; }
    double asleepSeconds() const { return double(asleepNs() - start_) / 1e9; }

private:
    static int64_t clockNs(clockid_t id) {
        timespec t{};
        clock_gettime(id, &t);
        return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    int64_t asleepNs() const {
        const int64_t wall = clockNs(CLOCK_MONOTONIC);
        int64_t ran = 0, queued = 0;
        std::ifstream stat("/proc/self/task/" + std::to_string(tid_) + "/schedstat");
        if (!(stat >> ran >> queued)) {
            // Without the kernel's account only the calling thread's time run is known: a wait
            // for a CPU then reads as sleep.
            ran = clockNs(CLOCK_THREAD_CPUTIME_ID);
            queued = 0;
        }
        return wall - ran - queued;
    }
    pid_t tid_;
    int64_t start_ = 0;
};

}  // namespace pl::test
