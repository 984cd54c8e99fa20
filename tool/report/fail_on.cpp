// The table of fail_on's words and what finds each.
#include "report/fail_on.h"

#include "check/checks.h"
#include "report/summary.h"

namespace {
// The checks go unnamed here and in the other tests on counts alone; the parameter stays so that
// each fits the table's function pointer.
bool missing(const run_counts &c, const text_checks *) {
    return c.not_in_source > 0;
}

bool unused(const run_counts &c, const text_checks *) {
    return c.unused > 0;
}

bool duplicates(const run_counts &c, const text_checks *) {
    return c.duplicates > 0;
}

bool no_region(const run_counts &c, const text_checks *) {
    return c.bare_src + c.bare_dst > 0;
}

// Replaced regions that were up to date don't count: 5 replaced with 5 up to date finds nothing,
// with 4 it does.
bool changes(const run_counts &c, const text_checks *) {
    return c.replaced > c.up_to_date;
}

bool stale(const run_counts &c, const text_checks *) {
    return c.stale > 0;
}

// A text that failed the check k.
template <int k> bool failed(const run_counts &, const text_checks *checks) {
    // The check is a template argument, so each one yields a plain function for the table.
    return checks && checks->counts[k] > 0;
}

// A text that failed any check.
bool any_check(const run_counts &, const text_checks *checks) {
    return checks && !checks->found.empty();
}
} // namespace

// A row's word and its failed<> must use the same check index. A loop must end on the null word,
// not on a null function, which the encoding row has too.
const fail_on_word fail_on_words[] = {
    {"missing", missing},
    {"unused", unused},
    {"duplicates", duplicates},
    {"no_region", no_region},
    {"changes", changes},
    {"encoding", nullptr},
    {"stale", stale},
    {check_words[check_printf], failed<check_printf>},
    {check_words[check_braces], failed<check_braces>},
    {check_words[check_markup], failed<check_markup>},
    {check_words[check_entities], failed<check_entities>},
    {check_words[check_whitespace], failed<check_whitespace>},
    {check_words[check_untranslated], failed<check_untranslated>},
    {"checks", any_check},
    {nullptr, nullptr},
};
