#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pl::test {

// What FFmpeg makes of an AAC file: its stream parameters and the decoded samples.
struct DecodedAudio {
    bool ok = false;
    std::string error;
    std::string codecName;
    int profile = -1;  // FFmpeg's FF_PROFILE_AAC_* value
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples;  // interleaved, -1..1
};

DecodedAudio decodeWithFfmpeg(const std::filesystem::path& file);

// The fixed fields of every ADTS header in a file, walked frame by frame.
struct AdtsScan {
    bool ok = false;  // every frame starts with a valid header and the lengths tile the file
    int frames = 0;
    int mpegId = -1;   // 1 MPEG-2, 0 MPEG-4 (-1 when frames disagree)
    int profile = -1;  // 0 Main, 1 LC, 3 LTP
    int rateIndex = -1;
    int channelConfig = -1;
};

AdtsScan scanAdts(const std::vector<uint8_t>& bytes);

std::vector<uint8_t> readBytes(const std::filesystem::path& file);

// Best SNR (dB) of `decoded` against `reference` (both interleaved, same channel count) over
// lags 0..maxLag sample frames that `decoded` is delayed by; `lag` receives the best lag.
double alignedSnr(const std::vector<float>& reference, const std::vector<float>& decoded, int channels, int maxLag,
                  int* lag = nullptr);

}  // namespace pl::test
