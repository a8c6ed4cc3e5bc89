#pragma once

#include <array>
#include <cstdint>

#include "controls/Ostrafen/encoder_seam.h"

// Constant tables of the psychoacoustic model: the quality profiles, the partitions of the
// 1,024-point spectrum, the short bands of the 256-point spectrum and the small fixed tables.

namespace pl::ostrafen::psy {

inline constexpr int kPartitions = 57;
inline constexpr int kShortBands = 19;
inline constexpr int kLines = 512;
using pl::ostrafen::kBands;

struct QualityProfile {
    float shortBlockFactor;
    uint8_t maskingOffsetMode;
    int32_t quietThresholdModel;
    int8_t quietThresholdOffset;
    float toneMaskingDb;
    float noiseMaskingDb;
    int8_t smrOffset;
    int8_t quietThresholdCeiling;
    uint16_t bandwidthHz;
    uint8_t temporalMaskingOn;
    uint8_t clearVoiceMode;
    float loudnessQuietFactor;
    uint8_t msEnabled;
    uint8_t scfCombineThreshold;
    uint8_t noiseShaping;
    float pnsStrength;
    float transientRatio;
};

// Rows for qualities 0..10 (profile numbers 5..15).
extern const std::array<QualityProfile, 11> kProfileTable;

struct LineRange {
    int low;
    int high;
};

extern const std::array<LineRange, kPartitions> kPartitionLines;
extern const std::array<LineRange, kShortBands> kShortBandLines;

// Leakage of a line into the neighbouring subband by distance 0..6 from the edge, and the
// stored inverses used where a threshold is divided by it.
extern const std::array<float, 7> kAliasWeights;
extern const std::array<float, 7> kAliasWeightInverses;
extern const std::array<uint8_t, 11> kLowLineOffsets;
extern const std::array<float, 9> kCepstrumTemplate;
// Threshold in quiet, 0.01 dB, entry n at 10 * 10^(n/40) Hz.
extern const std::array<int16_t, 140> kQuietThresholdTable;

inline float partitionWeight(int p) {
    return 1.0f / static_cast<float>(kPartitionLines[p].high - kPartitionLines[p].low + 1);
}
inline float shortBandWeight(int b) {
    return 1.0f / static_cast<float>(kShortBandLines[b].high - kShortBandLines[b].low + 1);
}

}  // namespace pl::ostrafen::psy
