// Moving the stretches of the destination, the bytes between the regions
// that the replacement pass rewrites, straight to their final places, each
// together with the new text of the region in front of it.
#ifndef MOVER_H
#define MOVER_H

#include <cstdint>

// A read or write that failed or fell short.
struct io_fault {
    bool write; // a write failed (else a read)
    int64_t at; // file position
    int err;    // errno, or 0 for a file that ended too soon
    bool head;  // the head maker failed, and keeps the reason
};

// Makes the head_len bytes of a region's new text at out. Returns 0, or -1
// when it cannot, keeping the reason for its caller to report.
typedef int (*head_maker)(void *ctx, const void *head, char *out, int64_t head_len);

// Moves stretches of f2 in one direction. Stretches moving towards the start
// must be moved front to back, those moving towards the end back to front;
// either way a stretch never overwrites bytes that a later one still has to
// read, nor does the region written in front of it. Reads go through buf2
// in pieces of buf_size bytes that serve several short stretches. The bytes
// gather in buf1 in their final order and go out in pieces of up to
// buf_size bytes, so that neighbours in the final layout share one write.
class mover {
  public:
    // length: the destination's length before the pass; towards_end: the
    // direction of every stretch this mover moves; make: fills the heads.
    mover(int64_t length, bool towards_end, head_maker make, void *ctx)
        : length_(length), up_(towards_end), make_(make), ctx_(ctx) {}

    // Moves the bytes [from, to) by shift (negative towards the start) and
    // writes in front of their final place the head_len bytes (at most
    // buf_size) that make gives for head. Returns 0, or -1 with fault set;
    // nothing more is written then.
    int move(int64_t from, int64_t to, int64_t shift, const void *head, int64_t head_len);

    // Writes what has gathered. Returns 0, or -1 with fault set.
    int finish();

    bool wrote = false; // a byte of the destination was written
    io_fault fault = {false, 0, 0, false};

  private:
    int load(int64_t start, int64_t n);
    int put_head(int64_t at, const void *head, int64_t n);
    int64_t length_;
    bool up_;
    head_maker make_;
    void *ctx_;
    int64_t chunk_at_ = 0, chunk_len_ = 0; // buf2 holds [chunk_at_, chunk_at_ + chunk_len_)
    int64_t out_at_ = 0, out_len_ = 0;     // final place of the bytes gathered in buf1
};

#endif
