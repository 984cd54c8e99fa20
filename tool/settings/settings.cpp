// The table of the settings keys and the reading of the run's own.
#include "settings/settings.h"

#include "check/checks.h"
#include "console/console.h"
#include "micro.h"

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
// One key that the tool reads: its line in the help, its kind, where its
// value goes in run_settings, and whether it is needed before the log is
// opened.
//   design: read by the driver in its own order (the markers and the
//     design's numbers); first line wins, as the design has it.
//   flag: a switch, on or off, that fails closed.
//   number: a whole number, atoi's value when it is none.
//   text: one word or name; file: a text that names a file.
//   list: several values, read after the table's loop.
struct key_row {
    const char *name;
    const char *help; // what the key does, in one line
    enum { design, flag, number, text, file, list } kind;
    int32_t run_settings::*number_field;
    const char *run_settings::*text_field;
    bool before_log = false;
};

const key_row keys[] = {
    {"in_lang",
     "start and end marker of the text in the source (required): in_lang=<German>,</German>",
     key_row::design, nullptr, nullptr},
    {"out_lang",
     "start and end marker of the text in the destination (required)",
     key_row::design, nullptr, nullptr},
    {"insert_tab",
     "not 0: put [TAB] in front of every copied text",
     key_row::design, nullptr, nullptr},
    {"uuencode",
     "not 0: write the text beyond ASCII as decimal character references (&#200;)",
     key_row::design, nullptr, nullptr},
    {"journal",
     "off: rewrite without the rollback journal that keeps the destination whole across a crash",
     key_row::flag, &run_settings::journal, nullptr},
    {"backup",
     "a suffix: keep the destination's previous bytes in its name followed by it (.orig)",
     key_row::file, nullptr, &run_settings::backup},
    {"dry_run",
     "on: find and match everything, say what would change, write nothing",
     key_row::flag, &run_settings::dry_run, nullptr},
    {"report",
     "a file name: write a JSON report of the run there",
     key_row::file, nullptr, &run_settings::report},
    {"report_texts",
     "on: the report gives each replaced text's old and new bytes",
     key_row::flag, &run_settings::report_texts, nullptr},
    {"diff",
     "a file name, or - for standard output: write a unified diff of what the run changes",
     key_row::file, nullptr, &run_settings::diff},
    {"fail_on",
     "findings that make a completed run exit with status 2 (missing, unused, duplicates, "
     "no_region, changes, encoding, stale, a check's word, checks)",
     key_row::list, nullptr, nullptr},
    {"charset",
     "the texts' character set: bytes (the default), auto (the destination's), or a set's name",
     key_row::text, nullptr, &run_settings::charset},
    {"transcode",
     "on: convert each copied text from the source's encoding to the destination's",
     key_row::flag, &run_settings::transcode, nullptr},
    {"ref_lang",
     "start and end marker of the reference language, the same in both files: finds stale texts",
     key_row::list, nullptr, nullptr},
    {"stale",
     "copy (the default) or keep the destination's text of a stale entry",
     key_row::text, nullptr, &run_settings::stale},
    {"log_max",
     "a size in MiB: a log at least this large is moved aside when a run starts; 0 lets it grow",
     key_row::number, &run_settings::log_max, nullptr, true},
    {"log_keep",
     "how many old logs log_max keeps (default 1); 0 empties the log instead",
     key_row::number, &run_settings::log_keep, nullptr, true},
    {"progress",
     "off: no progress line on the console",
     key_row::flag, &run_settings::progress, nullptr},
    {"journal_v1",
     "keep (the default) or restore a journal an older release left that cannot prove its file",
     key_row::text, nullptr, &run_settings::journal_v1},
    {"check",
     "checks of the copied texts: printf, braces, markup, entities, whitespace, untranslated, all",
     key_row::list, nullptr, nullptr},
    {"check_action",
     "copy (the default) or keep the destination's text of an entry that fails a check",
     key_row::text, nullptr, &run_settings::check_action},
};

// The most values that a list of the table takes: ref_lang its two markers,
// fail_on and check as many as the store keeps.
uint32_t list_limit(const char *name) {
    return std::strcmp(name, "ref_lang") == 0 ? 2 : 8;
}

const key_row *find_row(const char *name) {
    for (const key_row &k : keys)
        if (std::strcmp(k.name, name) == 0) return &k;
    return nullptr;
}

// True when value is a whole decimal number: an optional sign, then digits
// only.
bool whole_number(const char *value) {
    const char *p = value + (*value == '+' || *value == '-');
    if (!*p) return false;
    for (; *p; p++)
        if (*p < '0' || *p > '9') return false;
    return true;
}

// True when a is the lower-case word b in any case of ASCII.
bool same_word(const char *a, const char *b) {
    for (; *a && *b; a++, b++)
        if ((*a >= 'A' && *a <= 'Z' ? *a - 'A' + 'a' : *a) != *b) return false;
    return !*a && !*b;
}

// A switch's value: 1 on, 0 off, -1 neither.
int switch_value(const char *value) {
    static const char *const on[] = {"1", "yes", "true", "on"};
    static const char *const off[] = {"0", "no", "false", "off"};
    for (int i = 0; i < 4; i++) {
        if (same_word(value, on[i])) return 1;
        if (same_word(value, off[i])) return 0;
    }
    return -1;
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

// The key entries named key in the current section, in file order.
std::vector<const cfg_param *> entries(const char *key) {
    std::vector<const cfg_param *> found;
    for (const cfg_param *p = cur_part ? cur_part->first_param : nullptr; p; p = p->next)
        if (p->key && std::strcmp(p->key, key) == 0) found.push_back(p);
    return found;
}

// An entry's values as its line wrote them, commas between.
std::string value_text(const cfg_param *e) {
    std::string v;
    for (int32_t i = 0; i < e->count; i++)
        v += (i ? "," : "") + std::string(e->values[i] ? e->values[i] : "");
    if (e->rest) v += std::string(",") + e->rest;
    return v;
}

// An entry as its line wrote it, with the line's number where it has one.
std::string line_text(const cfg_param *e) {
    std::string t = "\"" + std::string(e->key) + "=" + value_text(e) + "\"";
    return e->line ? t + " (line " + std::to_string(e->line) + ")" : t;
}

// The words of an entry's text past its eighth value, empty ones left out.
std::vector<std::string> dropped_words(const cfg_param *e) {
    std::vector<std::string> words;
    if (!e->rest) return words;
    std::string rest = e->rest;
    for (size_t at = 0; at <= rest.size();) {
        size_t comma = rest.find(',', at);
        if (comma == std::string::npos) comma = rest.size();
        std::string w = rest.substr(at, comma - at);
        size_t a = w.find_first_not_of(" \t"), b = w.find_last_not_of(" \t");
        if (a != std::string::npos) words.push_back(w.substr(a, b - a + 1));
        at = comma + 1;
    }
    return words;
}

// What the store made of a cut line's later bytes, the entry e, told.
std::string later_piece(const cfg_param *e) {
    return format("line %d is %lld bytes long, past the 255 that a settings line holds, and its "
                  "bytes from there on read as the setting %s",
                  static_cast<int>(e->line), static_cast<long long>(e->cut), line_text(e).c_str());
}

// True when the entries a and b of the row k give the key one value: the
// same text, or for a switch the same state.
bool same_value(const key_row &k, const cfg_param *a, const cfg_param *b) {
    if (k.kind == key_row::flag && a->count == 1 && b->count == 1 && !a->rest && !b->rest) {
        int x = switch_value(a->values[0]), y = switch_value(b->values[0]);
        if (x >= 0 && y >= 0) return x == y;
    }
    return value_text(a) == value_text(b);
}

// True when the entry e of the row k stands on a line that the store cut
// and cannot be taken: a file's name, or what the line's later bytes made.
bool cut_refused(const key_row &k, const cfg_param *e) {
    return e->cut && (e->piece > 0 || k.kind == key_row::file);
}

// Why read_settings refuses the entries es of the row k, or "" when it
// takes them: the same key with different values, more values than the
// key takes, or a file's name on a line that the store cut.
std::string refusal(const key_row &k, const std::vector<const cfg_param *> &es) {
    if (es.empty()) return "";
    for (const cfg_param *e : es)
        if (cut_refused(k, e))
            return e->piece > 0
                       ? later_piece(e)
                       : format("setting %s names a file on line %d, which is %lld bytes "
                                "long, past the 255 that a settings line holds: the name "
                                "would be cut",
                                k.name, static_cast<int>(e->line), static_cast<long long>(e->cut));
    if (k.kind == key_row::design) return "";
    for (const cfg_param *e : es)
        if (!same_value(k, es[0], e))
            return format("%s stands twice with different values, %s and %s: write it once", k.name,
                          line_text(es[0]).c_str(), line_text(e).c_str());
    const cfg_param *e = es[0];
    if (k.kind == key_row::list) {
        std::vector<std::string> lost = dropped_words(e);
        if (!lost.empty()) {
            std::string names;
            for (const std::string &w : lost) names += (names.empty() ? "'" : ", '") + w + "'";
            return format("%s holds more than the 8 words that the settings reader keeps: %s "
                          "would be dropped",
                          k.name, names.c_str());
        }
        if (static_cast<uint32_t>(e->count) > list_limit(k.name))
            return format("%s takes %u values, and %s holds %d", k.name,
                          static_cast<unsigned>(list_limit(k.name)), line_text(e).c_str(),
                          static_cast<int>(e->count));
        return "";
    }
    if (e->count > 1 || e->rest)
        return format("%s holds more than one value, and %s takes one (a value holds no comma)",
                      line_text(e).c_str(), k.name);
    if (k.kind == key_row::flag && switch_value(e->values[0]) < 0)
        return format("setting %s=%s is %s: %s takes 1, yes, true or on, or 0, no, false or off",
                      k.name, e->values[0], *e->values[0] ? "no switch's value" : "empty", k.name);
    return "";
}

// True when read_settings takes the key name as it stands.
bool sound(const char *name) {
    const key_row *k = find_row(name);
    return k && refusal(*k, entries(name)).empty();
}
} // namespace

const char *setting_key(size_t i, const char **help) {
    if (i >= sizeof keys / sizeof keys[0]) return nullptr;
    *help = keys[i].help;
    return keys[i].name;
}

int32_t setting_number(const char *key, int32_t fallback) {
    const char *value = cfg_get_param(key, 0);
    if (!*value) return fallback;
    long long v = std::strtoll(value, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

const char *const fail_on_words[] = {"missing",    "unused",   "duplicates", "no_region",
                                     "changes",    "encoding", "stale",      "printf",
                                     "braces",     "markup",   "entities",   "whitespace",
                                     "untranslated", "checks", nullptr};

const char *const stale_words[] = {"copy", "keep", nullptr};

const char *const journal_v1_words[] = {"keep", "restore", nullptr};

bool fails_on(const run_settings &s, const char *word) {
    for (const char *w : s.fail_on)
        if (w && std::strcmp(w, word) == 0) return true;
    return false;
}

run_settings log_settings() {
    run_settings s;
    for (const key_row &k : keys)
        if (k.before_log && sound(k.name))
            s.*k.number_field = setting_number(k.name, s.*k.number_field);
    return s;
}

const char *sound_setting(const char *key) {
    return sound(key) ? cfg_get_param(key, 0) : empty;
}

int read_settings(run_settings *out) {
    run_settings s;
    int ok = 0;
    auto refuse = [&ok](const std::string &why) {
        note(why + "; nothing changed");
        ok = -1;
    };
    // Lines that the store cut: a key on them is named, and the keys that
    // refusal() cannot take stop the run there.
    for (const cfg_param *p = cur_part ? cur_part->first_param : nullptr; p; p = p->next) {
        if (!p->key || !p->cut) continue;
        const key_row *k = find_row(p->key);
        if (k && cut_refused(*k, p)) continue;
        if (p->piece > 0)
            note(later_piece(p));
        else
            note(format("setting %s stands on line %d, which is %lld bytes long, past the 255 "
                        "that a settings line holds: its value is cut",
                        p->key, static_cast<int>(p->line), static_cast<long long>(p->cut)));
    }
    for (const key_row &k : keys) {
        std::vector<const cfg_param *> es = entries(k.name);
        if (es.empty()) continue;
        std::string why = refusal(k, es);
        if (!why.empty()) {
            refuse(why);
            continue;
        }
        if (k.kind != key_row::design && es.size() > 1)
            note(format("%s stands twice with the same value, %s and %s", k.name,
                        line_text(es[0]).c_str(), line_text(es[1]).c_str()));
        const char *value = es[0]->values[0] ? es[0]->values[0] : empty;
        if (k.kind == key_row::flag) {
            s.*k.number_field = switch_value(value);
        } else if (k.kind == key_row::number) {
            s.*k.number_field = setting_number(k.name, s.*k.number_field);
            if (*value && !whole_number(value))
                note(format("setting %s=%s is not a number; it counts as %d", k.name, value,
                            static_cast<int>(s.*k.number_field)));
        } else if (k.kind == key_row::text || k.kind == key_row::file) {
            if (*value) s.*k.text_field = value;
        }
    }
    // fail_on: one word a value.
    const bool fail_on_read = sound("fail_on");
    for (uint32_t i = 0, n = 0; i < 8 && fail_on_read; i++) {
        const char *word = cfg_get_param("fail_on", i);
        if (!*word) continue;
        if (!takes(fail_on_words, word))
            refuse(format("fail_on does not take '%s' (it takes missing, unused, duplicates, "
                          "no_region, changes, encoding, stale, printf, braces, markup, "
                          "entities, whitespace, untranslated and checks)",
                          word));
        s.fail_on[n++] = word;
    }
    if (!takes(stale_words, s.stale))
        refuse(format("stale does not take '%s' (it takes copy and keep)", s.stale));
    if (!takes(journal_v1_words, s.journal_v1))
        refuse(format("journal_v1 does not take '%s' (it takes keep and restore)", s.journal_v1));
    // check: one check a value.
    const bool check_read = sound("check");
    for (uint32_t i = 0, n = 0; i < 8 && check_read; i++) {
        const char *word = cfg_get_param("check", i);
        if (!*word) continue;
        unsigned set;
        std::string bad;
        if (check_set_of(&word, 1, &set, &bad) != 0)
            refuse(format("check does not take '%s' (it takes printf, braces, markup, entities, "
                          "whitespace, untranslated and all)",
                          word));
        s.check[n++] = word;
    }
    if (!takes(stale_words, s.check_action))
        refuse(format("check_action does not take '%s' (it takes copy and keep)", s.check_action));
    if (sound("ref_lang")) {
        s.ref_lang[0] = cfg_get_param("ref_lang", 0);
        s.ref_lang[1] = cfg_get_param("ref_lang", 1);
        if (!*s.ref_lang[0] != !*s.ref_lang[1])
            refuse("ref_lang needs a start and an end marker (ref_lang=<start>,<end>)");
    }
    for (const cfg_param *p = cur_part ? cur_part->first_param : nullptr; p; p = p->next)
        if (p->key && !find_row(p->key)) note(format("unknown setting '%s' is ignored", p->key));
    *out = s;
    return ok;
}
