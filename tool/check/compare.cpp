// The comparison of two texts' facts: what each check finds wrong in the
// copied text against the text it is compared with, in words.
#include "check/text_facts.h"

#include "console/console.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {
// What n more bytes after the facts' cap tell: "(the first 64 compared)".
std::string cut_note(const text_facts &c, const text_facts &r) {
    return c.cut || r.cut ? format(" (only the first %d of each kind compared)", facts_cap) : "";
}
} // namespace

namespace {
// The first of a that b lacks and the first of b that a lacks, counted
// as multisets, by key; "" when there is none.
template <class T, class K>
std::pair<std::string, std::string> differ(const std::vector<T> &a, const std::vector<T> &b, K key,
                                           std::string (*spelt)(const T &)) {
    std::map<std::string, int> count;
    for (const T &x : b) count[key(x)]++;
    std::string extra, missing;
    for (const T &x : a)
        if (count[key(x)]-- <= 0 && extra.empty()) extra = spelt(x);
    std::map<std::string, int> back;
    for (const T &x : a) back[key(x)]++;
    for (const T &x : b)
        if (back[key(x)]-- <= 0 && missing.empty()) missing = spelt(x);
    return {extra, missing};
}

// One difference of two lists, in words: what the copied text has that the
// reference lacks, and what it lacks.
std::string told(const std::pair<std::string, std::string> &d) {
    if (d.first.empty() && d.second.empty()) return "";
    if (d.second.empty()) return d.first + " that the reference lacks";
    if (d.first.empty()) return "no " + d.second + " where the reference has one";
    return d.first + " where the reference has " + d.second;
}

std::string spelt_directive(const text_facts::directive &d) {
    return d.spelt;
}
std::string spelt_brace(const std::string &s) {
    return "{" + s + "}";
}
std::string spelt_tag(const text_facts::tag &t) {
    return std::string("&lt;") + (t.close ? "/" : "") + t.name + "&gt;";
}

std::string compare_printf(const text_facts &c, const text_facts &r) {
    // An unpositioned side against a positioned one takes its directives'
    // order as their positions.
    auto numbered = [](const text_facts &f, bool as_order) {
        std::vector<text_facts::directive> v = f.directives;
        if (as_order)
            for (size_t i = 0; i < v.size(); i++) v[i].pos = static_cast<int>(i + 1);
        return v;
    };
    auto positioned = [](const text_facts &f) {
        for (const auto &d : f.directives)
            if (d.pos) return true;
        return false;
    };
    const bool pc = positioned(c), pr = positioned(r);
    std::vector<text_facts::directive> a = numbered(c, pr && !pc), b = numbered(r, pc && !pr);
    auto key = [](const text_facts::directive &d) { return std::to_string(d.pos) + ":" + d.type; };
    return told(differ(a, b, key, spelt_directive));
}

// Writes at p the n bytes of whitespace at s as a C string's contents
// would show them, quoted, behind "..." (before) or followed by it
// (after) when they are cut, or "no whitespace". Returns the end.
char *put_shown(char *p, const char *s, size_t n, bool before, bool after) {
    static const char none[] = "no whitespace";
    if (n == 0 && !before && !after) return static_cast<char *>(std::memcpy(p, none, 13)) + 13;
    *p++ = '"';
    if (before) p = static_cast<char *>(std::memcpy(p, "...", 3)) + 3;
    for (size_t i = 0; i < n; i++) {
        const char c = s[i];
        const char e = c == '\n' ? 'n' : c == '\r' ? 'r' : c == '\t' ? 't' : 0;
        if (e) *p++ = '\\';
        *p++ = e ? e : c;
    }
    if (after) p = static_cast<char *>(std::memcpy(p, "...", 3)) + 3;
    *p++ = '"';
    return p;
}

char *put(char *p, const char *s) {
    const size_t n = std::strlen(s);
    return static_cast<char *>(std::memcpy(p, s, n)) + n;
}

// Writes at p "<what> <c's> where the reference <what> <r's>", the
// whitespace shown, of the edges lead (or else trail) of c and r.
char *put_differs(char *p, const space_facts &c, const space_facts &r, bool lead) {
    const char *what = lead ? "starts with" : "ends with";
    p = put(p, what);
    *p++ = ' ';
    for (const space_facts *f : {&c, &r}) {
        if (f == &r) {
            p = put(p, " where the reference ");
            p = put(p, what);
            *p++ = ' ';
        }
        const bool cut = (lead ? f->lead_len : f->trail_len) > facts_cap;
        p = lead ? put_shown(p, f->lead, f->lead_held, false, cut)
                 : put_shown(p, f->trail, f->trail_held, cut, false);
    }
    return p;
}

// Writes at p the line ends that f holds, in words.
char *put_end_kinds(char *p, const space_facts &f) {
    static const char *const names[] = {"CR LF", "LF", "CR"};
    const char *const from = p;
    for (int i = 0; i < 3; i++) {
        if (!f.ends[i]) continue;
        if (p != from) p = put(p, " and ");
        p = put(p, names[i]);
    }
    return p;
}

bool same_edge(const char *a, size_t an, int64_t alen, const char *b, size_t bn, int64_t blen) {
    return an == bn && std::memcmp(a, b, an) == 0 && (alen > facts_cap) == (blen > facts_cap);
}

// The whitespace facts that text_facts f holds.
space_facts spaces_of(const text_facts &f) {
    space_facts s;
    s.length = f.length;
    s.lead = f.lead.data();
    s.lead_held = f.lead.size();
    s.trail = f.trail.data();
    s.trail_held = f.trail.size();
    s.lead_len = f.lead_len;
    s.trail_len = f.trail_len;
    s.all_space = f.all_space;
    for (int i = 0; i < 3; i++) s.ends[i] = f.ends[i] != 0;
    return s;
}
} // namespace

char *word_spaces(const space_facts &c, const space_facts &r, char *out) {
    if (c.length == 0 || r.length == 0) return out;
    if (!same_edge(c.lead, c.lead_held, c.lead_len, r.lead, r.lead_held, r.lead_len))
        return put_differs(out, c, r, true);
    if (!c.all_space && !r.all_space &&
        !same_edge(c.trail, c.trail_held, c.trail_len, r.trail, r.trail_held, r.trail_len))
        return put_differs(out, c, r, false);
    // Line ends of the same kinds pass, whatever their numbers.
    if (c.ends[0] == r.ends[0] && c.ends[1] == r.ends[1] && c.ends[2] == r.ends[2]) return out;
    if (!(c.ends[0] || c.ends[1] || c.ends[2]) || !(r.ends[0] || r.ends[1] || r.ends[2]))
        return out;
    char *p = put(out, "its line ends are ");
    p = put_end_kinds(p, c);
    p = put(p, " where the reference's are ");
    return put_end_kinds(p, r);
}

std::string compare_facts(int k, const text_facts &c, const text_facts &r, bool reference) {
    if (k == check_untranslated) {
        if (c.length == 0)
            return r.length > 0 ? "the text is empty where the reference is not" : "";
        if (reference && c.length == r.length && c.hash == r.hash)
            return "the text is its reference text";
        return "";
    }
    if (k == check_entities) return c.entity_fault;
    // An empty text is the untranslated check's; a text compared with an
    // empty one (a first translation) has nothing to keep.
    if (c.length == 0 || r.length == 0) return "";
    std::string d;
    if (k == check_printf) {
        d = compare_printf(c, r);
    } else if (k == check_braces) {
        if (!c.brace_fault.empty() && r.brace_fault.empty()) return c.brace_fault;
        d = told(differ(
            c.braces, r.braces, [](const std::string &s) { return s; }, spelt_brace));
    } else if (k == check_markup) {
        if (!c.markup_fault.empty() && r.markup_fault.empty()) return c.markup_fault;
        d = told(differ(c.tags, r.tags, spelt_tag, spelt_tag));
    } else if (k == check_whitespace) {
        char words[space_words_max];
        return std::string(words, word_spaces(spaces_of(c), spaces_of(r), words));
    }
    return d.empty() ? d : d + cut_note(c, r);
}
