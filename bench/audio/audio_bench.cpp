// Times each conversion through our audio layer against the ffmpeg command-line tool doing the
// same conversion with the same codec settings, and prints the time ratio and the peak memory of
// both. Every run happens in a child process, so start-up and memory are measured alike.
//
//   bench_audio [minutes] [runs]      (default 10 minutes, best of 1 run)
//
// With runs > 1 the two sides run alternately and each keeps its fastest run, which steadies the
// ratios on a busy machine; the CPU-time ratio is printed too, as it depends less on the load.

#include "platform/audio/audio_file_reader.h"
#include "platform/audio/audio_file_writer.h"
#include "platform/audio/wav_decode.h"
#include "bench/common/bench_util.h"
#include "platform/temp/job_temp.h"
#include "platform/wav/wav_header.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

int runFfmpeg(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    return 127;
}

void writeSignalWav(const fs::path& path, int minutes) {
    const int rate = 44100;
    const int64_t frames = int64_t(minutes) * 60 * rate;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path.string());
    auto header = pl::wav::makeHeader({2, rate, 16}, uint64_t(frames) * 4);
    std::fwrite(header.data(), 1, header.size(), f);
    std::vector<int16_t> block(2 * 4096);
    uint32_t noise = 12345;
    for (int64_t i = 0; i < frames;) {
        const int64_t n = std::min<int64_t>(4096, frames - i);
        for (int64_t k = 0; k < n; ++k, ++i) {
            // A sweep with a little noise: something for the codecs to work on.
            noise = noise * 1664525u + 1013904223u;
            const double t = double(i) / rate;
            const double tone = std::sin(2 * M_PI * (220 + 40 * std::sin(t / 7)) * t);
            block[2 * k] = int16_t(9000 * tone + int(noise >> 24) - 128);
            block[2 * k + 1] = int16_t(9000 * std::sin(2 * M_PI * 331 * t) + int((noise >> 16) & 0xFF) - 128);
        }
        std::fwrite(block.data(), sizeof(int16_t), size_t(n) * 2, f);
    }
    if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path.string());
}

// One conversion: how to prepare its input from the signal WAV, how the layer does it, and the
// ffmpeg arguments between input and output that do the same.
struct Conversion {
    std::string name;
    std::string inputExt;
    std::vector<std::string> prepareArgs;  // ffmpeg arguments making the input from the WAV; empty: the WAV itself
    std::string outputExt;
    std::function<bool(const std::string& in, const std::string& out)> layer;
    std::vector<std::string> ffmpegArgs;
};

// The converters' road: reader to writer in blocks of one second.
bool pumpThroughLayer(const std::string& in, const std::string& out,
                      const std::function<bool(pl::audio::AudioFileWriter&)>& setFormat) {
    pl::audio::AudioFileReader reader;
    pl::audio::AudioFileWriter writer;
    if (!reader.OpenRead(in, 0, 1) || !setFormat(writer) || !writer.OpenWrite(out, 0)) return false;
    if (!writer.SetInputFormat(reader.PCMSampleRate(), reader.ChannelCount())) return false;
    const int64_t block = int64_t(reader.PCMSampleRate()) * reader.ChannelCount();
    for (;;) {
        const std::vector<int16_t> values = reader.ReadArray(block);
        if (values.empty()) break;
        if (!writer.WriteArray(values)) return false;
    }
    reader.Close();
    return writer.Close();
}

std::vector<Conversion> conversions() {
    std::vector<Conversion> list;
    list.push_back({"FLAC->WAV", ".flac", {"-c:a", "flac"}, ".wav",
                    [](const std::string& in, const std::string& out) {
                        return pl::audio::decodeToWav(in, out) == pl::audio::DecodeStatus::Ok;
                    },
                    {"-c:a", "pcm_s16le"}});
    list.push_back({"WAV->MP3", ".wav", {}, ".mp3",
                    [](const std::string& in, const std::string& out) {
                        return pumpThroughLayer(in, out, [](auto& w) { return w.SetFormatMP3(44100, 128, 2); });
                    },
                    {"-c:a", "libmp3lame", "-b:a", "128k", "-compression_level", "3"}});
    list.push_back({"WAV->Ogg", ".wav", {}, ".ogg",
                    [](const std::string& in, const std::string& out) {
                        return pumpThroughLayer(
                            in, out, [](auto& w) { return w.SetFormatOggVorbis(44100, 2, 128, 0, 0, 500); });
                    },
                    {"-c:a", "libvorbis", "-q:a", "5"}});
    return list;
}

std::vector<std::string> ffmpegCommand(const std::string& in, const std::vector<std::string>& args,
                                       const std::string& out) {
    std::vector<std::string> cmd{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", in};
    cmd.insert(cmd.end(), args.begin(), args.end());
    cmd.push_back(out);
    return cmd;
}

}  // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    pl::JobTempFolder temp("bench-audio");
    const fs::path wav = temp.createFile("signal", ".wav");
    writeSignalWav(wav, minutes);
    const fs::path shortWav = temp.createFile("signal-1min", ".wav");
    writeSignalWav(shortWav, 1);

    std::printf("%d-minute stereo 44100 Hz signal; each conversion through the layer and through ffmpeg\n", minutes);
    if (runs > 1) std::printf("best of %d runs\n", runs);
    std::printf("%-12s %10s %10s %8s %10s %14s %14s %16s\n", "conversion", "layer s", "ffmpeg s", "ratio", "cpu ratio",
                "layer peak MB", "ffmpeg peak MB", "layer 1-min MB");
    int failures = 0;
    for (const auto& c : conversions()) {
        fs::path input = wav, shortInput = shortWav;
        if (!c.prepareArgs.empty()) {
            input = temp.createFile("input", c.inputExt);
            shortInput = temp.createFile("input-1min", c.inputExt);
            for (auto [from, to] : {std::pair{wav, input}, std::pair{shortWav, shortInput}}) {
                auto prep = pl::bench::runChild([&] { return runFfmpeg(ffmpegCommand(from, c.prepareArgs, to)); });
                if (!prep.ok) {
                    std::fprintf(stderr, "%s: cannot prepare the input\n", c.name.c_str());
                    return 1;
                }
            }
        }
        const fs::path outLayer = temp.createFile("layer", c.outputExt);
        const fs::path outShort = temp.createFile("layer-1min", c.outputExt);
        const fs::path outFfmpeg = temp.createFile("ffmpeg", c.outputExt);
        auto best = [](pl::bench::ChildRun a, const pl::bench::ChildRun& b) {
            if (!b.ok) a.ok = false;
            a.seconds = std::min(a.seconds, b.seconds);
            a.cpuSeconds = std::min(a.cpuSeconds, b.cpuSeconds);
            a.peakKb = std::max(a.peakKb, b.peakKb);
            return a;
        };
        auto layer = pl::bench::runChild([&] { return c.layer(input, outLayer) ? 0 : 1; });
        const auto layerShort = pl::bench::runChild([&] { return c.layer(shortInput, outShort) ? 0 : 1; });
        auto ff = pl::bench::runChild([&] { return runFfmpeg(ffmpegCommand(input, c.ffmpegArgs, outFfmpeg)); });
        for (int run = 1; run < runs; ++run) {
            layer = best(layer, pl::bench::runChild([&] { return c.layer(input, outLayer) ? 0 : 1; }));
            ff = best(ff, pl::bench::runChild([&] { return runFfmpeg(ffmpegCommand(input, c.ffmpegArgs, outFfmpeg)); }));
        }
        if (!layer.ok || !ff.ok || !layerShort.ok) {
            std::printf("%-12s failed (layer %s, ffmpeg %s)\n", c.name.c_str(), layer.ok ? "ok" : "failed",
                        ff.ok ? "ok" : "failed");
            ++failures;
            continue;
        }
        std::printf("%-12s %10.2f %10.2f %8.2f %10.2f %14.1f %14.1f %16.1f\n", c.name.c_str(), layer.seconds,
                    ff.seconds, layer.seconds / ff.seconds, layer.cpuSeconds / ff.cpuSeconds, layer.peakKb / 1024.0,
                    ff.peakKb / 1024.0, layerShort.peakKb / 1024.0);
        std::fflush(stdout);
        temp.remove(outLayer);
        temp.remove(outShort);
        temp.remove(outFfmpeg);
    }
    std::printf("goal: ratio at or below 1.10; peak memory the same for 1 and %d minutes\n", minutes);
    return failures == 0 ? 0 : 1;
}
