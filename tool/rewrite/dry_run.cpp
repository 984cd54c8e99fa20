// The dry run: logs what the pass would replace and changes nothing.
#include "rewrite/dry_run.h"

#include "console/console.h"
#include "micro.h"
#include "report/diff.h"
#include "report/text_spool.h"
#include "rewrite/pass.h"
#include "rewrite/plan.h"

#include <string>

// Runs the plan and its checks as one chain that stops at the first failure, then walks the
// destination's entries from last to first and logs each replacement. The matches and the final
// length come from the plan; the walk itself only adds tag_copied to source entries.
int dry_run(const merge_job &job, int64_t *before, int64_t *after, std::string *why) {
    wrlog("dry run: nothing is written\n");
    pass_plan p;
    std::string what;
    // mark_unchanged comes before the spool, which leaves out regions marked tag_same.
    if (make_plan(job, &p, &what) != 0 || check_texts(job, p, &what) != 0 ||
        mark_unchanged(job, p, &what) != 0 || (job.diff && job.diff->write(job, what) != 0) ||
        (job.texts && job.texts->write(job, what) != 0)) {
        wrlog("%s; nothing changed\n", what.c_str());
        return stop_with(why, what + "; nothing changed");
    }
    for (tag_entry *d = job.dst_dir->last; d; d = d->prev) {
        if (!(d->flags & tag_has_text)) continue;
        if (!d->match) {
            if (!(d->flags & (tag_stale | tag_kept)))
                wrlog("Tag '%s' not found in the source\n", d->name);
            continue;
        }
        // Regions marked tag_same are logged too. With a 2-byte prefix, 12 bytes of text and extra
        // 5, the new length is 19.
        wrlog("would replace <Tag>%s: %lld bytes by %lld bytes\n", d->name,
              static_cast<long long>(d->text_len),
              static_cast<long long>(new_len(d->match, job.style)));
        d->match->flags |= tag_copied;
    }
    wrlog("would make %s %lld bytes long (now %lld)\n", job.dst.name,
          static_cast<long long>(p.final_len), static_cast<long long>(p.ll0));
    if (before) *before = p.ll0;
    if (after) *after = p.final_len;
    return 0;
}
