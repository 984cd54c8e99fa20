// The settings table, the words its keys take, and the keys as the help
// and the report give them.
#include "settings/keys.h"

#include "check/checks.h"
#include "report/fail_on.h"

#include <cstring>

namespace {
// Serves both stale and check_action. The index goes to the array unchecked, so callers count up
// from 0 and stop at the first null: 0 gives "copy", 1 "keep", 2 null, and 3 would read past the
// end.
const char *copy_or_keep(size_t i) {
    static const char *const words[] = {"copy", "keep", nullptr};
    return words[i];
}

const char *keep_or_restore(size_t i) {
    static const char *const words[] = {"keep", "restore", nullptr};
    return words[i];
}

const char *fail_on_word_at(size_t i) {
    return fail_on_words[i].word;
}

// The checks' words, then "all" for every one.
const char *check_word_at(size_t i) {
    // The order of the tests keeps check_words from being read at check_kinds or beyond. That
    // index gives "all" and each later one null, so this function, unlike its neighbours, bears
    // any index.
    return i < check_kinds ? check_words[i] : i == check_kinds ? "all" : nullptr;
}

// A row, by the type of its field.
constexpr key_row row(const char *name, const char *help, key_row::kind_type kind, uint8_t at,
                      int32_t run_settings::*field) {
    // The four values fill the leading members in their declared order, and the pointers not named
    // keep their null defaults. The type of field picks the overload, so a row ends up with
    // exactly one field pointer set; take() and reported_setting tell the rows apart by which one
    // that is.
    key_row k{name, help, kind, at};
    k.number_field = field;
    return k;
}

// Leaving word out makes a key that takes any value, such as backup or charset: check_settings
// calls judge_words only for rows that have a word function.
constexpr key_row row(const char *name, const char *help, key_row::kind_type kind, uint8_t at,
                      const char *run_settings::*field, const char *(*word)(size_t) = nullptr) {
    key_row k{name, help, kind, at};
    k.text_field = field;
    k.word = word;
    return k;
}

// The 8 is part of the field's type, so a list of another length in run_settings would not compile
// here. The same 8 is written out in take(), judge_words and reported_setting, which have to
// change with it. word has no default, so a list cannot be declared without its vocabulary.
constexpr key_row row(const char *name, const char *help, key_row::kind_type kind, uint8_t at,
                      const char *(run_settings::*field)[8], const char *(*word)(size_t)) {
    key_row k{name, help, kind, at};
    k.words_field = field;
    k.word = word;
    return k;
}

// Both the design's pairs (in_lang, out_lang) and the run's own ref_lang come through here, which
// is why the kind has to be passed and cannot be told from the field's type.
constexpr key_row row(const char *name, const char *help, key_row::kind_type kind, uint8_t at,
                      const char *(run_settings::*field)[2]) {
    key_row k{name, help, kind, at};
    k.marker_field = field;
    return k;
}
} // namespace

// The order of the rows is the order of the help and of the checks in check_settings; the number
// after the kind is the place in the report, so report_texts is the ninth row here but has place
// 16. The places run from 0 to 20 with each used once. A gap would make reported_setting return
// null there as it does past the end, and of two rows with one place only the first would be
// found.
const key_row keys[] = {
    row("in_lang",
        "start and end marker of the text in the source (required): "
        "in_lang=<German>,</German>",
        key_row::design, 0, &run_settings::in_lang),
    row("out_lang", "start and end marker of the text in the destination (required)",
        key_row::design, 1, &run_settings::out_lang),
    row("insert_tab", "not 0: put [TAB] in front of every copied text", key_row::design, 2,
        &run_settings::insert_tab),
    row("uuencode", "not 0: write the text beyond ASCII as decimal character references (&#200;)",
        key_row::design, 3, &run_settings::uuencode),
    row("journal",
        "off: rewrite without the rollback journal that keeps the destination whole across a "
        "crash",
        key_row::flag, 4, &run_settings::journal),
    row("backup",
        "a suffix: keep the destination's previous bytes in its name followed by it (.orig)",
        key_row::file, 5, &run_settings::backup),
    row("dry_run", "on: find and match everything, say what would change, write nothing",
        key_row::flag, 6, &run_settings::dry_run),
    row("report", "a file name: write a JSON report of the run there", key_row::file, 7,
        &run_settings::report),
    row("report_texts", "on: the report gives each replaced text's old and new bytes",
        key_row::flag, 16, &run_settings::report_texts),
    row("diff",
        "a file name, or - for standard output: write a unified diff of what the run changes",
        key_row::file, 8, &run_settings::diff),
    row("fail_on",
        "findings that make a completed run exit with status 2 (missing, unused, duplicates, "
        "no_region, changes, encoding, stale, a check's word, checks)",
        key_row::words, 11, &run_settings::fail_on, fail_on_word_at),
    row("charset",
        "the texts' character set: bytes (the default), auto (the destination's), or a set's "
        "name",
        key_row::text, 9, &run_settings::charset),
    row("transcode",
        "on: convert each copied text from the source's encoding to the "
        "destination's",
        key_row::flag, 10, &run_settings::transcode),
    row("ref_lang",
        "start and end marker of the reference language, the same in both files: finds "
        "stale texts",
        key_row::markers, 12, &run_settings::ref_lang),
    row("stale", "copy (the default) or keep the destination's text of a stale entry",
        key_row::text, 13, &run_settings::stale, copy_or_keep),
    row("log_max",
        "a size in MiB: a log at least this large is moved aside when a run starts; 0 lets it "
        "grow",
        key_row::number, 17, &run_settings::log_max),
    row("log_keep", "how many old logs log_max keeps (default 1); 0 empties the log instead",
        key_row::number, 18, &run_settings::log_keep),
    row("progress", "off: no progress line on the console", key_row::flag, 19,
        &run_settings::progress),
    row("journal_v1",
        "keep (the default) or restore a journal an older release left that cannot prove its "
        "file",
        key_row::text, 20, &run_settings::journal_v1, keep_or_restore),
    row("check",
        "checks of the copied texts: printf, braces, markup, entities, whitespace, "
        "untranslated, all",
        key_row::words, 14, &run_settings::check, check_word_at),
    row("check_action",
        "copy (the default) or keep the destination's text of an entry that fails a check",
        key_row::text, 15, &run_settings::check_action, copy_or_keep),
};

// Counted here because keys.h declares the array without a size, so sizeof cannot be taken of it
// elsewhere.
const size_t key_count = sizeof keys / sizeof keys[0];

// Matches the name exactly, case included. The loop variable must stay a reference: the address
// returned is that of the table's own row, not of a copy that ends with the loop.
const key_row *find_row(const char *name) {
    for (const key_row &k : keys)
        if (std::strcmp(k.name, name) == 0) return &k;
    return nullptr;
}

// Null ends the caller's loop, as in print_help, and leaves *help as it was.
const char *setting_key(size_t i, const char **help) {
    if (i >= key_count) return nullptr;
    *help = keys[i].help;
    return keys[i].name;
}

// Looks the row up by its report place instead of its index. *v is written only when a row is
// found, and its items point into s, so s has to outlive it.
const char *reported_setting(size_t i, const run_settings &s, setting_value *v) {
    const key_row *k = keys;
    while (k < keys + key_count && k->report_at != i) k++;
    if (k == keys + key_count) return nullptr;
    *v = setting_value();
    // This branch leaves the shape at what a fresh setting_value has, which is why *v is reset
    // first.
    if (k->number_field) {
        v->number = s.*k->number_field;
    } else if (k->text_field) {
        v->shape = setting_value::as_text;
        v->items = &(s.*k->text_field);
    } else {
        // A marker pair of the run's own stands as none when it is unset.
        v->shape = setting_value::as_texts;
        v->items = k->words_field ? s.*k->words_field : s.*k->marker_field;
        // A list always counts 8, its unfilled slots included. An empty in_lang still counts 2,
        // while ref_lang counts 2 or, with an empty first marker, 0; the first can speak for both
        // because check_settings refuses half a pair.
        v->count = k->words_field ? 8 : k->kind == key_row::design || *v->items[0] ? 2 : 0;
    }
    return k->name;
}
