// Generated source and destination pairs: the pseudo-random numbers that
// the benchmarks and the tests draw from, and the benchmark's pair of
// localization files. Each entry carries a tag, an English and a Russian
// text (10 to 400 bytes; Russian words are bytes of 0xC0 and above); about
// 500 bytes per entry. Most tags stand in both files in the same order,
// about 3% only in the source and 3% only in the destination, and the two
// Russian texts of a shared tag nearly always differ in length.
#ifndef PAIRS_H
#define PAIRS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Pseudo-random numbers (splitmix64): the same sequence for the same seed s.
struct rng {
    uint64_t s;
    uint64_t next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number from 0 to n - 1 (0 when n is 0).
    size_t below(size_t n) { return n ? static_cast<size_t>(next() % n) : 0; }
    // A number from lo to hi.
    size_t range(size_t lo, size_t hi) { return lo + below(hi - lo + 1); }
    // True percent times in a hundred.
    bool chance(unsigned percent) { return below(100) < percent; }
};

// A text of exactly len bytes: words separated by spaces, some punctuation;
// with russian, about 60% of the words are made of high bytes.
inline std::string pair_text(rng &r, size_t len, bool russian) {
    static const char punct[] = ".,!?:;";
    std::string t;
    while (t.size() < len) {
        if (!t.empty()) t += r.below(8) == 0 ? punct[r.below(6)] : ' ';
        bool high = russian && r.below(10) < 6;
        for (unsigned n = 2 + r.below(8); n > 0 && t.size() < len; n--)
            t +=
                high ? static_cast<char>(0xC0 + r.below(64)) : static_cast<char>('a' + r.below(26));
    }
    t.resize(len);
    return t;
}

inline std::string pair_entry(unsigned id, const std::string &en, const std::string &ru) {
    static const char *areas[] = {"menu", "dialog", "quest", "item", "npc", "hint"};
    char head[64];
    snprintf(head, sizeof head, "<TEXT>\n  <Tag>%s_%07u</Tag>\n  <English>", areas[id % 6], id);
    return head + en + "</English>\n  <Russian>" + ru + "</Russian>\n</TEXT>\n";
}

inline void put(FILE *f, const std::string &s) {
    fwrite(s.data(), 1, s.size(), f);
}

// Writes the pair of n entries each for seed to src and dst, or only walks
// through it when both are null: with merged, every shared tag but the one
// of id keep_id carries the source's Russian text in the destination too.
// With mix, each destination entry trades places with the one in front of
// it mix times in a hundred (drawn from numbers of their own, so that the
// entries are those of the same pair without mix), as entries that were
// added or moved by hand stand out of the source's order.
// Returns the id of the last tag that both files carry. Write errors are
// left for the caller to find when it closes the files.
inline unsigned write_pair(unsigned n, uint64_t seed, FILE *src, FILE *dst, bool merged,
                           unsigned keep_id, unsigned mix = 0) {
    rng r{seed}, order{~seed};
    const char *head = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<TEXTS>\n";
    if (src) fputs(head, src), fputs(head, dst);
    unsigned in_src = 0, in_dst = 0, last_shared = 0;
    std::string held; // the destination entry that waits for the next one
    for (unsigned id = 0; in_src < n || in_dst < n; id++) {
        unsigned kind = r.below(100); // < 3: destination only; 3 to 5: source only
        bool to_src = in_src < n && kind >= 3, to_dst = in_dst < n && (kind < 3 || kind >= 6);
        if (!to_src && !to_dst) to_src = in_src < n, to_dst = in_dst < n;
        std::string en = pair_text(r, 10 + r.below(391), false);
        size_t src_len = 10 + r.below(391), dst_len = 10 + r.below(391);
        if (dst_len == src_len && r.below(10) != 0) dst_len = src_len == 400 ? 10 : src_len + 1;
        std::string src_ru = pair_text(r, src_len, true), dst_ru = pair_text(r, dst_len, true);
        if (to_src && to_dst) {
            last_shared = id;
            if (merged && id != keep_id) dst_ru = src_ru;
        }
        if (to_src && src) put(src, pair_entry(id, en, src_ru));
        if (to_dst && dst) {
            std::string e = pair_entry(id, en, dst_ru);
            if (!mix) {
                put(dst, e);
            } else if (held.empty()) {
                held = e;
            } else if (order.chance(mix)) {
                put(dst, e);
                put(dst, held);
                held.clear();
            } else {
                put(dst, held);
                held = e;
            }
        }
        in_src += to_src;
        in_dst += to_dst;
    }
    if (dst) put(dst, held);
    if (src) fputs("</TEXTS>\n", src), fputs("</TEXTS>\n", dst);
    return last_shared;
}

#endif
