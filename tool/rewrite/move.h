// Moving the stretches of the destination, the bytes between the regions
// that the replacement pass rewrites, straight to their final places, each
// together with the new text of the region in front of it.
#ifndef MOVE_H
#define MOVE_H

#include "console/progress.h"
#include "io/window.h"
#include "rewrite/job.h"
#include "scan/entry.h"
#include "scan/store.h"

#include <cstdint>

// A read or write that failed or fell short.
struct io_fault {
    bool write; // a write failed (else a read)
    int64_t at; // file position
    int err;    // errno, or 0 for a file that ended too soon
    bool text;  // the text maker failed, and keeps the reason
};

// Makes the new texts that the moves write in front of their stretches.
class text_maker {
  public:
    // Whether the moves are to write a region's new text of len bytes
    // (new_len) themselves; else the region is filled later.
    virtual bool carries(int64_t len) = 0;

    // Writes at out the n bytes of the new text of destination entry d's
    // region. Returns 0, or -1 when it cannot, keeping the reason.
    virtual int make(const tag_entry *d, char *out, int64_t n) = 0;

  protected:
    ~text_maker() = default;
};

// Moves stretches of the open file fd in one direction. Stretches moving
// towards the start must be moved front to back, those moving towards the
// end back to front; either way a stretch never overwrites bytes that a
// later one still has to read, nor does the text written in front of it.
// Reads go through in (cap bytes) in pieces that serve several short
// stretches. The bytes gather in out (cap bytes) in their final order and go
// out in pieces of up to cap bytes, so that neighbours in the final layout
// share one write.
class mover {
  public:
    // length: the file's length before the moves; towards_end: the
    // direction of every stretch this mover moves; texts: makes the texts;
    // told, when given, is told of the bytes written.
    mover(int fd, char *in, char *out, int64_t cap, int64_t length, bool towards_end,
          text_maker &texts, progress *told = nullptr)
        : in_(fd, in, static_cast<size_t>(cap)), out_(out), cap_(cap), length_(length),
          to_end_(towards_end), texts_(texts), told_(told) {}

    // Moves the bytes [from, to) by shift (negative towards the start) and
    // writes in front of their final place the text_len bytes (at most cap)
    // that texts makes for the destination entry d. Returns 0, or -1 with
    // fault set; nothing more is written then.
    int move(int64_t from, int64_t to, int64_t shift, const tag_entry *d, int64_t text_len);

    // Writes what has gathered. Returns 0, or -1 with fault set.
    int finish();

    bool wrote = false; // a byte of the file was written
    io_fault fault = {false, 0, 0, false};

  private:
    int load(int64_t start, int64_t n);
    int put_text(int64_t at, const tag_entry *d, int64_t n);
    // The bytes [from, to) gathered by shift, front to back (towards the
    // start) or back to front (towards the end), joining what has gathered
    // when they follow it in the final layout. Return 0, or -1 with fault
    // set.
    int copy_front(int64_t from, int64_t to, int64_t shift);
    int copy_back(int64_t from, int64_t to, int64_t shift);
    window in_; // original bytes
    char *out_;
    int64_t cap_;
    int64_t length_;
    bool to_end_;
    text_maker &texts_;
    progress *told_;
    int64_t out_at_ = 0, out_len_ = 0; // final place of the bytes gathered in out_
};

// Moves every stretch of the destination fd, whose directory is dst and
// whose length is length, to its final place, with the new text of the
// region in front of it when texts carries that text (marking the region
// tag_filled): first the stretches moving towards the start, front to back,
// then those moving towards the end, back to front. first is the first
// region whose text changes: the regions in front of it keep their lengths,
// so nothing in front of it moves and the walks over the directory start
// (or end) there; with first null nothing moves at all. A region's new
// length is new_len in style. Reads and writes in pieces of up to piece
// bytes, through buffers of its own, telling told of the bytes written when
// it is given. Sets *wrote when a byte was written. Returns 0, or -1 with
// *fault set.
int move_stretches(int fd, tag_dir &dst, tag_entry *first, int64_t length, text_maker &texts,
                   const text_style &style, int64_t piece, bool *wrote, io_fault *fault,
                   progress *told = nullptr);

#endif
