// Moving the stretches of the destination, the bytes between the regions
// that the replacement pass rewrites, straight to their final places.
#ifndef MOVER_H
#define MOVER_H

#include <cstdint>

// A read or write that failed or fell short.
struct io_fault {
    bool write; // a write failed (else a read)
    int64_t at; // file position
    int err;    // errno, or 0 for a file that ended too soon
};

// Moves stretches of f2 in one direction. Stretches moving towards the start
// must be moved front to back, those moving towards the end back to front;
// either way a stretch never overwrites bytes that a later one still has to
// read. Reads go through buf2 in pieces of buf_size bytes that serve several
// short stretches. The moved bytes gather in buf1 in their final order and
// go out in pieces of up to buf_size bytes: between two stretches that are
// neighbours in the final layout the region between them is written too,
// filled with spaces, for the pass to overwrite with its text.
class mover {
  public:
    // length: the destination's length before the pass; towards_end: the
    // direction of every stretch this mover moves.
    mover(int64_t length, bool towards_end) : length_(length), up_(towards_end) {}

    // Moves the bytes [from, to) by shift (negative towards the start).
    // gap is the length of the new region between this stretch and the one
    // moved just before it when the two are neighbours in the final layout,
    // else -1. Returns 0, or -1 with fault set; nothing more is written then.
    int move(int64_t from, int64_t to, int64_t shift, int64_t gap);

    // Writes what has gathered. Returns 0, or -1 with fault set.
    int finish();

    bool wrote = false; // a byte of the destination was written
    io_fault fault = {false, 0, 0};

  private:
    int load(int64_t start, int64_t n);
    int64_t length_;
    bool up_;
    int64_t chunk_at_ = 0, chunk_len_ = 0; // buf2 holds [chunk_at_, chunk_at_ + chunk_len_)
    int64_t out_at_ = 0, out_len_ = 0;     // final place of the bytes gathered in buf1
};

#endif
