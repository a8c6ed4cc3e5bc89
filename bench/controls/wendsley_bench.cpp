// Times the FLAC decoder control (created by ProgID, decoding to WAV with its progress event
// connected) on 10 generated minutes of 44.1 kHz 16-bit stereo FLAC against the flac
// command-line tool's decoder on the same file, and prints the time ratio (goal: at or below
// 1.10). Each side runs three times; the best time counts.

#include "controls/Wendsley/wendsley.h"
#include "bench/common/bench_util.h"
#include "platform/temp/job_temp.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

int main() {
    const unsigned rate = 44100, minutes = 10;
    pl::JobTempFolder temp("wendsley-bench");
    const std::string src = temp.createFile("source", ".wav").string();
    const std::string flac = temp.createFile("source", ".flac").string();
    const std::string ours = temp.createFile("ours", ".wav").string();
    const std::string theirs = temp.createFile("flac", ".wav").string();
    pl::bench::writeMusicLikeWav(src, rate, rate * 60 * minutes, 11);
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
        tOurs = std::min(tOurs, pl::bench::secondsSince(t0));

        t0 = std::chrono::steady_clock::now();
        const int rc = std::system(("flac -d -s -f -o '" + theirs + "' '" + flac + "'").c_str());
        tRef = std::min(tRef, pl::bench::secondsSince(t0));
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
