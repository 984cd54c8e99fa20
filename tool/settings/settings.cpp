// The reading of the settings: what the store holds taken into the run's
// record, and what it holds refused or noted.
#include "settings/settings.h"

#include "settings/keys.h"

#include "console/console.h"
#include "micro.h"

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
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

// Why check_settings refuses the entry e of the list k, or "" when it takes
// it: more values than the store keeps, or than the key takes.
std::string list_refusal(const key_row &k, const cfg_param *e) {
    std::vector<std::string> lost = dropped_words(e);
    if (!lost.empty()) {
        std::string names;
        for (const std::string &w : lost) names += (names.empty() ? "'" : ", '") + w + "'";
        return format("%s holds more than the 8 words that the settings reader keeps: %s would "
                      "be dropped",
                      k.name, names.c_str());
    }
    // The markers' two, or as many words as the store keeps.
    const uint32_t most = k.kind == key_row::markers ? 2 : 8;
    if (static_cast<uint32_t>(e->count) > most)
        return format("%s takes %u values, and %s holds %d", k.name, static_cast<unsigned>(most),
                      line_text(e).c_str(), static_cast<int>(e->count));
    return "";
}

// Why check_settings refuses the entries es of the row k, or "" when it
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
    if (k.kind == key_row::words || k.kind == key_row::markers) return list_refusal(k, e);
    if (e->count > 1 || e->rest)
        return format("%s holds more than one value, and %s takes one (a value holds no comma)",
                      line_text(e).c_str(), k.name);
    if (k.kind == key_row::flag && switch_value(e->values[0]) < 0)
        return format("setting %s=%s is %s: %s takes 1, yes, true or on, or 0, no, false or off",
                      k.name, e->values[0], *e->values[0] ? "no switch's value" : "empty", k.name);
    return "";
}

// Takes the value of the key k into *s as the store holds it.
void take(const key_row &k, run_settings *s) {
    const char *value = cfg_get_param(k.name, 0);
    if (k.marker_field) {
        for (uint32_t i = 0; i < 2; i++) (s->*k.marker_field)[i] = cfg_get_param(k.name, i);
    } else if (k.kind == key_row::flag) {
        s->*k.number_field = switch_value(value);
    } else if (k.number_field) {
        s->*k.number_field = setting_number(k.name, s->*k.number_field);
    } else if (k.text_field) {
        if (*value) s->*k.text_field = value;
    } else {
        const char **words = s->*k.words_field;
        for (uint32_t i = 0, n = 0; i < 8; i++)
            if (*(value = cfg_get_param(k.name, i))) words[n++] = value;
    }
}

// A refusal: one line, copied into *reason when given, and -1.
int refuse(const std::string &why, std::string *reason) {
    note(why + "; nothing changed");
    if (reason) *reason = why + "; nothing changed";
    return -1;
}

// Names each key of the section on a line that the store cut, unless
// refusal() stops the run on it.
void note_cut_lines() {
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
}

// Refuses the entries of the key k, or notes what they hold twice or what
// is no number, s holding what was taken of them. Returns 0, or -1 when
// they are refused, the refusal into *reason.
int judge_entries(const key_row &k, const run_settings &s, std::string *reason) {
    std::vector<const cfg_param *> es = entries(k.name);
    if (es.empty()) return 0;
    std::string why = refusal(k, es);
    if (!why.empty()) return refuse(why, reason);
    if (k.kind != key_row::design && es.size() > 1)
        note(format("%s stands twice with the same value, %s and %s", k.name,
                    line_text(es[0]).c_str(), line_text(es[1]).c_str()));
    const char *value = es[0]->values[0] ? es[0]->values[0] : empty;
    if (k.kind == key_row::number && *value && !whole_number(value))
        note(format("setting %s=%s is not a number; it counts as %d", k.name, value,
                    static_cast<int>(s.*k.number_field)));
    return 0;
}

// Refuses each value of the key k in s that is none of the words it takes.
// Returns 0, or -1 when one is refused, the refusal into *reason.
int judge_words(const key_row &k, const run_settings &s, std::string *reason) {
    std::string all; // "a, b and c"
    for (size_t i = 0; const char *w = k.word(i); i++)
        all += (i == 0 ? "" : k.word(i + 1) ? ", " : " and ") + std::string(w);
    const char *const *values = k.words_field ? s.*k.words_field : &(s.*k.text_field);
    int ok = 0;
    for (size_t v = 0; v < (k.words_field ? 8 : 1); v++) {
        if (!values[v]) continue;
        size_t i = 0;
        while (k.word(i) && std::strcmp(k.word(i), values[v]) != 0) i++;
        if (!k.word(i))
            ok = refuse(
                format("%s does not take '%s' (it takes %s)", k.name, values[v], all.c_str()),
                reason);
    }
    return ok;
}

// Names each key of the section that the tool does not read.
void note_unknown() {
    for (const cfg_param *p = cur_part ? cur_part->first_param : nullptr; p; p = p->next)
        if (p->key && !find_row(p->key)) note(format("unknown setting '%s' is ignored", p->key));
}
} // namespace

int32_t setting_number(const char *key, int32_t fallback) {
    const char *value = cfg_get_param(key, 0);
    if (!*value) return fallback;
    long long v = std::strtoll(value, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

bool fails_on(const run_settings &s, const char *word) {
    for (const char *w : s.fail_on)
        if (w && std::strcmp(w, word) == 0) return true;
    return false;
}

run_settings take_settings() {
    run_settings s;
    for (size_t i = 0; i < key_count; i++) {
        const key_row &k = keys[i];
        const std::vector<const cfg_param *> es = entries(k.name);
        if (k.kind == key_row::design || (!es.empty() && refusal(k, es).empty())) take(k, &s);
    }
    return s;
}

int check_settings(const run_settings &s, std::string *why) {
    int ok = 0;
    note_cut_lines();
    for (size_t i = 0; i < key_count; i++)
        if (judge_entries(keys[i], s, why) != 0) ok = -1;
    for (size_t i = 0; i < key_count; i++)
        if (keys[i].word && judge_words(keys[i], s, why) != 0) ok = -1;
    for (size_t i = 0; i < key_count; i++) {
        const key_row &k = keys[i];
        if (k.kind == key_row::markers && !*(s.*k.marker_field)[0] != !*(s.*k.marker_field)[1])
            ok = refuse(
                format("%s needs a start and an end marker (%s=<start>,<end>)", k.name, k.name),
                why);
    }
    note_unknown();
    return ok;
}
