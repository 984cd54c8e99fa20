// The run's own settings, beside the markers and switches that the driver
// reads itself: one record, filled from one table of keys with their
// defaults.
//
// Load the settings file (load_settings_file), then call read_settings
// once; it reads the keys from the store's current section. The keys that
// the log is opened with can be had before, quietly, through log_settings,
// and the report's path through sound_setting.
#ifndef SETTINGS_H
#define SETTINGS_H

#include <cstddef>
#include <cstdint>

struct run_settings {
    int32_t journal = 1;           // "journal": 0 rewrites without a rollback journal
    const char *backup = "";       // "backup": suffix of the backup's name, "" for none
    int32_t dry_run = 0;           // "dry_run": non-zero writes nothing
    const char *report = "";       // "report": the JSON report's path, "" for none
    int32_t report_texts = 0;      // "report_texts": non-zero puts the replaced texts in the report
    const char *diff = "";         // "diff": the unified diff's path, "-" for standard output
    const char *fail_on[8] = {};   // "fail_on": the findings that make the status 2, null-ended
    const char *charset = "bytes"; // "charset": the texts' set, "bytes", "auto" or a set's name
    int32_t transcode = 0;         // "transcode": non-zero converts texts to the destination's set
    // "ref_lang": the start and end marker of the reference text in both
    // files, whose change makes a copied text stale; "" and "" for none.
    const char *ref_lang[2] = {"", ""};
    const char *stale = "copy"; // "stale": "copy" or "keep" the text of a stale entry
    const char *check[8] = {};  // "check": the checks on the copied texts, null-ended
    const char *check_action = "copy"; // "check_action": "copy" or "keep" a text that fails one
    int32_t log_max = 0;        // "log_max": MiB that the log may reach before a run moves it
                                // aside; 0 or less for no bound
    int32_t log_keep = 1;       // "log_keep": old logs kept beside it; 0 or less for none
    int32_t progress = 1;       // "progress": 0 shows no progress line on a console
    // "journal_v1": "keep" leaves a journal of an older release alone when
    // it cannot prove its file; "restore" plays it back on purpose.
    const char *journal_v1 = "keep";
};

// The words that fail_on takes, each a finding of a completed run.
extern const char *const fail_on_words[];

// The words that stale takes, and check_action.
extern const char *const stale_words[];

// The words that journal_v1 takes.
extern const char *const journal_v1_words[];

// The keys of the settings table, in its order: key i's name, and what it
// does in one line into *help; null when there are i keys or fewer. Cannot
// fail.
const char *setting_key(size_t i, const char **help);

// True when s.fail_on holds word.
bool fails_on(const run_settings &s, const char *word);

// A numeric setting of the current section, read as atoi reads it:
// leading whitespace, a sign and digits; fallback when it is empty. Values
// beyond the 32-bit range keep their sign. Cannot fail.
int32_t setting_number(const char *key, int32_t fallback = 0);

// The settings that the log is opened with (log_max, log_keep), read
// from the current section of the settings store before the log is open:
// the rest keep their defaults, and nothing is said or logged. A key that
// read_settings will refuse (see there) keeps its default here; a value
// that is no number is named later by read_settings. Cannot fail.
run_settings log_settings();

// The value of the run's own setting key of the current section as
// read_settings will take it, for what must be made ready before it runs
// (the report): "" when the key is missing or when read_settings will
// refuse it. The string belongs to the store. Cannot fail.
const char *sound_setting(const char *key);

// Fills a run_settings from the current section of the settings store:
// every key of the table, or its default when the key is missing.
// Strings belong to the store. Returns 0, or -1 when the run must stop;
// every refusal and every note is one line on standard error and in the
// log, a refusal ending "; nothing changed".
//
// Refused: a switch (journal, dry_run, progress, transcode) whose value is
// none of 0, 1, no, yes, false, true, off and on, in any case (also an
// empty one); a key of the run's own that stands twice with different
// values (the same value twice gets a note), or that holds more than one
// value (a list takes as many as it needs); a fail_on with more words than
// the store keeps, or a word that fail_on does not take; a check word that
// names no check (checks.h; "all" names every one); a stale or a
// check_action that is neither copy nor keep, a journal_v1 that is neither
// keep nor restore; a ref_lang without its two markers; a key that names a
// file (report, backup, diff) on a line longer than the store holds, and
// any key of the table that the store made of such a line's later bytes.
//
// Noted, and the run goes on: a key of the section that no part of the
// tool reads ("unknown setting 'jornal' is ignored"), a numeric key whose
// value is not a whole number (atoi's value is taken), and any other key
// on a line that the store cut. The design's own keys (in_lang, out_lang,
// insert_tab, uuencode) are the driver's: their first line is read.
int read_settings(run_settings *s);

#endif
