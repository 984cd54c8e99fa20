// The facts of a text that the checks compare, gathered a byte at a time
// in bounded state: the words of the checks, the reading of the format
// directives, the braces and the whitespace, and the text's end. The
// references and the escaped markup are read in references.cpp.
#include "check/text_facts.h"

#include "check/text_bytes.h"
#include "io/crc32c.h"

#include <cstdlib>
#include <cstring>

const char *const check_words[] = {"printf",     "braces",       "markup", "entities",
                                   "whitespace", "untranslated", nullptr};

int check_set_of(const char *const *words, int n, unsigned *set, std::string *bad) {
    *set = 0;
    for (int i = 0; i < n; i++) {
        const char *w = words[i];
        if (!w || !*w) continue;
        if (std::strcmp(w, "all") == 0) {
            *set |= (1u << check_kinds) - 1;
            continue;
        }
        int k = 0;
        while (check_words[k] && std::strcmp(check_words[k], w) != 0) k++;
        if (!check_words[k]) {
            *bad = w;
            return -1;
        }
        *set |= 1u << k;
    }
    return 0;
}

namespace {
// Skips the flags, the width and the precision of the directive d from i
// on. Returns where they end (d's length when d ends among them).
size_t skip_fields(const std::string &d, size_t i) {
    const size_t n = d.size();
    // No space flag: "50 % of" is text.
    while (i < n && std::strchr("-+#0", d[i])) i++;
    if (i < n && d[i] == '*') {
        i++;
        while (i < n && digit(d[i])) i++;
        if (i < n && d[i] == '$') i++;
    } else {
        while (i < n && digit(d[i])) i++;
    }
    if (i < n && d[i] == '.') {
        i++;
        if (i < n && d[i] == '*') i++;
        while (i < n && digit(d[i])) i++;
    }
    return i;
}

// Skips the length modifier of the directive d at i. Returns where it ends.
size_t skip_length(const std::string &d, size_t i) {
    const size_t n = d.size();
    if (i < n && (d[i] == 'h' || d[i] == 'l')) {
        i++;
        if (i < n && d[i] == d[i - 1]) i++;
    } else if (i < n && std::strchr("Lqjzt", d[i])) {
        i++;
    }
    return i;
}

// Whether the bytes of d, from its '%' on, are a whole C format directive
// (1), the start of one (0), or none (-1). Sets *pos and *type of a whole
// one.
int directive_of(const std::string &d, int *pos, std::string *type) {
    const size_t n = d.size();
    size_t i = 1, j = 1;
    *pos = 0;
    while (j < n && digit(d[j])) j++;
    if (j == n) return 0;
    if (d[j] == '$' && j > 1) {
        *pos = std::atoi(d.c_str() + 1);
        if (*pos <= 0) return -1;
        i = j + 1;
    }
    i = skip_fields(d, i);
    const size_t len_at = i;
    i = skip_length(d, i);
    if (i >= n) return 0;
    const char c = d[i];
    if (!std::strchr("diouxXeEfFgGaAcspn", c) || i + 1 != n) return -1;
    // Conversions that read the same kind of argument count as one.
    char kind = c == 'i'                     ? 'd'
                : std::strchr("ouxX", c)     ? 'u'
                : std::strchr("eEfFgGaA", c) ? 'f'
                                             : c;
    *type = d.substr(len_at, i - len_at) + kind;
    return 1;
}
} // namespace

text_facts::text_facts(unsigned s, int64_t at) : set(s), at_(at) {}

namespace {
// The bytes that start something for the readers of the directives, the
// braces and the references; between them the readers have nothing to do.
struct byte_table {
    byte_table() {
        for (const char *b = "%{}&<"; *b; b++) hit[static_cast<unsigned char>(*b)] = true;
    }
    bool hit[256] = {};
};
const byte_table starters;
} // namespace

// The readers go through the piece together, skipping the bytes that mean
// nothing to any of them while none is in the middle of something; the
// whitespace and the digest take the piece whole.
void text_facts::feed(const char *p, size_t n) {
    const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
    const int64_t base = at_ + length;
    const bool dirs = set & (1u << check_printf), braced = set & (1u << check_braces),
               refs = set & ((1u << check_markup) | (1u << check_entities));
    if (dirs || braced || refs)
        for (size_t i = 0; i < n; i++) {
            if (pct_.empty() && !open_due_ && !close_due_ && !naming_ && !in_ref_ && mk_.empty())
                while (i < n && !starters.hit[u[i]]) i++;
            if (i == n) break;
            here_ = base + static_cast<int64_t>(i);
            if (dirs) printf_byte(u[i]);
            if (braced) brace_byte(u[i]);
            if (refs) entity_byte(u[i]);
        }
    if (set & (1u << check_whitespace)) spaces(u, n);
    if (set & (1u << check_untranslated)) hash = crc32c(static_cast<uint32_t>(hash), p, n);
    length += static_cast<int64_t>(n);
}

// Line ends, with a CR that ended the piece before.
void text_facts::line_ends(const unsigned char *u, size_t n) {
    size_t i = 0;
    if (prev_cr_ && n) {
        if (u[0] == '\n') {
            ends[0]++;
            i = 1;
        } else {
            ends[2]++;
        }
        prev_cr_ = false;
    }
    for (; i < n; i++) {
        const unsigned char *r =
            static_cast<const unsigned char *>(std::memchr(u + i, '\r', n - i));
        const unsigned char *l =
            static_cast<const unsigned char *>(std::memchr(u + i, '\n', n - i));
        if (!r && !l) break;
        if (l && (!r || l < r)) {
            ends[1]++;
            i = static_cast<size_t>(l - u);
            continue;
        }
        i = static_cast<size_t>(r - u);
        if (i + 1 == n) {
            prev_cr_ = true;
        } else if (u[i + 1] == '\n') {
            ends[0]++;
            i++;
        } else {
            ends[2]++;
        }
    }
}

void text_facts::spaces(const unsigned char *u, size_t n) {
    line_ends(u, n);
    // Leading whitespace, while the text has been nothing else.
    size_t k = 0;
    if (all_space) {
        while (k < n && space(u[k])) {
            lead_len++;
            if (lead.size() < facts_cap) lead += static_cast<char>(u[k]);
            k++;
        }
        if (k < n) all_space = false;
    }
    // Trailing whitespace: what stands behind the piece's last other byte.
    size_t t = n;
    while (t > 0 && space(u[t - 1])) t--;
    if (t > 0) {
        trail.clear();
        trail_len = 0;
    }
    // (A piece of whitespace alone adds to what stood before.)
    trail_len += static_cast<int64_t>(n - t);
    trail.append(reinterpret_cast<const char *>(u + t), n - t);
    if (trail.size() > facts_cap) trail.erase(0, trail.size() - facts_cap);
}

void text_facts::printf_byte(unsigned char c) {
    if (pct_.empty()) {
        if (c == '%') pct_ = "%";
        return;
    }
    pct_ += static_cast<char>(c);
    if (pct_ == "%%") {
        pct_.clear();
        return;
    }
    directive d;
    int got = pct_.size() > 24 ? -1 : directive_of(pct_, &d.pos, &d.type);
    if (got == 0) return;
    if (got > 0) {
        if (directives.size() < facts_cap) {
            d.spelt = pct_;
            directives.push_back(d);
        } else {
            cut = true;
        }
    }
    pct_.clear();
    if (got < 0 && c == '%') pct_ = "%";
}

void text_facts::brace_byte(unsigned char c) {
    if (open_due_) {
        open_due_ = false;
        if (c == '{') return; // "{{" stands for a brace
        brace_depth_ = 1;
        naming_ = true;
        name_.clear();
    }
    if (close_due_) {
        close_due_ = false;
        if (c == '}') return; // "}}" likewise
        if (brace_fault.empty()) brace_fault = "a '}' at " + where(here_ - 1) + " without its '{'";
    }
    if (c == '{') {
        if (brace_depth_ == 0) {
            open_due_ = true;
            return;
        }
        brace_depth_++;
        naming_ = true;
        name_.clear();
        return;
    }
    if (c == '}' && brace_depth_ == 0) {
        close_due_ = true;
        return;
    }
    if (naming_) {
        if (c == '}' || c == ',') {
            size_t a = name_.find_first_not_of(' '), b = name_.find_last_not_of(' ');
            if (a != std::string::npos && name_.find(' ', a) > b) {
                if (braces.size() < facts_cap)
                    braces.push_back(name_.substr(a, b - a + 1));
                else
                    cut = true;
            }
            naming_ = false;
        } else if ((letter(c) || digit(c) || c == '_' || c == '.' || c == '-' || c == ' ') &&
                   name_.size() < facts_cap) {
            name_ += static_cast<char>(c);
        } else {
            naming_ = false;
        }
    }
    if (c == '}') brace_depth_--;
}
void text_facts::end() {
    if (in_ref_) {
        in_ref_ = false;
        end_entity();
    }
    if (prev_cr_) ends[2]++;
    prev_cr_ = false;
    if (close_due_ && brace_fault.empty())
        brace_fault = "a '}' at " + where(at_ + length - 1) + " without its '{'";
    if ((open_due_ || brace_depth_ > 0) && brace_fault.empty())
        brace_fault = "a '{' that is not closed";
    open_due_ = close_due_ = false;
    if (markup_fault.empty() && !open_tags_.empty())
        markup_fault = "&lt;" + open_tags_.back() + "&gt; is not closed";
}
