#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pl::test {

// Interleaved 16-bit signal: a 440 Hz tone per channel (a different phase on each), or, with
// ramp, the value (sample index mod 30000) on every channel, so positions can be checked.
std::vector<int16_t> makeSignal(int rate, int channels, int64_t frames, bool ramp = false);

// Writes a canonical PCM WAV file of 8, 16 or 24 bits from 16-bit values.
void writeWav(const std::filesystem::path& path, int rate, int channels, const std::vector<int16_t>& values,
              int bits = 16);

// Runs the ffmpeg command-line tool: ffmpeg -i input <args> output. True on success.
bool ffmpegEncode(const std::filesystem::path& input, const std::string& args, const std::filesystem::path& output);

// Copies the first `bytes` bytes of a file.
void truncateCopy(const std::filesystem::path& from, const std::filesystem::path& to, std::size_t bytes);

}  // namespace pl::test
