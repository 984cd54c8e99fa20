// What a run did, counted from the two entry directories once the pass (or
// a dry run's plan) has matched them, and told on standard error.
#ifndef SUMMARY_H
#define SUMMARY_H

#include "entry.h"
#include "job.h"
#include "store.h"

#include <cstdint>

struct run_counts {
    int64_t replaced;      // destination regions given a source text
    int64_t up_to_date;    // of those, regions that held their new text already
    int64_t not_in_source; // destination entries with a region whose tag the source lacks
    int64_t unused;        // source entries with a region that no destination entry took
    int64_t bare_src;      // source entries without a text region (markers missing)
    int64_t bare_dst;      // destination entries without a text region
};

// Adds destination entry d, by its region and its match, to *c. Cannot fail.
inline void count_destination(run_counts *c, const tag_entry *d) {
    if (!(d->flags & tag_has_text))
        c->bare_dst++;
    else if (d->match) {
        c->replaced++;
        if (d->flags & tag_same) c->up_to_date++;
    } else
        c->not_in_source++;
}

// Adds the source directory src to *c: unused, the number of its entries
// with a region that no destination entry took (report_absent counts them
// as it reports them), and its entries without a region. Cannot fail.
inline void count_source_dir(run_counts *c, const tag_dir &src, int64_t unused) {
    c->unused += unused;
    c->bare_src += src.entries - src.with_text;
}

// Counts the destination directory dst's entries after the dry run's plan,
// by their match. Cannot fail.
run_counts count_destination_dir(const tag_dir &dst);

// Says the counts, one line each, then where the log is; src and dst name
// the files. dry: the texts "would" be replaced and nothing was written.
void say_summary(const run_counts &c, int dry, const char *src, const char *dst);

// The markers of one file and the settings key that gives them.
struct file_markers {
    const char *start, *end, *key;
};

// When the source or the destination of job has entries but none of them
// holds both of its markers, the settings name the wrong markers: logs and
// says so, naming the markers and the file and the settings file
// settings, and returns 1. Else returns 0.
int markers_found_nowhere(const merge_job &job, const file_markers &in, const file_markers &out,
                          const char *settings);

#endif
