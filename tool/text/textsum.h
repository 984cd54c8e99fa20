// A cheap checksum of a text, taken piece by piece: the scan takes it of
// every source text and the pass again of the bytes it reads, so that a
// source changed in between is noticed. It is only compared within one run
// and never stored, so it is no standard checksum but one made for speed:
// the text is cut into groups of 32 bytes, the last one filled up with
// zeros, and the four 8-byte words of each group go to four CRC-32C lanes,
// which the processor computes side by side; the lanes and the length are
// summed up at the end.
//
//     text_sum s;
//     s.add(piece, n);  // for every piece of the text, in order
//     uint32_t v = s.value();
#ifndef TEXTSUM_H
#define TEXTSUM_H

#include <cstddef>
#include <cstdint>

// The running checksum of the bytes fed so far, none at first.
struct text_sum {
    // Feeds the n bytes at data, behind those fed before. Pieces of any
    // length and alignment give the same value as the whole text fed at
    // once. Cannot fail.
    void add(const void *data, size_t n);

    // The checksum of the bytes fed so far. Cannot fail.
    uint32_t value() const;

    // The same two, always through tables, never with the processor's
    // instruction: what add and value do on processors without one.
    void add_by_table(const void *data, size_t n);
    uint32_t value_by_table() const;

    // The running CRCs (not inverted) of the lanes, the number of bytes
    // fed, and the words of the last group while it is not whole, zeros
    // behind its bytes; a word's first byte is its least significant.
    uint32_t lane[4] = {~0u, ~0u, ~0u, ~0u};
    uint64_t len = 0;
    uint64_t part[4] = {0, 0, 0, 0};
};

// The checksum of the n bytes at data, fed as one piece. Cannot fail.
uint32_t text_sum_of(const void *data, size_t n);

#endif
