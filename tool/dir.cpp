// Marker search and the entry directory of a file.
#include "dir.h"

#include "micro.h"
#include "names.h"
#include "platform.h"
#include "retextor.h"

#include <cstring>
#include <string>

tag_entry *first_tag_f1, *last_tag_f1;
tag_entry *first_tag_f2, *last_tag_f2;

namespace {
const int64_t no_limit = INT64_MAX;

// A marker to search for, with the byte the search looks for first: the one
// least likely to stand in text, so that the scan seldom stops in vain.
struct marker {
    const char *s;
    size_t len;
    size_t pivot;

    explicit marker(const char *str) : s(str), len(std::strlen(str)), pivot(0) {
        int best = cost(s[0]);
        for (size_t i = 1; i < len; i++)
            if (cost(s[i]) < best) best = cost(s[i]), pivot = i;
    }

    // Upper-case letters, rarest first, then digits and punctuation, then
    // lower-case letters; spaces, markup characters and high bytes last.
    static int cost(char c) {
        static const char upper[] = "ZQXJKVBPYGFWMUCLDRHSNIOATE";
        static const char lower[] = "zqxjkvbpygfwmucldrhsnioate";
        if (c >= 'A' && c <= 'Z') return static_cast<int>(std::strchr(upper, c) - upper);
        if (c >= 'a' && c <= 'z') return 50 + static_cast<int>(std::strchr(lower, c) - lower);
        if (c >= '0' && c <= '9') return 30;
        if (c > ' ' && c < 0x7F && !std::strchr("<>/=\"'", c)) return 40;
        return 100;
    }
};

// A window of up to buf_size bytes of a file in buf2, read forward. Bytes
// from keep on stay in the window across refills as long as the bytes asked
// for fit behind them, so that the searches of one entry, which all start
// behind its "<Tag>", read the file only once.
struct window {
    int fd;
    int64_t base = 0;    // file position of buf2[0]
    size_t len = 0;      // bytes held
    bool at_end = false; // the file ends at base + len
    int64_t keep = -1;
    int err = 0; // errno of the first failed read
    int64_t err_at = 0;

    explicit window(int f) : fd(f) {}

    // Makes the bytes from p on available, need of them unless the file
    // ends first. Points *at to the byte at p and returns how many are held
    // from there on (fewer than need only at the end of the file, or when
    // need exceeds buf_size).
    size_t get(int64_t p, size_t need, const char **at) {
        int64_t end = base + static_cast<int64_t>(len);
        if (p < base || (p + static_cast<int64_t>(need) > end && !at_end)) refill(p, need);
        end = base + static_cast<int64_t>(len);
        *at = buf2 + (p - base);
        return p < end ? static_cast<size_t>(end - p) : 0;
    }

    void refill(int64_t p, size_t need) {
        int64_t start = p;
        if (keep >= 0 && keep <= p && p + static_cast<int64_t>(need) <= keep + buf_size)
            start = keep;
        int64_t end = base + static_cast<int64_t>(len);
        if (start >= base && start < end) {
            len = static_cast<size_t>(end - start);
            std::memmove(buf2, buf2 + (start - base), len);
        } else {
            len = 0;
        }
        base = start;
        at_end = false;
        while (len < buf_size) {
            int64_t r =
                plat_read_at(fd, base + static_cast<int64_t>(len), buf2 + len, buf_size - len);
            if (r <= 0) {
                if (r < 0 && !err) {
                    err = errno;
                    err_at = base + static_cast<int64_t>(len);
                }
                at_end = true;
                break;
            }
            len += static_cast<size_t>(r);
        }
    }

    // Position just behind the first occurrence of m that starts at or
    // after p and ends at or before limit, or -1.
    int64_t find(int64_t p, const marker &m, int64_t limit) {
        const int64_t n = static_cast<int64_t>(m.len);
        if (n == 0) return -1;
        for (;;) {
            if (limit - p < n) return -1;
            const char *w;
            int64_t held = static_cast<int64_t>(get(p, m.len, &w));
            if (held > limit - p) held = limit - p;
            if (held < n) return -1;
            // Candidates start at w[0] to w[held - n]; look for their pivot byte.
            const char *q = w + m.pivot, *stop = w + (held - n) + m.pivot + 1;
            while ((q = static_cast<const char *>(std::memchr(q, m.s[m.pivot], stop - q)))) {
                if (std::memcmp(q - m.pivot, m.s, m.len) == 0) return p + (q - m.pivot - w) + n;
                q++;
            }
            p += held - n + 1;
        }
    }

    // Number of bytes of 0x80 and above among the len bytes from p on.
    int64_t high_bytes(int64_t p, int64_t n) {
        int64_t count = 0;
        while (n > 0) {
            const char *w;
            size_t held = get(p, n < buf_size ? static_cast<size_t>(n) : size_t{buf_size}, &w);
            if (held == 0) break;
            if (static_cast<int64_t>(held) > n) held = static_cast<size_t>(n);
            for (size_t i = 0; i < held; i++) count += static_cast<unsigned char>(w[i]) >> 7;
            p += static_cast<int64_t>(held);
            n -= static_cast<int64_t>(held);
        }
        return count;
    }
};

const marker text1("<TEXT>");
const marker text2("<Tag>");
const marker text3("</Tag>");

unsigned long long hex(int64_t v) {
    return static_cast<unsigned long long>(v);
}
} // namespace

int64_t run_upto(int fd, int64_t off, const char *str) {
    if (off < 0) return -1;
    window w(fd);
    return w.find(off, marker(str), no_limit);
}

int get_dir(int fd, tag_entry **first, tag_entry **last, const char *start_marker,
            const char *end_marker) {
    name_index &index = dir_index(first, *first == nullptr);
    window w(fd);
    const marker start(start_marker), end(end_marker);
    int64_t off = 0, next = -1;
    for (;;) {
        // The next "<TEXT>" is known when the last entry looked for it.
        w.keep = -1;
        int64_t a = next >= 0 ? next : w.find(off, text1, no_limit);
        if (a < 0) break;
        off = w.find(a, text2, no_limit);
        if (off < 0) break;

        // The name: the bytes up to "</Tag>" among the buf_size - 1 bytes
        // behind "<Tag>", where a NUL byte ends the look: a NUL in front of
        // the first "</Tag>" leaves none to be found.
        w.keep = off;
        int64_t close = w.find(off, text3, off + (buf_size - 1));
        next = -1;
        const char *at = nullptr;
        size_t name_len = 0;
        if (close >= 0) {
            name_len = static_cast<size_t>(close - static_cast<int64_t>(text3.len) - off);
            if (w.get(off, name_len, &at) < name_len) break; // a read failed
            if (std::memchr(at, 0, name_len)) close = -1;
        }
        if (close < 0) {
            wrlog("Error: </Tag> not found at %08llX\n", hex(off));
            continue;
        }
        tag_entry *e = new_entry();
        e->name = new_name(at, name_len);
        e->tag_off = off;

        e->prev = *last;
        if (*last)
            (*last)->next = e;
        else
            *first = e;
        *last = e;

        // The index's slot for the name is fetched while the markers are
        // looked for; the warnings still come first in the log.
        uint32_t hash = tag_hash(e->name);
        index.prefetch(hash);

        // Both markers must lie before the next entry's "<TEXT>", so that
        // an entry without them never takes the next entry's text.
        next = w.find(off, text1, no_limit);
        int64_t bound = next < 0 ? no_limit : next - static_cast<int64_t>(text1.len);
        int64_t s = w.find(off, start, bound);
        int64_t t = s < 0 ? -1 : w.find(s, end, bound);

        tag_entry *rep = index.find(e->name, hash);
        if (rep) {
            for (uint32_t i = 0; i < rep->same; i++)
                wrlog("Warning: Tag '%s' already exists\n", e->name);
            rep->same++;
        } else {
            e->same = 1;
            index.put(e, hash);
        }
        if (t < 0) {
            if (s >= 0) e->text_off = s;
            wrlog("get_dir: %s not found\n", s < 0 ? start_marker : end_marker);
            if (next < 0) break;
            continue;
        }
        e->text_off = s;
        e->text_len = t - s - static_cast<int64_t>(end.len);
        e->flags |= tag_has_text;
        if (uuencode) e->extra = 5 * w.high_bytes(s, e->text_len);
        if (rep && !(rep->flags & tag_has_text)) {
            e->same = rep->same;
            index.put(e, hash, rep);
        }
        if (next < 0) break;
    }
    if (w.err) {
        wrlog("get_dir: read failed at %08llX: %s\n", hex(w.err_at), plat_errtext(w.err));
        return -1;
    }
    return 0;
}

namespace {
// Writes v as at least eight upper-case hexadecimal digits, as "%08llX"
// does, and returns the position behind them.
char *put_hex(char *p, uint64_t v) {
    char digits[16];
    int n = 0;
    do digits[n++] = "0123456789ABCDEF"[v & 15];
    while (v >>= 4);
    while (n < 8) digits[n++] = '0';
    while (n > 0) *p++ = digits[--n];
    return p;
}
} // namespace

void list_dir(const tag_entry *first) {
    // The lines are built here and logged whole: a directory has as many
    // lines as entries, and printf's number conversions would cost more
    // than the rest of the line.
    std::string line;
    long long count = 0;
    for (const tag_entry *e = first; e; e = e->next, count++) {
        size_t name_len = std::strlen(e->name);
        line.resize(3 * 17 + name_len + 2);
        char *p = &line[0];
        p = put_hex(p, static_cast<uint64_t>(e->tag_off));
        *p++ = ' ';
        p = put_hex(p, static_cast<uint64_t>(e->text_off));
        *p++ = ' ';
        p = put_hex(p, static_cast<uint64_t>(e->text_len));
        *p++ = ' ';
        std::memcpy(p, e->name, name_len);
        p += name_len;
        *p++ = '\n';
        *p = '\0';
        wrlog("%s", line.c_str());
    }
    wrlog("Total: %lld\n", count);
}

void prefetch_tag(tag_entry *const *first, uint32_t hash) {
    dir_index(first).prefetch(hash);
}

tag_entry *find_tag(tag_entry *const *first, const char *name, uint32_t hash) {
    tag_entry *e = dir_index(first).find(name, hash);
    return e && (e->flags & tag_has_text) ? e : nullptr;
}
