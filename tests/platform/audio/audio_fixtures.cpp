#include "audio_fixtures.h"

#include "platform/wav/wav_header.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace pl::test {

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
    const uint64_t bytes = values.size() * (bits / 8);
    auto header = wav::makeHeader(fmt, bytes);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    for (int16_t s : values) {
        if (bits == 8) {
            out.put(static_cast<char>((s >> 8) + 128));
        } else if (bits == 16) {
            out.put(static_cast<char>(s & 0xFF));
            out.put(static_cast<char>((s >> 8) & 0xFF));
        } else {
            out.put(0);
            out.put(static_cast<char>(s & 0xFF));
            out.put(static_cast<char>((s >> 8) & 0xFF));
        }
    }
    if (bytes % 2) out.put(0);
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

bool ffmpegEncode(const std::filesystem::path& input, const std::string& args, const std::filesystem::path& output) {
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -i '" + input.string() + "' " + args +
                            " '" + output.string() + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0 && std::filesystem::exists(output);
}

void truncateCopy(const std::filesystem::path& from, const std::filesystem::path& to, std::size_t bytes) {
    std::ifstream in(from, std::ios::binary);
    std::string data(bytes, '\0');
    in.read(data.data(), static_cast<std::streamsize>(bytes));
    data.resize(static_cast<std::size_t>(in.gcount()));
    std::ofstream out(to, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

}  // namespace pl::test
