// The checks on copied texts: the facts of a text, gathered a byte at a
// time in bounded state, and their comparison.
#include "check/checks.h"

#include "console/console.h"
#include "io/crc32c.h"
#include "micro.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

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
bool digit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool letter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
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
    // No space flag: "50 % of" is text.
    while (i < n && std::strchr("-+#0", d[i])) i++;
    if (i == n) return 0;
    if (d[i] == '*') {
        i++;
        while (i < n && digit(d[i])) i++;
        if (i < n && d[i] == '$') i++;
    } else {
        while (i < n && digit(d[i])) i++;
    }
    if (i == n) return 0;
    if (d[i] == '.') {
        i++;
        if (i < n && d[i] == '*') i++;
        while (i < n && digit(d[i])) i++;
    }
    if (i == n) return 0;
    size_t len_at = i;
    if (d[i] == 'h' || d[i] == 'l') {
        i++;
        if (i < n && d[i] == d[i - 1]) i++;
    } else if (std::strchr("Lqjzt", d[i])) {
        i++;
    }
    if (i == n) return 0;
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

// Bytes of whitespace as a C string's contents would show them, quoted.
std::string shown(const std::string &s) {
    std::string out = "\"";
    for (char c : s)
        out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : std::string(1, c);
    return out + "\"";
}

// The hexadecimal position of a byte as the log writes them.
std::string where(int64_t at) {
    return format("%08llX", hex(at));
}

// What n more bytes after the facts' cap tell: "(the first 64 compared)".
std::string cut_note(const text_facts &c, const text_facts &r) {
    return c.cut || r.cut ? format(" (only the first %d of each kind compared)", facts_cap) : "";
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

void text_facts::spaces(const unsigned char *u, size_t n) {
    // Line ends, with a CR that ended the piece before.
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

void text_facts::entity_byte(unsigned char c) {
    if (in_ref_) {
        if (c == ';') {
            ref_ += ';';
            in_ref_ = false;
            end_entity();
            return;
        }
        const bool part = letter(c) || digit(c) || c == '#' || c == '.' || c == '_' || c == ':' ||
                          c == '-' || c >= 0x80;
        if (part && ref_.size() < 40) {
            ref_ += static_cast<char>(c);
            return;
        }
        in_ref_ = false;
        end_entity(); // a reference cut short
    }
    if (c == '&') {
        in_ref_ = true;
        ref_ = "&";
        ref_at_ = here_;
        return;
    }
    if (c == '<' && entity_fault.empty()) entity_fault = "a raw '<' at " + where(here_);
    if (!mk_.empty()) {
        if (mk_.size() < 256)
            mk_ += static_cast<char>(c);
        else
            mk_.clear(); // too long for a tag
    }
}

void text_facts::end_entity() {
    const bool whole = ref_.back() == ';';
    const std::string body = ref_.substr(1, ref_.size() - 1 - whole);
    bool sound = false;
    if (body.size() > 1 && body[0] == '#') {
        const bool hexa = body[1] == 'x';
        const size_t from = hexa ? 2 : 1;
        uint32_t v = 0;
        sound = body.size() > from && body.size() - from <= 8;
        for (size_t i = from; sound && i < body.size(); i++) {
            unsigned char d = static_cast<unsigned char>(body[i]);
            int x = digit(d)                                  ? d - '0'
                    : hexa && std::strchr("abcdef", d | 0x20) ? (d | 0x20) - 'a' + 10
                                                              : -1;
            if (x < 0) sound = false;
            v = v * (hexa ? 16 : 10) + static_cast<uint32_t>(x < 0 ? 0 : x);
        }
        sound = sound && (v == 9 || v == 10 || v == 13 || (v >= 0x20 && v <= 0xD7FF) ||
                          (v >= 0xE000 && v <= 0xFFFD) || (v >= 0x10000 && v <= 0x10FFFF));
    } else if (!body.empty()) {
        unsigned char f = static_cast<unsigned char>(body[0]);
        sound = letter(f) || f == '_' || f == ':' || f >= 0x80;
        for (size_t i = 1; sound && i < body.size(); i++)
            if (body[i] == '#') sound = false;
    }
    if (whole && sound) {
        if (body == "lt") {
            mk_ = "<";
        } else if (body == "gt" && !mk_.empty()) {
            end_markup_token();
        } else if (!mk_.empty() && mk_.size() < 256) {
            mk_ += ref_;
        }
        return;
    }
    if (!entity_fault.empty()) return;
    if (ref_ == "&" || ref_ == "&;")
        entity_fault = "a bare '&' at " + where(ref_at_);
    else if (!whole && sound)
        entity_fault = "'" + ref_ + "' at " + where(ref_at_) + " lacks its ';'";
    else
        entity_fault = "'" + ref_ + "' at " + where(ref_at_) + " is no reference";
}

void text_facts::end_markup_token() {
    // mk_ is "<" and the bytes up to the "&gt;".
    const std::string body = mk_.substr(1);
    mk_.clear();
    size_t i = 0;
    tag t;
    t.close = !body.empty() && body[0] == '/';
    i = t.close;
    while (i < body.size() &&
           (letter(body[i]) || (i > t.close && (digit(body[i]) || std::strchr(":_.-", body[i])))))
        t.name += body[i++];
    if (t.name.empty()) return;
    if (i < body.size() && !space(body[i]) && body[i] != '/') return;
    const bool empty = !t.close && !body.empty() && body.back() == '/';
    static const char *const void_tags[] = {"br", "hr", "img", "input", "wbr", nullptr};
    bool lone = empty;
    for (int k = 0; void_tags[k] && !lone; k++) lone = t.name == void_tags[k];
    if (tags.size() < facts_cap)
        tags.push_back(t);
    else
        cut = true;
    if (lone || !markup_fault.empty()) return;
    if (!t.close) {
        if (open_tags_.size() < facts_cap)
            open_tags_.push_back(t.name);
        else
            cut = true;
        return;
    }
    if (open_tags_.empty()) {
        markup_fault = "&lt;/" + t.name + "&gt; closes no tag";
    } else if (open_tags_.back() != t.name) {
        markup_fault = "&lt;/" + t.name + "&gt; closes &lt;" + open_tags_.back() + "&gt;";
    } else {
        open_tags_.pop_back();
    }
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

std::string compare_whitespace(const text_facts &c, const text_facts &r) {
    auto lead = [](const text_facts &f) { return f.lead + (f.lead_len > facts_cap ? "..." : ""); };
    auto trail = [](const text_facts &f) {
        return (f.trail_len > facts_cap ? "..." : "") + f.trail;
    };
    auto start = [](const std::string &s) {
        return s.empty() ? std::string("no whitespace") : shown(s);
    };
    if (lead(c) != lead(r))
        return "starts with " + start(lead(c)) + " where the reference starts with " +
               start(lead(r));
    if (!c.all_space && !r.all_space && trail(c) != trail(r))
        return "ends with " + start(trail(c)) + " where the reference ends with " + start(trail(r));
    static const char *const names[] = {"CR LF", "LF", "CR"};
    auto kinds = [](const text_facts &f) {
        std::string k;
        for (int i = 0; i < 3; i++)
            if (f.ends[i]) k += std::string(k.empty() ? "" : " and ") + names[i];
        return k;
    };
    const std::string kc = kinds(c), kr = kinds(r);
    if (!kc.empty() && !kr.empty() && kc != kr)
        return "its line ends are " + kc + " where the reference's are " + kr;
    return "";
}
} // namespace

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

namespace {
const marker text_marker("<TEXT>");
} // namespace

text_checks::text_checks(unsigned s, bool k, const char *ref_start, const char *ref_end)
    : set(s), keep(k), ref_start_(ref_start ? ref_start : ""), ref_end_(ref_end ? ref_end : "") {}

int text_checks::read(int64_t off, int64_t n, text_facts *f, const char *name, std::string *why,
                      bool dst) {
    enum { chunk = 4096 };
    for (int64_t at = off, end = off + n; at < end;) {
        size_t want = static_cast<size_t>(std::min<int64_t>(chunk, end - at));
        const char *p = nullptr;
        size_t got = 0;
        if (dst) {
            got = std::min(dst_->get(at, want, &p), want);
        } else {
            p = src_->view(at, want);
            got = p ? want : 0;
        }
        if (got == 0) {
            *why = io_failed(false, name, at, dst ? dst_->w.err : errno);
            return -1;
        }
        f->feed(p, got);
        at += static_cast<int64_t>(got);
    }
    f->end();
    return 0;
}

int text_checks::same_bytes(int64_t a, int64_t b, int64_t n, const merge_job &job,
                            std::string *why) {
    enum { chunk = 4096 };
    char copy[chunk];
    for (int64_t k = 0; k < n;) {
        const size_t m = static_cast<size_t>(std::min<int64_t>(chunk, n - k));
        const char *p = src_->view(a + k, m);
        if (!p) {
            *why = io_failed(false, job.src.name, a + k, errno);
            return -1;
        }
        std::memcpy(copy, p, m);
        const char *q = nullptr;
        if (std::min(dst_->get(b + k, m, &q), m) < m) {
            *why = io_failed(false, job.dst.name, b + k, dst_->w.err);
            return -1;
        }
        if (std::memcmp(copy, q, m) != 0) return 0;
        k += static_cast<int64_t>(m);
    }
    return 1;
}

int text_checks::check(const merge_job &job, const tag_entry *d, std::string *why) {
    const size_t window_size = static_cast<size_t>(job.piece);
    if (!src_) {
        src_.reset(new cached_reader(job.src.fd, job.piece));
        buf_.reset(new char[window_size]);
        dst_.reset(new forward_window(job.dst.fd, buf_.get(), window_size));
    }
    const tag_entry *s = d->match;
    text_facts c(set, s->text_off);
    if (read(s->text_off, s->text_len, &c, job.src.name, why, false) != 0) return -1;
    // The reference text lies where the scan found it: behind the entry's
    // "<Tag>", before the next "<TEXT>".
    int64_t off = d->text_off, len = d->text_len;
    bool reference = false;
    if (!ref_start_.empty() && !ref_end_.empty()) {
        const marker start(ref_start_.c_str()), end(ref_end_.c_str());
        const forward_window::marks m = dst_->find_marks(d->tag_off, text_marker, start, end);
        if (m.t >= 0) {
            off = m.s;
            len = m.t - m.s - static_cast<int64_t>(end.len);
            reference = true;
        }
    }
    text_facts r(set, off);
    if (read(off, len, &r, job.dst.name, why, true) != 0) return -1;
    // Texts of one length and checksum are compared byte for byte.
    if (reference && c.length == r.length && c.hash == r.hash &&
        (set & (1u << check_untranslated))) {
        int same = same_bytes(s->text_off, off, len, job, why);
        if (same < 0) return -1;
        if (!same) r.hash = ~r.hash;
    }
    int failed = 0;
    for (int k = 0; k < check_kinds; k++) {
        if (!(set & (1u << k))) continue;
        std::string detail = compare_facts(k, c, r, reference);
        if (detail.empty()) continue;
        wrlog("Check %s: tag '%s' at %08llX in %s, %08llX in %s: %s\n", check_words[k], d->name,
              hex(s->tag_off), job.src.name, hex(d->tag_off), job.dst.name, detail.c_str());
        found.push_back({d, s, k, detail});
        counts[k]++;
        failed = 1;
    }
    if (failed) this->failed++;
    if (failed && keep) kept++;
    return failed;
}

void text_checks::say_counts(bool dry) const {
    for (int k = 0; k < check_kinds; k++) {
        if (!counts[k]) continue;
        say("check %s: %lld text%s %s%s", check_words[k], static_cast<long long>(counts[k]),
            counts[k] == 1 ? "" : "s", counts[k] == 1 ? "fails" : "fail",
            keep ? (dry ? ", whose entries would keep their texts"
                        : ", whose entries keep their texts")
                 : "");
    }
}
