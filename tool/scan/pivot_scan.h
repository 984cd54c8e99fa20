// The block testers of the marker search: sixty-four held bytes at a time
// tested for the pivots of two markers with the processor's vector
// instructions where it has them.
#ifndef PIVOT_SCAN_H
#define PIVOT_SCAN_H

#include "micro_str.h"
#include "scan/search.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define PIVOT_WIDE 1
#endif

#if defined(__GNUC__)
#define ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define ALWAYS_INLINE inline
#endif

// A block tester: hits(q) gives as bits the positions of the 64 bytes from
// q on that hold byte a or byte b (set_b changes b). This one compares
// sixteen bytes at once; without the instructions for it (vector false) it
// is never asked.
#if defined(__SSE2__)
struct narrow_blocks {
    static constexpr bool vector = true;
    narrow_blocks(char a, char b) : va(_mm_set1_epi8(a)), vb(_mm_set1_epi8(b)) {}
    void set_b(char b) { vb = _mm_set1_epi8(b); }
    uint64_t hits(const char *q) const {
        __m128i m[4];
        for (int i = 0; i < 4; i++) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + 16 * i));
            m[i] = _mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb));
        }
        if (!_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(m[0], m[1]), _mm_or_si128(m[2], m[3]))))
            return 0;
        uint64_t bits = 0;
        for (int i = 0; i < 4; i++)
            bits |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m[i])))
                    << (16 * i);
        return bits;
    }
    __m128i va, vb;
};
#else
struct narrow_blocks {
    static constexpr bool vector = false;
    narrow_blocks(char, char) {}
    void set_b(char) {}
    uint64_t hits(const char *) const { return 0; }
};
#endif

#ifdef PIVOT_WIDE
// The same, thirty-two bytes at once: only for code built for AVX2, on a
// processor that has it (has_wide_blocks).
struct wide_blocks {
    static constexpr bool vector = true;
    __attribute__((target("avx2"))) wide_blocks(char a, char b)
        : va(_mm256_set1_epi8(a)), vb(_mm256_set1_epi8(b)) {}
    __attribute__((target("avx2"))) void set_b(char b) { vb = _mm256_set1_epi8(b); }
    __attribute__((target("avx2"))) uint64_t hits(const char *q) const {
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q + 32));
        const __m256i ml = _mm256_or_si256(_mm256_cmpeq_epi8(lo, va), _mm256_cmpeq_epi8(lo, vb));
        const __m256i mh = _mm256_or_si256(_mm256_cmpeq_epi8(hi, va), _mm256_cmpeq_epi8(hi, vb));
        const __m256i any = _mm256_or_si256(ml, mh);
        if (_mm256_testz_si256(any, any)) return 0;
        return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(ml))) |
               static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(mh))) << 32;
    }
    __m256i va, vb;
};

// Whether the processor (and the system) runs AVX2 code: asked once.
inline bool has_wide_blocks() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#endif

#endif
