// The stereo predictor with the eight history taps of a channel (four of its own, four of the
// other channel's) in one AVX2 register. Only the coefficients depend on the residuals, so the
// histories are cheap to keep in a vector; the fifth tap of the other channel stays scalar.
// Bit-exact with the scalar predictor in ape_frame_encoder.cpp (32-bit wrap-around throughout).

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

namespace pl::ape::detail {

namespace {

inline int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t decay(int32_t v) { return wrapMul(v, 31) >> 5; }
inline int32_t sign(int32_t v) { return (v >> 31) | static_cast<int32_t>((0u - static_cast<uint32_t>(v)) >> 31); }

struct Channel {
    __m256i history = _mm256_setzero_si256();  // a0..a3, b0..b3
    __m256i coeffs = _mm256_setr_epi32(360, 317, -109, 98, 0, 0, 0, 0);
    int32_t lastA = 0, filterA = 0, filterB = 0;
    int32_t a0 = 0, b0 = 0, b1 = 0, b2 = 0, b3 = 0;  // scalar copies for the shifts
    int32_t coeffB4 = 0;

    inline int32_t step(int32_t value, int32_t other) {
        const int32_t newA1 = wrapSub(lastA, a0);
        const int32_t bv = wrapSub(other, decay(filterB));
        filterB = other;
        const int32_t newB1 = wrapSub(bv, b0);
        const int32_t b4 = b3;
        b3 = b2;
        b2 = b1;
        b1 = newB1;
        a0 = lastA;
        b0 = bv;
        // [a0 a0 a1 a2 | b0 b0 b1 b2] with lanes 0, 1, 4 and 5 replaced by the new values.
        const __m256i shifted = _mm256_shuffle_epi32(history, _MM_SHUFFLE(2, 1, 0, 0));
        const __m256i fresh = _mm256_setr_epi32(lastA, newA1, 0, 0, bv, newB1, 0, 0);
        history = _mm256_blend_epi32(shifted, fresh, 0x33);

        const __m256i products = _mm256_mullo_epi32(history, coeffs);
        __m256i sums = _mm256_hadd_epi32(products, products);
        sums = _mm256_hadd_epi32(sums, sums);
        const int32_t predA = _mm256_cvtsi256_si32(sums);
        const int32_t predB = wrapAdd(_mm_cvtsi128_si32(_mm256_extracti128_si256(sums, 1)), wrapMul(b4, coeffB4));

        const int32_t newLastA = wrapSub(value, decay(filterA));
        filterA = value;
        lastA = newLastA;
        const int32_t residual = wrapSub(newLastA, wrapAdd(predA, predB >> 1) >> 10);

        // Each coefficient steps by the sign of its tap times the sign of the residual.
        const __m256i directions = _mm256_sign_epi32(_mm256_set1_epi32(1), history);
        coeffs = _mm256_add_epi32(coeffs, _mm256_sign_epi32(directions, _mm256_set1_epi32(residual)));
        coeffB4 = wrapAdd(coeffB4, sign(b4) * sign(residual));
        return residual;
    }
};

}  // namespace

// Both channels of a stereo frame: X sees Y's current sample, Y sees X's previous one. The
// residuals replace the samples.
void predictStereoAvx2(int32_t* x, int32_t* y, const int32_t* previousX, std::size_t count) {
    Channel cx, cy;
    for (std::size_t i = 0; i < count; ++i) {
        const int32_t xi = x[i], yi = y[i], px = previousX[i];
        x[i] = cx.step(xi, yi);
        y[i] = cy.step(yi, px);
    }
}

// A mono frame: the same predictor with a silent other channel.
void predictMonoAvx2(int32_t* values, std::size_t count) {
    Channel c;
    for (std::size_t i = 0; i < count; ++i) values[i] = c.step(values[i], 0);
}

}  // namespace pl::ape::detail
