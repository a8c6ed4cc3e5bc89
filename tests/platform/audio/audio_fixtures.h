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

// Interleaved 16-bit music-like signal: chords of partials with vibrato, a decaying note every
// half second and a little noise, different in each channel.
std::vector<int16_t> makeMusic(int rate, int channels, int64_t frames);

// Damage as a tester makes it in a whole file: from `at` (a share of its bytes) on, `zeroed` (a
// share of its bytes) set to 0, then `garbage` (a share too) overwritten with noise.
struct Damage {
    const char* name;
    double at;
    double zeroed;
    double garbage;
};
// The tester's two: 8 % of the bytes zeroed, or 5 % overwritten with noise, at 35 %.
inline constexpr Damage kZeroed{"zeroed", 0.35, 0.08, 0};
inline constexpr Damage kGarbage{"garbage", 0.35, 0, 0.05};
void damagedCopy(const std::filesystem::path& from, const std::filesystem::path& to, const Damage& damage);

// A 16-bit PCM WAV file's samples; no values when it is none.
struct Pcm {
    int rate = 0;
    int channels = 0;
    std::vector<int16_t> values;
    double seconds() const { return rate && channels ? double(values.size()) / channels / rate : 0; }
};
Pcm readPcmWav(const std::filesystem::path& path);

// What the ffmpeg command-line tool decodes of a file (to `scratch`, a WAV file it writes).
Pcm ffmpegDecode(const std::filesystem::path& input, const std::filesystem::path& scratch);

// The RMS of the loudest stretch of `window` sample frames, all channels together.
double loudestWindow(const Pcm& pcm, int window);

// Copies the first `bytes` bytes of a file.
void truncateCopy(const std::filesystem::path& from, const std::filesystem::path& to, std::size_t bytes);

}  // namespace pl::test
