/*
 * Synthesizes 16-bit test audio, writes it as WAV, hands files to the ffmpeg command-line tool,
 * and damages or shortens copies of them. Samples travel as interleaved vectors, so frame i of
 * channel c sits at i * channels + c throughout. Decoding goes through a scratch WAV on disk,
 * which is parsed back into a Pcm whose level can then be measured. The functions share no state
 * beyond the files whose paths they are given.
 */
#include "audio_fixtures.h"

#include "platform/wav/wav_header.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace pl::test {

// The modulus keeps the ramp inside the int16_t range: frame 29999 gives 29999 and frame 30000
// starts again at 0, so a position is unique only within 30000 frames.
std::vector<int16_t> makeSignal(int rate, int channels, int64_t frames, bool ramp) {
    std::vector<int16_t> v(static_cast<std::size_t>(frames * channels));
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v[static_cast<std::size_t>(i * channels + c)] =
                ramp ? static_cast<int16_t>(i % 30000)
                     : static_cast<int16_t>(12000 * std::sin(2 * M_PI * 440.0 * i / rate + c * 0.7));
    return v;
}

void writeWav(const std::filesystem::path& path, int rate, int channels, const std::vector<int16_t>& values,
              int bits) {
    wav::PcmFormat fmt{static_cast<uint16_t>(channels), static_cast<uint32_t>(rate), static_cast<uint16_t>(bits)};
    // The header gets the size without the padding byte written at the end: three 8-bit values
    // state 3 bytes but take up 4, as RIFF chunks are aligned to even offsets.
    const uint64_t bytes = values.size() * (bits / 8);
    auto header = wav::makeHeader(fmt, bytes);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    for (int16_t s : values) {
        if (bits == 8) {
            // 8-bit WAV samples are unsigned with silence at 128: -32768 becomes 0, 0 becomes 128
            // and 32767 becomes 255.
            out.put(static_cast<char>((s >> 8) + 128));
        } else if (bits == 16) {
            out.put(static_cast<char>(s & 0xFF));
            out.put(static_cast<char>((s >> 8) & 0xFF));
        } else {
            // The zero is the lowest of three little-endian bytes, so the value is scaled by 256:
            // 0x1234 is stored as 00 34 12.
            out.put(0);
            out.put(static_cast<char>(s & 0xFF));
            out.put(static_cast<char>((s >> 8) & 0xFF));
        }
    }
    if (bytes % 2) out.put(0);
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

bool ffmpegEncode(const std::filesystem::path& input, const std::string& args, const std::filesystem::path& output) {
    // The arguments stand unquoted between input and output, so the shell splits them into words
    // and ffmpeg applies them to the output.
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -i '" + input.string() + "' " + args +
                            " '" + output.string() + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0 && std::filesystem::exists(output);
}

std::vector<int16_t> makeMusic(int rate, int channels, int64_t frames) {
    std::vector<int16_t> v(static_cast<std::size_t>(frames * channels));
    const double base[4] = {220.0, 330.0, 495.0, 1320.0};
    for (int c = 0; c < channels; ++c) {
        // A fixed seed per channel makes the noise repeat from run to run while still differing
        // between channels.
        std::mt19937 rng(17u + unsigned(c));
        std::normal_distribution<double> noise(0.0, 150.0);
        for (int64_t i = 0; i < frames; ++i) {
            const double t = double(i) / rate;
            double x = 0;
            for (int k = 0; k < 4; ++k) {
                const double f = base[k] * (1 + 0.003 * std::sin(2 * M_PI * 5 * t)) * (1 + 0.01 * c);
                // Amplitudes fall with both chord note and harmonic; even if all 24 partials
                // peaked together they would reach about 7656, which leaves ample room for the
                // noise in 16 bits.
                for (int h = 1; h <= 6; ++h) x += 1500.0 / (h * (k + 1)) * std::sin(2 * M_PI * f * h * t + k);
            }
            // The envelope falls from 1.0 to about 0.43 over each half second, then jumps back,
            // giving a sharp attack.
            x *= 0.4 + 0.6 * std::exp(-6 * std::fmod(t, 0.5));
            v[static_cast<std::size_t>(i * channels + c)] = static_cast<int16_t>(std::lround(x + noise(rng)));
        }
    }
    return v;
}

void damagedCopy(const std::filesystem::path& from, const std::filesystem::path& to, const Damage& damage) {
    std::ifstream in(from, std::ios::binary);
    std::vector<char> b(std::istreambuf_iterator<char>(in), {});
    const auto at = static_cast<std::size_t>(double(b.size()) * damage.at);
    const auto zeroed = static_cast<std::size_t>(double(b.size()) * damage.zeroed);
    const auto garbage = static_cast<std::size_t>(double(b.size()) * damage.garbage);
    std::size_t i = at;
    for (; i < at + zeroed && i < b.size(); ++i) b[i] = 0;
    uint32_t x = 2463534242u;
    // Noise starts where zeroing stopped, so with nothing zeroed it begins at the damage offset
    // itself. Both loops also stop at the end of the file, and the copy keeps its length.
    for (const std::size_t end = i + garbage; i < end && i < b.size(); ++i) {
        // A xorshift generator with a constant start value, so the same input and damage give the
        // same bytes.
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b[i] = static_cast<char>(x);
    }
    std::ofstream(to, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
}

Pcm readPcmWav(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b(std::istreambuf_iterator<char>(in), {});
    auto u32 = [&](std::size_t at) {
        return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
    };
    Pcm pcm;
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0) return pcm;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = u32(at + 4);
        // Offsets count from the chunk's id: 8 bytes of id and size, 2 of format tag, then
        // channels at 10 and rate at 12. The bit depth is not checked.
        if (std::memcmp(&b[at], "fmt ", 4) == 0 && at + 24 <= b.size()) {
            pcm.channels = b[at + 10] | b[at + 11] << 8;
            pcm.rate = int(u32(at + 12));
        } else if (std::memcmp(&b[at], "data", 4) == 0) {
            // A piped writer cannot state the size: the data runs to the end.
            const std::size_t n = std::min<std::size_t>(size == 0xFFFFFFFFu ? b.size() : size, b.size() - at - 8) / 2;
            pcm.values.resize(n);
            std::memcpy(pcm.values.data(), &b[at + 8], n * 2);
            break;
        }
        // Chunk bodies of odd size are followed by a padding byte: a size of 9 advances by 18.
        at += 8 + size + (size & 1);
    }
    return pcm;
}

Pcm ffmpegDecode(const std::filesystem::path& input, const std::filesystem::path& scratch) {
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel quiet -y -i '" + input.string() +
                            "' -f wav -c:a pcm_s16le '" + scratch.string() + "' >/dev/null 2>&1";
    (void)std::system(cmd.c_str());
    return readPcmWav(scratch);
}

double loudestWindow(const Pcm& pcm, int window) {
    // Counted in values, not frames. At least one channel is assumed because an empty Pcm has
    // zero, and a step of 0 would never end the loop; for the same reason the window must be
    // positive.
    const std::size_t step = std::size_t(window) * std::size_t(std::max(pcm.channels, 1));
    double loudest = 0;
    // Windows lie end to end without overlap, and a remainder shorter than one is ignored; audio
    // shorter than a window yields 0.
    for (std::size_t at = 0; at + step <= pcm.values.size(); at += step) {
        double sum = 0;
        for (std::size_t i = at; i < at + step; ++i) sum += double(pcm.values[i]) * pcm.values[i];
        loudest = std::max(loudest, std::sqrt(sum / double(step)));
    }
    return loudest;
}

void truncateCopy(const std::filesystem::path& from, const std::filesystem::path& to, std::size_t bytes) {
    std::ifstream in(from, std::ios::binary);
    std::string data(bytes, '\0');
    in.read(data.data(), static_cast<std::streamsize>(bytes));
    // A source shorter than the requested length is copied whole, without the trailing zeros the
    // buffer was filled with.
    data.resize(static_cast<std::size_t>(in.gcount()));
    std::ofstream out(to, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

}  // namespace pl::test
