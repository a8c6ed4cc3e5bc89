#pragma once

// Reads an encoded file back with libavformat/libavcodec, independently of the writer's code.

#include <filesystem>
#include <string>

namespace pl::test {

struct Probe {
    int sampleRate = 0;
    int channels = 0;
    std::string codec;
    long long frames = -1;  // decoded samples per channel, -1 when decoding failed
};

Probe probe(const std::filesystem::path& file);

}  // namespace pl::test
