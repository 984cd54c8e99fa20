// The digest by which the stale check tells whether two reference texts
// are the same: 64 bits, taken piece by piece as the scan reads the text.
//
// It has to keep two different texts apart in practice, among millions of
// entries, and cost the scan next to nothing: a 32-bit checksum such as
// text_sum lets one pair of different texts in four billion through, too
// many for files of a million entries read again and again; MD5 is as
// safe but costs several cycles a byte, more than the rest of the scan.
// So each 8-byte word of the text (the last one filled up with zeros)
// goes into a chain through a bijection of 64 bits, and the length is
// mixed in at the end. Two texts of one length whose differences all lie
// in one word never give the same digest, since the chain's steps keep any
// difference; texts that differ otherwise meet only by the chance of two
// random 64-bit values. It is compared within one run and never stored.
//
//     text_digest d;
//     d.add(piece, n);  // for every piece of the text, in order
//     uint64_t v = d.value();
#ifndef TEXTDIGEST_H
#define TEXTDIGEST_H

#include <cstddef>
#include <cstdint>

// The running digest of the bytes fed so far, none at first.
struct text_digest {
    // Feeds the n bytes at data, behind those fed before. Pieces of any
    // length and alignment give the same value as the whole text fed at
    // once. Cannot fail.
    void add(const void *data, size_t n);

    // The digest of the bytes fed so far. Cannot fail.
    uint64_t value() const;

    // The chain's state after the whole words fed, the number of bytes fed,
    // and the bytes of the last word while it is not whole, the first one
    // least significant, zeros behind them.
    uint64_t chain = 0x243F6A8885A308D3u;
    uint64_t len = 0;
    uint64_t part = 0;
};

// The digest of the n bytes at data, fed as one piece. Cannot fail.
inline uint64_t text_digest_of(const void *data, size_t n) {
    text_digest d;
    d.add(data, n);
    return d.value();
}

#endif
