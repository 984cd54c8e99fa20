// The marker search: literal byte strings found in a file read forward
// through a window.
#ifndef SEARCH_H
#define SEARCH_H

#include "io/window.h"
#include "text/text_form.h"

#include <cstddef>
#include <cstdint>

// A file position past any file: a search up to it is bounded by the end of
// the file alone.
const int64_t no_limit = INT64_MAX;

// A marker to search for, with the byte the search looks for first: the one
// least likely to stand in text, so that the scan seldom stops in vain. The
// scan of an entry stops only where the marker's last byte stands at its
// distance behind the pivot too (unless the pivot is the last byte), and
// compares a candidate with fixed-size loads of its first and last bytes;
// where sixteen bytes from the candidate on are held, with one masked
// compare of them.
struct marker {
    explicit marker(const char *str);

    const char *s;
    size_t len;
    size_t pivot;   // index in s of the byte looked for first
    size_t second;  // index in s of the byte tested with it: the last, or the pivot
    uint64_t head;  // the first eight bytes of s (its first four below eight) as loaded, or 0
    uint64_t tail;  // the last eight bytes of s (its last four below eight) as loaded, or 0
    // The first sixteen bytes of s as two words loaded, zeros past its end
    // (pat), and which bytes of the words are those of s (mask).
    uint64_t pat[2], mask[2];
};

// The three markers of the entries of one scan, the text's, its start's
// and its end's, with what the marker walk works out of them: made once
// for a scan and used for every entry. Each one's probe is the test of a
// candidate: its pivot byte, the byte gap positions behind it (its last),
// back, the bytes of the marker before its pivot, and the marker's length
// and its bytes as loaded (marker's head, tail, pat and mask) beside them.
struct mark_set {
    mark_set(const marker &text, const marker &start, const marker &end);

    struct probe {
        const marker *m;
        char piv, sec;
        size_t gap, back, len;
        uint64_t head, tail;
        uint64_t pat[2], mask[2];
    };
    probe text, start, end;
    size_t before; // the most bytes a candidate has before its pivot
    size_t behind; // the most it has from its pivot on
    size_t reach;  // the most bytes a compare loads from a pivot on: behind, or sixteen
    bool empty;    // whether one of them is empty
};

// A window of up to cap bytes of a file in buf, read forward. Bytes from
// keep on stay in the window across refills as long as the bytes asked for
// fit behind them, so that the searches of one entry, which all start
// behind its "<Tag>", read the file only once. A failed read counts as the
// end of the file; the window's err and err_at keep the first one.
struct forward_window {
    forward_window(int fd, char *buf, size_t cap);

    // Makes the bytes from p on available, need of them unless the file
    // ends first. Points *at to the byte at p and returns how many are held
    // from there on (fewer than need only at the end of the file, or when
    // need exceeds cap).
    size_t get(int64_t p, size_t need, const char **at);

    // Position just behind the first occurrence of m that starts at or
    // after p and ends at or before limit, or -1.
    int64_t find(int64_t p, const marker &m, int64_t limit);

    // The same, for a marker that usually stands a few bytes behind p: the
    // first bytes from p on are looked at one by one before a search.
    int64_t find_near(int64_t p, const marker &m, int64_t limit);

    // What the markers of one entry give, found in one walk from p on:
    // next, behind the first text that starts at or after p, or -1; s,
    // behind the first start that starts at or after p and ends at or
    // before the start of that text (anywhere when there is none), or -1;
    // t, behind the first end that starts at or after s within the same
    // bound, or -1 (also when s is). The same as find for next, then for s
    // and t up to that bound, bytes looked at once where the window allows.
    struct marks {
        int64_t next, s, t;
    };
    // The second form takes the markers as a scan's mark_set, worked out
    // once for all its entries; the first works it out on each call.
    marks find_marks(int64_t p, const marker &text, const marker &start, const marker &end);
    marks find_marks(int64_t p, const mark_set &ms);

    // Of the n bytes from p on (those before the end of the file), a whole
    // text: what form makes of them into *st (counted to their end), their
    // text_sum into *sum, and their text_digest into *digest, each when it
    // is given.
    void text_facts(int64_t p, int64_t n, const text_form *form, form_state *st, uint32_t *sum,
                    uint64_t *digest = nullptr);

    window w;
    int64_t keep = -1; // position whose bytes a refill keeps, or -1
    // Whether find_marks may test 32 bytes at once where the processor
    // can (AVX2); false keeps it to 16 (SSE2), the same results.
    bool wide = true;
};

#endif
