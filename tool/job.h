// What the replacement pass and the dry run work on, handed down from the
// driver: the two open files, their directories, the form of the copied
// texts, the buffers and the run's own settings that the pass obeys.
#ifndef JOB_H
#define JOB_H

#include "entry.h"
#include "store.h"
#include "text_form.h"

#include <cstdint>

class progress;
class source_watch;
class text_checks;
class text_spool;
class unified_diff;

// Size of each work buffer.
enum { buf_size = 8192 };

// Size of the pieces in which the scans, the moves, the journal and the
// pass's reads of the source read and write the files, through buffers of
// their own: large (1 MiB), so that a file costs few system calls. Tests
// use smaller pieces (at least buf_size) to cross their boundaries with
// small files.
const int64_t default_piece = 1 << 20;

// An open file and the name that messages give it.
struct open_file {
    int fd = -1;
    const char *name = "";
};

// What a copied text looks like: the prefix in front of it (prefix_len
// bytes, 0 without one) and the form of its bytes.
struct text_style {
    const char *prefix = "";
    int64_t prefix_len = 0;
    const text_form *form = &verbatim_form();
};

// The length of the new text that the source entry src gives a region in
// style: the prefix, its text, and what its form adds (counted by the
// scan into extra).
inline int64_t new_len(const tag_entry *src, const text_style &style) {
    return style.prefix_len + src->text_len + src->extra;
}

struct merge_job {
    open_file src, dst;
    tag_dir *src_dir = nullptr, *dst_dir = nullptr;
    text_style style;
    char *in = nullptr, *out = nullptr; // work buffers of buf_size bytes
    int64_t piece = default_piece;
    bool journal = true;              // keep a rollback journal while rewriting
    const char *backup = "";          // suffix of the backup's name, "" for none
    const char *charset = "bytes";    // the name of the texts' set, for messages
    const source_watch *watch = nullptr; // the source's identity when it was opened, or null
    bool keep_stale = false; // a stale entry keeps its text (else it is copied, and told)
    progress *told = nullptr;            // told how far the rewrite has got, or null
    text_checks *checks = nullptr; // the checks on the copied texts (checks.h), or null
    unified_diff *diff = nullptr;  // written once the plan is known (diff.h), or null
    text_spool *texts = nullptr;   // the report's replaced texts, spooled with the diff, or null
};

#endif
