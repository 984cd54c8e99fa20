// The run's own settings, beside the markers and switches that the driver
// reads itself: one record, filled from one table of keys with their
// defaults.
//
// Load the settings file (cfg_load), then call read_settings once; it
// reads the keys from the store's current section. The keys that the log
// is opened with can be had before, quietly, through log_settings.
#ifndef SETTINGS_H
#define SETTINGS_H

#include <cstdint>

struct run_settings {
    int32_t journal = 1;        // "journal": 0 rewrites without a rollback journal
    const char *backup = "";    // "backup": suffix of the backup's name, "" for none
    int32_t dry_run = 0;        // "dry_run": non-zero writes nothing
    const char *report = "";    // "report": the JSON report's path, "" for none
    const char *fail_on[8] = {}; // "fail_on": the findings that make the status 2, null-ended
    const char *charset = "bytes"; // "charset": the texts' set, "bytes" or "auto"
    int32_t transcode = 0;         // "transcode": non-zero converts texts to the destination's set
    // "ref_lang": the start and end marker of the reference text in both
    // files, whose change makes a copied text stale; "" and "" for none.
    const char *ref_lang[2] = {"", ""};
    const char *stale = "copy"; // "stale": "copy" or "keep" the text of a stale entry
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

// The words that stale takes.
extern const char *const stale_words[];

// The words that journal_v1 takes.
extern const char *const journal_v1_words[];

// True when s.fail_on holds word.
bool fails_on(const run_settings &s, const char *word);

// A numeric setting of the current section, read as atoi reads it:
// leading whitespace, a sign and digits; fallback when it is empty. Values
// beyond the 32-bit range keep their sign. Cannot fail.
int32_t setting_number(const char *key, int32_t fallback = 0);

// The settings that the log is opened with (log_max, log_keep), read
// from the current section of the settings store before the log is open:
// the rest keep their defaults, and nothing is said or logged (a value
// that is no number is named later by read_settings). Cannot fail.
run_settings log_settings();

// Fills a run_settings from the current section of the settings store:
// every key of the table, or its default when the key is missing or empty.
// A key of the section that no part of the tool reads, and a numeric key
// of the tool's own whose value is not a whole number, get one line on
// standard error and in the log ("unknown setting 'jornal' is ignored");
// the run goes on with the value the key gives (atoi's) or its default.
// Strings belong to the store. Returns 0, or -1 after such a line when
// fail_on, stale or journal_v1 holds a word that it does not take, or ref_lang lacks
// one of its two markers: the run must stop.
int read_settings(run_settings *s);

#endif
