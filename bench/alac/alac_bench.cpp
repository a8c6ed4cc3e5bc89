// Decodes a generated 10-minute 16-bit stereo ALAC file with the Perrowit control (created by
// ProgID, as hosts do) and with the ffmpeg command-line tool (-f null -), prints the time ratio
// (goal: at or below 1.0) and checks that both give the same PCM.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "controls/Perrowit/perrowit.h"
#include "platform/com/com.h"
#include "platform/temp/job_temp.h"

namespace {

double seconds(const std::chrono::steady_clock::time_point& t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// CPU seconds (user + system) of this process, or of its finished children.
double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

int run(const std::string& command) { return std::system(command.c_str()); }

std::string quote(const std::string& s) { return "'" + s + "'"; }

std::vector<char> slurp(const std::string& path, std::size_t skip) {
    std::ifstream f(path, std::ios::binary);
    f.seekg(std::streamoff(skip));
    return std::vector<char>(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    pl::JobTempFolder temp("perrowit-bench");
    const std::string m4a = temp.createFile("source", ".m4a").string();
    const std::string wav = temp.createFile("perrowit", ".wav").string();
    const std::string raw = temp.createFile("ffmpeg", ".raw").string();

    // Music-like material: tones with vibrato over pink noise, different in each channel.
    const std::string make =
        "ffmpeg -v error -y -filter_complex "
        "\"anoisesrc=d=600:c=pink:r=44100:a=0.08:seed=7[n];"
        "aevalsrc=exprs='0.3*sin(2*PI*(220+3*sin(2*PI*0.5*t))*t)+0.1*sin(2*PI*1250*t)|"
        "0.3*sin(2*PI*330*t)+0.1*sin(2*PI*(4100+50*sin(t))*t)':s=44100:d=600[t];"
        "[n]aformat=channel_layouts=mono,asplit[n1][n2];[n1][n2]amerge[nn];"
        "[t][nn]amix=inputs=2:normalize=0,aformat=sample_fmts=s16:channel_layouts=stereo\" "
        "-c:a alac -map_metadata -1 -f ipod " + quote(m4a);
    std::printf("generating 10 minutes of 16-bit stereo ALAC with ffmpeg...\n");
    if (run(make) != 0) {
        std::fprintf(stderr, "ffmpeg could not make the source file\n");
        return 1;
    }

    pl::com::setRegistryPath(temp.path() / "registry");
    const auto lib = pl::com::libraryFolder() / "libPerrowit.so";
    std::string error;
    if (pl::com::registerLibrary(lib, &error) != pl::com::kOk) {
        std::fprintf(stderr, "cannot register %s: %s\n", lib.c_str(), error.c_str());
        return 1;
    }
    auto ctrl = pl::com::create<pl::perrowit::IPerrowit>(pl::perrowit::kProgId, nullptr, &error);
    if (!ctrl) {
        std::fprintf(stderr, "cannot create %s: %s\n", pl::perrowit::kProgId, error.c_str());
        return 1;
    }

    // Wall time is what the user waits for; CPU time (ffmpeg decodes on several threads) is
    // steadier on a busy machine.
    double ours = 1e30, theirs = 1e30, oursCpu = 1e30, theirsCpu = 1e30;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        double c0 = cpuSeconds(RUSAGE_SELF);
        if (ctrl->decodeFile(m4a, wav) != 1) {
            std::fprintf(stderr, "Perrowit failed to decode\n");
            return 1;
        }
        ours = std::min(ours, seconds(t0));
        oursCpu = std::min(oursCpu, cpuSeconds(RUSAGE_SELF) - c0);
        t0 = std::chrono::steady_clock::now();
        c0 = cpuSeconds(RUSAGE_CHILDREN);
        if (run("ffmpeg -v error -i " + quote(m4a) + " -f null -") != 0) {
            std::fprintf(stderr, "ffmpeg failed to decode\n");
            return 1;
        }
        theirs = std::min(theirs, seconds(t0));
        theirsCpu = std::min(theirsCpu, cpuSeconds(RUSAGE_CHILDREN) - c0);
    }

    if (run("ffmpeg -v error -y -i " + quote(m4a) + " -f s16le " + quote(raw)) != 0) return 1;
    const bool same = slurp(wav, 44) == slurp(raw, 0);

    std::printf("Perrowit decodeFile (to a WAV file): %.3f s wall, %.3f s CPU\n", ours, oursCpu);
    std::printf("ffmpeg -f null -:                     %.3f s wall, %.3f s CPU\n", theirs, theirsCpu);
    std::printf("time ratio Perrowit / ffmpeg: %.3f (goal <= 1.0), best of %d\n", ours / theirs, rounds);
    std::printf("CPU time ratio Perrowit / ffmpeg: %.3f\n", oursCpu / theirsCpu);
    std::printf("output identical: %s\n", same ? "yes" : "NO");
    ctrl.reset();
    pl::com::setRegistryPath({});
    return same ? 0 : 2;
}
