#include "controls/Ostrafen/model/allocation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pl::ostrafen::psy {
namespace {

constexpr ResolutionClass kClasses[16] = {
    {0, 0, 0, 1},
    {1, 3 / 65536.0f, 21845.334f, 0.884621f},
    {2, 5 / 65536.0f, 13107.2f, 0.935711f},
    {3, 7 / 65536.0f, 9362.286f, 0.970829f},
    {4, 9 / 65536.0f, 7281.778f, 0.987941f},
    {7, 15 / 65536.0f, 4369.067f, 0.994315f},
    {15, 31 / 65536.0f, 2114.064f, 0.997826f},
    {31, 63 / 65536.0f, 1040.254f, 0.999744f},
    {63, 127 / 65536.0f, 516.0315f, 1},
    {127, 255 / 65536.0f, 257.0039f, 1},
    {255, 511 / 65536.0f, 128.2505f, 1},
    {511, 1023 / 65536.0f, 64.06256f, 1},
    {1023, 2047 / 65536.0f, 32.01563f, 1},
    {2047, 4095 / 65536.0f, 16.00391f, 1},
    {4095, 8191 / 65536.0f, 8.000977f, 1},
    {8191, 16383 / 65536.0f, 4.000244f, 1},
};

float ratioOf(const float* x, int n, float compensation, const ResolutionClass& q) {
    float noise = 1e-30f, signal = 1e-30f;
    const float scale = q.a * q.nc;
    const float back = q.c / q.nc;
    for (int i = 0; i < n; ++i) {
        const float v = static_cast<float>(roundToInt(x[i] * scale));
        const float e = v * back - x[i];
        noise += e * e;
        signal += x[i] * x[i];
    }
    return noise < signal ? noise / (signal * compensation) : noise / signal;
}

}  // namespace

const ResolutionClass& resolutionClass(int res) { return kClasses[std::clamp(res, 1, 15)]; }

int roundToInt(float v) {
    // Beyond any value a quantiser produces; keeps the conversion defined for wild input.
    if (!(v > -1e7f)) return -10000000;
    if (!(v < 1e7f)) return 10000000;
    return static_cast<int>(std::nearbyint(v));
}

float estimateNoiseRatio(const float* x, float compensation, int res) {
    return ratioOf(x, 36, compensation, resolutionClass(res));
}

float estimateNoiseRatioTransient(const float* x, float compensation, int res) {
    const ResolutionClass& q = resolutionClass(res);
    float worst = 0.0f;
    for (int g = 0; g < 3; ++g) worst = std::max(worst, ratioOf(x + 12 * g, 12, compensation, q));
    return worst;
}

bool noiseSubstitutionScalefactors(int scf[3], float e0, float e1, float e2) {
    if (e1 * 0.5f > e0 || e1 < 0.5f * e2 || e0 < 0.5f * e2 || e1 < 0.25f * e0 || e2 < 0.25f * e1 ||
        e2 < 0.25f * e0)
        return false;
    if (e0 >= 0.8f * e1) {
        if (e0 >= 0.8f * e2 && e1 > 0.8f * e2) {
            e0 = e1 = e2 = (e0 + e1 + e2) / 3.0f;
        } else {
            e0 = e1 = (e0 + e1) / 2.0f;
        }
    } else if (e1 >= 0.8f * e2) {
        e1 = e2 = (e1 + e2) / 2.0f;
    }
    const float e[3] = {e0, e1, e2};
    for (int g = 0; g < 3; ++g) {
        const float a = std::sqrt(e[g] / 12.0f * 4.0f / 1.2005080577484075f);
        int s = 63;
        if (a > 0.0f) {
            const float v = std::floor(57.8945f - 12.6f * std::log10(a));
            s = v < 0.0f ? 0 : (v > 63.0f ? 63 : static_cast<int>(v));
        }
        scf[g] = std::clamp(s, 0, 63);
    }
    return true;
}

void allocateBits(const ChannelAllocation& ch, const int* transientFlags, float pnsStrength, int maxBand) {
    constexpr float kStepDown = 0.8329806923866272f;
    for (int i = 0; i <= std::min(maxBand, 31); ++i) {
        const float smr = ch.smr[i];
        float* x = ch.samples + i * ch.stride;
        const bool transient = transientFlags[i] != 0;
        const float comp = ch.compensation[i];
        if (i > 0 && ch.resolution[i - 1] < 3 && smr >= 1.0f && smr < pnsStrength * static_cast<float>(i)) {
            int scf[3];
            if (noiseSubstitutionScalefactors(scf, ch.thirdEnergies[i][0], ch.thirdEnergies[i][1],
                                              ch.thirdEnergies[i][2])) {
                std::copy(scf, scf + 3, ch.scalefactors[i]);
                ch.resolution[i] = -1;
                continue;
            }
        }
        int res = 0;
        float c = smr;
        while (c > 1.0f && res < 15) {
            ++res;
            c = (transient ? estimateNoiseRatioTransient(x, comp, res) : estimateNoiseRatio(x, comp, res)) * smr;
        }
        ch.resolution[i] = res;

        int* s = ch.scalefactors[i];
        if (res >= 1 && res <= 7 && c > 0.0f && c < 1.0f && !transient) {
            float saved[36];
            while (s[0] > 0 && s[1] > 0 && s[2] > 0) {
                std::memcpy(saved, x, sizeof saved);
                for (int k = 0; k < 3; ++k) --s[k];
                for (int k = 0; k < 36; ++k) x[k] *= kStepDown;
                c = estimateNoiseRatio(x, comp, res) * smr;
                if (c > 1.0f) {
                    for (int k = 0; k < 3; ++k) ++s[k];
                    std::memcpy(x, saved, sizeof saved);
                    break;
                }
            }
        }
    }
}

void quantiseBand(int res, const float* x, uint16_t* out) {
    const ResolutionClass& q = resolutionClass(res);
    const float scale = q.a * q.nc;
    for (int k = 0; k < 36; ++k) {
        const int v = std::clamp(roundToInt(x[k] * scale), -q.d, q.d);
        out[k] = static_cast<uint16_t>(v + q.d);
    }
}

void quantiseBandShaped(int res, const float* x, const float* a, uint16_t* out) {
    const ResolutionClass& q = resolutionClass(res);
    float e[36 + 6] = {};  // e[k + 6] is the error of sample k; six zeros before the band
    for (int k = 0; k < 36; ++k) {
        float u = q.nc * x[k];
        for (int j = 1; j <= 6; ++j) u -= a[j - 1] * e[k + 6 - j];
        const int v = roundToInt(q.a * u);
        e[k + 6] = q.c * static_cast<float>(v) - q.nc * u;
        out[k] = static_cast<uint16_t>(std::clamp(v, -q.d, q.d) + q.d);
    }
}

}  // namespace pl::ostrafen::psy
