// The Musepack decoder control (created by ProgID in bench_run_control, decoding to a WAV file)
// against the ffmpeg tool on a hostile stream: an SV8 stream from our encoder whose first audio
// packet is damaged and followed by a stretch of fake audio-packet headers, one every 8 bytes,
// each stating a size that ends at the next. Finding the next real packet must cost about a pass
// over the file. Ours must keep the stream's audio around the stretch; ffmpeg's output is only
// checked to exist.
//
//   lindquar_bench [stretch MB] [runs]      (default 1 MB, 5 runs)

#include "bench/common/bench_util.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace pl::bench;

namespace {

std::vector<unsigned char> readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where the audio packets start, walking the blocks from the magic: two key letters, then the
// size, seven bits a byte.
std::vector<size_t> audioPackets(const std::vector<unsigned char>& b) {
    std::vector<size_t> out;
    for (size_t at = 4; at + 2 < b.size() && !(b[at] == 'S' && b[at + 1] == 'E');) {
        uint64_t size = 0;
        size_t i = at + 2;
        do size = size << 7 | (b[i] & 0x7f); while (i < b.size() && (b[i++] & 0x80));
        if (size == 0) break;
        if (b[at] == 'A' && b[at + 1] == 'P') out.push_back(at);
        at += size;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int megabytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    const int runs = runsArg(argc, argv, 2);
    ScratchFolder dir("lindquar-bench");
    const auto wav = dir / "source.wav", clean = dir / "clean.mpc", crafted = dir / "crafted.mpc",
               ours = dir / "ours.wav", ref = dir / "ffmpeg.wav";
    constexpr uint64_t kFrames = 20 * 44100;
    writeMusicLikeWav(wav, 44100, kFrames);
    if (!runCommand({besideMe("bench_run_ostrafen"), wav.string(), clean.string(), "5"}).ok) {
        std::fprintf(stderr, "our encoder could not encode the source\n");
        return 1;
    }
    const std::vector<unsigned char> bytes = readFile(clean);
    const std::vector<size_t> packets = audioPackets(bytes);
    if (packets.size() < 3) {
        std::fprintf(stderr, "the encoded stream has too few audio packets\n");
        return 1;
    }
    // The first packet's middle zeroed, then the stretch, then the stream's other packets.
    std::vector<unsigned char> b(bytes.begin(), bytes.begin() + std::ptrdiff_t(packets[1]));
    std::fill(b.begin() + std::ptrdiff_t(packets[0] + 200), b.begin() + std::ptrdiff_t(packets[0] + 264), 0);
    for (size_t i = 0; i < size_t(megabytes) << 17; ++i) b.insert(b.end(), {'A', 'P', 8, 0, 0, 0, 0, 0});
    b.insert(b.end(), bytes.begin() + std::ptrdiff_t(packets[1]), bytes.end());
    std::ofstream(crafted, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));

    if (const std::string why = registerControl(dir, "libLindquar.so"); !why.empty()) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    // Lost at most: the damaged packet, the one after the stretch, and a frame of settling.
    constexpr uint64_t kPacketValues = 64 * 1152 * 2;
    const Side a{"Lindquar", {besideMe("bench_run_control"), "lindquar", crafted.string(), ours.string()}, {ours},
                 [&] { return checkLength(wavSamples(ours), kFrames * 2, 2 * kPacketValues + 2 * 1152, "Lindquar's WAV"); }};
    // ffmpeg reports every fake packet as an error: it is told to go on past them.
    const Side r{"ffmpeg",
                 {"ffmpeg", "-nostdin", "-v", "quiet", "-max_error_rate", "1", "-y", "-i", crafted.string(), ref.string()},
                 {ref},
                 [&] { return wavSamples(ref).empty() ? std::string("ffmpeg wrote no audio") : std::string(); }};
    return runSingle("Musepack SV8 decode to WAV, 20 s with " + std::to_string(megabytes) +
                         " MB of fake packet headers after a damaged packet",
                     "Lindquar vs ffmpeg", a, r, runs, "ratio = Lindquar / ffmpeg (goal: at or below 1.0)");
}
