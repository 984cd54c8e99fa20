// The plan of the replacement pass: the source entry that gives each
// destination region its new text, and the lengths that follow.
#ifndef PLAN_H
#define PLAN_H

#include "rewrite/job.h"
#include "scan/dir.h"

#include <cstdint>
#include <string>

// The lengths of one pass.
struct pass_plan {
    int64_t ll0 = -1;      // destination length before the pass (-1 until known)
    int64_t final_len = 0; // its length after
    int64_t sum_l2 = 0;    // old lengths of the regions replaced
    int64_t sum_l3 = 0;    // their new lengths
    const tag_entry *bad = nullptr; // the first region whose source text is no text of its set
    // The first matched region whose new text has another length or stands
    // elsewhere (null when none has), and how many matched regions keep
    // both: only those may hold their new text already.
    tag_entry *moved = nullptr;
    int64_t in_place = 0;
};

// Sets match in every entry of the destination directory job.dst_dir: the
// first entry with a text region of the same name in the source directory
// job.src_dir, or null when the destination's entry has no region or the
// source has no such entry. When both directories took their reference
// texts' digests (ref_table), a matched entry whose reference text differs
// from its source entry's, or stands in one of the two entries only, is
// stale: it gets tag_stale and stale_src, and one log line ("Stale: tag
// 'x' at <source position> in src.xml, <destination position> in dst.xml:
// its reference text differs", or "it has a reference text in <file>
// only"), in file order. With job.keep_stale its match is then null, so
// that the pass leaves its region as it is, and its source entry gets
// tag_copied. Then, with job.checks, the text of every matched entry is
// checked (text_checks::check); with its keep, an entry whose text fails a
// check gets tag_kept and no match, and its source entry tag_copied.
// Fills *p, which must be as pass_plan makes it (the regions' lengths are
// added to its sums), from the length of the destination file and the new
// texts' lengths in job.style, and clears tag_same in every entry. Returns
// 0, or -1 with *why set when the length cannot be had, the file is
// shorter than the regions recorded in the directory (p->ll0 is then the
// length, or -1), or a check's read failed.
int make_plan(const merge_job &job, pass_plan *p, std::string *why);

// After make_plan: fails when the text of a source entry that a region
// takes holds bytes that are no character of job.charset (p.bad, found by
// the plan from tag_bad_text), with *why naming the tag, the source and the
// position of the first such byte. Returns 0, or -1 with *why set (also
// when the text cannot be read).
int check_texts(const merge_job &job, const pass_plan &p, std::string *why);

#endif
