#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace pl::bench {

double secondsSince(const std::chrono::steady_clock::time_point& start);

// One run of `work` in a child process: its exit status, wall time, CPU time and peak memory.
struct ChildRun {
    bool ok = false;
    double seconds = 0;
    double cpuSeconds = 0;  // user + system time of the child
    long peakKb = 0;
};
ChildRun runChild(const std::function<int()>& work);

// A 16-bit stereo WAV of music-like material: drifting tones over soft noise (not a pure sine,
// so codecs work as they do on real music).
void writeMusicLikeWav(const std::string& path, unsigned rate, unsigned frames, uint32_t seed = 7);

}  // namespace pl::bench
