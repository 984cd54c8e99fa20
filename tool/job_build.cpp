// Building the merge job: the texts' form, the files, the directories, the
// checks and the progress line.
#include "job_build.h"

#include "console/console.h"
#include "micro.h"
#include "platform.h"
#include "retextor.h"

#include <cstring>

namespace {
// The texts' form into b->form, what the files' encodings are into
// *facts. Returns 0, or the exit status of a stop (2: fail_on names the
// encodings' difference).
int choose(const run_settings &own, report_facts *facts, built_job *b, std::string *why) {
    form_choice &c = b->form;
    const int chosen =
        choose_form({f1, nm1}, {f2, nm2}, own.charset, own.transcode != 0, uuencode != 0, &c, why);
    facts->source_encoding = c.src.set ? c.src.set->name : c.src.name;
    facts->destination_encoding = c.dst.set ? c.dst.set->name : c.dst.name;
    facts->source_by_default = c.src.by_default;
    facts->destination_by_default = c.dst.by_default;
    facts->encodings_differ = c.differ;
    if (chosen != 0) return chosen;
    if (c.told_differ && fails_on(own, "encoding")) {
        facts->findings.push_back("encoding");
        wrlog("exit status 2: fail_on names what the run found: encoding; nothing changed\n");
        say("exit status 2: fail_on names what the run found: encoding; nothing changed");
        return 2;
    }
    return 0;
}

// The checks that own names, into job and *facts, when it names any.
void take_checks(const run_settings &own, merge_job *job, report_facts *facts) {
    // The settings refused a word that names no check.
    unsigned check_set = 0;
    std::string unknown;
    check_set_of(own.check, 8, &check_set, &unknown);
    if (!check_set) return;
    facts->checks.reset(new text_checks(check_set, std::strcmp(own.check_action, "keep") == 0,
                                        own.ref_lang[0], own.ref_lang[1]));
    job->checks = facts->checks.get();
}
} // namespace

int build_job(const run_settings &own, const source_watch &watch, unified_diff *diff, tag_dir *src,
              tag_dir *dst, report_facts *facts, built_job *b, std::string *why) {
    if (int stopped = choose(own, facts, b, why)) return stopped;
    merge_job &job = b->job;
    job.src = {f1, nm1};
    job.dst = {f2, nm2};
    job.src_dir = src;
    job.dst_dir = dst;
    job.style.prefix = txt_tab;
    job.style.prefix_len = tab_len;
    job.style.form = b->form.form ? b->form.form.get()
                     : uuencode   ? &byte_reference_form()
                                  : &verbatim_form();
    job.charset = b->form.name;
    job.in = buf1;
    job.out = buf2;
    job.piece = piece_size;
    job.journal = own.journal != 0;
    job.watch = &watch;
    job.keep_stale = std::strcmp(own.stale, "keep") == 0;
    if (diff->is_open()) job.diff = diff;
    job.texts = facts->texts;
    take_checks(own, &job, facts);
    b->seen_in_place.reset(new in_place_texts(job, job.checks ? &job.checks->dest_sums : nullptr));
    job.seen_in_place = b->seen_in_place.get();
    facts->src_dir = src;
    facts->dst_dir = dst;

    // The progress line, on a console only, and not when the log's lines go
    // to standard error and would cut through it.
    const int width = own.progress && Log ? plat_stderr_console() : 0;
    if (width > 0) b->shown.reset(new console_progress(width));
    job.told = b->shown.get();
    return 0;
}
