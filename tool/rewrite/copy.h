// Copying the source's texts into the destination's regions: whole texts
// for the moves to carry, and the copy loop, with its log lines, for the
// regions that the moves leave to it.
#ifndef COPY_H
#define COPY_H

#include "io/window.h"
#include "rewrite/job.h"
#include "rewrite/move.h"
#include "scan/entry.h"

#include <cstdint>
#include <string>

// Where the copy loop, gathering the texts of form in a buffer of buf_size
// bytes, writes out what it gathered: short of the buffer's end by the
// widest form of one byte, or by a margin when that is wider. Cannot fail.
int64_t copy_flush_at(const text_form &form);

// The texts of the source src for the regions of the destination dst, in
// style. The copy loop reads the source through in and gathers its output
// in out (buf_size bytes each); both it and the moves' texts read the
// source through one cached_reader of piece bytes. Every text read is
// checked against the checksum the scan took (tag_entry.sum). told, when
// given, is told of the bytes the copy loop writes.
class copier : public text_maker {
  public:
    copier(open_file src, open_file dst, char *in, char *out, const text_style &style,
           int64_t piece, progress *told = nullptr);

    // 1 when the region of destination entry d, in its place, already holds
    // exactly its new text; else 0. For use before the destination is
    // written. Returns -1 with why set when a read failed or the source
    // changed.
    int holds_new_text(const tag_entry *d);

    // The moves carry a text when the copy loop would write it in one
    // piece, so that its log lines follow from the lengths alone.
    bool carries(int64_t len) override;

    // The new text of d's region, exactly n bytes, as the copy loop would
    // write it. Returns 0, or -1 with why set when the source cannot be
    // read or no longer gives n bytes.
    int make(const tag_entry *d, char *out, int64_t n) override;

    // Fills the region of destination entry d, which now starts at position
    // at, with the new text of d->match, len bytes long (new_len): logs
    // what the copy loop logs, and for a region that the moves filled what
    // it would have logged. A region marked tag_same is not written. Marks
    // the source entry tag_copied. Returns 0 (setting inconsistent when the
    // copy's counts disagree), or -1 with why set when a read or write
    // failed or the source changed.
    int fill(tag_entry *d, int64_t at, int64_t len);

    bool wrote = false;        // a byte of the destination was written
    bool inconsistent = false; // a copy's check found its counts wrong
    int64_t unmappable = 0;    // characters of the texts written as references for want of a byte
    std::string why;           // what the last failure was

  private:
    int copy(tag_entry *src, int64_t at, int64_t l3, bool write);
    int put(const char *data, int64_t n);
    int read_failed(int64_t at);
    int changed();

    cached_reader source_;
    const char *src_name_;
    int dst_;
    const char *dst_name_;
    char *in_, *out_;
    const text_style style_;
    const bool verbatim_; // the form writes every byte as it is
    const int64_t piece_;
    const int64_t flush_at_; // the copy loop writes out what it gathered from here on
    cached_reader dest_; // the regions' old bytes, for holds_new_text
    progress *told_;

    bool skip_ = false; // the region being filled holds its text already

    // The region being filled: next write position, bytes left, and whether
    // the prefix still has to go out in front of the first write.
    int64_t put_at_ = 0, put_left_ = 0;
    bool prefix_due_ = false;
};

#endif
