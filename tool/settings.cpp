// The table of the settings keys and the reading of the run's own.
#include "settings.h"

#include "console.h"
#include "micro.h"

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {
// One key that the tool reads: where its value goes in run_settings (for
// the keys of the run's own) or nowhere (the markers and switches, which
// the driver reads in its own order), whether it is a number, and whether
// it is needed before the log is opened.
struct key_row {
    const char *name;
    // A list key has several values, which read_settings fetches by position. A driver key stands
    // in the table only so that it is not reported as unknown.
    enum { number, text, list, driver } kind;
    int32_t run_settings::*number_field;
    const char *run_settings::*text_field;
    bool before_log = false;
};

// A number row must have its number_field and a text row its text_field, because the loops below
// use them without a test for null. before_log belongs on number rows only, as log_settings reads
// nothing else.
const key_row keys[] = {
    {"in_lang", key_row::driver, nullptr, nullptr},
    {"out_lang", key_row::driver, nullptr, nullptr},
    {"insert_tab", key_row::driver, nullptr, nullptr},
    {"uuencode", key_row::driver, nullptr, nullptr},
    {"journal", key_row::number, &run_settings::journal, nullptr},
    {"backup", key_row::text, nullptr, &run_settings::backup},
    {"dry_run", key_row::number, &run_settings::dry_run, nullptr},
    {"report", key_row::text, nullptr, &run_settings::report},
    {"fail_on", key_row::list, nullptr, nullptr},
    {"charset", key_row::text, nullptr, &run_settings::charset},
    {"transcode", key_row::number, &run_settings::transcode, nullptr},
    {"ref_lang", key_row::list, nullptr, nullptr},
    {"stale", key_row::text, nullptr, &run_settings::stale},
    {"log_max", key_row::number, &run_settings::log_max, nullptr, true},
    {"log_keep", key_row::number, &run_settings::log_keep, nullptr, true},
    {"progress", key_row::number, &run_settings::progress, nullptr},
    {"journal_v1", key_row::text, nullptr, &run_settings::journal_v1},
};

const key_row *find_row(const char *name) {
    for (const key_row &k : keys)
        if (std::strcmp(k.name, name) == 0) return &k;
    return nullptr;
}

// True when value is a whole decimal number: an optional sign, then digits
// only.
bool whole_number(const char *value) {
    // Steps over one sign at most, so "-5" passes and "+-5" does not.
    const char *p = value + (*value == '+' || *value == '-');
    // An empty value or a lone sign has no digits and is refused.
    if (!*p) return false;
    for (; *p; p++)
        if (*p < '0' || *p > '9') return false;
    return true;
}

// True when the null-ended list words holds word.
bool takes(const char *const *words, const char *word) {
    for (; *words; words++)
        if (std::strcmp(*words, word) == 0) return true;
    return false;
}

// One line in the log and on standard error.
void note(const std::string &line) {
    wrlog("%s\n", line.c_str());
    say("%s", line.c_str());
}
} // namespace

// The fallback serves an empty value only. Other text goes to strtoll, which stops at the first
// character that does not fit: "12abc" gives 12 and "abc" gives 0.
int32_t setting_number(const char *key, int32_t fallback) {
    const char *value = cfg_get_param(key, 0);
    if (!*value) return fallback;
    long long v = std::strtoll(value, nullptr, 10);
    // Values out of range are clamped, not wrapped: 3000000000 becomes 2147483647. strtoll itself
    // stops at the limits of long long, so longer numbers end up here too.
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The null ends the list for takes. The message in read_settings spells these words out again, so
// a new word has to go in both places.
const char *const fail_on_words[] = {"missing", "unused",   "duplicates", "no_region",
                                     "changes", "encoding", "stale",      nullptr};

const char *const stale_words[] = {"copy", "keep", nullptr};

const char *const journal_v1_words[] = {"keep", "restore", nullptr};

bool fails_on(const run_settings &s, const char *word) {
    // Places that no word filled are null and are skipped.
    for (const char *w : s.fail_on)
        if (w && std::strcmp(w, word) == 0) return true;
    return false;
}

// Fills in only the rows marked before_log and leaves the other fields at their defaults. It
// reports nothing about a malformed number; read_settings reads these keys again and does.
run_settings log_settings() {
    run_settings s;
    for (const key_row &k : keys)
        if (k.before_log) s.*k.number_field = setting_number(k.name, s.*k.number_field);
    return s;
}

// Collects the settings in a local copy and carries on after an error, so that one run reports
// every bad setting. Returns 0, or -1 when a value was refused; *out is written in both cases, so
// the caller must look at the result.
int read_settings(run_settings *out) {
    run_settings s;
    int ok = 0;
    for (const key_row &k : keys) {
        if (k.kind == key_row::number) {
            const char *value = cfg_get_param(k.name, 0);
            // The field's default is the fallback, so a key without a value leaves it as it was.
            s.*k.number_field = setting_number(k.name, s.*k.number_field);
            if (*value && !whole_number(value))
                note(format("setting %s=%s is not a number; it counts as %d", k.name, value,
                            static_cast<int>(s.*k.number_field)));
        } else if (k.kind == key_row::text) {
            const char *value = cfg_get_param(k.name, 0);
            // Only the pointer is kept, so the configuration's text must stay in place as long as
            // the settings are used.
            if (*value) s.*k.text_field = value;
        }
    }
    // fail_on: one word a value.
    for (uint32_t i = 0, n = 0; i < 8; i++) {
        // Empty values are passed over and n moves only for a word, so words at positions 0 and 2
        // land in places 0 and 1.
        const char *word = cfg_get_param("fail_on", i);
        if (!*word) continue;
        if (!takes(fail_on_words, word)) {
            note(format("fail_on does not take '%s' (it takes missing, unused, duplicates, "
                        "no_region, changes, encoding and stale); nothing changed",
                        word));
            ok = -1;
        }
        s.fail_on[n++] = word;
    }
    // The default passes through this check as well, so it has to be one of the words.
    if (!takes(stale_words, s.stale)) {
        note(format("stale does not take '%s' (it takes copy and keep); nothing changed", s.stale));
        ok = -1;
    }
    if (!takes(journal_v1_words, s.journal_v1)) {
        note(format("journal_v1 does not take '%s' (it takes keep and restore); nothing changed",
                    s.journal_v1));
        ok = -1;
    }
    s.ref_lang[0] = cfg_get_param("ref_lang", 0);
    s.ref_lang[1] = cfg_get_param("ref_lang", 1);
    // Each ! reduces a marker to empty or not, so this holds when exactly one of the two is
    // missing; both or neither is accepted.
    if (!*s.ref_lang[0] != !*s.ref_lang[1]) {
        note("ref_lang needs a start and an end marker (ref_lang=<start>,<end>); nothing changed");
        ok = -1;
    }
    // An unknown key is only noted and leaves ok alone, so a misspelt name does not stop the run.
    // Without a current part there is nothing to walk.
    for (const cfg_param *p = cur_part ? cur_part->first_param : nullptr; p; p = p->next)
        if (p->key && !find_row(p->key)) note(format("unknown setting '%s' is ignored", p->key));
    *out = s;
    return ok;
}
