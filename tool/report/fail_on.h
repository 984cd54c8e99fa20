// The words that fail_on takes, each with what finds it: the one table that
// the settings check fail_on's words by, name in their refusal, and that
// the run's findings are told in the order of.
#ifndef FAIL_ON_H
#define FAIL_ON_H

struct run_counts;
class text_checks;

struct fail_on_word {
    const char *word;
    // True when a completed run's counts c and its checks (null when it
    // made none) hold what the word names. Null for the finding that stops
    // the run before the merge (encoding), which its stop tells.
    bool (*found)(const run_counts &c, const text_checks *checks);
};

// The table, in the order of the findings; a row with a null word ends it.
extern const fail_on_word fail_on_words[];

#endif
