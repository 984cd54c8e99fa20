// Building the run's merge job from its settings, its files and the
// directories that the scans fill.
#ifndef JOB_BUILD_H
#define JOB_BUILD_H

#include "console/progress.h"
#include "io/access.h"
#include "report/diff.h"
#include "report/run_report.h"
#include "rewrite/in_place.h"
#include "rewrite/job.h"
#include "settings/settings.h"
#include "text/form_choice.h"

#include <memory>
#include <string>

// A merge job and what it points to that the run keeps for it.
struct built_job {
    merge_job job;
    form_choice form;                        // the texts' form (form.form when of a set)
    std::unique_ptr<console_progress> shown; // the progress line, or null
    std::unique_ptr<in_place_texts> seen_in_place; // told of the destination's texts by its scan
};

// Builds the job of the run into *b, for the source and the destination
// that the driver opened, from the run's settings own, the source's watch,
// the diff (when it is open) and the directories src and dst, which the
// scans fill; what a report tells goes to *facts. Chooses the texts' form
// (choose_form), and the progress line on a console when the log's lines
// do not go to standard error. Returns 0, 2 after saying that the files'
// encodings differ when fail_on names "encoding", or 1 after a stop, with
// its reason in *why.
int build_job(const run_settings &own, const source_watch &watch, unified_diff *diff, tag_dir *src,
              tag_dir *dst, report_facts *facts, built_job *b, std::string *why);

#endif
