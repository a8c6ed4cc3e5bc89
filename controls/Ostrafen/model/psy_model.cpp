/*
 * Estimates, for each subband of a frame, how far the signal rises above the noise it can hide.
 * psychoModelFrame works through two granules 576 samples apart: line spectra become partition
 * energies, unpredictability and spreading turn these into thresholds, and limits over time, kept
 * in ChannelHistory, adjust them before they return to lines and subbands. Mid and side thresholds
 * are derived from the finished left and right ones. The ratios then pass through applySmrOffset
 * and decideMidSide, in that order. initPsychoModel must come first, and frames must follow in
 * sequence because the history carries over.
 */
#include "controls/Ostrafen/model/psy_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "controls/Ostrafen/model/fast_math.h"
#include "controls/Ostrafen/model/noise_shaping.h"

namespace pl::ostrafen::psy {
namespace {

constexpr float kQuietSeed = 0.0050118723f;  // 10^-2.3

void subbandEnergies(const float* p, float* out) {
    for (int b = 0; b < kBands; ++b) {
        float sum = 0.0f;
        for (int j = 0; j < 16; ++j) {
            const int k = 16 * b + j;
            float d = 0.0f;
            if (j <= 6 && b >= 1) d = kAliasWeights[j] * (p[k - 1 - 2 * j] - p[k]);
            else if (j >= 9 && b <= 30) d = kAliasWeights[15 - j] * (p[k + 31 - 2 * j] - p[k]);
            sum += p[k] + d;
        }
        out[b] = sum;
    }
}

// Partition energies of power p, each line weighted by w (null: 1).
void partitionEnergies(const float* p, const float* w, float* out) {
    for (int q = 0; q < kPartitions; ++q) {
        const int lo = kPartitionLines[q].low, hi = kPartitionLines[q].high;
        float sum = 0.0f;
        if (q >= 23 && q <= 47) {
            // Here amplitudes add instead of powers: two lines of power 4 give (2 + 2)^2 = 16
            // before the weight, where the plain sum would give 8.
            for (int k = lo; k <= hi; ++k) sum += std::sqrt(w ? p[k] * w[k] : p[k]);
            sum = sum * sum * partitionWeight(q);
        } else {
            for (int k = lo; k <= hi; ++k) sum += w ? p[k] * w[k] : p[k];
        }
        out[q] = sum;
    }
}

void spread(const PsyState& s, const float* e, float* out) {
    std::fill(out, out + kPartitions, 0.0f);
    for (int i = 0; i < kPartitions; ++i) {
        const int lo = std::max(0, i - 5), hi = std::min(kPartitions - 1, i + 7);
        for (int j = lo; j <= hi; ++j) out[j] += e[i] * s.spreadingMatrix[i][j];
    }
}

void lineThresholds(const PsyState& s, const float* t, float quietScale, float* out) {
    for (int p = 0; p < kPartitions; ++p) {
        const float r = std::sqrt(t[p]);
        for (int k = kPartitionLines[p].low; k <= kPartitionLines[p].high; ++k) {
            // Masking and quiet threshold add as amplitudes, so the result is at least as high as
            // either: 4 and 1 give (2 + 1)^2 = 9.
            const float v = r + std::sqrt(quietScale * s.lineQuietThreshold[k]);
            out[k] = v * v;
        }
    }
}

// Noise in a line leaks into its mirror line across the band edge, so the mirror's threshold caps
// the line's own. The pairs match subbandEnergies. Neighbours are read from in while out is
// written, so the buffers must not overlap.
void limitAlias(const float* in, float* out) {
    for (int k = 0; k < kLines; ++k) {
        const int j = k & 15;
        float v = in[k];
        if (j <= 6 && k >= 16) v = std::min(v, in[k - 2 * j - 1] * kAliasWeightInverses[j]);
        else if (j >= 9 && k < 496) v = std::min(v, in[k + 31 - 2 * j] * kAliasWeightInverses[15 - j]);
        out[k] = v;
    }
}

void subbandRatios(const float* esb, const float* l, float* smr) {
    for (int b = 0; b < kBands; ++b) {
        // One noise level serves the whole band, so its most sensitive line decides: energy 320
        // over a lowest threshold of 2 gives 320 / (16 * 2) = 10.
        const float m = *std::min_element(l + 16 * b, l + 16 * b + 16);
        smr[b] = esb[b] / (16.0f * m);
    }
}

// Step 9: short-block energies of one channel and granule; fills the transient flags and the
// short-block thresholds.
void detectTransients(PsyState& s, ChannelHistory& h, const float* x, int offset, int* flags, float* u) {
    float power[4][128];
    for (int i = 0; i < 4; ++i) s.spectral.powerSpectrum256(x + offset + 168 + 144 * i, power[i]);
    for (int b = 0; b < kShortBands; ++b) {
        const int lo = kShortBandLines[b].low, hi = kShortBandLines[b].high;
        int flag = 0;
        float m = h.shortBandLast[b];
        for (int i = 0; i < 4; ++i) {
            float e = 0.0f;
            for (int k = lo; k <= hi; ++k) e += power[i][k];
            if (e > h.shortBandLast[b]) {
                // The second test catches an attack spread over two windows: with a ratio of 5,
                // energies 1, 4, 12 fail 12 > 20 but pass 12 > 10.
                if (e > s.transientRatio * h.shortBandLast[b] || e > 2.0f * s.transientRatio * h.shortBandBefore[b])
                    flag = 1;
            } else {
                // Checking falling energies is enough to make m the lowest of all five, the
                // previous granule's last one included, since a rising energy lies above its
                // predecessor.
                m = std::min(m, e);
            }
            h.shortBandBefore[b] = h.shortBandLast[b];
            h.shortBandLast[b] = e;
        }
        u[b] = s.shortBlockFactor * shortBandWeight(b) * m;
        flags[b] = flag;
    }
}

struct GranuleChannel {
    float power[kLines];
    float phase[kLines];
    float esb[kBands];
    float e[kPartitions];
    float threshold[kPartitions];  // after the pre-echo limit
    float lines[kLines];           // after the alias limit
};

}  // namespace

void initPsychoModel(PsyState& s) {
    for (ChannelHistory& h : s.channel) std::memset(&h, 0, sizeof h);
    s.sampleRate = 0;
    s.bandwidthHz = 0;
    s.quietThresholdOffset = 0;
    s.quietThresholdCeiling = 0;
    s.pnsStrength = 0;
    s.quietThresholdModel = 0;
    s.scfCombineThreshold = -1;
    s.kaiserAlpha256 = 2.0f;
    s.kaiserAlpha1024 = -1.0f;
    s.loudnessAverage = 0;
    s.spectral.init(s.kaiserAlpha256, s.kaiserAlpha1024);
    initPartitionTables(s);
    for (ChannelHistory& h : s.channel) {
        // A history of 0 would let the pre-echo limit, ten times the previous threshold, force the
        // first granule's thresholds to 0.
        std::fill(std::begin(h.maskedThreshold), std::end(h.maskedThreshold), kQuietSeed);
        std::fill(std::begin(h.preEchoPrevious), std::end(h.preEchoPrevious), kQuietSeed);
        std::fill(std::begin(h.shortBandLast), std::end(h.shortBandLast), kQuietSeed);
        std::fill(std::begin(h.shortBandBefore), std::end(h.shortBandBefore), kQuietSeed);
    }
    std::memset(s.shortBandTransients, 0, sizeof s.shortBandTransients);
    std::memset(s.ansThreshold, 0, sizeof s.ansThreshold);
    std::memset(s.nsOrder, 0, sizeof s.nsOrder);
    std::memset(s.nsCoefficients, 0, sizeof s.nsCoefficients);
    std::fill(&s.scfCompensation[0][0], &s.scfCompensation[0][0] + 2 * kBands, 1.0f);
}

// Derives one partition's mid and side thresholds from the left and right ones. Both start at f,
// the lower stereo threshold scaled by the ratio of the strongest energies: thresholds 4 and 6
// with strongest energies of 100 (left/right) and 50 (mid/side) give 2. The mode may then change
// one or both.
void midSideThresholds(int mode, int p, float eL, float eR, float eM, float eS, float tL, float tR,
                       float& tM, float& tS) {
    const float maxLR = std::max(eL, eR);
    const float maxMS = std::max(eM, eS);
    // A partition silent on both sides keeps the stereo threshold and counts as balanced.
    const float f = maxLR > 0.0f ? maxMS * std::min(tL, tR) / maxLR : std::min(tL, tR);
    tM = tS = f;
    const bool sideWeaker = eS < eM;
    const float rMS = maxMS > 0.0f ? std::min(eM, eS) / maxMS : 1.0f;
    const float rLR = maxLR > 0.0f ? std::min(eL, eR) / maxLR : 1.0f;
    float g = 0.0f, a = 0.0f;
    switch (mode) {
        case 3:
            if (p >= 1) {
                if (rLR > rMS) (sideWeaker ? tS : tM) = 1e18f;
                else tM = tS = 1e18f;
            }
            return;
        case 4:
            // When mid and side differ more in energy than left and right, the weaker is written
            // off: 1e18 drives its signal-to-mask ratio towards 0. Partition 0 is exempt.
            if (p >= 1 && rLR > rMS) (sideWeaker ? tS : tM) = 1e18f;
            return;
        case 5: tS = 2.0f * f; return;
        case 11: g = 0.63095737f; a = 0.25f; break;
        case 12: g = 0.56234133f; a = 0.125f; break;
        case 13: g = 0.50118721f; a = 0.0625f; break;
        case 15: g = 0.50118721f; a = 0.0f; break;
        default: return;
    }
    if (!(eL < 4.0f * eR && eR < 4.0f * eL) || eM == eS) return;
    const float k = g * partitionWeight(p);
    const float ew = sideWeaker ? eS : eM;
    // A weak channel below f gets a threshold nearer its own weighted energy: in mode 11, f = 8
    // and k * ew = 4 give 0.25 * 8 + 0.75 * 4 = 5.
    if (k * ew < f) (sideWeaker ? tS : tM) = a * f + (1.0f - a) * k * ew;
}

void psychoModelFrame(PsyState& s, const PcmWindowView& pcm, float smr[4][kBands]) {
    const float* input[2] = {pcm.left, pcm.right};
    bool voiced[2] = {false, false};
    if (s.clearVoiceMode != 0) {
        float power[1024];
        for (int c = 0; c < 2; ++c) {
            std::fill(std::begin(s.channel[c].voiceFlags), std::end(s.channel[c].voiceFlags), 0);
            s.spectral.powerSpectrum2048(input[c], power);
            voiced[c] = s.spectral.detectClearVoice(power, s.channel[c].voiceFlags, s.clearVoiceMode) != 0;
        }
    }

    GranuleChannel gc[2];
    float granuleSmr[2][4][kBands] = {};
    for (int g = 0; g < 2; ++g) {
        const int o = 576 * g;
        float u[2][kShortBands];
        int flags[2][kShortBands];
        for (int c = 0; c < 2; ++c) {
            GranuleChannel& G = gc[c];
            ChannelHistory& h = s.channel[c];
            s.spectral.polarSpectrum1024(input[c] + o, G.power, G.phase);
            subbandEnergies(G.power, G.esb);
            partitionEnergies(G.power, nullptr, G.e);

            // Oldest first, or the copy would overwrite the spectrum still to be moved.
            std::memcpy(h.amplitude[2], h.amplitude[1], sizeof h.amplitude[1]);
            std::memcpy(h.amplitude[1], h.amplitude[0], sizeof h.amplitude[0]);
            std::memcpy(h.phase[2], h.phase[1], sizeof h.phase[1]);
            std::memcpy(h.phase[1], h.phase[0], sizeof h.phase[0]);
            for (int k = 0; k < kLines; ++k) {
                h.amplitude[0][k] = std::sqrt(G.power[k]);
                h.phase[0][k] = G.phase[k];
            }

            float c_[kLines];
            for (int k = 0; k < kLines; ++k) {
                const float a0 = h.amplitude[0][k];
                const float ap = 2.0f * h.amplitude[1][k] - h.amplitude[2][k];
                const float den = a0 + std::fabs(ap);
                if (den > 0.0f) {
                    // The prediction continues the last two granules in a straight line, so a
                    // steady tone gives d = 0 and c_ = 0. Phases between -5pi/4 and 3pi/4 keep |d|
                    // within 4pi = 12.57, inside the cosine table's 13.
                    const float d = h.phase[0][k] - 2.0f * h.phase[1][k] + h.phase[2][k];
                    const float n2 = a0 * a0 + ap * ap - 2.0f * a0 * ap * cosLookup(d);
                    c_[k] = std::sqrt(std::max(0.0f, n2)) / den;
                } else {
                    c_[k] = 1.0f;  // nothing now and nothing predicted: count it as noise
                }
            }
            if (voiced[c] && s.clearVoiceMode != 0) {
                // Caps flagged lines as tonal: a flag of 100 gives 0.04, under the 0.0574 up to
                // which the full tone factor applies.
                for (int k = 0; k < 300; ++k)
                    if (h.voiceFlags[k] != 0)
                        c_[k] = std::min(c_[k], 0.0004f * static_cast<float>(h.voiceFlags[k]));
            }
            float ec[kPartitions], sp[kPartitions], spc[kPartitions];
            partitionEnergies(G.power, c_, ec);
            spread(s, G.e, sp);
            spread(s, ec, spc);
            for (int p = 0; p < kPartitions; ++p) {
                // No spread energy: a threshold of 0 whatever the factor; call it noise.
                const float r = sp[p] > 0.0f ? spc[p] / sp[p] : 1.0f;
                float f;
                // r is the mean unpredictability around p, near 0 for tones and near 1 for noise.
                // The middle branch joins the two constants without a jump.
                if (r <= 0.057375405f) f = s.toneFactor;
                else if (r >= 0.58710116f) f = s.noiseFactor;
                else f = std::pow(r, s.maskingSlope) * s.mixFactor;
                f = std::min(f, s.maskingOffsetLimit[p]);
                G.threshold[p] = f * partitionWeight(p) * sp[p];
            }
            detectTransients(s, h, input[c], o, flags[c], u[c]);
        }

        float x = 1.0f;
        if (s.loudnessQuietFactor > 0.0f) {
            float sum = 0.0f;
            for (int p = 0; p < kPartitions; ++p) sum += (gc[0].e[p] + gc[1].e[p]) * s.loudnessWeights[p];
            // Both channels are summed, and 0.01 / (1 - 0.98) = 0.5, so on steady input the
            // average settles at the mean of the two.
            s.loudnessAverage = 0.01f * sum + 0.98f * s.loudnessAverage;
            x = 1.0f + s.loudnessQuietFactor * s.loudnessAverage * 5.023772e-8f;
        }

        for (int c = 0; c < 2; ++c) {
            GranuleChannel& G = gc[c];
            ChannelHistory& h = s.channel[c];
            float* t = G.threshold;
            if (s.temporalMaskingOn != 0) {
                for (int p = 0; p < kPartitions; ++p) {
                    const float hq = s.partitionQuietMin[p];
                    const float tt = t[p] * s.partitionQuietMinInverse[p];
                    const float e = h.maskedThreshold[p] * s.partitionQuietMinInverse[p];
                    // In units of the quiet threshold, the old value decays by a power: 100 with
                    // exponent 0.8 becomes 39.8. It heads for 1 and can't fall below it.
                    const float d = e > 1.0f ? std::pow(e, h.decayExponent[p]) : 1.0f;
                    h.fastAverage[p] += 0.5f * (tt - h.fastAverage[p]);
                    h.slowAverage[p] += 0.15f * (tt - h.slowAverage[p]);
                    // A fresh masker resets the decay: a slow average still behind the fast one
                    // means the sound is short so far, which gives an exponent nearer 0.2 and a
                    // faster fade.
                    if (tt > d)
                        h.decayExponent[p] = h.slowAverage[p] < h.fastAverage[p]
                                                 ? 0.6f * h.slowAverage[p] / h.fastAverage[p] + 0.2f
                                                 : 0.8f;
                    h.maskedThreshold[p] = std::max(d, tt) * hq;
                    t[p] = h.maskedThreshold[p];
                }
            }
            for (int b = 0; b < kShortBands; ++b)
                if (flags[c][b])
                    for (int p = 3 * b; p < 3 * b + 3; ++p) t[p] = std::min(t[p], u[c][b]);
            for (int p = 0; p < kPartitions; ++p) {
                const float limited = std::min(t[p], 10.0f * h.preEchoPrevious[p]);
                // The unlimited value is stored, so the limit holds back a rise for one granule: a
                // step from 1 to a steady 100 gives 10, then 100.
                h.preEchoPrevious[p] = t[p];
                t[p] = limited;
            }
            float raw[kLines];
            lineThresholds(s, t, 0.25f * x, raw);
            limitAlias(raw, G.lines);
            subbandRatios(G.esb, G.lines, granuleSmr[g][c]);
            if (g == 1) std::memcpy(s.shortBandTransients[c], flags[c], sizeof flags[c]);
        }

        float msLines[2][kLines];
        // Runs once both channels' thresholds are final. Mid and side keep no history, as the
        // limits over time are already in the left and right thresholds.
        if (s.msEnabled != 0) {
            const float* msInput[2] = {pcm.mid, pcm.side};
            float esb[2][kBands], e[2][kPartitions], t[2][kPartitions];
            for (int c = 0; c < 2; ++c) {
                float power[kLines];
                s.spectral.powerSpectrum1024(msInput[c] + o, power);
                subbandEnergies(power, esb[c]);
                partitionEnergies(power, nullptr, e[c]);
            }
            for (int p = 0; p < kPartitions; ++p)
                midSideThresholds(s.msEnabled, p, gc[0].e[p], gc[1].e[p], e[0][p], e[1][p],
                                  gc[0].threshold[p], gc[1].threshold[p], t[0][p], t[1][p]);
            for (int c = 0; c < 2; ++c) {
                float raw[kLines];
                lineThresholds(s, t[c], 0.125f * x, raw);
                limitAlias(raw, msLines[c]);
                subbandRatios(esb[c], msLines[c], granuleSmr[g][2 + c]);
            }
        }

        if (s.noiseShaping > 0) {
            const float* rows[4] = {gc[0].lines, gc[1].lines, msLines[0], msLines[1]};
            // Without mid/side coding msLines is unset and must not be read.
            const int rowCount = s.msEnabled != 0 ? 4 : 2;
            for (int r = 0; r < rowCount; ++r) {
                float* ans = &s.ansThreshold[r][0][0];
                if (g == 0) std::memcpy(ans, rows[r], sizeof(float) * kLines);
                else for (int k = 0; k < kLines; ++k) ans[k] = std::min(ans[k], rows[r][k]);
            }
        }
    }

    // The frame is coded once, so the more demanding granule decides. With mid/side off, rows 2
    // and 3 stay 0.
    for (int r = 0; r < 4; ++r)
        for (int b = 0; b < kBands; ++b) smr[r][b] = std::max(granuleSmr[0][r][b], granuleSmr[1][r][b]);
}

// Lifts each band's ratio to the highest one above it, but no further than limit. With a limit of
// 2, ratios 1, 5, 0.5 from low to high become 2, 5, 0.5.
void applySmrOffset(const PsyState& s, float smr[4][kBands], int maxBand) {
    const float v = std::pow(10.0f, s.smrOffset / 10.0f);
    for (int r = 0; r < 4; ++r) {
        const float limit = r == kRowSide ? 0.5f * v : v;
        float u = 0.0f;
        for (int b = std::min(maxBand, kBands - 1); b >= 0; --b) {
            u = std::min(limit, std::max(u, smr[r][b]));
            smr[r][b] = std::max(smr[r][b], u);
        }
    }
}

void decideMidSide(float smr[4][kBands], float* subbandSamples, int stride, int maxBand, int msFlags[kBands]) {
    for (int b = 0; b <= std::min(maxBand, kBands - 1); ++b) {
        // The product stands for the bits both channels need together; a ratio under 1 needs none
        // and must not offset the other. Mid 8 and side 0.5 count as 8 and beat left 4 and right 4
        // at 16. Call this only with mid/side analysis on: rows left at 0 would win too.
        const float ms = std::max(1.0f, smr[kRowMid][b]) * std::max(1.0f, smr[kRowSide][b]);
        const float lr = std::max(1.0f, smr[kRowLeft][b]) * std::max(1.0f, smr[kRowRight][b]);
        if (ms < lr) {
            msFlags[b] = 1;
            float* x = subbandSamples + b * stride;
            for (int i = 0; i < 36; ++i) {
                const float l = x[i], r = x[36 + i];
                x[i] = 0.5f * (l + r);
                x[36 + i] = 0.5f * (l - r);
            }
            smr[kRowLeft][b] = smr[kRowMid][b];
            smr[kRowRight][b] = smr[kRowSide][b];
        } else {
            msFlags[b] = 0;
        }
    }
}

void mapTransientFlags(const int left[kShortBands], const int right[kShortBands], int flags[kBands]) {
    std::fill(flags, flags + kBands, 0);
    for (int b = 0; b < kShortBands; ++b)
        if (left[b] || right[b])
            for (int sb = kShortBandLines[b].low / 4; sb <= kShortBandLines[b].high / 4; ++sb) flags[sb] = 1;
}

}  // namespace pl::ostrafen::psy
