// What the replacement pass and the dry run work on, handed down from the
// driver: the two open files, their directories, the form of the copied
// texts, the buffers and the run's own settings that the pass obeys.
#ifndef JOB_H
#define JOB_H

#include "io/open_file.h"
#include "scan/entry.h"
#include "scan/store.h"
#include "text/text_style.h"

#include <cstdint>

class progress;
class source_watch;
class in_place_texts;
class text_checks;
class text_spool;
class unified_diff;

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
    // What the destination's scan found in place already (in_place.h), or null.
    in_place_texts *seen_in_place = nullptr;
};

#endif
