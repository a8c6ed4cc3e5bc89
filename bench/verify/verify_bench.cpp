// What proving an output whole costs, per output format: each of our encoders writes the same
// music-like signal, then the road's check (measuredSeconds: a walk of the file's frames,
// pages or packets with their checksums, or a full decode where the format has nothing to walk)
// runs on the output, and a full decode runs too for comparison. CPU time of this process
// (all its threads), in-process; the check is the median of the runs. Goal: the check costs at
// most 5 % of the encoding's CPU for every format.
//
//   bench_verify [seconds=180] [runs=5]

#include "bench/common/bench_util.h"
#include "controls/Gorsemont/gorsemont_job.h"
#include "controls/Ostrafen/ostrafen_job.h"
#include "engine/road/defaults.h"
#include "platform/ape/ape_compress.h"
#include "platform/audio/audio_file_reader.h"
#include "platform/audio/audio_file_writer.h"
#include "controls/Wendsley_Encoder/flac_encode_job.h"
#include "platform/verify/output_walk.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace pl::bench;
namespace fs = std::filesystem;

namespace {

// Adds user and system time in seconds: 2 s + 1 s whole and 250000 + 500000 microseconds give
// 3.75. RUSAGE_SELF counts every thread of this process but no child process, so work handed to
// another program would not show.
double cpuNow() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Runs the work once and returns the CPU seconds it used. The work's own verdict goes out through
// ok, which may be null when the caller does not need it.
double cpuOf(const std::function<bool()>& work, bool* ok = nullptr) {
    const double start = cpuNow();
    const bool done = work();
    if (ok) *ok = done;
    return cpuNow() - start;
}

// Through the platform's writer, as the road's block copier writes MP3, Ogg Vorbis, WAV and WMA.
bool throughWriter(const fs::path& wav, const fs::path& out, const std::function<bool(pl::audio::AudioFileWriter&)>& format) {
    // The reader and writer live only for this call, so each encoding starts from fresh objects.
    pl::audio::AudioFileReader r;
    pl::audio::AudioFileWriter w;
    w.WMASupport(true);
    // The order matters: the format callback runs before the output is opened, and the input
    // format comes last because its rate and channel count are taken from the opened reader. The
    // first step that fails skips the rest.
    if (!r.OpenRead(wav.string()) || !format(w) || !w.OpenWrite(out.string()) ||
        !w.SetInputFormat(r.PCMSampleRate(), r.ChannelCount()))
        return false;
    for (;;) {
        // One second per block, counted in single samples and not in frames: 44100 Hz stereo asks
        // for 88200.
        const auto block = r.ReadArray(int64_t(r.PCMSampleRate()) * r.ChannelCount());
        if (block.empty()) break;
        if (!w.WriteArray(block)) return false;
    }
    // Close has a result of its own, so an output counts as written only if finishing it succeeded
    // too.
    return w.Close();
}

// Gives the text for the table's check column. It walks the file again outside the timed runs, so
// it adds nothing to the measured check.
std::string methodOf(const fs::path& out) {
    const auto w = pl::verify::walkAudioFile(out.string());
    if (w.status == pl::verify::WalkStatus::NotWalkable) return "full decode";
    if (w.status != pl::verify::WalkStatus::Whole) return std::string("FAILED: ") + w.detail;
    return std::string("walk (") + w.format + ")";
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to 1, so the signal is never empty and
    // the divisions by its length hold.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 180;
    const int runs = runsArg(argc, argv, 2);
    ScratchFolder dir("bench-verify");
    const fs::path wav = dir / "in.wav";
    // Widened to 64 bits before the multiplication; the default 180 s makes 7938000 frames.
    writeMusicLikeWav(wav, 44100, uint64_t(seconds) * 44100);

    // One row per output format. Each extension is used once, so no case can find another case's
    // output under its own name.
    struct Case {
        const char* name;
        const char* ext;
        std::function<bool(const fs::path&, const fs::path&)> encode;
    } cases[] = {
        {"FLAC level 5", ".flac", [](auto& in, auto& out) { return pl::flacenc::encodeWavToFlac(in, out, 5).ok; }},
        {"MP3 128k CBR", ".mp3", [](auto& in, auto& out) { return throughWriter(in, out, [](auto& w) { return w.SetFormatMP3(44100, 128, 2); }); }},
        {"Ogg Vorbis 128k", ".ogg", [](auto& in, auto& out) { return throughWriter(in, out, [](auto& w) { return w.SetFormatOggVorbis(44100, 2, 128, 0, 0, -1); }); }},
        {"WAV 16-bit", ".wav", [](auto& in, auto& out) { return throughWriter(in, out, [](auto& w) { return w.SetFormatPCM(44100, 2, 16); }); }},
        {"WMA profile 1", ".wma", [](auto& in, auto& out) { return throughWriter(in, out, [](auto& w) { return w.SetFormatWMA(1); }); }},
        {"AAC 128k ADTS", ".aac",
         [](auto& in, auto& out) {
             pl::gorsemont::EncodeJob job;
             job.setSourceFile(in);
             job.setDestFile(out);
             if (job.faacInit(44100, 2) <= 0) return false;
             if (job.faacConfig(true, false, 1, 0, 1, 0, 128, false, 0) != 1) return false;
             // The conversion's outcome is not read from a return value here; the existence of the
             // output file stands for it, and the length check below judges the content.
             job.convert({});
             return fs::exists(out);
         }},
        {"APE normal", ".ape",
         [](auto& in, auto& out) {
             return pl::ape::compressFile(in, out, pl::ape::kLevelNormal, nullptr, {}, nullptr) == pl::ape::Status::Ok;
         }},
        {"Musepack quality 5", ".mpc",
         [](auto& in, auto& out) {
             // The quality is set through a free function and not on the job, so it has to come
             // before the encoding.
             pl::ostrafen::setQuality(5);
             return pl::ostrafen::EncodeJob().encodeFile(in, out, {}) == 1;
         }},
    };
    std::printf("%d s of stereo 44100 Hz; the check is the median of %d runs\n", seconds, runs);
    std::printf("%-20s %-20s %10s %10s %8s %12s %8s\n", "output", "check", "encode s", "check ms", "check %",
                "decode ms", "decode %");
    int failures = 0;
    for (const auto& c : cases) {
        const fs::path out = dir / (std::string("out") + c.ext);
        bool ok = false;
        // The encoding is timed once, while the check below is repeated and its median taken,
        // because the check is the much shorter of the two.
        const double encode = cpuOf([&] { return c.encode(wav, out); }, &ok);
        if (!ok || !fs::exists(out)) {
            std::printf("%-20s FAILED: the encoder did not write its output\n", c.name);
            ++failures;
            continue;
        }
        std::vector<double> checks;
        // Shared by all runs of the check: one wrong or absent length leaves it false for the
        // whole case.
        bool measured = true;
        for (int i = 0; i < runs; ++i)
            checks.push_back(cpuOf([&] {
                const auto s = pl::road::measuredSeconds(out.string());
                // The allowed difference grows with the signal: at 180 s it is 0.15 + 3.6 = 3.75
                // s. An empty result counts as a failure and is never dereferenced.
                measured = measured && s && std::abs(*s - seconds) < 0.15 + 0.02 * seconds;
                return true;
            }));
        const double check = median(checks);
        // Timed once and only for comparison; neither its time nor its result affects the exit
        // code.
        const double decode = cpuOf([&] { return pl::road::decodedSeconds(out.string()).has_value(); });
        // Percentage of the encoding's CPU: 0.05 s of checking against 2 s of encoding is 2.5. A
        // measured encoding time of zero gives 0 instead of a division by zero.
        const double share = encode > 0 ? 100 * check / encode : 0;
        std::printf("%-20s %-20s %10.2f %10.1f %7.1f%% %12.1f %7.1f%%%s\n", c.name, methodOf(out).c_str(), encode,
                    1000 * check, share, 1000 * decode, encode > 0 ? 100 * decode / encode : 0,
                    measured ? "" : "  FAILED: wrong length");
        // A case adds at most one failure, even when both its length and its share are wrong.
        if (!measured || share > 5) ++failures;
        // Removed before the next case, so large outputs such as the WAV do not pile up in the
        // scratch folder.
        fs::remove(out);
    }
    std::printf("goal: each check at or below 5 %% of its encoding\n");
    return failures == 0 ? 0 : 1;
}
