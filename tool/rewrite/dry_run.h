// A run that writes nothing (the "dry_run" setting): the pass's plan
// without its rewrite.
#ifndef DRY_RUN_H
#define DRY_RUN_H

#include "rewrite/job.h"

#include <cstdint>

// Makes the pass's plan for job (setting match in the destination's entries,
// tag_same on the regions that hold their new text already, and, on the
// source entries taken, tag_copied; the plan logs the stale entries) and
// logs, last entry first, what the pass would replace: "would replace
// <Tag>name: old bytes by new bytes", or "Tag 'name' not found in the
// source", and nothing for a stale entry that keeps its text; then the
// destination's length before and after, also into *before and *after when
// they are given. Writes to no file but the log, and with job.diff the diff
// of what the pass would change. Returns 0, or 1
// when the plan cannot be made (the destination's length cannot be had or
// it is shorter than when it was scanned): logged and said, with nothing
// changed; also when a read fails; the line said, its reason, also into
// *why when why is given.
int dry_run(const merge_job &job, int64_t *before = nullptr, int64_t *after = nullptr,
            std::string *why = nullptr);

#endif
