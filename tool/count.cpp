// Counting what the dry run or the pass did, and what fail_on makes of it.
#include "count.h"

#include "console/console.h"
#include "micro.h"
#include "platform.h"
#include "report/fail_on.h"
#include "report/pass_log.h"
#include "report/summary.h"
#include "rewrite/dry_run.h"
#include "rewrite/pass.h"

#include <algorithm>

namespace {
// What the run found that fail_on names, in the order of fail_on_words.
std::vector<std::string> findings(const run_settings &own, const run_counts &c,
                                  const text_checks *checks) {
    std::vector<std::string> words;
    for (const fail_on_word *f = fail_on_words; f->word; f++)
        if (f->found && f->found(c, checks) && fails_on(own, f->word)) words.push_back(f->word);
    return words;
}

// Adds the source's counts and both scans' to c, says the checks' counts
// and the summary; dry: of a dry run.
void count_source_and_say(const merge_job &job, run_counts *c, run_lists *l, bool dry, bool refs) {
    const tag_dir &src = *job.src_dir;
    count_source_dir(c, src, report_absent(src, l ? &l->unused : nullptr));
    count_scans(c, src, *job.dst_dir);
    if (job.checks) job.checks->say_counts(dry);
    say_summary(*c, dry ? 1 : 0, job.src.name, job.dst.name, refs);
}
} // namespace

int count_dry_run(const merge_job &job, bool listing, bool refs, report_facts *facts,
                  std::string *why) {
    run_lists *l = listing ? &facts->lists : nullptr;
    int status = dry_run(job, &facts->before, &facts->after, why);
    if (status != 0) return status;
    run_counts &c = facts->counts;
    c = count_destination_dir(*job.dst_dir, l);
    count_source_and_say(job, &c, l, true, refs);
    facts->outcome = "dry run";
    facts->counted = true;
    return 0;
}

int count_pass(merge_job &job, const char *backup, bool listing, bool refs, report_facts *facts,
               std::string *why) {
    run_lists *l = listing ? &facts->lists : nullptr;
    run_counts &c = facts->counts;
    job.backup = backup;
    // An interrupt waits until the destination is whole again and the
    // summary told; one that came after the rewrite was committed is said.
    plat_hold_signals();
    facts->before = plat_length(job.dst.fd);
    int done = run_pass(job, &c, l, why);
    // The pass walks the destination from its end: its lists too.
    if (l)
        for (auto *v : {&l->replaced, &l->up_to_date, &l->missing, &l->stale})
            std::reverse(v->begin(), v->end());
    if (done >= 0) {
        facts->after = plat_length(job.dst.fd);
        count_source_and_say(job, &c, l, false, refs);
        facts->outcome = c.replaced > c.up_to_date ? "replaced" : "up to date";
    }
    int status = done > 0 ? stop_with(why, "a copy's counts came out inconsistent") : done < 0;
    if (done < 0) say_see_log();
    if (done >= 0 && plat_signal_pending()) {
        wrlog("interrupted after the merge was complete\n");
        say("interrupted: the merge of %s was complete when the interrupt came", job.dst.name);
    }
    plat_release_signals();
    if (done >= 0) facts->counted = true;
    return status;
}

int fail_on_found(const run_settings &own, report_facts *facts) {
    facts->findings = findings(own, facts->counts, facts->checks.get());
    if (facts->findings.empty()) return 0;
    std::string words;
    for (const std::string &w : facts->findings) words += (words.empty() ? "" : ", ") + w;
    wrlog("exit status 2: fail_on names what the run found: %s\n", words.c_str());
    say("exit status 2: fail_on names what the run found: %s", words.c_str());
    return 2;
}
