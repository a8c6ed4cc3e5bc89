#pragma once

// Helpers of the encoder tests: WAV fixtures of any width, decoding through libmpcdec, and
// signal measures.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pl::ostrafen::test {

struct WavSpec {
    uint32_t rate = 44100;
    uint16_t channels = 2;
    uint16_t bits = 16;
    uint16_t formatTag = 1;
    std::vector<uint8_t> before = {};  // raw chunks between "WAVE" and "fmt "
    std::vector<uint8_t> between = {}; // raw chunks between "fmt " and "data"
    std::vector<uint8_t> after = {};   // raw chunks after the data
    int64_t dataSizeOverride = -1;
    std::vector<uint8_t> fmtExtension = {};  // appended to the 16 bytes of "fmt " (cbSize and what follows)
};

// The extension of a WAVE_FORMAT_EXTENSIBLE "fmt " (formatTag 0xFFFE): cbSize 22, valid bits, the
// channel mask and the sub-format GUID of the standard format `subFormat`.
std::vector<uint8_t> extensibleFmt(uint16_t subFormat, uint16_t validBits, uint32_t channelMask);

// Samples interleaved, in 16-bit units (scaled to the width; 8-bit is offset by 128).
void writeWav(const std::filesystem::path& p, const WavSpec& spec, const std::vector<float>& interleaved);
std::vector<uint8_t> chunk(const char id[4], const std::vector<uint8_t>& body);

// A sum of sines, 16-bit units, one channel.
std::vector<float> tones(uint32_t frames, uint32_t rate, std::initializer_list<std::pair<double, double>> freqAmp,
                         uint32_t seed = 0, float noise = 0.0f);
std::vector<float> interleave(const std::vector<float>& l, const std::vector<float>& r);

struct Decoded {
    bool ok = false;
    uint32_t rate = 0, channels = 0, maxBand = 0, ms = 0, streamVersion = 0;
    uint64_t samples = 0;  // announced
    float profile = 0;
    int pns = 0;
    std::vector<float> left, right;  // 16-bit units
};
Decoded decodeMpc(const std::filesystem::path& p, uint64_t seekTo = 0, uint32_t maxSamples = UINT32_MAX);

// Signal-to-noise ratio in dB of b against a over [from, to).
double snrDb(const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to);

std::vector<uint8_t> readBytes(const std::filesystem::path& p);

}  // namespace pl::ostrafen::test
