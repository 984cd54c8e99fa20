// The spool of the replaced texts for the report (the "report_texts"
// setting): each changed entry's old text and its new text, written into
// a file beside the report before the destination is rewritten (when the
// old texts still stand), and read back a piece at a time when the
// report is written. The memory it takes is bounded by the number of
// entries, never by the texts' length.
#ifndef TEXT_SPOOL_H
#define TEXT_SPOOL_H

#include "rewrite/job.h"

#include <cstdint>
#include <string>
#include <vector>

class text_spool {
  public:
    // One spooled entry: its old text at old_at, old_len bytes, followed
    // by its new text, new_len bytes.
    struct item {
        const tag_entry *dst;
        int64_t old_at, old_len, new_len;
    };

    // Creates the spool at path, exclusively and never through a link,
    // with the rights a new file gets; a signal that ends the process
    // removes it (plat_remove_on_interrupt), as drop does. Returns 0, or -1
    // with the reason in why; nothing is then created.
    int open(const std::string &path, std::string &why);

    bool is_open() const { return fd_ >= 0; }

    // Spools the old and the new text of every region of job.dst_dir with
    // a match and without tag_same, in the destination's order: the bytes
    // that the pass (or the dry run) replaces and those it writes in
    // their place. Reads the destination, which must not have been
    // written yet, and the source. Returns 0, or -1 with why set when a
    // read or a write failed or a source text is no longer what the plan
    // counted.
    int write(const merge_job &job, std::string &why);

    const std::vector<item> &items() const { return items_; }

    // Reads n bytes of the spool at off into buf. Returns 0, or -1 with
    // errno set.
    int read(int64_t off, char *buf, size_t n) const;

    // Closes and removes the spool; nothing when it is not open.
    void drop();

    ~text_spool() { drop(); }

  private:
    int fd_ = -1;
    int slot_ = -1; // the spool's note for an interrupt, or -1
    int64_t at_ = 0;
    std::string path_;
    std::vector<item> items_;
};

#endif
