// Making the copied text of a region: the source's bytes, with uuencode on
// every byte of 0x80 and above as its decimal character reference "&#NNN;",
// behind the prefix txt_tab when insert_tab is on.
#ifndef ENCODE_H
#define ENCODE_H

#include "entry.h"
#include "retextor.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

// The length of the new text that the source entry src gives a region: the
// prefix, its text, and 5 more per high byte when uuencode is on.
inline int64_t new_len(const tag_entry *src) {
    return tab_len + src->text_len + (uuencode ? src->extra : 0);
}

// What each byte becomes with uuencode on, in eight bytes of which the first
// one (below 0x80) or six (the reference) count, so that a byte can be
// stored whole without a branch on its length.
struct ref_table {
    char text[256][8];
    ref_table() {
        for (int c = 0; c < 256; c++) {
            if (c < 0x80)
                text[c][0] = static_cast<char>(c);
            else
                snprintf(text[c], sizeof text[c], "&#%03d;", c);
        }
    }
};
inline const ref_table refs;

// Encodes the bytes in[*i] to in[n - 1] into out from out[*o] on, advancing
// *i and *o, and never writes at or past out[room]. With uuencode off it
// copies as many as fit in one block. With uuencode on it goes byte by byte
// while *o is below stop and the next byte's form fits, so *o ends at stop
// or up to five bytes beyond it when the room allows. Cannot fail.
inline void encode(const char *in, int64_t *i, int64_t n, char *out, int64_t *o, int64_t stop,
                   int64_t room) {
    int64_t ci = *i, co = *o;
    if (!uuencode) {
        int64_t k = n - ci < room - co ? n - ci : room - co;
        std::memcpy(out + co, in + ci, static_cast<size_t>(k));
        *i = ci + k;
        *o = co + k;
        return;
    }
    // Whole table entries while eight bytes fit, then exact lengths.
    const int64_t whole = stop < room - 7 ? stop : room - 7;
    while (ci < n && co < whole) {
        unsigned c = static_cast<unsigned char>(in[ci++]);
        std::memcpy(out + co, refs.text[c], 8);
        co += 1 + 5 * (c >> 7);
    }
    while (ci < n && co < stop) {
        unsigned c = static_cast<unsigned char>(in[ci]);
        int64_t k = 1 + 5 * (c >> 7);
        if (k > room - co) break;
        std::memcpy(out + co, refs.text[c], static_cast<size_t>(k));
        co += k;
        ci++;
    }
    *i = ci;
    *o = co;
}

#endif
