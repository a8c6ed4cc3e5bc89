// Each conversion through our audio layer (bench_run_audio) against the reference tool doing the
// same work with the same settings: FLAC decoding to a WAV file against `flac -d` and the ffmpeg
// tool, MP3 at 128 kbit/s CBR (LAME quality 3, joint stereo) against the `lame` tool, Ogg Vorbis
// at quality 5 against ffmpeg's libvorbis. Interleaved runs after a warm-up; median ratios.
// Outputs of both sides are checked: FLAC decodes bit-exact, MP3 and Ogg to the right length.
//
//   bench_audio [minutes] [runs]      (default 10 minutes, 5 runs)

#include "bench/common/bench_util.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace pl::bench;

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int runs = runsArg(argc, argv, 2);
    ScratchFolder dir("bench-audio");
    const auto wav = dir / "signal.wav", flac = dir / "signal.flac";
    writeMusicLikeWav(wav, 44100, uint64_t(minutes) * 60 * 44100);
    if (!runCommand({"flac", "-s", "-f", "-5", "-o", flac.string(), wav.string()}).ok) {
        std::fprintf(stderr, "flac could not make the input\n");
        return 1;
    }
    const auto source = wavSamples(wav);
    const std::string ours = besideMe("bench_run_audio");
    const auto outOurs = dir / "ours", outRef = dir / "ref";
    auto exact = [&](const std::filesystem::path& out) {
        return [&source, out] { return checkSameSamples(wavSamples(out), source, out.filename().string()); };
    };
    // Lossy outputs: the right length give or take one codec frame at each end.
    auto length = [&](const std::filesystem::path& out) {
        return [&source, out] { return checkLength(decodeWithFfmpeg(out), source.size(), 2 * 2 * 2048, out.filename().string()); };
    };

    struct Case {
        std::string name;
        Side ours, ref;
    };
    const std::string in = wav.string();
    const Case cases[] = {
        {"FLAC->WAV vs flac -d",
         {"ours", {ours, "flac2wav", flac.string(), (outOurs).string() + ".wav"}, {outOurs.string() + ".wav"}, exact(outOurs.string() + ".wav")},
         {"flac -d", {"flac", "-s", "-f", "-d", "-o", outRef.string() + ".wav", flac.string()}, {outRef.string() + ".wav"}, exact(outRef.string() + ".wav")}},
        {"FLAC->WAV vs ffmpeg",
         {"ours", {ours, "flac2wav", flac.string(), outOurs.string() + ".wav"}, {outOurs.string() + ".wav"}, exact(outOurs.string() + ".wav")},
         {"ffmpeg", {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", flac.string(), "-c:a", "pcm_s16le", outRef.string() + ".wav"},
          {outRef.string() + ".wav"}, exact(outRef.string() + ".wav")}},
        {"WAV->MP3 128k vs lame",
         {"ours", {ours, "mp3", in, outOurs.string() + ".mp3"}, {outOurs.string() + ".mp3"}, length(outOurs.string() + ".mp3")},
         {"lame", {"lame", "--quiet", "--cbr", "-b", "128", "-q", "3", "-m", "j", in, outRef.string() + ".mp3"},
          {outRef.string() + ".mp3"}, length(outRef.string() + ".mp3")}},
        {"WAV->Ogg q5 vs ffmpeg",
         {"ours", {ours, "ogg", in, outOurs.string() + ".ogg"}, {outOurs.string() + ".ogg"}, length(outOurs.string() + ".ogg")},
         {"ffmpeg", {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", in, "-c:a", "libvorbis", "-q:a", "5", outRef.string() + ".ogg"},
          {outRef.string() + ".ogg"}, length(outRef.string() + ".ogg")}},
    };

    std::printf("%d-minute 16-bit stereo 44100 Hz signal, %d interleaved runs after a warm-up, all cores\n", minutes, runs);
    printHeader();
    int failures = 0;
    for (const auto& c : cases) {
        const Comparison r = compare(c.ours, c.ref, runs);
        printComparison(c.name, r);
        if (!r.ok) ++failures;
    }
    std::printf("ratio = ours / reference (goal: at or below 1.10)\n");
    return failures == 0 ? 0 : 1;
}
