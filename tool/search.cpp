// Markers, the forward window and the search for a marker in it.
#include "search.h"

#include "textdigest.h"
#include "textsum.h"

#include <cstring>
#include <initializer_list>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
// Upper-case letters, rarest first, then digits and punctuation, then
// lower-case letters; spaces, markup characters and high bytes last.
int cost(char c) {
    static const char upper[] = "ZQXJKVBPYGFWMUCLDRHSNIOATE";
    static const char lower[] = "zqxjkvbpygfwmucldrhsnioate";
    if (c >= 'A' && c <= 'Z') return static_cast<int>(std::strchr(upper, c) - upper);
    if (c >= 'a' && c <= 'z') return 50 + static_cast<int>(std::strchr(lower, c) - lower);
    if (c >= '0' && c <= '9') return 30;
    if (c > ' ' && c < 0x7F && !std::strchr("<>/=\"'", c)) return 40;
    return 100;
}
} // namespace

marker::marker(const char *str) : s(str), len(std::strlen(str)), pivot(0) {
    int best = cost(s[0]);
    for (size_t i = 1; i < len; i++)
        if (cost(s[i]) < best) best = cost(s[i]), pivot = i;
}

namespace {
// Whether the bytes at p are those of m.
bool same(const char *p, const marker &m) {
    for (size_t i = 0; i < m.len; i++)
        if (p[i] != m.s[i]) return false;
    return true;
}

// The first byte in [q, stop) that is a or b, or null: thirty-two bytes at
// a time where the processor has the instructions for it.
const char *find_either(const char *q, const char *stop, char a, char b) {
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
    for (; stop - q >= 32; q += 32) {
        __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
        __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + 16));
        lo = _mm_or_si128(_mm_cmpeq_epi8(lo, va), _mm_cmpeq_epi8(lo, vb));
        hi = _mm_or_si128(_mm_cmpeq_epi8(hi, va), _mm_cmpeq_epi8(hi, vb));
        unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(lo)) |
                        static_cast<unsigned>(_mm_movemask_epi8(hi)) << 16;
        if (hits) return q + __builtin_ctz(hits);
    }
#endif
    for (; q < stop; q++)
        if (*q == a || *q == b) return q;
    return nullptr;
}
} // namespace

forward_window::forward_window(int fd, char *buf, size_t cap) : w(fd, buf, cap) {}

size_t forward_window::get(int64_t p, size_t need, const char **at) {
    int64_t end = w.base + static_cast<int64_t>(w.len);
    if (p < w.base || (p + static_cast<int64_t>(need) > end && !w.ended)) {
        int64_t start = p;
        if (keep >= 0 && keep <= p &&
            p + static_cast<int64_t>(need) <= keep + static_cast<int64_t>(w.cap))
            start = keep;
        w.fill(start, w.cap);
        end = w.base + static_cast<int64_t>(w.len);
    }
    *at = w.at(p);
    return p < end ? static_cast<size_t>(end - p) : 0;
}

int64_t forward_window::find(int64_t p, const marker &m, int64_t limit) {
    const int64_t n = static_cast<int64_t>(m.len);
    if (n == 0) return -1;
    for (;;) {
        if (limit - p < n) return -1;
        const char *at;
        int64_t held = static_cast<int64_t>(get(p, m.len, &at));
        if (held > limit - p) held = limit - p;
        if (held < n) return -1;
        // Candidates start at at[0] to at[held - n]; look for their pivot byte.
        const char *q = at + m.pivot, *stop = at + (held - n) + m.pivot + 1;
        while ((q = static_cast<const char *>(std::memchr(q, m.s[m.pivot], stop - q)))) {
            if (same(q - m.pivot, m)) return p + (q - m.pivot - at) + n;
            q++;
        }
        p += held - n + 1;
    }
}

int64_t forward_window::find_near(int64_t p, const marker &m, int64_t limit) {
    // Every start in [p, p + near) is tried when the window holds, and the
    // limit allows, the whole marker at each; the search goes on behind.
    const int64_t near = 16, n = static_cast<int64_t>(m.len);
    if (n == 0 || p < w.base || p + near + n > w.base + static_cast<int64_t>(w.len) ||
        p + near + n > limit)
        return find(p, m, limit);
    const char *at = w.at(p);
#if defined(__SSE2__)
    // The starts whose first byte is right, all sixteen compared at once.
    const __m128i first = _mm_set1_epi8(m.s[0]);
    unsigned starts = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)), first)));
    for (; starts; starts &= starts - 1) {
        int i = __builtin_ctz(starts);
        if (same(at + i, m)) return p + i + n;
    }
#else
    for (int64_t i = 0; i < near; i++)
        if (at[i] == m.s[0] && same(at + i, m)) return p + i + n;
#endif
    return find(p + near, m, limit);
}

forward_window::marks forward_window::find_marks(int64_t p, const marker &text, const marker &start,
                                                 const marker &end) {
    marks r = {-1, -1, -1};
    // Every byte is looked at for the pivot of text and for that of the
    // marker still wanted, in the order of the file. The occurrences of one
    // marker turn up in the order of their starts, and one that turns up
    // behind the pivot of the next text ends behind its start, so the walk
    // ends with that text. The window must hold every candidate whole:
    // markers too long for that are searched one by one.
    size_t before = 0, behind = 0; // the most bytes a candidate has before / from its pivot
    for (const marker *m : {&text, &start, &end}) {
        if (m->len == 0) before = behind = w.cap;
        if (m->pivot > before) before = m->pivot;
        if (m->len - m->pivot > behind) behind = m->len - m->pivot;
    }
    if (before + behind > w.cap / 2) {
        r.next = find(p, text, no_limit);
        int64_t bound = r.next < 0 ? no_limit : r.next - static_cast<int64_t>(text.len);
        r.s = find(p, start, bound);
        r.t = r.s < 0 ? -1 : find(r.s, end, bound);
        return r;
    }
    const char tx = text.s[text.pivot];
    const marker *want = &start; // null once both markers are found
    int64_t low = p;             // where the wanted marker's occurrences may start
    for (int64_t q = p;;) {
        int64_t from = q - static_cast<int64_t>(before) < p ? p : q - static_cast<int64_t>(before);
        const char *at;
        int64_t held = static_cast<int64_t>(get(from, static_cast<size_t>(q - from) + behind, &at));
        const int64_t last = from + held; // the end of the bytes held
        int64_t stop = w.ended ? last : last - static_cast<int64_t>(behind) + 1;
        if (q >= stop) break; // the file ends
        const char *h = at + (q - from), *hend = at + (stop - from);
        for (;;) {
            h = want ? find_either(h, hend, tx, want->s[want->pivot])
                     : static_cast<const char *>(std::memchr(h, tx, static_cast<size_t>(hend - h)));
            if (!h) break;
            const int64_t pos = from + (h - at);
            if (want && *h == want->s[want->pivot]) {
                const int64_t c = pos - static_cast<int64_t>(want->pivot);
                if (c >= low && c + static_cast<int64_t>(want->len) <= last &&
                    same(at + (c - from), *want)) {
                    int64_t behind_it = c + static_cast<int64_t>(want->len);
                    if (want == &start)
                        r.s = low = behind_it, want = &end;
                    else
                        r.t = behind_it, want = nullptr;
                }
            }
            if (*h == tx) {
                const int64_t c = pos - static_cast<int64_t>(text.pivot);
                if (c >= p && c + static_cast<int64_t>(text.len) <= last &&
                    same(at + (c - from), text)) {
                    r.next = c + static_cast<int64_t>(text.len);
                    if (r.s > c) r.s = -1;
                    if (r.s < 0 || r.t > c) r.t = -1;
                    return r;
                }
            }
            h++;
        }
        if (w.ended) break;
        q = stop;
    }
    if (r.s < 0) r.t = -1;
    return r;
}

void forward_window::text_facts(int64_t p, int64_t n, const text_form *form, form_state *st,
                                uint32_t *sum, uint64_t *digest) {
    text_sum s;
    text_digest d;
    while (n > 0) {
        const char *at;
        size_t held =
            get(p, static_cast<uint64_t>(n) < w.cap ? static_cast<size_t>(n) : w.cap, &at);
        if (held == 0) break;
        if (static_cast<int64_t>(held) > n) held = static_cast<size_t>(n);
        if (form) form->count(at, held, st);
        if (sum) s.add(at, held);
        if (digest) d.add(at, held);
        p += static_cast<int64_t>(held);
        n -= static_cast<int64_t>(held);
    }
    if (form) form->end(st);
    if (sum) *sum = s.value();
    if (digest) *digest = d.value();
}
