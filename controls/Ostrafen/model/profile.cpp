/*
 * Turns a quality setting from 0 to 10 into the model's parameters and derives tables from them:
 * masking offsets, quiet thresholds, loudness weights and the spreading matrix.
 * applyQualityProfile fills fields of PsyState; initPartitionTables reads them together with
 * sampleRate, so both must be set before it runs, and it must run again when either changes. The
 * free functions between them convert a frequency to dB or Bark.
 */
#include <algorithm>
#include <cmath>

#include "controls/Ostrafen/model/psy_state.h"

namespace pl::ostrafen::psy {

void applyQualityProfile(PsyState& s, float quality) {
    // NaN has to be caught first: clamp would pass it through, and the cast to an index would be
    // undefined.
    float q = std::isnan(quality) ? 0.0f : std::clamp(quality, 0.0f, 10.0f);
    const int i = static_cast<int>(q);
    const float t = q - static_cast<float>(i);
    const QualityProfile& lo = kProfileTable[i];
    // At quality 10 the upper row is clamped to the last one and t is 0. Quality 3.25 mixes three
    // quarters of row 3 with a quarter of row 4.
    const QualityProfile& hi = kProfileTable[std::min(i + 1, 10)];
    auto mix = [t](float a, float b) { return t == 0.0f ? a : (1.0f - t) * a + t * b; };

    s.profileNumber = i + 5;
    s.profileValue = q + 5.0f;
    s.shortBlockFactor = mix(lo.shortBlockFactor, hi.shortBlockFactor);
    // Modes and switches can't be blended, so they come from the lower row until the next whole
    // quality.
    s.maskingOffsetMode = lo.maskingOffsetMode;
    s.quietThresholdModel = lo.quietThresholdModel;
    s.quietThresholdOffset = mix(lo.quietThresholdOffset, hi.quietThresholdOffset);
    s.toneMaskingDb = mix(lo.toneMaskingDb, hi.toneMaskingDb);
    s.noiseMaskingDb = mix(lo.noiseMaskingDb, hi.noiseMaskingDb);
    s.smrOffset = lo.smrOffset;
    s.quietThresholdCeiling = mix(lo.quietThresholdCeiling, hi.quietThresholdCeiling);
    s.bandwidthHz = mix(lo.bandwidthHz, hi.bandwidthHz);
    s.temporalMaskingOn = lo.temporalMaskingOn;
    s.clearVoiceMode = lo.clearVoiceMode;
    s.loudnessQuietFactor = mix(lo.loudnessQuietFactor, hi.loudnessQuietFactor);
    s.msEnabled = lo.msEnabled;
    s.scfCombineThreshold = lo.scfCombineThreshold;
    s.noiseShaping = lo.noiseShaping;
    s.pnsStrength = mix(lo.pnsStrength, hi.pnsStrength);
    s.transientRatio = mix(lo.transientRatio, hi.transientRatio);
}

float quietThresholdDb(float hz) {
    const float f = std::clamp(std::isnan(hz) ? 10.0f : hz, 10.0f, 29853.0f);
    // The table has 40 steps per decade from 10 Hz, in hundredths of a dB: 1000 Hz gives x = 80.
    // Capping n at 138 keeps n + 1 within entry 139.
    const float x = 40.0f * std::log10(f / 10.0f);
    const int n = std::min(static_cast<int>(x), 138);
    const float frac = x - static_cast<float>(n);
    return 0.01f * ((1.0f - frac) * kQuietThresholdTable[n] + frac * kQuietThresholdTable[n + 1]);
}

float barkFromHz(float hz) {
    return static_cast<float>(9.97074 * std::asinh(0.0011268 * hz) -
                              6.25817 * std::asinh(0.000197193 * hz));
}

float maskingOffsetDb(float hz, float toneDb, float noiseDb, float k) {
    // Nearest line of a 1024-point spectrum at 44100 Hz, whatever the real rate: 1000 Hz gives 23,
    // which takes the even mix of tone and noise.
    const int e = static_cast<int>(hz * 1024.0f / 44100.0f + 0.5f);
    if (e <= 10) return toneDb + static_cast<float>(kLowLineOffsets[std::max(e, 0)]) * k;
    if (e <= 18) return toneDb;
    if (e <= 22) return 0.75f * toneDb + 0.25f * noiseDb;
    if (e <= 24) return 0.5f * (toneDb + noiseDb);
    if (e <= 26) return 0.25f * toneDb + 0.75f * noiseDb;
    return noiseDb;
}

namespace {

float centreHz(int p, float rate) {
    return static_cast<float>(kPartitionLines[p].low + kPartitionLines[p].high) * rate / 2048.0f;
}

void buildMaskingOffsets(PsyState& s) {
    float k = 0.0125f * s.noiseMaskingDb;
    if (s.maskingOffsetMode <= 2) k = std::min(k, 0.1f);
    if (s.maskingOffsetMode <= 1) k = 0.0f;
    for (int p = 0; p < kPartitions; ++p) {
        const float db = maskingOffsetDb(centreHz(p, s.sampleRate), s.toneMaskingDb, s.noiseMaskingDb, k);
        s.maskingOffsetLimit[p] = std::pow(10.0f, -db / 10.0f);
    }
    s.toneFactor = std::pow(10.0f, -s.toneMaskingDb / 10.0f);
    s.noiseFactor = std::pow(10.0f, -s.noiseMaskingDb / 10.0f);
    // Chosen so that r^maskingSlope * mixFactor meets toneFactor at r = 0.0574 and noiseFactor at
    // r = 0.587, the limits psychoModelFrame uses; changing one side alone breaks the join.
    s.maskingSlope = (s.toneMaskingDb - s.noiseMaskingDb) * 0.099011159f;
    s.mixFactor = std::pow(10.0f, -(s.noiseMaskingDb - 0.229f * (s.toneMaskingDb - s.noiseMaskingDb)) / 10.0f);
}

void buildQuietThreshold(PsyState& s) {
    const float offset = std::trunc(s.quietThresholdOffset);
    const float ceiling = std::trunc(s.quietThresholdCeiling);
    // The hundreds pick the curve and the last two digits the tilt: 460 gives model 4 and tilt 10,
    // which lowers 10 kHz by 1.5 dB.
    const int model = s.quietThresholdModel / 100;
    const float tilt = static_cast<float>(s.quietThresholdModel % 100 - 50);
    for (int k = 0; k < kLines; ++k) {
        const float f = static_cast<float>(k + 1) * s.sampleRate / 1024000.0f;
        const float iso = quietThresholdDb(1000.0f * f);
        float a = iso;
        if ((model == 4 || model == 5) && f > 4.8f) {
            const float b = 3.0f * std::pow(f, -0.8f) - 5.0f * std::exp(-0.1f * (f - 3.0f) * (f - 3.0f)) +
                            10.0f * std::exp(-(f - 0.1f) * (f - 0.1f)) + 1.5022693846297e-6f * std::pow(f, 6.0f);
            a = model == 4 ? 0.5f * (iso + b) : b;
        }
        const float v = std::min(a - 0.0015f * tilt * f * f, ceiling);
        s.lineQuietThreshold[k] = std::pow(10.0f, (v + offset - 23.0f) / 10.0f);
    }
    for (int p = 0; p < kPartitions; ++p) {
        float m = 1e20f;
        for (int k = kPartitionLines[p].low; k <= kPartitionLines[p].high; ++k)
            m = std::min(m, s.lineQuietThreshold[k]);
        s.partitionQuietMin[p] = m;
        s.partitionQuietMinInverse[p] = 1.0f / m;
    }
}

void buildLoudnessWeights(PsyState& s) {
    for (int p = 0; p < kPartitions; ++p) {
        const float f = static_cast<float>(kPartitionLines[p].low + kPartitionLines[p].high + 3) *
                        s.sampleRate / 2048.0f;
        const float d = std::log10(f) - 3.5f;
        s.loudnessWeights[p] = std::pow(10.0f, (3.0f - 10.0f * d * d - f / 3000.0f) / 10.0f);
        if (!std::isfinite(s.loudnessWeights[p])) s.loudnessWeights[p] = 0.0f;
    }
}

void buildSpreading(PsyState& s) {
    float bark[kPartitions];
    for (int p = 0; p < kPartitions; ++p) bark[p] = barkFromHz(centreHz(p, s.sampleRate));
    for (int i = 0; i < kPartitions; ++i) {
        const int sum = i == 0 ? 1 : kPartitionLines[i].low + kPartitionLines[i].high;
        const float g = static_cast<float>(sum) * s.sampleRate / 2048000.0f;
        for (int j = 0; j < kPartitions; ++j) {
            const float d = bark[j] - bark[i];
            float a = 0.0f;
            if (d < 0.0f) {
                a = -32.0f * d;
            } else if (d > 0.0f) {
                // Above the masker the dip takes up to 8 dB off the attenuation, at d = 1.5, and
                // nothing outside d = 0.5 to 2.5.
                const float h = d - 0.5f;
                a = (22.0f + 0.23f / g) * d + 8.0f * std::min(0.0f, h * h - 2.0f * h);
            }
            s.spreadingMatrix[i][j] = std::pow(10.0f, -a / 10.0f);
        }
    }
    // The weights reaching each masked partition are scaled to sum to 1, so spreading mixes
    // energies and doesn't amplify them.
    for (int j = 0; j < kPartitions; ++j) {
        float total = 0.0f;
        for (int i = 0; i < kPartitions; ++i) total += s.spreadingMatrix[i][j];
        for (int i = 0; i < kPartitions; ++i) s.spreadingMatrix[i][j] /= total;
    }
}

}  // namespace

void initPartitionTables(PsyState& s) {
    // A rate of 0 (the set-up before the input is known) gives the smallest band count.
    const float bands = s.sampleRate > 0.0f ? s.bandwidthHz / s.sampleRate * 64.0f : 1.0f;
    // Each of the 32 bands covers rate / 64: 16000 Hz at a rate of 44100 gives 23.2, so maxBand is
    // 23.
    s.maxBand = std::isfinite(bands) ? std::clamp(static_cast<int>(std::clamp(bands, 0.0f, 64.0f)), 1, 31) : 1;
    buildMaskingOffsets(s);
    buildQuietThreshold(s);
    buildLoudnessWeights(s);
    buildSpreading(s);
}

}  // namespace pl::ostrafen::psy
