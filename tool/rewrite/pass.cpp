// The replacement pass, step by step. The destination becomes the sequence
// of its stretches (the bytes between replaced regions) with the new texts
// between them. The plan matches the regions with the source's texts; each
// stretch then moves once, straight to its final place, carrying the new
// text of the region in front of it when that text is short (move.h); the
// copy loop fills the other regions, last first (copy.h), and the length is
// set once. The log follows the destination in reverse order as the copy
// loop writes it, for carried texts too.
#include "rewrite/pass.h"

#include "console/console.h"
#include "console/progress.h"
#include "io/access.h"
#include "journal/backup.h"
#include "journal/journal.h"
#include "micro.h"
#include "platform.h"
#include "report/diff.h"
#include "report/pass_log.h"
#include "report/text_spool.h"
#include "rewrite/copy.h"
#include "rewrite/in_place.h"
#include "rewrite/move.h"
#include "rewrite/plan.h"

#include <cerrno>
#include <string>

namespace {
// Reports the failure what of the rewrite of dst, once the destination is
// rolled back from its journal j. Without a journal, a destination that no
// write has changed is given back its length, which the reservation may
// have grown. The line said goes into *said when said is given.
int fail(std::string *said, journal &j, open_file dst, const pass_plan &p, bool changed,
         const std::string &what) {
    if (j.active()) {
        std::string kept = j.path();
        bool back = j.rollback() == 0;
        report_failure(what, dst.name, !back, kept.c_str(), said);
        return -1;
    }
    if (!changed && p.ll0 > 0 && p.final_len > p.ll0) plat_set_length(dst.fd, p.ll0);
    report_failure(what, dst.name, changed, nullptr, said);
    return -1;
}

// Marks the regions that hold their new text already, in place (tag_same),
// so that they are not written, by what the scan of job's destination
// found or else read again; the plan p cleared the mark. Sets *first to
// the first region that changes, or null when none does. Returns 0, or -1
// with why set in texts.
int find_changes(copier &texts, const merge_job &job, const pass_plan &p, tag_entry **first) {
    // Without a region that keeps its length and place, the first region
    // that changes is the first whose length or place does.
    *first = p.moved;
    if (p.in_place == 0) return 0;
    *first = nullptr;
    int64_t shift = 0;
    for (tag_entry *d = job.dst_dir->first; d; d = d->next) {
        if (!d->match) continue;
        int64_t l3 = new_len(d->match, job.style);
        if (shift == 0 && l3 == d->text_len) {
            // The destination's scan compared most such texts already.
            int same = job.seen_in_place ? job.seen_in_place->verdict(d) : -1;
            if (same < 0) same = texts.holds_new_text(d);
            if (same < 0) return -1;
            if (same) {
                d->flags |= tag_same;
                continue;
            }
        }
        if (!*first) *first = d;
        shift += l3 - d->text_len;
    }
    return 0;
}

} // namespace

int mark_unchanged(const merge_job &job, const pass_plan &p, std::string *why) {
    copier texts(job.src, job.dst, job.in, job.out, job.style, job.piece);
    tag_entry *first = nullptr;
    if (find_changes(texts, job, p, &first) == 0) return 0;
    *why = texts.why;
    return -1;
}

namespace {
// Whether the destination has the length the plan gives it; logs the
// difference when it has not.
bool length_right(int fd, const pass_plan &p) {
    int64_t ll1 = plat_length(fd);
    if (ll1 == p.final_len) return true;
    report_length(p.ll0, ll1, p.sum_l2, p.sum_l3);
    return false;
}

// Why the destination of job is not rewritten with a journal: it has
// several names (hard links), and a journal beside one of them is not
// found from the others. Returns 0 when that is not so, or -1 with *why set.
int refuse_links(const merge_job &job, std::string *why) {
    plat_file_id id;
    if (!job.journal || plat_identify(job.dst.fd, &id) != 0 || id.links <= 1) return 0;
    *why = format("%s has %llu names (hard links), and a journal beside one of them is not found "
                  "from the others: merge it with journal=0, or give it one name",
                  job.dst.name, static_cast<unsigned long long>(id.links));
    return -1;
}

// Everything before the first write of the destination of job, as the plan
// p finds it: the regions that change (*first the first of them, or null),
// the diff and the texts' spool, the backup, the journal j, and the room
// for the new length. Returns 0, or -1 after the failure's report, the
// last line said into *said when said is given.
int before_writing(const merge_job &job, const pass_plan &p, copier &texts, journal &j,
                   tag_entry **first, std::string *said) {
    const open_file src = job.src, dst = job.dst;
    std::string why;
    // The original bytes from the first change on go to the journal before
    // anything is written; with no change there is nothing to write.
    // A backup is of a file that changes.
    if (find_changes(texts, job, p, first) != 0)
        return fail(said, j, dst, p, false, texts.why);
    if (*first && job.journal && !journal_name_fits(dst.name))
        return fail(said, j, dst, p, false,
                    format("%s has a name too long to take \"-journal\" for the journal beside "
                           "it: give it a shorter name, or merge it with journal=0, at the risk "
                           "of an incomplete file after a crash or a failure",
                           dst.name));
    // The diff reads the destination as it is before anything is written.
    if (job.diff && job.diff->write(job, why) != 0) return fail(said, j, dst, p, false, why);
    if (job.texts && job.texts->write(job, why) != 0) return fail(said, j, dst, p, false, why);
    if (*first && *job.backup &&
        make_backup(dst, src.fd, job.backup, job.piece, job.told, said) != 0)
        return -1;
    if (*first && job.journal &&
        j.begin(dst, (*first)->text_off, p.ll0, p.final_len, job.piece, why, job.told) != 0) {
        fail(said, j, dst, p, false, why);
        if (j.refused()) {
            std::string hint = format("journal=0 in the settings lets the run go on without a "
                                      "journal, at the risk of an incomplete %s after a crash or "
                                      "a failure",
                                      dst.name);
            say("%s", hint.c_str());
            if (said) *said = hint;
        }
        return -1;
    }
    if (p.final_len > p.ll0 && plat_reserve(dst.fd, p.final_len) != 0)
        return fail(said, j, dst, p, false,
                    format("Unable to reserve %lld bytes for %s: %s",
                           static_cast<long long>(p.final_len), dst.name, plat_errtext(errno)));
    return 0;
}

// Writes the new text of every matched region of job.dst_dir, last first,
// each at its final place in the destination of the plan p, counting each
// entry into *counts and *lists (count_destination) and logging it.
// Returns 0, or -1 with the reason in texts.why.
int fill_regions(const merge_job &job, const pass_plan &p, copier &texts, run_counts *counts,
                 run_lists *lists) {
    int64_t shift = p.final_len - p.ll0;
    for (tag_entry *d = job.dst_dir->last; d; d = d->prev) {
        count_destination(counts, d, lists);
        if (!(d->flags & tag_has_text)) continue;
        if (!d->match) {
            // A stale entry or one a check keeps was told by the plan.
            if (!(d->flags & (tag_stale | tag_kept)))
                wrlog_join("Tag '", d->name, name_len(d->name), "' not found in the source\n");
            continue;
        }
        log_region(d->name, name_len(d->name));
        const int64_t len = new_len(d->match, job.style);
        shift -= len - d->text_len;
        if (texts.fill(d, d->text_off + shift, len) != 0) return -1;
    }
    return 0;
}

// Ends the pass once every region is written (changed: whether the
// destination was): sets the length of the plan p, checks the source
// (job.watch) and commits the journal j. Returns 0, 1 when the final
// length is not the plan's (logged), or -1 after the failure's report, its
// line into *said when said is given.
int end_pass(const merge_job &job, const pass_plan &p, journal &j, bool changed,
             std::string *said) {
    const open_file src = job.src, dst = job.dst;
    std::string why;
    if (p.final_len != p.ll0 && plat_set_length(dst.fd, p.final_len) != 0) {
        int err = errno;
        wrlog("chsize failed; md=%08llX\n", hex(p.final_len));
        length_right(dst.fd, p);
        return fail(said, j, dst, p, changed,
                    format("Unable to set the length of %s: %s", dst.name, plat_errtext(err)));
    }
    bool right = length_right(dst.fd, p);
    if (job.watch && !job.watch->unchanged(src.fd))
        return fail(said, j, dst, p, changed, std::string(src.name) + " changed while it was read");
    if (j.commit(why) != 0) {
        if (j.active()) return fail(said, j, dst, p, true, why);
        // The new bytes are whole and flushed; only the journal stayed.
        report_with(said, why + "; " + dst.name + " holds the new texts");
        return -1;
    }
    return right ? 0 : 1;
}
} // namespace

int run_pass(const merge_job &job, run_counts *counts, run_lists *lists, std::string *said) {
    const open_file src = job.src, dst = job.dst;
    journal j;
    pass_plan p;
    std::string why;
    if (make_plan(job, &p, &why) != 0 || check_texts(job, p, &why) != 0 ||
        refuse_links(job, &why) != 0)
        return fail(said, j, dst, p, false, why);
    copier texts(src, dst, job.in, job.out, job.style, job.piece, job.told);
    tag_entry *first = nullptr;
    if (before_writing(job, p, texts, j, &first, said) != 0) return -1;

    // Every byte from the first change on is written at most once.
    if (first && job.told) job.told->step("rewriting", p.final_len - first->text_off);
    bool moved = false;
    io_fault fault = {};
    if (move_stretches(dst.fd, *job.dst_dir, first, p.ll0, texts, job.style, job.piece, &moved,
                       &fault, job.told) != 0)
        return fail(said, j, dst, p, moved,
                    fault.text ? texts.why : io_failed(fault.write, dst.name, fault.at, fault.err));
    // The regions, last first, each at its final place.
    run_counts none = {};
    if (!counts) counts = &none;
    if (fill_regions(job, p, texts, counts, lists) != 0)
        return fail(said, j, dst, p, moved || texts.wrote, texts.why);
    const int ended = end_pass(job, p, j, moved || texts.wrote, said);
    if (ended < 0) return -1;
    fflush(stdout);
    counts->unmappable += texts.unmappable;
    return texts.inconsistent || ended ? 1 : 0;
}
