#pragma once

#include <cstdint>

namespace pl::sound {

// The formats a player or a recorder takes (always 16-bit): 1..384000 Hz, 1 or 2 channels.
constexpr bool isSoundFormat(int32_t sampleRate, int32_t channels) {
    return sampleRate >= 1 && sampleRate <= 384000 && channels >= 1 && channels <= 2;
}

}  // namespace pl::sound
