// Scanning both files of the run into their directories.
#ifndef SCAN_PAIR_H
#define SCAN_PAIR_H

#include "rewrite/job.h"
#include "settings/settings.h"

#include <string>

// Scans the source of job into job.src_dir and the destination into
// job.dst_dir with the markers the settings gave, logging each directory
// ("source:", "destination:" and their listings); keeps the entries behind
// the counts when own asks for a report, and the reference texts' digests
// when it names ref_lang; tells job.told of each file's bytes. Returns 0,
// or 1 after the stop, with its reason in *why: a file that cannot be read
// (nothing changed), more entries than the arena or a name holds, or
// markers that no entry of a file holds (markers_found_nowhere says why).
int scan_pair(const merge_job &job, const run_settings &own, std::string *why);

#endif
