// The text checksum: group i of the text (its bytes 32i to 32i + 31) gives
// its word k (bytes 32i + 8k to 32i + 8k + 7) to lane k. A group cut by the
// end of a piece waits in the sum, as words, until the next piece makes it
// whole; the value feeds the last group, filled up with zeros, and then
// takes the CRC-32C of the four lanes and the length.
#include "text/textsum.h"

#include "io/crc32c.h"

#include <cstring>

namespace {
// The 8 bytes of w, least significant first.
void le_bytes(unsigned char *out, uint64_t w) {
    for (int i = 0; i < 8; i++) out[i] = static_cast<unsigned char>(w >> (8 * i));
}

// Lane c (not inverted) after the word w, through the tables.
uint32_t word_by_table(uint32_t c, uint64_t w) {
    unsigned char b[8];
    le_bytes(b, w);
    return ~crc32c_by_table(~c, b, 8);
}

// The n bytes at p, which start a group, into the lanes of s: the whole
// groups, then the bytes of a last group cut short into s.part.
void rest_by_table(text_sum &s, const unsigned char *p, size_t n) {
    for (; n >= 32; p += 32, n -= 32)
        for (int k = 0; k < 4; k++) {
            uint64_t w = 0;
            for (int i = 0; i < 8; i++) w |= static_cast<uint64_t>(p[8 * k + i]) << (8 * i);
            s.lane[k] = word_by_table(s.lane[k], w);
        }
    for (size_t i = 0; i < n; i++) s.part[i / 8] |= static_cast<uint64_t>(p[i]) << (8 * (i % 8));
}

#if defined(__GNUC__) && defined(__x86_64__)
#define TEXTSUM_LANES 1
// The same with the SSE4.2 instruction, whose four chains the processor
// runs side by side; it must have the instruction. Loads take the bytes
// least significant first on these processors. A word that the bytes end
// inside of is read as their last 8 bytes, shifted, so that nothing behind
// them is read.
__attribute__((target("sse4.2"))) void rest_by_instruction(text_sum &s, const unsigned char *p,
                                                           size_t n) {
    const unsigned char *end = p + n;
    const bool short_piece = n < 8;
    uint64_t c0 = s.lane[0], c1 = s.lane[1], c2 = s.lane[2], c3 = s.lane[3];
    // Each word loaded by itself, straight into its instruction.
    auto word = [](const unsigned char *at) {
        uint64_t v;
        std::memcpy(&v, at, 8);
        return v;
    };
    // Two groups a turn, then the one left over.
    for (; n >= 64; p += 64, n -= 64) {
        c0 = __builtin_ia32_crc32di(c0, word(p));
        c1 = __builtin_ia32_crc32di(c1, word(p + 8));
        c2 = __builtin_ia32_crc32di(c2, word(p + 16));
        c3 = __builtin_ia32_crc32di(c3, word(p + 24));
        c0 = __builtin_ia32_crc32di(c0, word(p + 32));
        c1 = __builtin_ia32_crc32di(c1, word(p + 40));
        c2 = __builtin_ia32_crc32di(c2, word(p + 48));
        c3 = __builtin_ia32_crc32di(c3, word(p + 56));
    }
    if (n >= 32) {
        c0 = __builtin_ia32_crc32di(c0, word(p));
        c1 = __builtin_ia32_crc32di(c1, word(p + 8));
        c2 = __builtin_ia32_crc32di(c2, word(p + 16));
        c3 = __builtin_ia32_crc32di(c3, word(p + 24));
        p += 32;
        n -= 32;
    }
    s.lane[0] = static_cast<uint32_t>(c0);
    s.lane[1] = static_cast<uint32_t>(c1);
    s.lane[2] = static_cast<uint32_t>(c2);
    s.lane[3] = static_cast<uint32_t>(c3);
    if (short_piece) {
        for (size_t i = 0; i < n; i++) s.part[0] |= static_cast<uint64_t>(p[i]) << (8 * i);
        return;
    }
    size_t k = 0;
    for (; 8 * k + 8 <= n; k++) std::memcpy(&s.part[k], p + 8 * k, 8);
    if (size_t m = n % 8) {
        uint64_t last;
        std::memcpy(&last, end - 8, 8);
        s.part[k] = last >> (8 * (8 - m));
    }
}

__attribute__((target("sse4.2"))) uint32_t value_by_instruction(const text_sum &s) {
    uint64_t c0 = s.lane[0], c1 = s.lane[1], c2 = s.lane[2], c3 = s.lane[3];
    if (s.len % 32) {
        c0 = __builtin_ia32_crc32di(c0, s.part[0]);
        c1 = __builtin_ia32_crc32di(c1, s.part[1]);
        c2 = __builtin_ia32_crc32di(c2, s.part[2]);
        c3 = __builtin_ia32_crc32di(c3, s.part[3]);
    }
    uint64_t c = 0xFFFFFFFFu;
    c = __builtin_ia32_crc32di(c, c0 | c1 << 32);
    c = __builtin_ia32_crc32di(c, c2 | c3 << 32);
    c = __builtin_ia32_crc32di(c, s.len);
    return ~static_cast<uint32_t>(c);
}

const bool by_instruction = crc32c_has_instruction() != 0;
#endif

void feed(text_sum &s, const unsigned char *p, size_t n, bool fast) {
    // A group begun in an earlier piece takes this one's bytes first.
    for (; n > 0 && s.len % 32; p++, n--) {
        size_t at = s.len++ % 32;
        s.part[at / 8] |= static_cast<uint64_t>(*p) << (8 * (at % 8));
        if (at < 31) continue;
        for (int k = 0; k < 4; k++) s.lane[k] = word_by_table(s.lane[k], s.part[k]);
        std::memset(s.part, 0, sizeof s.part);
    }
    if (n == 0) return;
    s.len += n;
#ifdef TEXTSUM_LANES
    if (fast) return rest_by_instruction(s, p, n);
#else
    (void)fast;
#endif
    rest_by_table(s, p, n);
}
} // namespace

void text_sum::add(const void *data, size_t n) {
#ifdef TEXTSUM_LANES
    // Bytes that begin a group (a text's first piece) go straight to the
    // lanes.
    if (by_instruction && len % 32 == 0 && n > 0) {
        len += n;
        return rest_by_instruction(*this, static_cast<const unsigned char *>(data), n);
    }
    feed(*this, static_cast<const unsigned char *>(data), n, by_instruction);
#else
    feed(*this, static_cast<const unsigned char *>(data), n, false);
#endif
}

void text_sum::add_by_table(const void *data, size_t n) {
    feed(*this, static_cast<const unsigned char *>(data), n, false);
}

uint32_t text_sum::value() const {
#ifdef TEXTSUM_LANES
    if (by_instruction) return value_by_instruction(*this);
#endif
    return value_by_table();
}

uint32_t text_sum_of(const void *data, size_t n) {
    text_sum s;
#ifdef TEXTSUM_LANES
    // The whole text in one go, without the calls that pieces need.
    if (by_instruction) {
        s.len = n;
        rest_by_instruction(s, static_cast<const unsigned char *>(data), n);
        return value_by_instruction(s);
    }
#endif
    s.add(data, n);
    return s.value();
}

uint32_t text_sum::value_by_table() const {
    uint32_t c[4] = {lane[0], lane[1], lane[2], lane[3]};
    if (len % 32)
        for (int k = 0; k < 4; k++) c[k] = word_by_table(c[k], part[k]);
    unsigned char all[24];
    le_bytes(all, c[0] | static_cast<uint64_t>(c[1]) << 32);
    le_bytes(all + 8, c[2] | static_cast<uint64_t>(c[3]) << 32);
    le_bytes(all + 16, len);
    return crc32c_by_table(0, all, sizeof all);
}
