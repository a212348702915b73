// The AVX-512 kernel set: 16 floats or 32 16-bit values a step, and masked
// loads for the tails, which never touch memory past a vector's end.  The
// row forms score each row with the same inlined code as the single forms,
// so a row's score never depends on which form computed it.
//
// Without reading ahead, a one-core scan with these full-width loads falls
// behind a plain read of the same memory (by 15 to 20% in the matcher
// benchmark, where the AVX2 form with two loads per cache line did not);
// with each line asked for kReadAheadBytes ahead, it keeps pace.
#include "similarity_kernels_x86.h"

#if QL_KERNELS_X86

#define QL_AVX512 __attribute__((target("avx512f,avx512bw,avx2,fma")))

// GCC 12's extracting and reducing intrinsics pass an undefined vector as
// the merge source, which -Wuninitialized reports in every caller.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace Quillane {
namespace Kernels {
namespace {

QL_AVX512 inline float sum512(__m512 v) {
    const __m256 hi = _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1));
    const __m256 half = _mm256_add_ps(_mm512_castps512_ps256(v), hi);
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(half), _mm256_extractf128_ps(half, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_movehdup_ps(s));
    return _mm_cvtss_f32(s);
}

QL_AVX512 inline float dotFloatRow(const float* a, const float* b, size_t n) {
    __m512 acc0 = _mm512_setzero_ps(), acc1 = _mm512_setzero_ps();
    __m512 acc2 = _mm512_setzero_ps(), acc3 = _mm512_setzero_ps();
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        acc0 = _mm512_fmadd_ps(_mm512_loadu_ps(a + i), _mm512_loadu_ps(b + i), acc0);
        acc1 = _mm512_fmadd_ps(_mm512_loadu_ps(a + i + 16), _mm512_loadu_ps(b + i + 16), acc1);
        acc2 = _mm512_fmadd_ps(_mm512_loadu_ps(a + i + 32), _mm512_loadu_ps(b + i + 32), acc2);
        acc3 = _mm512_fmadd_ps(_mm512_loadu_ps(a + i + 48), _mm512_loadu_ps(b + i + 48), acc3);
    }
    for (; i + 16 <= n; i += 16) acc0 = _mm512_fmadd_ps(_mm512_loadu_ps(a + i), _mm512_loadu_ps(b + i), acc0);
    if (i < n) {
        // Masked-off lanes read as zero and add nothing.
        const __mmask16 m = static_cast<__mmask16>((1u << (n - i)) - 1);
        acc1 = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(m, a + i), _mm512_maskz_loadu_ps(m, b + i), acc1);
    }
    return sum512(_mm512_add_ps(_mm512_add_ps(acc0, acc1), _mm512_add_ps(acc2, acc3)));
}

// The products of n 16-bit values summed into the 16 lanes of a vector.
QL_AVX512 inline __m512i dotInt16Lanes(const int16_t* a, const int16_t* b, size_t n) {
    // madd widens each pair of 16-bit products into one 32-bit lane; all
    // sums wrap, so the order of the additions does not matter.
    __m512i acc0 = _mm512_setzero_si512(), acc1 = _mm512_setzero_si512();
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        acc0 = _mm512_add_epi32(acc0, _mm512_madd_epi16(_mm512_loadu_si512(a + i), _mm512_loadu_si512(b + i)));
        acc1 = _mm512_add_epi32(acc1,
                                _mm512_madd_epi16(_mm512_loadu_si512(a + i + 32), _mm512_loadu_si512(b + i + 32)));
    }
    for (; i + 32 <= n; i += 32)
        acc0 = _mm512_add_epi32(acc0, _mm512_madd_epi16(_mm512_loadu_si512(a + i), _mm512_loadu_si512(b + i)));
    if (i < n) {
        const __mmask32 m = static_cast<__mmask32>((1u << (n - i)) - 1);
        acc1 = _mm512_add_epi32(acc1,
                                _mm512_madd_epi16(_mm512_maskz_loadu_epi16(m, a + i), _mm512_maskz_loadu_epi16(m, b + i)));
    }
    return _mm512_add_epi32(acc0, acc1);
}

QL_AVX512 inline int32_t dotInt16Row(const int16_t* a, const int16_t* b, size_t n) {
    return _mm512_reduce_add_epi32(dotInt16Lanes(a, b, n));
}

// The lane sums of four vectors, in order, with a quarter of the shuffles
// of four separate reductions.
QL_AVX512 inline __m128i sumLanes4(__m512i a, __m512i b, __m512i c, __m512i d) {
    // In each 128-bit lane: [a, b, a, b] and [c, d, c, d] partial sums, then [a, b, c, d].
    const __m512i ab = _mm512_add_epi32(_mm512_unpacklo_epi32(a, b), _mm512_unpackhi_epi32(a, b));
    const __m512i cd = _mm512_add_epi32(_mm512_unpacklo_epi32(c, d), _mm512_unpackhi_epi32(c, d));
    const __m512i abcd = _mm512_add_epi32(_mm512_unpacklo_epi64(ab, cd), _mm512_unpackhi_epi64(ab, cd));
    const __m256i half = _mm256_add_epi32(_mm512_castsi512_si256(abcd), _mm512_extracti64x4_epi64(abcd, 1));
    return _mm_add_epi32(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
}

QL_AVX512 float dotFloat(const float* a, const float* b, size_t n) { return dotFloatRow(a, b, n); }

QL_AVX512 int32_t dotInt16(const int16_t* a, const int16_t* b, size_t n) { return dotInt16Row(a, b, n); }

// The row form of `row`: each row scored by the same inlined code, with
// its lines asked for kReadAheadBytes before they are read.
template <typename T, typename R, R (*row)(const T*, const T*, size_t)>
QL_AVX512 void dotRows(const T* probe, const T* rows, size_t n, size_t count, R* out) {
    const size_t rowBytes = n * sizeof(T);
    uintptr_t ahead = reinterpret_cast<uintptr_t>(rows) + kReadAheadBytes;
    for (size_t r = 0; r < count; ++r, ahead += rowBytes) {
        readAhead(ahead, rowBytes);
        out[r] = row(probe, rows + r * n, n);
    }
}

QL_AVX512 void dotInt16Blocks(const int16_t* probe, const int16_t* rows, const size_t* ends, size_t blocks,
                              size_t count, int32_t* sums) {
    const size_t n = ends[blocks - 1];
    const size_t rowBytes = n * sizeof(int16_t);
    uintptr_t ahead = reinterpret_cast<uintptr_t>(rows) + kReadAheadBytes;
    for (size_t r = 0; r < count; ++r, ahead += rowBytes, sums += blocks) {
        readAhead(ahead, rowBytes);
        const int16_t* row = rows + r * n;
        size_t k = 0, begin = 0;
        for (; k + 4 <= blocks; k += 4) {
            __m512i lanes[4];
            for (size_t j = 0; j < 4; begin = ends[k + j++])
                lanes[j] = dotInt16Lanes(probe + begin, row + begin, ends[k + j] - begin);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + k), sumLanes4(lanes[0], lanes[1], lanes[2], lanes[3]));
        }
        for (; k < blocks; begin = ends[k++]) sums[k] = dotInt16Row(probe + begin, row + begin, ends[k] - begin);
    }
}

const DotKernels kAvx512{dotFloat, dotInt16, dotRows<float, float, dotFloatRow>,
                        dotRows<int16_t, int32_t, dotInt16Row>, dotInt16Blocks, "avx512"};

}  // namespace

const DotKernels& avx512DotKernels() { return kAvx512; }

}  // namespace Kernels
}  // namespace Quillane
#endif
