// The comparison of two texts' facts: what each check finds wrong in the
// copied text against the text it is compared with, in words.
#include "check/text_facts.h"

#include "console/console.h"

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

// Appends to out the whitespace s as a C string's contents would show it,
// quoted, or "no whitespace".
void put_shown(std::string *out, const std::string &s) {
    if (s.empty()) {
        out->append("no whitespace");
        return;
    }
    out->push_back('"');
    for (char c : s) {
        const char *e = c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : nullptr;
        if (e)
            out->append(e);
        else
            out->push_back(c);
    }
    out->push_back('"');
}

// "<what> <c's> where the reference <what> <r's>", the whitespace shown.
std::string differs(const char *what, const std::string &c, const std::string &r) {
    std::string out;
    out.reserve(96);
    out.append(what).push_back(' ');
    put_shown(&out, c);
    out.append(" where the reference ").append(what).push_back(' ');
    put_shown(&out, r);
    return out;
}

// The line ends that f holds, in words.
template <class F> std::string end_kinds(const F &f) {
    static const char *const names[] = {"CR LF", "LF", "CR"};
    std::string k;
    for (int i = 0; i < 3; i++)
        if (f.ends[i]) k.append(k.empty() ? "" : " and ").append(names[i]);
    return k;
}

// The whitespace check of the facts c against r: text_facts, or the
// space_facts that stand for them.
template <class F> std::string compare_whitespace(const F &c, const F &r) {
    auto lead = [](const F &f) { return f.lead_len > facts_cap ? f.lead + "..." : f.lead; };
    auto trail = [](const F &f) { return f.trail_len > facts_cap ? "..." + f.trail : f.trail; };
    if (c.lead != r.lead || (c.lead_len > facts_cap) != (r.lead_len > facts_cap))
        return differs("starts with", lead(c), lead(r));
    if (!c.all_space && !r.all_space &&
        (c.trail != r.trail || (c.trail_len > facts_cap) != (r.trail_len > facts_cap)))
        return differs("ends with", trail(c), trail(r));
    if (c.ends[0] == r.ends[0] && c.ends[1] == r.ends[1] && c.ends[2] == r.ends[2]) return "";
    const std::string kc = end_kinds(c), kr = end_kinds(r);
    if (!kc.empty() && !kr.empty() && kc != kr)
        return "its line ends are " + kc + " where the reference's are " + kr;
    return "";
}
} // namespace

std::string compare_spaces(const space_facts &c, const space_facts &r) {
    return c.length == 0 || r.length == 0 ? "" : compare_whitespace(c, r);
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
        return compare_whitespace(c, r);
    }
    return d.empty() ? d : d + cut_note(c, r);
}
