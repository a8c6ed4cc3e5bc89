#pragma once

#include <array>

#include "controls/Ostrafen/model/spectral.h"
#include "controls/Ostrafen/model/tables.h"

namespace pl::ostrafen::psy {

// What the model keeps of one channel (left or right) from granule to granule.
struct ChannelHistory {
    float amplitude[3][kLines];  // current granule, one before, two before
    float phase[3][kLines];
    int voiceFlags[kVoiceFlagLines];
    float maskedThreshold[kPartitions];
    float fastAverage[kPartitions];
    float slowAverage[kPartitions];
    float decayExponent[kPartitions];
    float preEchoPrevious[kPartitions];
    float shortBandLast[kShortBands];
    float shortBandBefore[kShortBands];
};

// The model's parameters, tables and state for one encode. Large: keep it on the heap.
struct PsyState {
    // Set by the driver.
    float sampleRate = 0;

    // Quality profile.
    float shortBlockFactor = 0;
    int maskingOffsetMode = 0;
    int quietThresholdModel = 0;
    float quietThresholdOffset = 0;
    float toneMaskingDb = 0;
    float noiseMaskingDb = 0;
    float smrOffset = 0;
    float quietThresholdCeiling = 0;
    float bandwidthHz = 0;
    int temporalMaskingOn = 0;
    int clearVoiceMode = 0;
    float loudnessQuietFactor = 0;
    int msEnabled = 0;
    int scfCombineThreshold = -1;
    int noiseShaping = 0;
    float pnsStrength = 0;
    float transientRatio = 0;
    int profileNumber = 0;
    float profileValue = 0;
    int maxBand = 1;
    float kaiserAlpha256 = 2.0f;
    float kaiserAlpha1024 = -1.0f;

    // Derived from the profile and the rate.
    float maskingOffsetLimit[kPartitions];
    float toneFactor = 0, noiseFactor = 0, maskingSlope = 0, mixFactor = 0;
    float lineQuietThreshold[kLines];
    float partitionQuietMin[kPartitions];
    float partitionQuietMinInverse[kPartitions];
    float loudnessWeights[kPartitions];
    float spreadingMatrix[kPartitions][kPartitions];  // [masker][maskee]

    // Per-channel history and the loudness average, reset for every encode.
    ChannelHistory channel[2];
    float loudnessAverage = 0;

    // Outputs besides the ratio table.
    int shortBandTransients[2][kShortBands];
    float ansThreshold[4][kBands][16];  // left, right, mid, side

    // Noise shaping and allocation, per coded channel (first, second).
    float scfCompensation[2][kBands];
    int nsOrder[2][kBands];
    float nsCoefficients[2][kBands][6];

    SpectralAnalysis spectral;
};

// Profile and table set-up.
void applyQualityProfile(PsyState& s, float quality);
void initPartitionTables(PsyState& s);
float quietThresholdDb(float hz);
float barkFromHz(float hz);
float maskingOffsetDb(float hz, float toneDb, float noiseDb, float k);

}  // namespace pl::ostrafen::psy
