// Markers, the forward window and the search for a marker in it.
#include "scan/search.h"

#include "scan/pivot_scan.h"
#include "text/textdigest.h"
#include "text/textsum.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>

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

namespace {
// The eight, or four, bytes at p in one load, in the machine's order: a
// marker's bytes and a candidate's are loaded alike and compared whole.
uint64_t load8(const char *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

uint32_t load4(const char *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
} // namespace

marker::marker(const char *str)
    : s(str), len(std::strlen(str)), pivot(0), second(0), head(0), tail(0) {
    int best = cost(s[0]);
    for (size_t i = 1; i < len; i++)
        if (cost(s[i]) < best) best = cost(s[i]), pivot = i;
    second = pivot + 1 < len ? len - 1 : pivot;
    if (len >= 8)
        head = load8(s), tail = load8(s + len - 8);
    else if (len >= 4)
        head = load4(s), tail = load4(s + len - 4);
    char bytes[16] = {}, keep[16] = {};
    std::memcpy(bytes, s, std::min<size_t>(len, 16));
    std::memset(keep, 0xFF, std::min<size_t>(len, 16));
    for (int i = 0; i < 2; i++) pat[i] = load8(bytes + 8 * i), mask[i] = load8(keep + 8 * i);
}

namespace {
// Whether the sixteen bytes at p begin with those of m, or with its first
// sixteen when it is longer: in one vector where the processor has them.
template <class M> ALWAYS_INLINE bool fits(const char *p, const M &m) {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m.mask));
    const __m128i pat = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m.pat));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, mask), pat)) == 0xFFFF;
#else
    return (((load8(p) & m.mask[0]) ^ m.pat[0]) | ((load8(p + 8) & m.mask[1]) ^ m.pat[1])) == 0;
#endif
}

// Whether the bytes at p are those of m.
ALWAYS_INLINE bool same(const char *p, const marker &m) {
    if (m.len >= 8)
        return load8(p) == m.head && load8(p + m.len - 8) == m.tail &&
               (m.len <= 16 || std::memcmp(p + 8, m.s + 8, m.len - 16) == 0);
    if (m.len >= 4) return load4(p) == m.head && load4(p + m.len - 4) == m.tail;
    for (size_t i = 0; i < m.len; i++)
        if (p[i] != m.s[i]) return false;
    return true;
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
    // A marker of at most sixteen bytes is compared in one go, sixteen
    // bytes from each start on, where the window holds them.
    const int64_t near = 16, n = static_cast<int64_t>(m.len);
    if (n == 0 || n > 16 || p < w.base || p + 2 * near > w.base + static_cast<int64_t>(w.len) ||
        p + near + n > limit)
        return find(p, m, limit);
    const char *at = w.at(p);
#if defined(__SSE2__)
    // The starts whose first byte is right, all sixteen compared at once.
    const __m128i first = _mm_set1_epi8(m.s[0]);
    unsigned starts = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)), first)));
    for (; starts; starts &= starts - 1) {
        const int i = __builtin_ctz(starts);
        if (fits(at + i, m)) return p + i + n;
    }
#else
    for (int64_t i = 0; i < near; i++)
        if (at[i] == m.s[0] && fits(at + i, m)) return p + i + n;
#endif
    return find(p + near, m, limit);
}

namespace {
mark_set::probe probe_of(const marker &m) {
    return {&m,
            m.len ? m.s[m.pivot] : '\0',
            m.len ? m.s[m.second] : '\0',
            m.second - m.pivot,
            m.pivot,
            m.len,
            m.head,
            m.tail,
            {m.pat[0], m.pat[1]},
            {m.mask[0], m.mask[1]}};
}

// Whether the bytes at c are those of q's marker; the sixteen bytes from c
// on, or the marker's length when it is longer, must be held. The bytes
// of a longer one past its sixteenth are compared one by one, without a
// call, so that the walk keeps what it holds in registers.
ALWAYS_INLINE bool matches(const mark_set::probe &q, const char *c) {
    if (!fits(c, q)) return false;
    for (size_t i = 16; i < q.len; i++)
        if (c[i] != q.m->s[i]) return false;
    return true;
}
} // namespace

mark_set::mark_set(const marker &t, const marker &s, const marker &e)
    : text(probe_of(t)), start(probe_of(s)), end(probe_of(e)), before(0), behind(0), reach(16),
      empty(t.len == 0 || s.len == 0 || e.len == 0) {
    for (const marker *m : {&t, &s, &e}) {
        before = std::max(before, m->pivot);
        behind = std::max(behind, m->len - m->pivot);
    }
    reach = std::max(reach, behind);
}

namespace {
// The walk of find_marks over the window: what is found so far, the
// marker still wanted (null once both are found) and where its
// occurrences may start, and where the text's may.
struct mark_walk {
    forward_window::marks r;
    const mark_set &ms;
    const mark_set::probe *want;
    int64_t low;
    const int64_t p;

    // The byte the blocks look for beside the text's pivot.
    char other() const { return want ? want->piv : ms.text.piv; }

    // The candidate of probe q whose pivot is at h, among the bytes at at,
    // which hold the file from from up to last: its start, or -1.
    ALWAYS_INLINE static int64_t start_of(const mark_set::probe &q, const char *at, int64_t from,
                                          const char *last, const char *h, int64_t low) {
        const int64_t c = from + (h - at) - static_cast<int64_t>(q.back);
        if (*h != q.piv || c < low || last - h < static_cast<ptrdiff_t>(q.len - q.back) ||
            h[q.gap] != q.sec)
            return -1;
        const char *at_c = h - q.back;
        if (q.len >= 8 && q.len <= 16)
            return load8(at_c) == q.head && load8(at_c + q.len - 8) == q.tail ? c : -1;
        if (q.len >= 4 && q.len < 8)
            return load4(at_c) == q.head && load4(at_c + q.len - 4) == q.tail ? c : -1;
        if (!same(at_c, *q.m)) return -1;
        return c;
    }

    // Takes the marker wanted, *w, found at c, and moves *w and *lo (low)
    // on: 2 when the one wanted next has another pivot byte, or 0.
    ALWAYS_INLINE int found_wanted(const mark_set::probe **w, int64_t *lo, int64_t c) {
        const char was = (*w)->piv;
        const int64_t behind_it = c + static_cast<int64_t>((*w)->len);
        if (*w == &ms.start)
            r.s = *lo = behind_it, *w = &ms.end;
        else
            r.t = behind_it, *w = nullptr;
        return *w && (*w)->piv != was ? 2 : 0;
    }

    // Settles r with the next text found at c.
    ALWAYS_INLINE void found_text(int64_t c) {
        r.next = c + static_cast<int64_t>(ms.text.len);
        if (r.s > c) r.s = -1;
        if (r.s < 0 || r.t > c) r.t = -1;
    }

    // Takes what stands with its pivot at h: 1 when it is the next text (r
    // is settled), 2 when the marker now wanted has another pivot byte, or
    // 0. Once none is wanted, the blocks' other byte stays as it was: its
    // hits are taken for nothing, fewer than a new look at the block.
    ALWAYS_INLINE int take(const char *at, int64_t from, const char *last, const char *h) {
        int said = 0;
        if (want) {
            const int64_t c = start_of(*want, at, from, last, h, low);
            if (c >= 0) said = found_wanted(&want, &low, c);
        }
        const int64_t c = start_of(ms.text, at, from, last, h, p);
        if (c < 0) return said;
        found_text(c);
        return 1;
    }

    // Looks at every pivot in the blocks of 64 bytes from h up to vend of
    // the bytes at at, which hold the file from from on and ms.reach bytes
    // behind the pivot of any candidate in them, and compares each
    // candidate in one go. Returns true when the next text was found (r is
    // settled). Where a candidate may stand is worked out as the least
    // address of its pivot, and the state is held in variables of its own.
    template <class B>
    ALWAYS_INLINE bool walk_held(const char *at, int64_t from, const char *h, const char *vend) {
        const intptr_t org = reinterpret_cast<intptr_t>(at) - from;
        const mark_set::probe &t = ms.text;
        const intptr_t t_at = org + p + static_cast<intptr_t>(t.back);
        const mark_set::probe *w = want;
        int64_t lo = low;
        intptr_t w_at = w ? org + lo + static_cast<intptr_t>(w->back) : 0;
        B blocks(t.piv, w ? w->piv : t.piv);
        for (; h < vend; h += 64) {
            uint64_t hits = blocks.hits(h);
            while (hits) {
                const char *x = h + __builtin_ctzll(hits);
                hits &= hits - 1;
                if (w && *x == w->piv && reinterpret_cast<intptr_t>(x) >= w_at &&
                    matches(*w, x - w->back)) {
                    const int got =
                        found_wanted(&w, &lo, reinterpret_cast<intptr_t>(x - w->back) - org);
                    if (w) w_at = org + lo + static_cast<intptr_t>(w->back);
                    if (got == 2) {
                        blocks.set_b(w->piv);
                        hits = blocks.hits(h) & (~0ULL << (x - h) << 1);
                    }
                }
                if (*x == t.piv && reinterpret_cast<intptr_t>(x) >= t_at &&
                    matches(t, x - t.back)) {
                    found_text(reinterpret_cast<intptr_t>(x - t.back) - org);
                    return true;
                }
            }
        }
        want = w;
        low = lo;
        return false;
    }

    // Looks at every pivot in [h, hend) of the bytes at at, which hold the
    // file from from up to last, and reach bytes behind the pivot of any
    // candidate in that range unless the file ends first. Returns true
    // when the next text was found (r is settled).
    template <class B>
    ALWAYS_INLINE bool walk(const char *at, int64_t from, const char *last, const char *h,
                            const char *hend) {
        const ptrdiff_t room = std::min(hend - h, last - h - static_cast<ptrdiff_t>(ms.reach));
        if (B::vector && room >= 64) {
            const char *vend = h + room / 64 * 64;
            if (walk_held<B>(at, from, h, vend)) return true;
            h = vend;
        }
        const char tx = ms.text.piv;
        for (; h < hend; h++)
            if ((*h == tx || *h == other()) && take(at, from, last, h) == 1) return true;
        return false;
    }
};

// mark_walk::walk with blocks of sixteen bytes, or without vectors: a
// call of its own, so that the caller, which passes on the walk's state,
// keeps a small frame.
NEVER_INLINE bool walk_narrow(mark_walk &k, const char *at, int64_t from, const char *last,
                              const char *h, const char *hend) {
    return k.walk<narrow_blocks>(at, from, last, h, hend);
}

// mark_walk::walk with blocks of thirty-two bytes, built for AVX2 and
// called only where the processor has it.
#ifdef PIVOT_WIDE
__attribute__((target("avx2"))) bool walk_wide(mark_walk &k, const char *at, int64_t from,
                                               const char *last, const char *h, const char *hend) {
    return k.walk<wide_blocks>(at, from, last, h, hend);
}
#endif

// find_marks for markers too long for the window to hold whole: each one
// searched by itself.
forward_window::marks find_marks_apart(forward_window &w, int64_t p, const mark_set &ms) {
    forward_window::marks r;
    r.next = w.find(p, *ms.text.m, no_limit);
    const int64_t bound = r.next < 0 ? no_limit : r.next - static_cast<int64_t>(ms.text.m->len);
    r.s = w.find(p, *ms.start.m, bound);
    r.t = r.s < 0 ? -1 : w.find(r.s, *ms.end.m, bound);
    return r;
}
} // namespace

forward_window::marks forward_window::find_marks(int64_t p, const marker &text, const marker &start,
                                                 const marker &end) {
    return find_marks(p, mark_set(text, start, end));
}

forward_window::marks forward_window::find_marks(int64_t p, const mark_set &ms) {
    // Every byte is looked at for the pivot of text and for that of the
    // marker still wanted, in the order of the file. The occurrences of one
    // marker turn up in the order of their starts, and one that turns up
    // behind the pivot of the next text ends behind its start, so the walk
    // ends with that text. The window must hold every candidate whole:
    // markers too long for that are searched one by one.
    const size_t before = ms.before, behind = ms.behind;
    if (ms.empty || before + behind > w.cap / 2) return find_marks_apart(*this, p, ms);
    mark_walk k{{-1, -1, -1}, ms, &ms.start, p, p};
#ifdef PIVOT_WIDE
    const bool wide = this->wide && has_wide_blocks();
#endif
    for (int64_t q = p;;) {
        int64_t from = q - static_cast<int64_t>(before) < p ? p : q - static_cast<int64_t>(before);
        const char *at;
        int64_t held = static_cast<int64_t>(get(from, static_cast<size_t>(q - from) + behind, &at));
        const int64_t last = from + held; // the end of the bytes held
        int64_t stop = w.ended ? last : last - static_cast<int64_t>(behind) + 1;
        if (q >= stop) break; // the file ends
        const char *h = at + (q - from), *hend = at + (stop - from);
#ifdef PIVOT_WIDE
        if (wide ? walk_wide(k, at, from, at + held, h, hend)
                 : walk_narrow(k, at, from, at + held, h, hend))
            return k.r;
#else
        if (walk_narrow(k, at, from, at + held, h, hend)) return k.r;
#endif
        if (w.ended) break;
        q = stop;
    }
    if (k.r.s < 0) k.r.t = -1;
    return k.r;
}

void forward_window::text_facts(int64_t p, int64_t n, const text_form *form, form_state *st,
                                uint32_t *sum, uint64_t *digest) {
    // A text the window holds whole, as most are, in one piece.
    const char *at;
    if (n >= 0 && static_cast<uint64_t>(n) <= w.cap &&
        get(p, static_cast<size_t>(n), &at) >= static_cast<size_t>(n)) {
        const size_t len = static_cast<size_t>(n);
        if (form) form->count(at, len, st), form->end(st);
        if (sum) *sum = text_sum_of(at, len);
        if (digest) *digest = text_digest_of(at, len);
        return;
    }
    text_sum s;
    text_digest d;
    while (n > 0) {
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
