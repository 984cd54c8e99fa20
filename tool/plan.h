// The plan of the replacement pass: the source entry that gives each
// destination region its new text, and the lengths that follow.
#ifndef PLAN_H
#define PLAN_H

#include "dir.h"
#include "job.h"

#include <cstdint>
#include <string>

// The lengths of one pass.
struct pass_plan {
    int64_t ll0 = -1;      // destination length before the pass (-1 until known)
    int64_t final_len = 0; // its length after
    int64_t sum_l2 = 0;    // old lengths of the regions replaced
    int64_t sum_l3 = 0;    // their new lengths
};

// Sets match in every entry of the destination directory dst: the first
// entry with a text region of the same name in the source directory src,
// or null when dst's entry has no region or src has no such entry. Fills
// *p from the length of the destination file and the new texts' lengths in
// style. Returns 0, or -1 with *why set when the length cannot be had or
// the file is shorter than the regions recorded in dst (p->ll0 is then the
// length, or -1).
int make_plan(open_file file, tag_dir *dst, const tag_dir &src, const text_style &style,
              pass_plan *p, std::string *why);

// After make_plan: fails when the text of a source entry that a region
// takes holds bytes that are no character of job.charset (tag_bad_text),
// with *why naming the tag, the source and the position of the first such
// byte. Returns 0, or -1 with *why set (also when the text cannot be read).
int check_texts(const merge_job &job, std::string *why);

#endif
