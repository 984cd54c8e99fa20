// Marker search and the entry directory of a file.
#include "dir.h"

#include "micro.h"
#include "names.h"
#include "platform.h"
#include "retextor.h"

#include <cstring>

tag_entry *first_tag_f1, *last_tag_f1;
tag_entry *first_tag_f2, *last_tag_f2;

namespace {
const int64_t no_limit = INT64_MAX;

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

    // Position just behind the first occurrence of the n bytes at m that
    // starts at or after p and ends at or before limit, or -1 (also for an
    // empty m). With
    // stop_at_nul the occurrence must also end before the first NUL byte at
    // or after p.
    int64_t find(int64_t p, const char *m, size_t n, int64_t limit, bool stop_at_nul) {
        if (n == 0) return -1;
        for (;;) {
            if (limit - p < static_cast<int64_t>(n)) return -1;
            const char *w;
            size_t held = get(p, n, &w);
            if (static_cast<int64_t>(held) > limit - p) held = static_cast<size_t>(limit - p);
            if (stop_at_nul) {
                if (const void *z = std::memchr(w, 0, held)) {
                    held = static_cast<size_t>(static_cast<const char *>(z) - w);
                    limit = p + static_cast<int64_t>(held);
                }
            }
            if (held < n) return -1;
            const char *q = w, *stop = w + (held - n) + 1;
            while ((q = static_cast<const char *>(std::memchr(q, m[0], stop - q)))) {
                if (std::memcmp(q + 1, m + 1, n - 1) == 0)
                    return p + (q - w) + static_cast<int64_t>(n);
                q++;
            }
            p += static_cast<int64_t>(held - n) + 1;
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

const char text1[] = "<TEXT>";
const char text2[] = "<Tag>";
const char text3[] = "</Tag>";
const size_t text1_len = sizeof text1 - 1, text2_len = sizeof text2 - 1,
             text3_len = sizeof text3 - 1;

unsigned long long hex(int64_t v) {
    return static_cast<unsigned long long>(v);
}
} // namespace

int64_t run_upto(int fd, int64_t off, const char *str) {
    if (off < 0) return -1;
    window w(fd);
    return w.find(off, str, std::strlen(str), no_limit, false);
}

int get_dir(int fd, tag_entry **first, tag_entry **last, const char *start_marker,
            const char *end_marker) {
    name_index &index = dir_index(first);
    window w(fd);
    size_t start_len = std::strlen(start_marker), end_len = std::strlen(end_marker);
    int64_t off = 0;
    for (;;) {
        w.keep = -1;
        int64_t a = w.find(off, text1, text1_len, no_limit, false);
        if (a < 0) break;
        off = w.find(a, text2, text2_len, no_limit, false);
        if (off < 0) break;

        // The name: the bytes up to "</Tag>" among the buf_size - 1 bytes
        // behind "<Tag>", where a NUL byte ends the look.
        w.keep = off;
        int64_t close = w.find(off, text3, text3_len, off + (buf_size - 1), true);
        if (close < 0) {
            wrlog("Error: </Tag> not found at %08llX\n", hex(off));
            continue;
        }
        const char *at;
        size_t name_len = static_cast<size_t>(close - static_cast<int64_t>(text3_len) - off);
        w.get(off, name_len, &at);
        tag_entry *e = new_entry();
        e->name = new_name(at, name_len);
        e->hash = tag_hash(e->name);
        e->tag_off = off;

        tag_entry *rep = index.find(e->name, e->hash);
        if (rep) {
            for (uint32_t i = 0; i < rep->same; i++)
                wrlog("Warning: Tag '%s' already exists\n", e->name);
            rep->same++;
        } else {
            e->same = 1;
            index.put(e);
        }
        e->prev = *last;
        if (*last)
            (*last)->next = e;
        else
            *first = e;
        *last = e;

        // Both markers must lie before the next entry's "<TEXT>", so that
        // an entry without them never takes the next entry's text.
        int64_t next = w.find(off, text1, text1_len, no_limit, false);
        int64_t bound = next < 0 ? no_limit : next - static_cast<int64_t>(text1_len);
        int64_t s = w.find(off, start_marker, start_len, bound, false);
        int64_t t = s < 0 ? -1 : w.find(s, end_marker, end_len, bound, false);
        if (t < 0) {
            if (s >= 0) e->text_off = s;
            wrlog("get_dir: %s not found\n", s < 0 ? start_marker : end_marker);
            if (next < 0) break;
            off = bound;
            continue;
        }
        e->text_off = s;
        e->text_len = t - s - static_cast<int64_t>(end_len);
        e->flags |= tag_has_text;
        if (uuencode) e->extra = 5 * w.high_bytes(s, e->text_len);
        if (rep && !(rep->flags & tag_has_text)) {
            e->same = rep->same;
            index.put(e, rep);
        }
        off = t;
    }
    if (w.err) {
        wrlog("get_dir: read failed at %08llX: %s\n", hex(w.err_at), plat_errtext(w.err));
        return -1;
    }
    return 0;
}

void list_dir(const tag_entry *first) {
    long long count = 0;
    for (const tag_entry *e = first; e; e = e->next, count++)
        wrlog("%08llX %08llX %08llX %s\n", hex(e->tag_off), hex(e->text_off), hex(e->text_len),
              e->name);
    wrlog("Total: %lld\n", count);
}

tag_entry *find_tag(tag_entry *const *first, const char *name, uint32_t hash) {
    tag_entry *e = dir_index(first).find(name, hash);
    return e && (e->flags & tag_has_text) ? e : nullptr;
}
