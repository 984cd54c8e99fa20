// CRC-32C (reflected polynomial 0x82F63B78): with the processor's own
// instruction for it where there is one, else eight bytes at a time through
// eight tables, each table holding the effect of a byte one position
// further back.
#include "io/crc32c.h"

#include <cstring>

namespace {
const struct crc_tables {
    uint32_t t[8][256];
    crc_tables() {
        for (uint32_t b = 0; b < 256; b++) {
            uint32_t c = b;
            for (int k = 0; k < 8; k++) c = c & 1 ? (c >> 1) ^ 0x82F63B78u : c >> 1;
            t[0][b] = c;
        }
        for (uint32_t b = 0; b < 256; b++)
            for (int k = 1; k < 8; k++) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
    }
} tables;

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define CRC32C_INSTRUCTION 1
#if defined(__x86_64__)
// The eight bytes at p in one load, in the machine's order.
uint64_t word_at(const unsigned char *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
#endif

// The running CRC c (not inverted) over the n bytes at p, with the SSE4.2
// instruction; the processor must have it.
__attribute__((target("sse4.2"))) uint32_t crc_instruction(uint32_t c, const unsigned char *p,
                                                           size_t n) {
#if defined(__x86_64__)
    // Four words to a turn of the loop, loaded straight into the
    // instruction and the value kept at its width: the chain is the same,
    // the loop's own instructions fewer.
    uint64_t w = c;
    for (; n >= 32; p += 32, n -= 32) {
        w = __builtin_ia32_crc32di(w, word_at(p));
        w = __builtin_ia32_crc32di(w, word_at(p + 8));
        w = __builtin_ia32_crc32di(w, word_at(p + 16));
        w = __builtin_ia32_crc32di(w, word_at(p + 24));
    }
    for (; n >= 8; p += 8, n -= 8) w = __builtin_ia32_crc32di(w, word_at(p));
    c = static_cast<uint32_t>(w);
#endif
    for (; n >= 4; p += 4, n -= 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        c = __builtin_ia32_crc32si(c, v);
    }
    for (; n > 0; p++, n--) c = __builtin_ia32_crc32qi(c, *p);
    return c;
}

#endif
} // namespace

int crc32c_has_instruction() {
#ifdef CRC32C_INSTRUCTION
    static const int has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("sse4.2") != 0;
    }();
    return has;
#else
    return 0;
#endif
}

uint32_t crc32c_by_table(uint32_t crc, const void *data, size_t n) {
    const unsigned char *p = static_cast<const unsigned char *>(data);
    const auto &t = tables.t;
    uint32_t c = ~crc;
    for (; n >= 8; p += 8, n -= 8) {
        // The bytes are combined in file order whatever the machine's
        // byte order.
        uint32_t lo = (static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                       static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24) ^
                      c;
        c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
            t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; n > 0; p++, n--) c = (c >> 8) ^ t[0][(c ^ *p) & 0xFF];
    return ~c;
}

uint32_t crc32c(uint32_t crc, const void *data, size_t n) {
#ifdef CRC32C_INSTRUCTION
    // The instruction takes the bytes in memory order, which on these
    // processors is the order of the loads above.
    if (crc32c_has_instruction())
        return ~crc_instruction(~crc, static_cast<const unsigned char *>(data), n);
#endif
    return crc32c_by_table(crc, data, n);
}
