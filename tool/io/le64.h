// Unsigned 64-bit numbers as the journal and the mark keep them in their
// files: eight bytes, least significant first.
#ifndef LE64_H
#define LE64_H

#include <cstdint>

inline void put64(unsigned char *p, uint64_t v) {
    for (int i = 0; i < 8; i++) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

inline uint64_t get64(const unsigned char *p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--) v = v << 8 | p[i];
    return v;
}

#endif
