// The dry run or the replacement pass of the run's job, and the counts of
// what it did: the summary, the report's counts and lists, and the exit
// status that fail_on gives them.
#ifndef COUNT_H
#define COUNT_H

#include "report/run_report.h"
#include "rewrite/job.h"
#include "settings/settings.h"

#include <string>

// The dry run of job (dry_run), then its counts into facts->counts (the
// entries behind them into facts->lists when a report lists them) and the
// summary said; refs: the run compares reference texts. Returns 0, or the
// exit status of the dry run's stop (its counts are not made), with its
// reason in *why.
int count_dry_run(const merge_job &job, bool listing, bool refs, report_facts *facts,
                  std::string *why);

// The pass of job (run_pass) with backup as its backup's suffix, signals
// held until the destination is whole again, then its counts as for
// count_dry_run. Returns 0, or 1: after the pass's failure (no counts),
// or after the stop for counts that came out inconsistent, with its reason
// in *why.
int count_pass(merge_job &job, const char *backup, bool listing, bool refs, report_facts *facts,
               std::string *why);

// What the run found that fail_on in own names, from the counts and the
// checks of facts, into facts->findings; when there is any, logs and says
// so. Returns 2 then, else 0.
int fail_on_found(const run_settings &own, report_facts *facts);

#endif
