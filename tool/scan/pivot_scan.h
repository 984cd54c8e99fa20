// The scan of held bytes for the pivots of two markers: the candidates at
// which the marker search stops, tested sixty-four positions at a time with
// the processor's vector instructions where it has them.
#ifndef PIVOT_SCAN_H
#define PIVOT_SCAN_H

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

// The candidates for the pivots of two markers a and b among held bytes,
// taken one by one in the order of the file: the positions in [q, stop)
// where the pivot of a stands with a's second byte at its distance, or
// b's. The blocks of B test 64 positions at a time for the pivots, and
// each one found is tested for the second byte; where the bytes up to end
// do not reach reach bytes behind a block, the positions are taken for
// their pivots alone.
template <class B> class pivot_scan {
  public:
    ALWAYS_INLINE pivot_scan(const char *q, const char *stop, const char *end, size_t reach,
                             const marker &a, const marker &b)
        : blocks_(a.s[a.pivot], b.s[b.pivot]), q_(q), stop_(stop), pa_(a.s[a.pivot]),
          sa_(a.s[a.second]), ga_(a.second - a.pivot) {
        take_b(b);
        const ptrdiff_t room = std::min(stop - q, end - q - static_cast<ptrdiff_t>(reach));
        left_ = B::vector && room >= 64 ? static_cast<size_t>(room) / 64 : 0;
    }

    // The next candidate, or null at stop.
    ALWAYS_INLINE const char *next() {
        for (;;) {
            for (; hits_; hits_ &= hits_ - 1) {
                const char *h = block_ + __builtin_ctzll(hits_);
                if ((*h == pa_ && h[ga_] == sa_) || (*h == pb_ && h[gb_] == sb_)) {
                    hits_ &= hits_ - 1;
                    return h;
                }
            }
            if (!left_) break;
            do {
                block_ = q_;
                q_ += 64;
                hits_ = blocks_.hits(block_);
            } while (--left_ && !hits_);
        }
        for (; q_ < stop_; q_++)
            if (*q_ == pa_ || *q_ == pb_) return q_++;
        return nullptr;
    }

    // Makes b the second marker for the candidates behind h, the last one
    // taken.
    ALWAYS_INLINE void change_b(const marker &b, const char *h) {
        const char was = pb_;
        take_b(b);
        if (pb_ == was) return;
        blocks_.set_b(pb_);
        if (!block_ || h < block_ || h - block_ >= 64) return;
        const unsigned taken = static_cast<unsigned>(h - block_) + 1;
        hits_ = taken == 64 ? 0 : blocks_.hits(block_) >> taken << taken;
    }

  private:
    ALWAYS_INLINE void take_b(const marker &b) {
        pb_ = b.s[b.pivot], sb_ = b.s[b.second], gb_ = b.second - b.pivot;
    }

    B blocks_;
    size_t left_;                 // the blocks from q_ on still to test
    const char *block_ = nullptr; // the last block tested, or null
    uint64_t hits_ = 0;           // its positions not yet taken
    const char *q_, *stop_;       // the next block; past the blocks, the next position to test
    char pa_, sa_, pb_ = 0, sb_ = 0;
    size_t ga_, gb_ = 0;
};

#endif
