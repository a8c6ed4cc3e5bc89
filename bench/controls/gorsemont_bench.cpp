// Times the AAC encoder control's job on 10 generated minutes of 44.1 kHz 16-bit stereo
// against the ffmpeg command-line tool's native AAC encoder at the same bitrate, and prints the
// time ratio (goal: at or below 1.10).

#include "controls/Gorsemont/gorsemont_job.h"
#include "bench/common/bench_util.h"
#include "platform/temp/job_temp.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main() {
    const unsigned rate = 44100, minutes = 10;
    const int kbps = 128;
    pl::JobTempFolder temp("gorsemont-bench");
    const std::string src = temp.createFile("source", ".wav").string();
    const std::string ours = temp.createFile("ours", ".aac").string();
    const std::string theirs = temp.createFile("ffmpeg", ".aac").string();
    pl::bench::writeMusicLikeWav(src, rate, rate * 60 * minutes);

    // As the converter drives the control: LC, MPEG-4, average bitrate.
    namespace gm = pl::gorsemont;
    auto runOurs = [&] {
        gm::setSourceFile(src);
        gm::setDestFile(ours);
        const auto t0 = std::chrono::steady_clock::now();
        gm::faacInit(int32_t(rate), 2);
        gm::faacConfig(true, false, 0, 0, 1, 0, kbps, false, 0);
        gm::convert(nullptr);
        return pl::bench::secondsSince(t0);
    };
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -i '" + src + "' -c:a aac -b:a " +
                            std::to_string(kbps) + "k '" + theirs + "'";
    auto runRef = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) return -1.0;
        return pl::bench::secondsSince(t0);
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
