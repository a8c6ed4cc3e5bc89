/*
 * Computes the spectrum of N real samples with a complex transform of half that length. The
 * constructor prepares the bit-reversed order and two sets of twiddles once; transform then packs
 * the samples, runs the butterfly stages and untangles the result over the caller's N floats. The
 * scratch arrays belong to the object, so two threads must not call transform on the same one at
 * once.
 */
#include "controls/Ostrafen/model/real_fft.h"

#include <cmath>
#include <numbers>

namespace pl::ostrafen::psy {

RealFft::RealFft(int n) : n_(n), m_(n / 2), bitReverse_(m_),
                          postCos_(m_), postSin_(m_), re_(m_ + 1), im_(m_ + 1) {
    int bits = 0;
    while ((1 << bits) < m_) ++bits;
    for (int i = 0; i < m_; ++i) {
        // Mirrors the low `bits` bits of i: for N = 1,024 there are 9 of them, so 1 goes to 256
        // and 3 to 384.
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (1 << b)) r |= 1 << (bits - 1 - b);
        bitReverse_[i] = r;
    }
    const double pi = std::numbers::pi;
    // The stages lie one after another, 4 entries for length 8, then 8 for length 16, and so on.
    // The transform walks them in this order without an index, so both loops must change together.
    for (int len = 8; len <= m_; len <<= 1)
        for (int k = 0; k < len / 2; ++k) {
            stageCos_.push_back(static_cast<float>(std::cos(2 * pi * k / len)));
            stageSin_.push_back(static_cast<float>(-std::sin(2 * pi * k / len)));
        }
    for (int k = 0; k < m_; ++k) {
        postCos_[k] = static_cast<float>(std::cos(2 * pi * k / n_));
        postSin_[k] = static_cast<float>(std::sin(2 * pi * k / n_));
    }
}

void RealFft::transform(float* x) {
    float* re = re_.data();
    float* im = im_.data();
    // Even samples as the real part, odd ones as the imaginary part, in bit-reversed order.
    for (int i = 0; i < m_; ++i) {
        const int j = bitReverse_[i];
        re[j] = x[2 * i];
        im[j] = x[2 * i + 1];
    }
    // Stages of length 2 and 4 have trivial twiddles; the others read theirs in sequence.
    for (int base = 0; base < m_; base += 2) {
        const float tr = re[base + 1], ti = im[base + 1];
        re[base + 1] = re[base] - tr;
        im[base + 1] = im[base] - ti;
        re[base] += tr;
        im[base] += ti;
    }
    if (m_ >= 4) {
        for (int base = 0; base < m_; base += 4) {
            float tr = re[base + 2], ti = im[base + 2];
            re[base + 2] = re[base] - tr;
            im[base + 2] = im[base] - ti;
            re[base] += tr;
            im[base] += ti;
            // w = -i
            tr = im[base + 3];
            ti = -re[base + 3];
            re[base + 3] = re[base + 1] - tr;
            im[base + 3] = im[base + 1] - ti;
            re[base + 1] += tr;
            im[base + 1] += ti;
        }
    }
    const float* stageCos = stageCos_.data();
    const float* stageSin = stageSin_.data();
    for (int len = 8; len <= m_; len <<= 1) {
        const int half = len / 2;
        for (int base = 0; base < m_; base += len) {
            float* ar = re + base;
            float* ai = im + base;
            float* br = ar + half;
            float* bi = ai + half;
            for (int k = 0; k < half; ++k) {
                const float wr = stageCos[k], wi = stageSin[k];
                const float tr = br[k] * wr - bi[k] * wi;
                const float ti = br[k] * wi + bi[k] * wr;
                br[k] = ar[k] - tr;
                bi[k] = ai[k] - ti;
                ar[k] += tr;
                ai[k] += ti;
            }
        }
        stageCos += half;
        stageSin += half;
    }
    // Untangle: X[k] = E[k] + W^k O[k] with E, O the spectra of the even and odd samples.
    x[0] = re[0] + im[0];
    // The sine sum at k = 0 is zero by definition, so its slot carries the sum at N/2 instead.
    x[1] = re[0] - im[0];
    for (int k = 1; k < m_; ++k) {
        const float zr = re[k], zi = im[k];
        // Partner line M - k, conjugated: half the sum with line k gives E, half the difference
        // turned by -i gives O.
        const float cr = re[m_ - k], ci = -im[m_ - k];
        const float er = 0.5f * (zr + cr), ei = 0.5f * (zi + ci);
        const float orr = 0.5f * (zi - ci), oi = -0.5f * (zr - cr);
        const float c = postCos_[k], s = postSin_[k];
        const float xr = er + c * orr + s * oi;
        const float xi = ei + c * oi - s * orr;
        x[2 * k] = xr;
        // The forward transform yields minus the sine sum, and the packed format wants it
        // positive.
        x[2 * k + 1] = -xi;
    }
}

}  // namespace pl::ostrafen::psy
