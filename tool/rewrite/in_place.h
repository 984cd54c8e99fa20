// Which destination texts hold their new text already, told while the
// destination's scan has their bytes at hand, so that the pass need not
// read the destination again to find out.
#ifndef IN_PLACE_H
#define IN_PLACE_H

#include "io/window.h"
#include "micro_str.h"
#include "rewrite/job.h"
#include "scan/dir.h"

#include <cstdint>
#include <memory>
#include <vector>

// Compares each text the destination's scan reads with the new text that
// the source entry of its name gives it, as the pass would, up to the
// first text whose length changes: from there on the regions move, and
// the pass compares none. Memory: two bits for every record up to the
// last compared, and a reader of the source's pieces.
class in_place_texts : public text_observer {
  public:
    // For the texts that the pass of job would copy, with the source's
    // directory scanned; next, when given, is told of every text too.
    in_place_texts(const merge_job &job, text_observer *next);

    void seen(forward_window &w, const tag_entry *e, int64_t off, int64_t n,
              bool reference) override;

    // What the scan found of destination entry d against the source entry
    // of its name: text_held, text_differs, or -1 when it did not compare
    // them (a read failed, the text was longer than the scan's window, or
    // a length had changed before). Cannot fail.
    int verdict(const tag_entry *d) const;

  private:
    // Kept out of seen, which most texts leave at once.
    NEVER_INLINE void look(forward_window &w, const tag_entry *e, int64_t off, int64_t n);
    void compare(const tag_entry *s, const tag_entry *e, const char *old);
    void note(uint32_t id, bool held); // the verdict of record id

    const merge_job &job_;
    text_observer *const next_;
    const int64_t flush_at_; // where the copy loop writes out the texts it encodes
    std::unique_ptr<cached_reader> source_; // opened at the first comparison
    std::unique_ptr<char[]> out_;           // the encoded text, for a form that encodes
    bool done_ = false;                     // a length changed: nothing more is compared
    std::vector<uint64_t> told_, held_;     // a bit for each record, by id
};

#endif
