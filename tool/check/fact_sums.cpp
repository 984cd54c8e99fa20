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
// Whether the 16 bytes at p may hold a starter: they do, or a control
// byte below CR stands among them.
inline bool may_start(const char *p) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('%')),
                               _mm_cmpeq_epi8(x, _mm_set1_epi8('&')));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(x, _mm_set1_epi8('<')));
    hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('{')),
                                         _mm_cmpeq_epi8(x, _mm_set1_epi8('}'))));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8('\r')), x));
    return _mm_movemask_epi8(hit) != 0;
}
#endif

#if defined(RETEXTOR_WIDE_SCAN)
// The same for 32 bytes, with the processor's wide vectors.
__attribute__((target("avx2"))) inline bool may_start_wide(const char *p) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    __m256i hit = _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('%')),
                                  _mm256_cmpeq_epi8(x, _mm256_set1_epi8('&')));
    hit = _mm256_or_si256(hit, _mm256_cmpeq_epi8(x, _mm256_set1_epi8('<')));
    hit = _mm256_or_si256(hit, _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('{')),
                                               _mm256_cmpeq_epi8(x, _mm256_set1_epi8('}'))));
    hit = _mm256_or_si256(
        hit, _mm256_cmpeq_epi8(_mm256_min_epu8(x, _mm256_set1_epi8('\r')), x));
    return _mm256_movemask_epi8(hit) != 0;
}

__attribute__((target("avx2"))) bool plain_wide(const char *p, size_t n) {
    size_t i = 0;
    for (; i + 32 < n; i += 32)
        if (may_start_wide(p + i)) return plain_bytes(p, n);
    return !may_start_wide(p + n - 32) || plain_bytes(p, n);
}

bool has_wide() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
const bool wide = has_wide();
#endif

// Whether the n bytes at p hold none of the starters: many bytes at a time
// where the processor can, the last ones in a load that overlaps those
// before, and a byte at a time where such a load finds one.
bool plain(const char *p, size_t n) {
#if defined(RETEXTOR_WIDE_SCAN)
    if (wide && n >= 32) return plain_wide(p, n);
#endif
#if defined(__SSE2__)
    if (n >= 16) {
        size_t i = 0;
        for (; i + 16 < n; i += 16)
            if (may_start(p + i)) return plain_bytes(p, n);
        return !may_start(p + n - 16) || plain_bytes(p, n);
    }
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

std::string edge_bytes(uint32_t v, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; i++) s += byte_of(v >> (2 * i));
    return s;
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
    s.flags = sum_taken;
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

fact_sum sum_text(unsigned set, bool crc, const char *p, size_t n) {
    if (!plain(p, n)) {
        text_facts f(set, 0);
        f.feed(p, n);
        f.end();
        return sum_facts(f, crc);
    }
    // Without the starters the only whitespace is spaces and tabs.
    size_t a = 0, b = n;
    while (a < n && (p[a] == ' ' || p[a] == '\t')) a++;
    while (b > 0 && (p[b - 1] == ' ' || p[b - 1] == '\t')) b--;
    fact_sum s;
    s.crc = crc ? crc32c(0, p, n) : 0;
    s.len = n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
    s.lead = edge_of(p, a, false);
    s.trail = edge_of(p + b, n - b, true);
    s.lead_len = capped(static_cast<int64_t>(a));
    s.trail_len = capped(static_cast<int64_t>(n - b));
    s.flags = static_cast<uint8_t>(sum_taken | (a == n ? sum_all_space : 0));
    return s;
}

namespace {
// The facts of the whitespace that summary s holds whole.
space_facts spaces_of(const fact_sum &s) {
    space_facts f;
    f.length = s.len;
    f.lead = edge_bytes(s.lead, s.lead_len);
    f.trail = edge_bytes(s.trail, s.trail_len);
    f.lead_len = s.lead_len;
    f.trail_len = s.trail_len;
    f.all_space = s.flags & sum_all_space;
    for (int i = 0; i < 3; i++) f.ends[i] = (s.ends >> i) & 1;
    return f;
}

// Whether the whitespace of c and r, held whole, is the same.
sum_verdict whitespace_verdict(const fact_sum &c, const fact_sum &r) {
    if (c.lead_len > sum_edge || r.lead_len > sum_edge || c.trail_len > sum_edge ||
        r.trail_len > sum_edge)
        return sum_open;
    const bool spaces = (c.flags | r.flags) & sum_all_space;
    if (c.lead_len == r.lead_len && c.lead == r.lead &&
        (spaces || (c.trail_len == r.trail_len && c.trail == r.trail)) &&
        (!c.ends || !r.ends || c.ends == r.ends))
        return sum_passes;
    return sum_fails;
}
} // namespace

sum_verdict sums_verdict(int k, const fact_sum &c, const fact_sum &r) {
    if (k == check_untranslated) {
        if (c.len == 0) return r.len ? sum_fails : sum_passes;
        const bool same = (r.flags & sum_reference) && c.len == r.len && c.crc == r.crc;
        return same ? sum_open : sum_passes;
    }
    if (k == check_entities) return c.flags & sum_entity_fault ? sum_open : sum_passes;
    if (c.len == 0 || r.len == 0) return sum_passes;
    if (k == check_whitespace) return whitespace_verdict(c, r);
    if (c.shape != r.shape || ((c.flags ^ r.flags) & sum_positioned)) return sum_open;
    const unsigned fault = k == check_braces   ? sum_brace_fault
                           : k == check_markup ? sum_markup_fault
                                               : 0;
    return (c.flags & fault) && !(r.flags & fault) ? sum_open : sum_passes;
}

bool sums_pass(unsigned set, const fact_sum &c, const fact_sum &r) {
    if (set & (1u << check_untranslated)) {
        const bool same = (r.flags & sum_reference) && c.len == r.len && c.crc == r.crc;
        if (c.len == 0 ? r.len != 0 : same) return false;
    }
    if ((set & (1u << check_entities)) && (c.flags & sum_entity_fault)) return false;
    if (c.len == 0 || r.len == 0) return true;
    if ((set & (1u << check_whitespace)) && whitespace_verdict(c, r) != sum_passes) return false;
    const unsigned faults = (set & (1u << check_braces) ? sum_brace_fault : 0) |
                            (set & (1u << check_markup) ? sum_markup_fault : 0);
    if (c.flags & ~r.flags & faults) return false;
    return c.shape == r.shape && !((c.flags ^ r.flags) & sum_positioned);
}

bool sums_settle(int k, const fact_sum &c, const fact_sum &r, std::string *detail) {
    detail->clear();
    const sum_verdict v = sums_verdict(k, c, r);
    if (v != sum_fails) return v == sum_passes;
    if (k == check_whitespace) {
        *detail = compare_spaces(spaces_of(c), spaces_of(r));
    } else {
        text_facts fc(1u << k, 0), fr(1u << k, 0);
        fr.length = r.len;
        *detail = compare_facts(k, fc, fr, r.flags & sum_reference);
    }
    return true;
}

fact_table::fact_table(unsigned set, bool crc, bool references)
    : set_(set), crc_(crc), references_(references) {}

fact_sum &fact_table::slot(uint32_t id) {
    const size_t b = id / records_per_block;
    if (b >= blocks_.size()) blocks_.resize(b + 1);
    if (!blocks_[b]) blocks_[b].reset(new fact_sum[records_per_block]);
    return blocks_[b][id % records_per_block];
}

const fact_sum *fact_table::get(const tag_entry *e) const {
    const size_t b = e->id / records_per_block;
    if (b >= blocks_.size() || !blocks_[b]) return nullptr;
    const fact_sum &s = blocks_[b][e->id % records_per_block];
    return s.flags & sum_taken ? &s : nullptr;
}

void fact_table::seen(forward_window &w, const tag_entry *e, int64_t off, int64_t n,
                      bool reference) {
    if (reference && !references_) return;
    fact_sum &s = slot(e->id);
    if (!reference && (s.flags & sum_reference)) return;
    const char *at = nullptr;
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
                return;
            }
            held = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(held), end - p));
            f.feed(at, held);
            p += static_cast<int64_t>(held);
        }
        f.end();
        s = sum_facts(f, crc_);
    }
    if (reference) s.flags |= sum_reference;
}
