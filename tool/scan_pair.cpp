// Scanning the source and the destination into their directories.
#include "scan_pair.h"

#include "check/checks.h"
#include "rewrite/in_place.h"
#include "console/console.h"
#include "micro.h"
#include "platform.h"
#include "report/summary.h"
#include "retextor.h"
#include "scan/dir.h"

#include <cstdio>

namespace {
// The options of both scans for job, as own asks, into *src and *dst.
void scan_options_of(const merge_job &job, const run_settings &own, scan_options *src,
                     scan_options *dst) {
    // A report lists the entries behind the counts.
    const bool listing = *own.report != '\0';
    *src = source_scan(job.style, job.piece);
    src->findings = listing;
    src->told = job.told;
    dst->piece = job.piece;
    dst->findings = listing;
    // Both scans take the reference texts' digests when they are asked for.
    if (*own.ref_lang[0] != '\0')
        for (scan_options *o : {src, dst}) {
            o->ref_start = own.ref_lang[0];
            o->ref_end = own.ref_lang[1];
        }
    dst->told = job.told;
    // The scans summarize the texts for the checks.
    if (job.checks) {
        src->texts = &job.checks->source_sums;
        dst->texts = &job.checks->dest_sums;
    }
    // The destination's scan tells which texts are in place already; that
    // observer tells the checks' in its turn.
    if (job.seen_in_place) dst->texts = job.seen_in_place;
}

// The stop of a scan that found more entries than the arena or a name
// holds: full is its reason, said as it is and kept in *why. Returns 1.
int stop_full(const std::string &full, std::string *why) {
    say("%s", full.c_str());
    *why = full;
    return 1;
}
} // namespace

int scan_pair(const merge_job &job, const run_settings &own, std::string *why) {
    scan_options src_scan, dst_scan;
    scan_options_of(job, own, &src_scan, &dst_scan);
    progress *told = job.told;
    std::string full;
    wrlog("source:\n");
    const char *unread = nullptr; // a directory that a read failure cut short
    if (told) told->step("reading the source", plat_length(job.src.fd));
    int got = get_dir(job.src.fd, job.src_dir, in_lang1, in_lang2, src_scan, &full);
    if (got == -2) return stop_full(full, why);
    if (got != 0) unread = job.src.name;
    list_dir(job.src_dir->first);
    wrlog("destination:\n");
    if (told) told->step("reading the destination", plat_length(job.dst.fd));
    got = get_dir(job.dst.fd, job.dst_dir, out_lang1, out_lang2, dst_scan, &full);
    if (got == -2) return stop_full(full, why);
    if (got != 0 && !unread) unread = job.dst.name;
    list_dir(job.dst_dir->first);
    if (unread) {
        clear_status();
        printf("Unable to read %s; nothing changed\n", unread);
        wrlog("Unable to read %s; nothing changed\n", unread);
        return stop_with(why, format("cannot read %s; nothing changed", unread));
    }
    if (markers_found_nowhere(job, {in_lang1, in_lang2, "in_lang"},
                              {out_lang1, out_lang2, "out_lang"}, nm0, why))
        return 1;
    return 0;
}
