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
}

namespace {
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

namespace {
mark_set::probe probe_of(const marker &m) {
    mark_set::probe q = {&m,      m.len ? m.s[m.pivot] : '\0', m.len ? m.s[m.second] : '\0',
                         m.second - m.pivot, m.pivot, m.len, m.head, m.tail, {0, 0}, {0, 0}};
    if (m.len <= 16) {
        char bytes[16] = {}, keep[16] = {};
        std::memcpy(bytes, m.s, m.len);
        std::memset(keep, 0xFF, m.len);
        for (int i = 0; i < 2; i++) q.pat[i] = load8(bytes + 8 * i), q.mask[i] = load8(keep + 8 * i);
    }
    return q;
}

// Whether the bytes at c are those of q's marker; the sixteen bytes from c
// on, or the marker's length when it is longer, must be held.
ALWAYS_INLINE bool matches(const mark_set::probe &q, const char *c) {
    if (q.len > 16) return same(c, *q.m);
    return (((load8(c) & q.mask[0]) ^ q.pat[0]) | ((load8(c + 8) & q.mask[1]) ^ q.pat[1])) == 0;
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

    // Takes the marker now wanted, found at c: 2 when the one wanted next
    // has another pivot byte, or 0.
    ALWAYS_INLINE int found_wanted(int64_t c) {
        const char was = want->piv;
        const int64_t behind_it = c + static_cast<int64_t>(want->len);
        if (want == &ms.start)
            r.s = low = behind_it, want = &ms.end;
        else
            r.t = behind_it, want = nullptr;
        return want && want->piv != was ? 2 : 0;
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
            if (c >= 0) said = found_wanted(c);
        }
        const int64_t c = start_of(ms.text, at, from, last, h, p);
        if (c < 0) return said;
        found_text(c);
        return 1;
    }

    // The same, for a pivot behind which the window holds ms.reach bytes:
    // each candidate compared in one go.
    ALWAYS_INLINE int take_held(const char *at, int64_t from, const char *h) {
        int said = 0;
        if (want && *h == want->piv) {
            const int64_t c = from + (h - at) - static_cast<int64_t>(want->back);
            if (c >= low && matches(*want, h - want->back)) said = found_wanted(c);
        }
        if (*h != ms.text.piv) return said;
        const int64_t c = from + (h - at) - static_cast<int64_t>(ms.text.back);
        if (c < p || !matches(ms.text, h - ms.text.back)) return said;
        found_text(c);
        return 1;
    }

    // Looks at every pivot in [h, hend) of the bytes at at, which hold the
    // file from from up to last, and reach bytes behind the pivot of any
    // candidate in that range unless the file ends first. Returns true
    // when the next text was found (r is settled).
    template <class B>
    ALWAYS_INLINE bool walk(const char *at, int64_t from, const char *last, const char *h,
                            const char *hend) {
        const char tx = ms.text.piv;
        const ptrdiff_t room = std::min(hend - h, last - h - static_cast<ptrdiff_t>(ms.reach));
        if (B::vector && room >= 64) {
            B blocks(tx, other());
            for (const char *vend = h + room / 64 * 64; h < vend; h += 64) {
                uint64_t hits = blocks.hits(h);
                while (hits) {
                    const int i = __builtin_ctzll(hits);
                    hits &= hits - 1;
                    const int got = take_held(at, from, h + i);
                    if (got == 1) return true;
                    if (got == 2) {
                        blocks.set_b(other());
                        hits = blocks.hits(h) & (~0ULL << i << 1);
                    }
                }
            }
        }
        for (; h < hend; h++)
            if ((*h == tx || *h == other()) && take(at, from, last, h) == 1) return true;
        return false;
    }
};

// mark_walk::walk with blocks of sixteen bytes, or without vectors: a
// call of its own, so that the caller, which passes on the walk's state,
// keeps a small frame.
NEVER_INLINE bool walk_narrow(mark_walk &k, const char *at, int64_t from, const char *last, const char *h,
                 const char *hend) {
    return k.walk<narrow_blocks>(at, from, last, h, hend);
}

// mark_walk::walk with blocks of thirty-two bytes, built for AVX2 and
// called only where the processor has it.
#ifdef PIVOT_WIDE
__attribute__((target("avx2"))) bool walk_wide(mark_walk &k, const char *at, int64_t from,
                                               const char *last, const char *h,
                                               const char *hend) {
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
    // A digest alone of bytes the window holds, as the reference texts ask.
    const char *at;
    if (!form && !sum && digest && n >= 0 && static_cast<uint64_t>(n) <= w.cap &&
        get(p, static_cast<size_t>(n), &at) >= static_cast<size_t>(n)) {
        *digest = text_digest_of(at, static_cast<size_t>(n));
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
