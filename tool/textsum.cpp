// CRC-32C (reflected polynomial 0x82F63B78), eight bytes at a time through
// eight tables: each table holds the effect of a byte one position further
// back.
#include "textsum.h"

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
} // namespace

uint32_t text_sum(uint32_t sum, const void *data, size_t n) {
    const unsigned char *p = static_cast<const unsigned char *>(data);
    const auto &t = tables.t;
    uint32_t c = ~sum;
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
