// Whether a destination region holds, byte for byte, the new text that its
// source entry gives it: one comparison for the pass, which reads the
// region's old bytes through a reader, and for the destination's scan,
// which has them in its window.
#ifndef NEW_TEXT_H
#define NEW_TEXT_H

#include "io/window.h"
#include "scan/entry.h"
#include "text/text_style.h"
#include "text/textsum.h"

#include <cstdint>
#include <cstring>

// What same_new_text finds.
enum new_text_verdict {
    text_differs = 0,     // the region holds something else
    text_held = 1,        // the region holds exactly the new text
    text_unread = -1,     // the source could not be read at *failed
    old_unread = -2,      // the region's bytes could not be read at *failed
    text_changed = -3,    // the source's text is not the one its scan summed
};

// The work room of same_new_text: the source's reader, whose views are of
// at most piece bytes, and for texts that a form encodes a buffer of len
// bytes, written up to flush_at as the copy loop writes it.
struct new_text_room {
    cached_reader &source;
    int64_t piece;
    char *out;
    int64_t flush_at, len;
};

// Compares the bytes from at to end of a region with the new text of
// source entry src in style: the prefix, then the text as the copy loop
// makes it, read through r.source and checked against the sum its scan
// took. old(p, n) gives the region's n bytes at p, or null (errno set)
// when they cannot be read; it is asked only for bytes inside the region.
// Returns a new_text_verdict, with *failed set where a read failed.
template <class Old>
int same_new_text(const text_style &style, const new_text_room &r, const tag_entry *src,
                  int64_t at, int64_t end, Old &&old, int64_t *failed) {
    const char *was;
    const int64_t pre = style.prefix_len;
    if (pre) {
        if (end - at < pre) return text_differs;
        if (!(was = old(at, static_cast<size_t>(pre)))) return *failed = at, old_unread;
        if (std::memcmp(was, style.prefix, static_cast<size_t>(pre)) != 0) return text_differs;
        at += pre;
    }
    // Without references the source's bytes are the text, with them a
    // buffer of it at a time.
    text_sum sum;
    form_state st;
    for (int64_t from = src->text_off, left = src->text_len; left > 0;) {
        int64_t n = left < r.piece ? left : r.piece;
        const char *text = r.source.view(from, static_cast<size_t>(n));
        if (!text) return *failed = from, text_unread;
        sum.add(text, static_cast<size_t>(n));
        for (int64_t i = 0; i < n;) {
            const char *made = text + i;
            int64_t o = n - i;
            if (!style.form->verbatim()) {
                o = 0;
                style.form->encode(text, &i, n, r.out, &o, r.flush_at, r.len, &st);
                made = r.out;
            } else {
                i = n;
            }
            if (o > end - at) return text_differs;
            if (!(was = old(at, static_cast<size_t>(o)))) return *failed = at, old_unread;
            if (std::memcmp(was, made, static_cast<size_t>(o)) != 0) return text_differs;
            at += o;
        }
        from += n;
        left -= n;
    }
    if (sum.value() != src->sum) return text_changed;
    return at == end ? text_held : text_differs;
}

#endif
