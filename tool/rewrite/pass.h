// The replacement pass: rewrites the destination's text regions in place
// with the source's texts.
//
// Call run_pass once both directories are built (get_dir), then, unless it
// stopped on a failure, report_absent (report.h).
#ifndef PASS_H
#define PASS_H

#include "report/summary.h"
#include "rewrite/job.h"
#include "rewrite/plan.h"

#include <string>

// Replaces in the destination job.dst the text region of every entry of
// job.dst_dir that has one and whose name an entry of job.src_dir with a
// text region shares, with the text of the first such source entry, in
// job.style. Everything else in the destination keeps its bytes; each byte is
// moved at most once and the file's length is set once. The plan (plan.h)
// logs the stale entries first, and with job.keep_stale leaves them as they
// are. Then logs every other destination entry with a region, in reverse
// file order ("<Tag>name" and the copy's lines, or "Tag 'name' not found
// in the source"), counting each destination entry into *counts as it goes
// (count_destination) when counts is given, and into the lists of *lists
// when that is given, and marks the source entries used with tag_copied. The caller
// holds off interrupting signals while the pass runs (plat_hold_signals).
//
// With job.diff, the diff of the changes is written once the regions that
// change are known, before anything else is (unified_diff::write).
// Regions that hold their new text already, in place, are not written; when
// none changes, nothing is written at all, not even the backup. Otherwise
// the backup is made first when job.backup names one (make_backup), then
// the destination's bytes
// from the first region that changes on are saved in its journal first
// (journal.h), unless job.journal is off, and the new bytes are flushed to
// stable storage before the journal goes; with the journal, a destination
// of several names (hard links) is refused before anything is written.
// Every text read again must be
// what the scan saw, and the source must keep its identity, length and
// modification time (job.watch, when given). job.told, when given, hears
// of the steps "saving the backup", "saving the journal" and "rewriting"
// and of the bytes each goes through.
//
// Returns 0, or 1 when a copy's check or the check of the final length
// found the counts inconsistent (logged; the pass still ran to its end).
// Returns -1 after a failure, reported on the console and in the log,
// ending "; nothing changed" once the destination was rolled back from its
// journal (or not yet written). Only when no rollback could be made (the
// journal off, or the rollback failing) does the report say that the
// destination is left incomplete, naming the journal that keeps its bytes.
// The failure's last line said, its reason, also goes into *why when why
// is given.
int run_pass(const merge_job &job, run_counts *counts = nullptr, run_lists *lists = nullptr,
             std::string *why = nullptr);

// For a plan p made without the pass (the dry run): marks tag_same on every
// matched region of job.dst_dir that holds its new text already, in place,
// reading both files and writing neither. Returns 0, or -1 with *why set
// when a read failed or the source changed.
int mark_unchanged(const merge_job &job, const pass_plan &p, std::string *why);

#endif
