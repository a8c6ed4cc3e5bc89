// APE compressor benchmark: a 10-minute 16-bit stereo music-like signal compressed at the four
// levels by our compressor and by the Java implementation (libjmac-java) at the matching
// level. Prints both times and sizes, the time ratio and our speed in multiples of real time.
//
//   cmake --build build --target ape_bench && ./build/bin/ape_bench [seconds]

#include "platform/ape/ape_compress.h"
#include "platform/temp/job_temp.h"
#include "platform/wav/wav_header.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr uint32_t kRate = 44100;

// Chords of harmonic tones with note envelopes, a bass line, noise bursts like a hi-hat, a
// slow overall envelope and a little background noise; left and right panned apart.
bool writeSignal(const fs::path& path, uint32_t seconds) {
    const uint64_t frames = uint64_t(seconds) * kRate;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const auto header = pl::wav::makeHeader({2, kRate, 16}, frames * 4);
    std::fwrite(header.data(), 1, header.size(), f);

    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    const double scale[] = {261.63, 293.66, 329.63, 349.23, 392.0, 440.0, 493.88, 523.25};
    const uint64_t noteLength = kRate / 4;
    std::vector<int16_t> block;
    block.reserve(2 * noteLength);
    double hat = 0;
    for (uint64_t start = 0; start < frames; start += noteLength) {
        const uint64_t note = start / noteLength;
        const double f1 = scale[(note * 3) % 8], f2 = scale[(note * 5 + 2) % 8] * 1.5, bass = scale[(note / 4) % 8] / 4;
        const uint64_t n = std::min(noteLength, frames - start);
        block.clear();
        for (uint64_t i = 0; i < n; ++i) {
            const double t = double(start + i) / kRate;
            const double local = double(i) / kRate;
            const double env = std::exp(-3.0 * local) * std::min(1.0, local * 200);
            const double song = 0.55 + 0.45 * std::sin(2 * M_PI * t / 47.0);
            double tone1 = 0, tone2 = 0;
            for (int h = 1; h <= 4; ++h) {
                tone1 += std::sin(2 * M_PI * f1 * h * t) / h;
                tone2 += std::sin(2 * M_PI * f2 * h * t + h) / (h * h);
            }
            const double b = std::sin(2 * M_PI * bass * t);
            if (i % (kRate / 8) == 0) hat = 1.0;
            hat *= 0.9995;
            const double hiss = hat * noise(rng);
            const double common = song * (0.22 * env * tone1 + 0.25 * b) + 0.01 * noise(rng);
            const double l = common + song * 0.18 * env * tone2 + 0.08 * hiss;
            const double r = common + song * 0.10 * env * tone2 + 0.12 * hiss * 0.7;
            block.push_back(int16_t(std::clamp(std::lround(l * 30000), -32768L, 32767L)));
            block.push_back(int16_t(std::clamp(std::lround(r * 30000), -32768L, 32767L)));
        }
        std::fwrite(block.data(), sizeof(int16_t), block.size(), f);
    }
    return std::fclose(f) == 0;
}

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

uint64_t sizeOf(const fs::path& p) {
    std::error_code ec;
    const auto s = fs::file_size(p, ec);
    return ec ? 0 : s;
}

}  // namespace

int main(int argc, char** argv) {
    const uint32_t seconds = argc > 1 ? uint32_t(std::atoi(argv[1])) : 600;
    const fs::path jar = "/usr/share/java/jmac.jar";
    const bool haveJava = std::system("command -v java >/dev/null 2>&1") == 0 && fs::exists(jar);

    pl::JobTempFolder temp("ape-bench");
    const fs::path wav = temp.createFile("signal", ".wav");
    if (!writeSignal(wav, seconds)) {
        std::fprintf(stderr, "cannot write the test signal\n");
        return 1;
    }
    std::printf("APE compressor, %u s 16-bit stereo music-like signal (%.1f MB); reference: libjmac-java %s\n",
                seconds, sizeOf(wav) / 1e6, haveJava ? "(java -jar, wall time)" : "NOT AVAILABLE");
    std::printf("%-6s %10s %12s %8s %10s %12s %10s %10s\n", "level", "ours s", "ours bytes", "x real", "java s",
                "java bytes", "time ratio", "size diff");

    bool ok = true;
    for (int level = 1; level <= 4; ++level) {
        const fs::path ours = temp.createFile("ours", ".ape");
        const auto t0 = std::chrono::steady_clock::now();
        const auto status = pl::ape::compressFile(wav.string(), ours.string(), level * 1000, nullptr, nullptr, nullptr);
        const double ourTime = secondsSince(t0);
        if (status != pl::ape::Status::Ok) {
            std::fprintf(stderr, "level %d: %s\n", level * 1000, pl::ape::statusText(status));
            return 1;
        }
        double javaTime = 0;
        uint64_t javaSize = 0;
        if (haveJava) {
            const fs::path theirs = temp.createFile("java", ".ape");
            temp.remove(theirs);  // the Java tool refuses to overwrite
            const std::string cmd = "java -jar '" + jar.string() + "' c" + std::to_string(level) + " '" +
                                    wav.string() + "' '" + theirs.string() + "' >/dev/null 2>&1";
            const auto t1 = std::chrono::steady_clock::now();
            const int rc = std::system(cmd.c_str());
            javaTime = secondsSince(t1);
            javaSize = sizeOf(theirs);
            std::error_code ec;
            fs::remove(theirs, ec);
            if (rc != 0) ok = false;
        }
        const uint64_t ourSize = sizeOf(ours);
        std::printf("%-6d %10.2f %12llu %8.1f %10.2f %12llu %10.3f %9.3f%%\n", level * 1000, ourTime,
                    static_cast<unsigned long long>(ourSize), seconds / ourTime, javaTime,
                    static_cast<unsigned long long>(javaSize), javaTime > 0 ? ourTime / javaTime : 0.0,
                    javaSize ? 100.0 * (double(ourSize) - double(javaSize)) / double(javaSize) : 0.0);
        std::fflush(stdout);
        temp.remove(ours);
    }
    std::printf("goals: time ratio <= 0.333, |size diff| <= 0.5%%\n");
    return ok ? 0 : 1;
}
