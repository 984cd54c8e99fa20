// The reference texts' digest: a chain of words through a bijection, then
// the length, mixed so that every bit of the value depends on all of them.
#include "text/textdigest.h"

#include <cstring>

namespace {
// One step of the chain: an odd multiplier and a shift that folds the high
// half down, each of which can be undone, so that different states give
// different states.
inline uint64_t step(uint64_t x) {
    x *= 0x9E3779B97F4A7C15u;
    return x ^ (x >> 32);
}

// The 8 bytes at p as a word, the first one least significant.
inline uint64_t word(const unsigned char *p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w;
}
} // namespace

void text_digest::add(const void *data, size_t n) {
    const unsigned char *p = static_cast<const unsigned char *>(data);
    // A word begun in an earlier piece takes this one's bytes first.
    for (; n > 0 && len % 8; p++, n--) {
        part |= static_cast<uint64_t>(*p) << (8 * (len++ % 8));
        if (len % 8 == 0) chain = step(chain ^ part), part = 0;
    }
    len += n;
    uint64_t c = chain;
    for (; n >= 8; p += 8, n -= 8) c = step(c ^ word(p));
    chain = c;
    if (n == 0) return;
    // The last bytes as the high ones of the word that ends with them, when
    // the piece holds that word; one by one otherwise.
    if (p + n - static_cast<const unsigned char *>(data) >= 8) {
        part = word(p + n - 8) >> (8 * (8 - n));
        return;
    }
    for (size_t i = 0; i < n; i++) part |= static_cast<uint64_t>(p[i]) << (8 * i);
}

uint64_t text_digest::value() const {
    uint64_t h = len % 8 ? step(chain ^ part) : chain;
    // The length, then the finaliser of splitmix64, a bijection too.
    h ^= len * 0xD6E8FEB86659FD93u;
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9u;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBu;
    return h ^ (h >> 31);
}
