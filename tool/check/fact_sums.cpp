// The summaries of the texts' facts: taken in the scans, compared in the
// checks.
#include "check/fact_sums.h"

#include "check/text_bytes.h"
#include "io/crc32c.h"
#include "scan/search.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The processor's wide vectors, where the compiler can call them in a
// routine of their own and tell whether the processor has them: not on
// Windows, where the compiler does not align the stack for their spills.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#define RETEXTOR_WIDE_SCAN 1
#include <immintrin.h>
#endif

namespace {
// The bytes that start a directive, a placeholder, a reference or a tag, or
// end a line: a text without them has no facts but its whitespace.
const char starters[] = "%{}&<\r\n";

struct starter_table {
    starter_table() {
        for (const char *b = starters; *b; b++) hit[static_cast<unsigned char>(*b)] = true;
    }
    bool hit[256] = {};
};
const starter_table table;

// Whether the n bytes at p hold none of the starters, a byte at a time.
bool plain_bytes(const char *p, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (table.hit[static_cast<unsigned char>(p[i])]) return false;
    return true;
}

#if defined(__SSE2__)
// The bytes among the 16 at p that may be starters: those that are, and
// the control bytes up to CR.
inline __m128i may_start(const char *p) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('%')),
                               _mm_cmpeq_epi8(x, _mm_set1_epi8('&')));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(x, _mm_set1_epi8('<')));
    hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('{')),
                                         _mm_cmpeq_epi8(x, _mm_set1_epi8('}'))));
    return _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8('\r')), x));
}

// Whether the n bytes (16 at least) at p hold none of the starters: the
// candidates of every 16 bytes gathered, the last ones in a load that
// overlaps those before, and the bytes read one by one when there are any.
bool plain_narrow(const char *p, size_t n) {
    __m128i any = may_start(p + n - 16);
    for (size_t i = 0; i + 16 < n; i += 16) any = _mm_or_si128(any, may_start(p + i));
    return _mm_movemask_epi8(any) == 0 || plain_bytes(p, n);
}
#endif

#if defined(RETEXTOR_WIDE_SCAN)
// The starters among the 32 bytes at p, exactly, by the two halves of each
// byte: a bit of each half's table marks the starters that have that half
// (bit 0: 0x0A and 0x0D, bit 1: 0x25 and 0x26, bit 2: 0x3C, bit 3: 0x7B
// and 0x7D), and a byte is one where the bits of its halves meet. A byte
// of 0x80 and above finds nothing in the low half's table.
__attribute__((target("avx2"))) inline __m256i starters_in(const char *p) {
    const __m256i low = _mm256_setr_epi8(0, 0, 0, 0, 0, 2, 2, 0, 0, 0, 1, 8, 4, 9, 0, 0, //
                                         0, 0, 0, 0, 0, 2, 2, 0, 0, 0, 1, 8, 4, 9, 0, 0);
    const __m256i high = _mm256_setr_epi8(1, 0, 2, 4, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, //
                                          1, 0, 2, 4, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i h = _mm256_and_si256(_mm256_srli_epi16(x, 4), _mm256_set1_epi8(0x0F));
    return _mm256_and_si256(_mm256_shuffle_epi8(low, x), _mm256_shuffle_epi8(high, h));
}

// The same for n bytes (32 at least), gathered over the whole text and
// tested once, the last ones in a load that overlaps those before.
__attribute__((target("avx2"))) bool plain_wide(const char *p, size_t n) {
    __m256i any = starters_in(p + n - 32);
    size_t i = 0;
    for (; i + 64 < n; i += 64)
        any = _mm256_or_si256(any, _mm256_or_si256(starters_in(p + i), starters_in(p + i + 32)));
    if (i + 32 < n) any = _mm256_or_si256(any, starters_in(p + i));
    return _mm256_testz_si256(any, any);
}

bool has_wide() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
const bool wide = has_wide();
#endif

// Whether the n bytes at p hold none of the starters: many bytes at a time
// where the processor can.
inline bool plain(const char *p, size_t n) {
#if defined(RETEXTOR_WIDE_SCAN)
    if (wide && n >= 32) return plain_wide(p, n);
#endif
#if defined(__SSE2__)
    if (n >= 16) return plain_narrow(p, n);
#endif
    return plain_bytes(p, n);
}

// The two bits of a whitespace byte in a summary's edges.
uint32_t code_of(char c) {
    return c == ' ' ? 0 : c == '\t' ? 1 : c == '\r' ? 2 : 3;
}
char byte_of(uint32_t code) {
    static const char bytes[] = " \t\r\n";
    return bytes[code & 3];
}

// The edge of up to sum_edge bytes from s's first (or, last, from its last
// sum_edge) on.
uint32_t edge_of(const char *s, size_t n, bool last) {
    if (last && n > sum_edge) s += n - sum_edge;
    if (n > sum_edge) n = sum_edge;
    uint32_t v = 0;
    for (size_t i = 0; i < n; i++) v |= code_of(s[i]) << (2 * i);
    return v;
}

// The n bytes (at most sum_edge) of the edge v, into out.
void edge_bytes(uint32_t v, size_t n, char *out) {
    for (size_t i = 0; i < n; i++) out[i] = byte_of(v >> (2 * i));
}

uint8_t capped(int64_t n) {
    return static_cast<uint8_t>(n > 255 ? 255 : n);
}

// A 64-bit hash of the n bytes at p and the number salt: the multisets are
// summed from them, so that their order does not count.
uint64_t item_hash(const std::string &s, uint64_t salt) {
    uint64_t h = 0xCBF29CE484222325u ^ (salt * 0x9E3779B97F4A7C15u);
    for (unsigned char c : s) h = (h ^ c) * 0x100000001B3u;
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9u;
    return h ^ (h >> 29);
}

uint64_t shape_of(const text_facts &f) {
    uint64_t h = 0;
    if (f.set & (1u << check_printf))
        for (const text_facts::directive &d : f.directives)
            h += item_hash(d.type, 1 + 4 * static_cast<uint64_t>(d.pos));
    if (f.set & (1u << check_braces))
        for (const std::string &b : f.braces) h += item_hash(b, 2);
    if (f.set & (1u << check_markup))
        for (const text_facts::tag &t : f.tags) h += item_hash(t.name, t.close ? 3 : 7);
    return h;
}
} // namespace

fact_sum sum_facts(const text_facts &f, bool crc) {
    fact_sum s;
    s.shape = shape_of(f);
    s.crc = crc ? static_cast<uint32_t>(f.hash) : 0;
    s.len = f.length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(f.length);
    s.lead = edge_of(f.lead.data(), f.lead.size(), false);
    s.trail = edge_of(f.trail.data(), f.trail.size(), true);
    s.lead_len = capped(f.lead_len);
    s.trail_len = capped(f.trail_len);
    s.flags = static_cast<uint8_t>(sum_taken | (s.shape ? sum_shaped : 0));
    for (const text_facts::directive &d : f.directives)
        if (d.pos) s.flags |= sum_positioned;
    if (!f.brace_fault.empty()) s.flags |= sum_brace_fault;
    if (!f.markup_fault.empty()) s.flags |= sum_markup_fault;
    if (!f.entity_fault.empty()) s.flags |= sum_entity_fault;
    if (f.all_space) s.flags |= sum_all_space;
    for (int i = 0; i < 3; i++)
        if (f.ends[i]) s.ends |= static_cast<uint8_t>(1u << i);
    return s;
}

namespace {
// The core of the summary of the n bytes at p, which hold none of the
// starters, into *s. Without the starters the only whitespace is spaces
// and tabs.
inline void sum_plain(const char *p, size_t n, sum_core *s) {
    const uint32_t len = n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
    // Most texts neither start nor end with whitespace.
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    if (n && !blank(p[0]) && !blank(p[n - 1])) {
        *s = {len, 0, 0, 0, 0, sum_taken, 0};
        return;
    }
    size_t a = 0, b = n;
    while (a < n && blank(p[a])) a++;
    while (b > a && blank(p[b - 1])) b--;
    if (a == n) b = 0;
    s->len = len;
    s->lead = a ? edge_of(p, a, false) : 0;
    s->trail = b < n ? edge_of(p + b, n - b, true) : 0;
    s->lead_len = capped(static_cast<int64_t>(a));
    s->trail_len = capped(static_cast<int64_t>(n - b));
    s->flags = static_cast<uint8_t>(sum_taken | (a == n ? sum_all_space : 0));
    s->ends = 0;
}
} // namespace

fact_sum sum_text(unsigned set, bool crc, const char *p, size_t n) {
    fact_sum s;
    if (plain(p, n)) {
        sum_plain(p, n, &s);
        s.crc = crc ? crc32c(0, p, n) : 0;
        return s;
    }
    text_facts f(set, 0);
    f.feed(p, n);
    f.end();
    return sum_facts(f, crc);
}

bool starter_free(const char *p, size_t n, read_way way) {
    switch (way) {
    case way_widest:
        return plain(p, n);
    case way_narrow:
#if defined(__SSE2__)
        if (n >= 16) return plain_narrow(p, n);
#endif
        break;
    case way_bytes:
        break;
    }
    return plain_bytes(p, n);
}

sum_verdict sums_verdict(int k, const fact_sum &c, const fact_sum &r) {
    if (k == check_untranslated) {
        if (c.len == 0) return r.len ? sum_fails : sum_passes;
        const bool same = (r.flags & sum_reference) && c.len == r.len && c.crc == r.crc;
        return same ? sum_open : sum_passes;
    }
    if (k == check_entities) return c.flags & sum_entity_fault ? sum_open : sum_passes;
    if (c.len == 0 || r.len == 0) return sum_passes;
    if (k == check_whitespace) return sums_spaces(c, r);
    if (c.shape != r.shape || ((c.flags ^ r.flags) & sum_positioned)) return sum_open;
    const unsigned fault = k == check_braces   ? sum_brace_fault
                           : k == check_markup ? sum_markup_fault
                                               : 0;
    return (c.flags & fault) && !(r.flags & fault) ? sum_open : sum_passes;
}

namespace {
// The facts of the whitespace that summary s holds whole, its edges'
// bytes in lead and trail.
space_facts spaces_of(const fact_sum &s, char lead[sum_edge], char trail[sum_edge]) {
    space_facts f;
    f.length = s.len;
    edge_bytes(s.lead, s.lead_len, lead);
    edge_bytes(s.trail, s.trail_len, trail);
    f.lead = lead;
    f.trail = trail;
    f.lead_held = s.lead_len;
    f.trail_held = s.trail_len;
    f.lead_len = s.lead_len;
    f.trail_len = s.trail_len;
    f.all_space = s.flags & sum_all_space;
    for (int i = 0; i < 3; i++) f.ends[i] = (s.ends >> i) & 1;
    return f;
}
} // namespace

int sums_settle(int k, const fact_sum &c, const fact_sum &r, char *out) {
    const sum_verdict v = sums_verdict(k, c, r);
    if (v != sum_fails) return v == sum_passes ? 0 : -1;
    if (k == check_whitespace) {
        char edges[4][sum_edge];
        const space_facts cf = spaces_of(c, edges[0], edges[1]),
                          rf = spaces_of(r, edges[2], edges[3]);
        return static_cast<int>(word_spaces(cf, rf, out) - out);
    }
    text_facts fc(1u << k, 0), fr(1u << k, 0);
    fr.length = r.len;
    const std::string d = compare_facts(k, fc, fr, r.flags & sum_reference);
    const size_t n = std::min<size_t>(d.size(), sum_words_max);
    std::memcpy(out, d.data(), n);
    return static_cast<int>(n);
}

fact_table::fact_table(unsigned set, bool crc, bool references)
    : set_(set), crc_(crc), references_(references) {}

fact_table::block &fact_table::new_block(size_t b) {
    if (b >= blocks_.size()) blocks_.resize(b + 1);
    block &k = blocks_[b];
    // The cores are made as they are filled.
    k.sums.reset(new sum_core[records_per_block]);
    if (crc_) k.crcs.reset(new uint32_t[records_per_block]);
    return k;
}

sum_core &fact_table::core(block &k, uint32_t i) {
    if (i >= k.filled) {
        std::fill(&k.sums[k.filled], &k.sums[i], sum_core());
        k.filled = i + 1;
    }
    return k.sums[i];
}

void fact_table::put(block &k, uint32_t i, const fact_sum &s) {
    if (s.shape && !k.shapes) k.shapes.reset(new uint64_t[records_per_block]());
    if (k.shapes) k.shapes[i] = s.shape;
    if (k.crcs) k.crcs[i] = s.crc;
    core(k, i) = s;
}

void fact_table::seen(forward_window &w, const tag_entry *e, int64_t off, int64_t n,
                      bool reference) {
    if (reference && !references_) return;
    block &k = block_of(e->id);
    const uint32_t i = e->id % records_per_block;
    if (!reference && i < k.filled && (k.sums[i].flags & sum_reference)) return;
    // Most texts stand whole in the window that the scan read them
    // through, and hold no starter.
    const char *at = n >= 0 && w.w.holds(off, n) ? w.w.at(off) : nullptr;
    if (!at || !plain(at, static_cast<size_t>(n))) return sum_pieces(w, k, i, off, n, reference);
    sum_core &c = core(k, i);
    sum_plain(at, static_cast<size_t>(n), &c);
    if (reference) c.flags |= sum_reference;
    if (k.shapes) k.shapes[i] = 0;
    if (k.crcs) k.crcs[i] = crc32c(0, at, static_cast<size_t>(n));
}

void fact_table::sum_pieces(forward_window &w, block &k, uint32_t i, int64_t off, int64_t n,
                            bool reference) {
    const char *at = nullptr;
    fact_sum s;
    if (n >= 0 && static_cast<uint64_t>(n) <= w.w.cap &&
        w.get(off, static_cast<size_t>(n), &at) >= static_cast<size_t>(n)) {
        s = sum_text(set_, crc_, at, static_cast<size_t>(n));
    } else {
        // A text longer than the window, read in pieces; one whose bytes
        // the window could not read keeps no summary.
        text_facts f(set_, off);
        for (int64_t p = off, end = off + n; p < end;) {
            size_t held = w.get(p, static_cast<size_t>(std::min<int64_t>(end - p, w.w.cap)), &at);
            if (held == 0) {
                s = fact_sum();
                s.flags = reference ? sum_reference : 0;
                return put(k, i, s);
            }
            held = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(held), end - p));
            f.feed(at, held);
            p += static_cast<int64_t>(held);
        }
        f.end();
        s = sum_facts(f, crc_);
    }
    if (reference) s.flags |= sum_reference;
    put(k, i, s);
}
