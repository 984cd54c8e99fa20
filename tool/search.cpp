// Markers, the forward window and the search for a marker in it.
#include "search.h"

#include "retextor.h"
#include "textsum.h"

#include <cstring>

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
            if (std::memcmp(q - m.pivot, m.s, m.len) == 0) return p + (q - m.pivot - at) + n;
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
    for (int64_t i = 0; i < near; i++)
        if (at[i] == m.s[0] && std::memcmp(at + i, m.s, m.len) == 0) return p + i + n;
    return find(p + near, m, limit);
}

namespace {
// The number of bytes of 0x80 and above among the n bytes at p: eight at a
// time, their top bits added up in the eight bytes of a word (at most 255
// words before the bytes are summed).
int64_t high_bytes(const char *p, size_t n) {
    const uint64_t ones = 0x0101010101010101u, low_halves = 0x00FF00FF00FF00FFu;
    int64_t count = 0;
    while (n >= 8) {
        size_t words = n / 8 < 255 ? n / 8 : 255;
        uint64_t lanes = 0;
        for (size_t j = 0; j < words; j++, p += 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            lanes += (w >> 7) & ones;
        }
        n -= 8 * words;
        uint64_t pairs = (lanes & low_halves) + ((lanes >> 8) & low_halves);
        count += static_cast<int64_t>((pairs * 0x0001000100010001u) >> 48);
    }
    for (; n > 0; p++, n--) count += static_cast<unsigned char>(*p) >> 7;
    return count;
}
} // namespace

void forward_window::text_facts(int64_t p, int64_t n, int64_t *high, uint32_t *sum) {
    int64_t count = 0;
    text_sum s;
    while (n > 0) {
        const char *at;
        size_t held =
            get(p, static_cast<uint64_t>(n) < w.cap ? static_cast<size_t>(n) : w.cap, &at);
        if (held == 0) break;
        if (static_cast<int64_t>(held) > n) held = static_cast<size_t>(n);
        if (high) count += high_bytes(at, held);
        if (sum) s.add(at, held);
        p += static_cast<int64_t>(held);
        n -= static_cast<int64_t>(held);
    }
    if (high) *high = count;
    if (sum) *sum = s.value();
}

int64_t run_upto(int fd, int64_t off, const char *str) {
    if (off < 0) return -1;
    forward_window w(fd, buf2, buf_size);
    return w.find(off, marker(str), no_limit);
}
