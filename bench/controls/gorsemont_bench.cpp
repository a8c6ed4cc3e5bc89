// Times the AAC encoder control's job on 10 generated minutes of 44.1 kHz 16-bit stereo
// against the ffmpeg command-line tool's native AAC encoder at the same bitrate, and prints the
// time ratio (goal: at or below 1.10).

#include "controls/Gorsemont/gorsemont_job.h"
#include "platform/temp/job_temp.h"
#include "platform/wav/wav_header.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

double seconds(const std::chrono::steady_clock::time_point& t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Music-like material: a few drifting tones over soft noise.
void writeSource(const std::string& path, unsigned rate, unsigned frames) {
    std::ofstream out(path, std::ios::binary);
    auto h = pl::wav::makeHeader({2, rate, 16}, uint64_t(frames) * 4);
    out.write(reinterpret_cast<const char*>(h.data()), std::streamsize(h.size()));
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.03);
    std::vector<int16_t> block(2 * 4096);
    double phase[4] = {};
    for (unsigned i = 0; i < frames;) {
        unsigned n = std::min(4096u, frames - i);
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

}  // namespace

int main() {
    const unsigned rate = 44100, minutes = 10;
    const int kbps = 128;
    pl::JobTempFolder temp("gorsemont-bench");
    const std::string src = temp.createFile("source", ".wav").string();
    const std::string ours = temp.createFile("ours", ".aac").string();
    const std::string theirs = temp.createFile("ffmpeg", ".aac").string();
    writeSource(src, rate, rate * 60 * minutes);

    // As the converter drives the control: LC, MPEG-4, average bitrate.
    namespace gm = pl::gorsemont;
    auto runOurs = [&] {
        gm::setSourceFile(src);
        gm::setDestFile(ours);
        const auto t0 = std::chrono::steady_clock::now();
        gm::faacInit(int32_t(rate), 2);
        gm::faacConfig(true, false, 0, 0, 1, 0, kbps, false, 0);
        gm::convert(nullptr);
        return seconds(t0);
    };
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -i '" + src + "' -c:a aac -b:a " +
                            std::to_string(kbps) + "k '" + theirs + "'";
    auto runRef = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) return -1.0;
        return seconds(t0);
    };
    // Best of two runs each, interleaved, so that a busy machine penalises neither side alone.
    double tOurs = 1e30, tRef = 1e30;
    for (int round = 0; round < 2; ++round) {
        tOurs = std::min(tOurs, runOurs());
        const double r = runRef();
        if (r < 0) {
            std::fprintf(stderr, "ffmpeg failed\n");
            return 1;
        }
        tRef = std::min(tRef, r);
    }
    std::printf("Gorsemont AAC encode, %u minutes 44.1 kHz stereo at %d kbit/s (best of 2)\n", minutes, kbps);
    std::printf("  Gorsemont:        %.2f s\n", tOurs);
    std::printf("  ffmpeg -c:a aac:  %.2f s\n", tRef);
    std::printf("  ratio (Gorsemont / ffmpeg): %.3f (goal <= 1.10)\n", tOurs / tRef);
    temp.removeAll();
    return 0;
}
