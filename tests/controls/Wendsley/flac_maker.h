#pragma once

// Writes FLAC files with libFLAC's encoder for the FLAC decoder's tests and benchmark.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pl::test {

struct FlacSpec {
    unsigned bits = 16;
    unsigned channels = 2;
    unsigned sampleRate = 44100;
    std::vector<int32_t> samples;        // interleaved, in the range of `bits`
    unsigned blockSize = 4096;
    unsigned compression = 5;
    std::vector<std::string> comments;  // raw "NAME=value" entries, in order
    bool announceTotal = true;          // false: STREAMINFO says 0 samples and no MD5
};

// Deterministic test signal: a sweep with noise and the extreme values of the depth.
std::vector<int32_t> testSignal(unsigned bits, unsigned channels, size_t frames, uint32_t seed = 1);

// Throws std::runtime_error on failure.
void writeFlac(const std::filesystem::path& path, const FlacSpec& spec);

// Where each frame of a whole FLAC file ends, in bytes from the file's start, in order.
std::vector<uint64_t> frameEnds(const std::filesystem::path& path);

}  // namespace pl::test
