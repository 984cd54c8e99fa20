// What a run did, counted from the two entry directories once the pass (or
// a dry run's plan) has matched them, and told on standard error.
#ifndef SUMMARY_H
#define SUMMARY_H

#include "rewrite/job.h"
#include "scan/entry.h"
#include "scan/store.h"

#include <cstdint>
#include <string>
#include <vector>

struct run_counts {
    int64_t replaced;      // destination regions given a source text
    int64_t up_to_date;    // of those, regions that held their new text already
    int64_t not_in_source; // destination entries with a region whose tag the source lacks
    int64_t unused;        // source entries with a region that no destination entry took
    int64_t bare_src;      // source entries without a text region (markers missing)
    int64_t bare_dst;      // destination entries without a text region
    int64_t duplicates;    // entries of both files whose name another entry of the file has
    int64_t too_long;      // tags of both files too long to read (no entry made)
    int64_t unmappable;    // characters written as references for want of a byte in the destination's set
    int64_t stale;         // destination entries whose reference text differs from the source's
    int64_t stale_alone;   // of those, entries whose reference text stands in one file only
};

// The entries behind the counts, gathered in the same walks when a report
// asks for them.
struct run_lists {
    std::vector<const tag_entry *> replaced, up_to_date, missing, unused, stale;
};

// Adds destination entry d, by its region, its match and whether it is
// stale, to *c, and to the lists of *l it falls in when l is given. A stale
// entry that keeps its text counts as stale only; one that a check keeps
// (tag_kept) in none of them. Cannot fail.
inline void count_destination(run_counts *c, const tag_entry *d, run_lists *l = nullptr) {
    if (!(d->flags & tag_has_text)) {
        c->bare_dst++;
        return;
    }
    if (d->flags & tag_stale) {
        c->stale++;
        if ((entry_by_id(d, d->stale_src)->flags ^ d->flags) & tag_has_ref) c->stale_alone++;
        if (l) l->stale.push_back(d);
    }
    if (d->match) {
        c->replaced++;
        if (d->flags & tag_same) c->up_to_date++;
        if (l) (d->flags & tag_same ? l->up_to_date : l->replaced).push_back(d);
    } else if (!(d->flags & (tag_stale | tag_kept))) {
        c->not_in_source++;
        if (l) l->missing.push_back(d);
    }
}

// Adds the source directory src to *c: unused, the number of its entries
// with a region that no destination entry took (report_absent counts them
// as it reports them), and its entries without a region. Cannot fail.
inline void count_source_dir(run_counts *c, const tag_dir &src, int64_t unused) {
    c->unused += unused;
    c->bare_src += src.entries - src.with_text;
}

// Adds what the scans of both directories counted to *c. Cannot fail.
inline void count_scans(run_counts *c, const tag_dir &src, const tag_dir &dst) {
    c->duplicates += src.duplicates + dst.duplicates;
    c->too_long += src.too_long + dst.too_long;
}

// Counts the destination directory dst's entries after the dry run's plan,
// by their match, into the lists of *l when l is given. Cannot fail.
run_counts count_destination_dir(const tag_dir &dst, run_lists *l = nullptr);

// Says the counts, one line each, then where the log is; src and dst name
// the files. dry: the texts "would" be replaced and nothing was written.
// refs: the reference texts were compared, so the stale ones are counted
// too.
void say_summary(const run_counts &c, int dry, const char *src, const char *dst, bool refs = false);

// The markers of one file and the settings key that gives them.
struct file_markers {
    const char *start, *end, *key;
};

// When the source or the destination of job has entries but none of them
// holds both of its markers, the settings name the wrong markers: logs and
// says so, naming the markers and the file and the settings file
// settings, and returns 1, the last line said, the stop's reason, in *why
// when why is given. Else returns 0.
int markers_found_nowhere(const merge_job &job, const file_markers &in, const file_markers &out,
                          const char *settings, std::string *why = nullptr);

#endif
