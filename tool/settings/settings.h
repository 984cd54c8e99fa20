// The settings of a run: one record, filled from one table of keys with
// their defaults, that the driver, the help and the report go by.
//
// Load the settings file (load_settings_file), then take the settings of
// the store's current section (take_settings), quietly, as often as the
// store is loaded anew; once the log is open, check_settings says what
// the run must stop on and what it notes.
#ifndef SETTINGS_H
#define SETTINGS_H

#include <cstddef>
#include <cstdint>
#include <string>

struct run_settings {
    // The design's keys as their first line gives them, also empty ones:
    // the driver reads them itself, and the report tells them.
    const char *in_lang[2] = {"", ""};  // "in_lang": the source's start and end marker
    const char *out_lang[2] = {"", ""}; // "out_lang": the destination's
    int32_t insert_tab = 0;             // "insert_tab", as atoi reads it
    int32_t uuencode = 0;               // "uuencode", as atoi reads it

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
    const char *stale = "copy";        // "stale": "copy" or "keep" the text of a stale entry
    const char *check[8] = {};         // "check": the checks on the copied texts, null-ended
    const char *check_action = "copy"; // "check_action": "copy" or "keep" a text that fails one
    int32_t log_max = 0;  // "log_max": MiB that the log may reach before a run moves it
                          // aside; 0 or less for no bound
    int32_t log_keep = 1; // "log_keep": old logs kept beside it; 0 or less for none
    int32_t progress = 1; // "progress": 0 shows no progress line on a console
    // "journal_v1": "keep" leaves a journal of an older release alone when
    // it cannot prove its file; "restore" plays it back on purpose.
    const char *journal_v1 = "keep";
};

// The keys of the settings table, in its order: key i's name, and what it
// does in one line into *help; null when there are i keys or fewer. Cannot
// fail.
const char *setting_key(size_t i, const char **help);

// A setting's value as the report writes it: a number, a text, or a list
// of texts (the null items left out).
struct setting_value {
    enum { as_number, as_text, as_texts } shape = as_number;
    int32_t number = 0;
    const char *const *items = nullptr; // text: items[0]; texts: count items
    size_t count = 0;
};

// The settings in the report's order, which is not the table's: the i-th
// one's name, and its value in s into *v; null when there are i keys or
// fewer. Cannot fail.
const char *reported_setting(size_t i, const run_settings &s, setting_value *v);

// True when s.fail_on holds word.
bool fails_on(const run_settings &s, const char *word);

// A numeric setting of the current section, read as atoi reads it:
// leading whitespace, a sign and digits; fallback when it is empty. Values
// beyond the 32-bit range keep their sign. Cannot fail.
int32_t setting_number(const char *key, int32_t fallback = 0);

// The settings of the current section of the store as the run takes them,
// read without a word said or logged: every key of the table, or its
// default when it is missing or when check_settings refuses it as it
// stands (a word that the key does not take is kept: check_settings
// names it); the design's keys as they stand. Strings belong to the
// store. Cannot fail.
run_settings take_settings();

// Says what the current section of the settings store holds that the run
// must stop on or note, s being what take_settings gave of it. Returns 0,
// or -1 when the run must stop, with the last refusal's line in *why when
// why is given; every refusal and every note is one line on standard
// error and in the log, a refusal ending "; nothing changed".
//
// Refused: a switch (journal, dry_run, progress, transcode, report_texts)
// whose value is none of 0, 1, no, yes, false, true, off and on, in any
// case (also an empty one); a key of the run's own that stands twice with
// different values (the same value twice gets a note), or that holds more
// than one value (a list takes as many as it needs); a fail_on or check
// with more words than the store keeps, or a word that the key does not
// take (fail_on: report/fail_on.h; check: a check's word of checks.h, or
// "all" for every one); a stale or a check_action that is neither copy
// nor keep, a journal_v1 that is neither keep nor restore; a ref_lang
// without its two markers; a key that names a file (report, backup, diff)
// on a line longer than the store holds, and any key of the table that the
// store made of such a line's later bytes.
//
// Noted, and the run goes on: a key of the section that no part of the
// tool reads ("unknown setting 'jornal' is ignored"), a numeric key whose
// value is not a whole number (atoi's value is taken), and any other key
// on a line that the store cut. The design's own keys (in_lang, out_lang,
// insert_tab, uuencode) are the driver's: their first line is read.
int check_settings(const run_settings &s, std::string *why = nullptr);

#endif
