// A cheap checksum of a text, taken piece by piece: the scan takes it of
// every source text and the pass again of the bytes it reads, so that a
// source changed in between is noticed.
#ifndef TEXTSUM_H
#define TEXTSUM_H

#include <cstddef>
#include <cstdint>

// The checksum of the bytes fed so far followed by the n bytes at data,
// sum being that of the bytes fed so far (0 for none). Pieces of any
// length give the checksum of the whole: text_sum(text_sum(0, a, na), b,
// nb) is text_sum(0, ab, na + nb). It is the CRC-32C of the bytes. Cannot
// fail.
uint32_t text_sum(uint32_t sum, const void *data, size_t n);

// The same, always through tables, never with the processor's instruction
// for it: what text_sum does on processors without one. Cannot fail.
uint32_t text_sum_by_table(uint32_t sum, const void *data, size_t n);

#endif
