#include "bench/common/bench_util.h"

#include "platform/wav/wav_header.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace pl::bench {

double secondsSince(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

ChildRun runChild(const std::function<int()>& work) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) return {};
    if (pid == 0) _exit(work());
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return {};
    ChildRun r;
    r.seconds = secondsSince(start);
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    r.peakKb = usage.ru_maxrss;
    r.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return r;
}

void writeMusicLikeWav(const std::string& path, unsigned rate, unsigned frames, uint32_t seed) {
    std::ofstream out(path, std::ios::binary);
    auto h = pl::wav::makeHeader({2, rate, 16}, uint64_t(frames) * 4);
    out.write(reinterpret_cast<const char*>(h.data()), std::streamsize(h.size()));
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.03);
    std::vector<int16_t> block(2 * 4096);
    double phase[4] = {};
    for (unsigned i = 0; i < frames;) {
        const unsigned n = std::min(4096u, frames - i);
        for (unsigned j = 0; j < n; ++j, ++i) {
            const double t = double(i) / rate;
            const double f[4] = {220 * (1 + 0.1 * std::sin(t * 0.3)), 330, 1250 + 200 * std::sin(t), 4100};
            double l = noise(rng), r = noise(rng);
            for (int k = 0; k < 4; ++k) {
                phase[k] += 2 * M_PI * f[k] / rate;
                l += 0.12 * std::sin(phase[k]) * (k % 2 ? 1.0 : 0.6);
                r += 0.12 * std::sin(phase[k] * 1.0001) * (k % 2 ? 0.6 : 1.0);
            }
            block[2 * j] = int16_t(std::lround(std::clamp(l, -1.0, 1.0) * 32767));
            block[2 * j + 1] = int16_t(std::lround(std::clamp(r, -1.0, 1.0) * 32767));
        }
        out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(n * 4));
    }
}

}  // namespace pl::bench
