// The report of a run for scripts and pipelines (the "report" setting): a
// JSON file with the run's settings, its status and outcome, its counts and
// the tags behind them, each with its position.
//
// Open the report once the settings are read, before anything changes;
// finish it when the run ends, whatever its end. The file is written new
// beside its name and renamed into place, so that a reader sees the old
// report or the new one, never part of one.
//
// The format (doc/report.schema.json holds it as a schema):
//   format      1
//   version     the tool's version
//   source, destination   the paths as given (a "text", below)
//   settings    every key of the settings table, in the report's order
//               (settings/keys.cpp): the markers as [start, end] (ref_lang
//               [] when unset), the switches and numbers as numbers, the
//               other keys as texts, fail_on and check as [texts]
//   dry_run     true or false
//   status      the exit status: 0, 1 or 2
//   outcome     "replaced", "up to date", "dry run" or "stopped"
//   reason      why the run stopped (the words of its line on standard
//               error), or null
//   findings    the fail_on words that made the status 2
//   counts      {replaced, up_to_date, missing_in_source, unused_in_source,
//               without_region_source, without_region_destination,
//               duplicates, tag_too_long, unmappable, stale,
//               stale_in_one_file, untranslated, kept_by_checks, checks:
//               {printf, braces, markup, entities, whitespace, untranslated},
//               texts: {replaced, up_to_date, not_in_source, kept_stale,
//               kept_by_checks, with_findings}}: as in the summary; a
//               check's count is that of the texts it failed (0 when it did
//               not run); texts, every destination text by what became of
//               it, and those with a check's finding
//   length      {before, after}: the destination's length, or null when
//               the run stopped before it was known
//   encodings   {source, destination}: what each file's byte-order mark or
//               XML declaration tells (utf-8 when neither tells one, as
//               XML has it; null when its declaration cannot be read),
//               differ, and source_default, destination_default: true for
//               a file whose encoding was taken so
//   replaced, up_to_date, missing_in_source, unused_in_source
//               lists of {tag, position}
//   stale       a list of {tag, position, source_position}: the
//               destination's entry and its source entry
//   duplicates, without_region
//               lists of {file, tag, position}, file "source" or
//               "destination"
//   tag_too_long
//               a list of {file, position}
//   checks      a list of {tag, position, source_position, check, detail}:
//               a check's finding on the text of a destination entry, the
//               check's word and what differs
//   texts       a list of {tag, position, old, new} (texts): with
//               report_texts on, each replaced entry's text before the
//               run and the text the run writes in its place (its prefix
//               and form included), in the destination's order; empty
//               without it, or when the run stopped before its counts
// A text is a JSON string when its bytes are valid UTF-8, else {"hex":
// "<two lower-case digits a byte>"}. A position is the byte position just
// behind the entry's "<Tag>" (for tag_too_long, where the tag starts).
#ifndef RUN_REPORT_H
#define RUN_REPORT_H

#include "check/checks.h"
#include "io/new_file.h"
#include "report/summary.h"
#include "report/text_spool.h"
#include "scan/store.h"
#include "settings/settings.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What a report tells of a run, gathered by the driver.
struct report_facts {
    const char *source = "", *destination = "";
    const run_settings *own = nullptr; // the settings as taken, or null for the defaults
    int status = 0;
    const char *outcome = "stopped";
    std::string reason;              // empty: none
    std::vector<std::string> findings;
    run_counts counts = {};
    bool counted = false; // the run got as far as its counts
    run_lists lists;      // filled when a report is asked for
    const tag_dir *src_dir = nullptr, *dst_dir = nullptr;
    int64_t before = -1, after = -1; // -1: not known
    std::string source_encoding, destination_encoding; // as the files tell, "" when they do not
    bool source_by_default = false, destination_by_default = false; // utf-8 for telling none
    bool encodings_differ = false;
    std::unique_ptr<text_checks> checks; // the checks of the run, or null when it made none
    text_spool *texts = nullptr; // the spooled replaced texts (report_texts), or null
};

class run_report {
  public:
    // Creates the new file for the report at path (relative to the current
    // directory) beside it (new_file), exclusively and never through a
    // link, with the rights a new file gets (plat_create_new_as). Returns
    // 0, or -1 with the reason in why (which names a new file that a run cut
    // short left in the way); nothing is then created.
    int open(const char *path, std::string &why);

    // True between open and finish.
    bool is_open() const { return file_.state() == nf_open; }

    // Creates the spool of the replaced texts beside the open report
    // (spool_file_name), exclusively and never through a link. Returns 0,
    // or -1 with the reason in why; nothing is then created. finish and
    // the destructor remove it, whatever the run's end.
    int open_texts(std::string &why);

    // The spool that open_texts created, or null.
    text_spool *texts() { return texts_.is_open() ? &texts_ : nullptr; }

    // Writes the report of facts into the new file, flushes it, renames it
    // to the report's name and flushes the directory. Returns 0; or -1 with
    // the reason in why, the new file then removed and a report of that name
    // as it was; or 1 with the reason in why when only the directory's flush
    // failed, the new report then in place. At once 0 when nothing is open.
    int finish(const report_facts &facts, std::string &why);

  private:
    std::string path_;
    new_file file_; // removed, when never finished, as the report goes
    text_spool texts_;
};

#endif
