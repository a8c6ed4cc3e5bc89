#pragma once

// The per-sample loop of the NN filter stage, compiled once per instruction set (see
// nn_filter_sse2.cpp, nn_filter_avx2.cpp). Internal linkage keeps the copies apart.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

namespace {

inline int32_t nnDot(const int16_t* a, const int16_t* b, int n) {
#if defined(__AVX2__)
    __m256i acc = _mm256_setzero_si256();
    for (int i = 0; i < n; i += 16) {
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(va, vb));
    }
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
#else
    __m128i s = _mm_setzero_si128();
    for (int i = 0; i < n; i += 8) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        s = _mm_add_epi32(s, _mm_madd_epi16(va, vb));
    }
#endif
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
    return _mm_cvtsi128_si32(s);
}

// coeffs += steps * direction (direction -1, 0 or 1), with 16-bit wrap-around; no branch, as
// the direction follows the unpredictable sign of each output.
inline void nnAdapt(int16_t* coeffs, const int16_t* steps, int n, int16_t direction) {
#if defined(__AVX2__)
    const __m256i d = _mm256_set1_epi16(direction);
    for (int i = 0; i < n; i += 16) {
        __m256i* c = reinterpret_cast<__m256i*>(coeffs + i);
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(steps + i));
        _mm256_storeu_si256(c, _mm256_add_epi16(_mm256_loadu_si256(c), _mm256_sign_epi16(s, d)));
    }
#else
    const __m128i d = _mm_set1_epi16(direction);
    for (int i = 0; i < n; i += 8) {
        __m128i* c = reinterpret_cast<__m128i*>(coeffs + i);
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(steps + i));
        _mm_storeu_si128(c, _mm_add_epi16(_mm_loadu_si128(c), _mm_mullo_epi16(s, d)));
    }
#endif
}

inline int16_t nnSaturate(int32_t v) {
    return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

// `input` and `adapt` are sliding windows of `bufSize` values; the last `order` values before
// `pos` are the filter's history. Each residual in `data` is replaced by the filter's output.
// Instantiated per filter size, so that the vector loops unroll completely.
template <int order, int shift>
inline void nnCompressLoop(int16_t* coeffs, int16_t* input, int16_t* adapt, std::size_t bufSize,
                           std::size_t& pos, int32_t& avg, int32_t* data, std::size_t count) {
    constexpr uint32_t round = 1u << (shift - 1);
    int32_t average = avg;
    std::size_t p = pos;
    for (std::size_t i = 0; i < count; ++i) {
        const int32_t x = data[i];
        const int32_t dot = nnDot(coeffs, input + p - order, order);
        const int32_t prediction = static_cast<int32_t>(static_cast<uint32_t>(dot) + round) >> shift;
        const int32_t r = static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(prediction));
        // The decoder adapts on the sign of what it reads, which is this output.
        nnAdapt(coeffs, adapt + p - order, order, static_cast<int16_t>((r < 0) - (r > 0)));
        data[i] = r;

        input[p] = nnSaturate(x);
        const int64_t ax = x < 0 ? -static_cast<int64_t>(x) : static_cast<int64_t>(x);
        int16_t step = 0;
        if (ax != 0) {
            // The average is never negative, so |x| > floor(4 avg / 3) is 3 |x| > 4 avg.
            const int64_t avg64 = average;
            const int16_t size = ax > avg64 * 3 ? 32 : (3 * ax > 4 * avg64 ? 16 : 8);
            step = x < 0 ? size : static_cast<int16_t>(-size);
        }
        average += static_cast<int32_t>((ax - average) / 16);
        int16_t* a = adapt + p;
        a[0] = step;
        a[-1] = static_cast<int16_t>(a[-1] >> 1);
        a[-2] = static_cast<int16_t>(a[-2] >> 1);
        a[-8] = static_cast<int16_t>(a[-8] >> 1);

        if (++p == bufSize) {
            std::memmove(input, input + p - order, static_cast<std::size_t>(order) * sizeof(int16_t));
            std::memmove(adapt, adapt + p - order, static_cast<std::size_t>(order) * sizeof(int16_t));
            p = static_cast<std::size_t>(order);
        }
    }
    pos = p;
    avg = average;
}

// The filter sizes in use; false for any other.
inline bool nnCompress(int16_t* coeffs, int16_t* input, int16_t* adapt, std::size_t bufSize, std::size_t& pos,
                       int32_t& avg, int order, int shift, int32_t* data, std::size_t count) {
    if (order == 16 && shift == 11)
        nnCompressLoop<16, 11>(coeffs, input, adapt, bufSize, pos, avg, data, count);
    else if (order == 64 && shift == 11)
        nnCompressLoop<64, 11>(coeffs, input, adapt, bufSize, pos, avg, data, count);
    else if (order == 32 && shift == 10)
        nnCompressLoop<32, 10>(coeffs, input, adapt, bufSize, pos, avg, data, count);
    else if (order == 256 && shift == 13)
        nnCompressLoop<256, 13>(coeffs, input, adapt, bufSize, pos, avg, data, count);
    else
        return false;
    return true;
}

}  // namespace
