/*
 * Turns windows of samples into power and phase spectra and looks for the pitch of voices in a log
 * spectrum. Each spectrum call applies a window built by init, transforms in the shared work_
 * buffer and reads the packed result line by line, so one object serves one thread at a time.
 * Voice detection starts from a 1,024-point power spectrum the caller already has: its logarithm
 * is transformed again, peaks of that cepstrum give pitch periods, and the periods become flagged
 * harmonic lines.
 */
#include "controls/Ostrafen/model/spectral.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "controls/Ostrafen/model/fast_math.h"
#include "controls/Ostrafen/model/tables.h"

namespace pl::ostrafen::psy {
namespace {

// Cepstrum values the peak search reads: 0..900 from the transform, 901..906 fixed at 0.
constexpr int kCepstrumValues = 907;

struct VoiceTaper {
    float v[256];
    VoiceTaper() {
        for (int m = 0; m < 256; ++m) v[m] = static_cast<float>(0.5 * (1.0 + std::cos(std::numbers::pi * m / 256.0)));
    }
};
const VoiceTaper g_voiceTaper;

float voiceTaper(int m) { return g_voiceTaper.v[m]; }

}  // namespace

double modifiedBesselZero(double x) {
    if (x == 0.0) return 1.0;
    static constexpr double c[15] = {
        1440482982.27235,    356644482.244025,    21641557.2361227,    571661.130563785,
        8307.92541809429,    75.4337328948189,    0.463076284721,      0.00202591084143397,
        6.54858370096785e-6, 1.60224679395361e-8, 3.0093112711296e-11, 4.35125971262668e-14,
        4.794402575483e-17,  3.80715242345326e-20, 2.10580722890567e-23};
    const double a = x * x;
    double num = 0.0;
    for (int i = 14; i >= 0; --i) num = num * a + c[i];
    const double den = ((a - 3076.46912682801) * a + 3476263.32405882) * a - 1440482982.27235;
    // The denominator is negative near x = 0, so the minus sign makes the ratio positive; there it
    // tends to 1, in line with the early return.
    return -num / den;
}

void sineSquaredWindow(int n, float* out) {
    // Shrinking with the root of the length (0.015625 for 256 points, 0.0078125 for 1,024) keeps
    // the power of noise per line independent of n.
    const double scale = 0.25 / std::sqrt(static_cast<double>(n));
    for (int i = 0; i < n; ++i) {
        const double s = std::sin(std::numbers::pi * (i + 0.5) / n);
        out[i] = static_cast<float>(scale * s * s);
    }
}

// Running sum of a Kaiser window of n/2 + 1 points, mirrored into the second half, so n must be
// even. As the Kaiser points are symmetric, out[i] and out[n/2 - 1 - i] add up to `scale`, just as
// in the sine-squared window.
void cumulativeKaiserWindow(int n, double alpha, float* out) {
    const int half = n / 2;
    double total = 0.0;
    for (int m = 0; m <= half; ++m) {
        const double t = 4.0 * m / n - 1.0;
        total += modifiedBesselZero(std::numbers::pi * alpha * std::sqrt(std::max(0.0, 1.0 - t * t)));
    }
    const double scale = 0.25 / std::sqrt(static_cast<double>(n));
    double running = 0.0;
    for (int i = 0; i < half; ++i) {
        const double t = 4.0 * i / n - 1.0;
        running += modifiedBesselZero(std::numbers::pi * alpha * std::sqrt(std::max(0.0, 1.0 - t * t)));
        out[i] = out[n - 1 - i] = static_cast<float>(scale * running / total);
    }
}

// The high word of p^8 grows almost linearly with its base-2 logarithm, and the factor is ln 2 /
// (8 * 2^20). The bias sits 45,127.5 below the high word of 1.0 to centre the error, so p = 1
// gives about 0.0037, not 0. The squarings need double: in float, p^8 would overflow from p =
// 65,536.
float fastLn(float p) {
    double v = static_cast<double>(p);
    v *= v;
    v *= v;
    v *= v;
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const auto h = static_cast<int32_t>(static_cast<uint32_t>(bits >> 32));
    return static_cast<float>(8.262958294867817e-8 * (static_cast<double>(h) - 1072648120.5));
}

SpectralAnalysis::SpectralAnalysis() : fft256_(256), fft1024_(1024), fft2048_(2048) {
    init(2.0, -1.0);
}

void SpectralAnalysis::init(double kaiserAlpha256, double kaiserAlpha1024) {
    if (kaiserAlpha256 >= 0) cumulativeKaiserWindow(256, kaiserAlpha256, window256_.data());
    else sineSquaredWindow(256, window256_.data());
    if (kaiserAlpha1024 >= 0) cumulativeKaiserWindow(1024, kaiserAlpha1024, window1024_.data());
    else sineSquaredWindow(1024, window1024_.data());
    sineSquaredWindow(1600, window1600_.data());
}

namespace {

// Windows `samples` into `work`, transforms and reads the packed output as power per line.
void windowedPower(RealFft& fft, const float* window, const float* samples, float* work, float* power) {
    const int n = fft.size();
    for (int i = 0; i < n; ++i) work[i] = window[i] * samples[i];
    fft.transform(work);
    power[0] = work[0] * work[0] + work[1] * work[1];
    for (int k = 1; k < n / 2; ++k) power[k] = work[2 * k] * work[2 * k] + work[2 * k + 1] * work[2 * k + 1];
}

}  // namespace

void SpectralAnalysis::powerSpectrum256(const float* samples, float* power) {
    windowedPower(fft256_, window256_.data(), samples, work_.data(), power);
}

void SpectralAnalysis::powerSpectrum1024(const float* samples, float* power) {
    windowedPower(fft1024_, window1024_.data(), samples, work_.data(), power);
}

void SpectralAnalysis::polarSpectrum1024(const float* samples, float* power, float* phase) {
    float* a = work_.data();
    for (int i = 0; i < 1024; ++i) a[i] = window1024_[i] * samples[i];
    fft1024_.transform(a);
    for (int k = 0; k < 512; ++k) {
        power[k] = a[2 * k] * a[2 * k] + a[2 * k + 1] * a[2 * k + 1];
        phase[k] = phaseAngle(a[2 * k + 1], a[2 * k]);
    }
}

void SpectralAnalysis::powerSpectrum2048(const float* samples1600, float* power) {
    float* a = work_.data();
    // Centres the window: 224 + 1,600 + 224 = 2,048. The buffer still holds the previous
    // transform, so both margins are cleared on each call.
    std::fill(a, a + 224, 0.0f);
    for (int n = 0; n < 1600; ++n) a[224 + n] = window1600_[n] * samples1600[n];
    std::fill(a + 1824, a + 2048, 0.0f);
    fft2048_.transform(a);
    power[0] = a[0] * a[0] + a[1] * a[1];
    for (int k = 1; k < 1024; ++k) power[k] = a[2 * k] * a[2 * k] + a[2 * k + 1] * a[2 * k + 1];
}

void SpectralAnalysis::findCepstrumPeaks(float* c, int clearVoiceMode, float& p1, float& p2) {
    float q[kCepstrumValues] = {};
    auto quality = [&](float* cv, float* qv) {
        for (int n = 0; n < 903; ++n) qv[n] = 0.0f;
        for (int n = 10; n <= 902; ++n) {
            if (!(cv[n] > 0.0f)) continue;
            float e = 0.0f, sq = 0.0f;
            for (int m = -4; m <= 4; ++m) {
                e += kCepstrumTemplate[m + 4] * cv[n + m];
                sq += cv[n + m] * cv[n + m];
            }
            // Squared match with the template over the local energy, so q rates the shape of a
            // peak and not its height. At n = 902 the sums reach index 906, the last one.
            qv[n] = e * e / sq;
        }
    };
    auto search = [&](int from, int to, int start, float minQ) {
        float best = 0.0f;
        int w = start;
        // A candidate's q may not rise for two steps to either side, which at n = 900 reads
        // q[902]. Of equal scores the longer period wins, as the scan runs downwards. Without a
        // candidate `start` comes back, and the strength test still applies to it.
        for (int n = from; n >= to; --n) {
            if (c[n] * c[n] * q[n] > best && q[n] > minQ && c[n] > 0.0f && q[n] >= q[n - 1] &&
                q[n] >= q[n + 1] && q[n - 1] >= q[n - 2] && q[n + 1] >= q[n + 2]) {
                best = c[n] * c[n] * q[n];
                w = n;
            }
        }
        return w;
    };
    auto strength = [&](int w) {
        return c[w - 1] * c[w - 1] * q[w - 1] + c[w] * c[w] * q[w] + c[w + 1] * c[w + 1] * q[w + 1];
    };
    auto centroid = [&](int w) {
        float num = 0.0f, den = 0.0f;
        for (int m = -3; m <= 3; ++m) {
            num += static_cast<float>(m) * c[w + m];
            den += c[w + m];
        }
        return static_cast<float>(w) + (num + 1e-30f) / (den + 1e-30f);
    };

    quality(c, q);
    int w = search(900, 50, 50, 0.4f);
    p1 = strength(w) > 0.015f ? centroid(w) : 0.0f;
    p2 = 0.0f;
    if (clearVoiceMode < 2) return;

    float c0[kCepstrumValues], q0[kCepstrumValues];
    // The folding writes up to index 103 and reads from 11 to 52, so it needs the unchanged
    // values: m = 11 writes 22, which m = 22 reads later.
    std::copy(c, c + kCepstrumValues, c0);
    std::copy(q, q + kCepstrumValues, q0);
    for (int m = 11; m <= 51; ++m) {
        c[2 * m] += 0.5f * c0[m];
        c[2 * m + 1] += 0.5f * (c0[m] + c0[m + 1]);
        q[2 * m] += 0.5f * q0[m];
        q[2 * m + 1] += 0.5f * (q0[m] + q0[m + 1]);
    }
    w = search(100, 24, 12, 0.85f);
    // Folding added half of each value at twice its position, so peaks are sought at doubled
    // periods and halved here: 60 means a period of 30 samples.
    p2 = strength(w) >= 0.1f ? 0.5f * centroid(w) : 0.0f;
}

int SpectralAnalysis::detectClearVoice(const float* power1024, int* flags, int clearVoiceMode) {
    float* lambda = cepstrum_.data();
    for (int k = 0; k < 256; ++k) lambda[k] = fastLn(power1024[k]);
    for (int k = 256; k < 512; ++k) lambda[k] = voiceTaper(k - 256) * fastLn(power1024[k]);
    std::fill(lambda + 512, lambda + 1025, 0.0f);
    // Mirroring makes the input even, so its transform has only cosine sums, and the odd slots can
    // be ignored below.
    for (int j = 1; j < 1024; ++j) lambda[2048 - j] = lambda[j];
    fft2048_.transform(lambda);

    float c[kCepstrumValues] = {};
    c[0] = 0.0004828125f * lambda[0];
    for (int n = 1; n <= 900; ++n) c[n] = 0.0004828125f * lambda[2 * n];

    float p1 = 0.0f, p2 = 0.0f;
    findCepstrumPeaks(c, clearVoiceMode, p1, p2);
    auto mark = [&](float p, int value) {
        const int harmonics = static_cast<int>(0.29296875f * p);
        for (int j = 1; j <= harmonics; ++j) {
            const int i = static_cast<int>(static_cast<float>(j) * 1024.0f / p);
            if (i + 1 < kVoiceFlagLines) flags[i] = flags[i + 1] = value;
        }
    };
    if (p1 > 0.0f) mark(p1, 100);
    // Marked last, so a line shared by both voices ends up with 20.
    if (p2 > 0.0f) mark(p2, 20);
    return (p1 > 0.0f || p2 > 0.0f) ? 1 : 0;
}

}  // namespace pl::ostrafen::psy
