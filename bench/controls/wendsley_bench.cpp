// Times the FLAC decoder control (created by ProgID, decoding to WAV with its progress event
// connected) on 10 generated minutes of 44.1 kHz 16-bit stereo FLAC against the flac
// command-line tool's decoder on the same file, and prints the time ratio (goal: at or below
// 1.10). Each side runs three times; the best time counts.

#include "controls/Wendsley/wendsley.h"
#include "platform/temp/job_temp.h"
#include "platform/wav/wav_header.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

double seconds(const std::chrono::steady_clock::time_point& t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Music-like material: drifting tones over soft noise.
void writeSource(const std::string& path, unsigned rate, unsigned frames) {
    std::ofstream out(path, std::ios::binary);
    auto h = pl::wav::makeHeader({2, rate, 16}, uint64_t(frames) * 4);
    out.write(reinterpret_cast<const char*>(h.data()), std::streamsize(h.size()));
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 0.02);
    std::vector<int16_t> block(2 * 4096);
    double phase[3] = {};
    for (unsigned i = 0; i < frames;) {
        const unsigned n = std::min(4096u, frames - i);
        for (unsigned j = 0; j < n; ++j, ++i) {
            const double t = double(i) / rate;
            const double f[3] = {196 * (1 + 0.05 * std::sin(t * 0.2)), 523, 1800 + 300 * std::sin(t * 0.7)};
            double l = noise(rng), r = noise(rng);
            for (int k = 0; k < 3; ++k) {
                phase[k] += 2 * M_PI * f[k] / rate;
                l += 0.2 * std::sin(phase[k]);
                r += 0.2 * std::sin(phase[k] + 0.3 * k);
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
    pl::JobTempFolder temp("wendsley-bench");
    const std::string src = temp.createFile("source", ".wav").string();
    const std::string flac = temp.createFile("source", ".flac").string();
    const std::string ours = temp.createFile("ours", ".wav").string();
    const std::string theirs = temp.createFile("flac", ".wav").string();
    writeSource(src, rate, rate * 60 * minutes);
    if (std::system(("flac -s -f -5 -o '" + flac + "' '" + src + "'").c_str()) != 0) {
        std::fprintf(stderr, "flac could not encode the source\n");
        return 1;
    }

    pl::com::setRegistryPath(temp.path() / "registry");
    std::string error;
    if (pl::com::failed(pl::com::registerLibrary(pl::com::libraryFolder() / "libWendsley.so", &error))) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    auto ctrl = pl::com::create<pl::wendsley::IWendsley>(pl::wendsley::kProgId, nullptr, &error);
    if (!ctrl) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    long events = 0;
    auto sink = pl::com::EventSink::create();
    sink->on(pl::wendsley::kEventDecodingStatus, [&](std::span<pl::com::Variant>) { ++events; });
    pl::com::Connection connection(ctrl, pl::wendsley::kEventsIid, sink);

    double tOurs = 1e30, tRef = 1e30;
    for (int run = 0; run < 3; ++run) {
        auto t0 = std::chrono::steady_clock::now();
        if (ctrl->initialisation(flac) != 1) {
            std::fprintf(stderr, "the control could not open the FLAC file\n");
            return 1;
        }
        ctrl->setOutputFilename(ours);
        ctrl->Decode();
        tOurs = std::min(tOurs, seconds(t0));

        t0 = std::chrono::steady_clock::now();
        const int rc = std::system(("flac -d -s -f -o '" + theirs + "' '" + flac + "'").c_str());
        tRef = std::min(tRef, seconds(t0));
        if (rc != 0) {
            std::fprintf(stderr, "flac -d failed (%d)\n", rc);
            return 1;
        }
    }
    std::printf("Wendsley FLAC decode to WAV, %u minutes 44.1 kHz 16-bit stereo (%ld events per run)\n", minutes,
                events / 3);
    std::printf("  Wendsley:  %.3f s\n", tOurs);
    std::printf("  flac -d:   %.3f s\n", tRef);
    std::printf("  ratio (Wendsley / flac -d): %.3f (goal <= 1.10)\n", tOurs / tRef);
    connection.disconnect();
    ctrl.reset();
    temp.removeAll();
    // The registry and its lock were made by the frame, not by the temp folder.
    std::filesystem::remove(temp.path() / "registry");
    std::filesystem::remove(temp.path() / "registry.lock");
    return 0;
}
