// The checks of a run: each copied text's facts against those of the text
// it is compared with, read again where the facts that the scans kept do
// not settle it, and the findings logged and kept.
#include "check/checks.h"

#include "check/text_bytes.h"
#include "console/console.h"
#include "micro.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
const marker text_marker("<TEXT>");
} // namespace

namespace {
// Null and empty both mean that a marker is not set; one marker alone counts as none.
bool both(const char *a, const char *b) {
    return a && b && *a && *b;
}
} // namespace

text_checks::text_checks(unsigned s, bool k, const char *ref_start, const char *ref_end)
    : set(s), keep(k),
      source_sums(s, both(ref_start, ref_end) && (s & (1u << check_untranslated)), false),
      dest_sums(s, both(ref_start, ref_end) && (s & (1u << check_untranslated)),
                both(ref_start, ref_end)),
      ref_start_(ref_start ? ref_start : ""), ref_end_(ref_end ? ref_end : "") {}

// Feeds the n bytes at off to f in chunks and then ends it, which also happens when n is 0.
// Returns 0, or -1 with why filled in.
int text_checks::read(int64_t off, int64_t n, text_facts *f, const char *name, std::string *why,
                      bool dst) {
    enum { chunk = 4096 };
    for (int64_t at = off, end = off + n; at < end;) {
        size_t want = static_cast<size_t>(std::min<int64_t>(chunk, end - at));
        const char *p = nullptr;
        size_t got = 0;
        if (dst) {
            // The window may hold more than was asked for, so the count is cut to want, or bytes
            // behind the text would enter its facts. It may also give less; the loop then goes on
            // from there.
            got = std::min(dst_->get(at, want, &p), want);
        } else {
            p = src_->view(at, want);
            got = p ? want : 0;
        }
        // No bytes before the text's end is a failure, even if the file merely ends there.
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

// Returns 1 when the n bytes at a in the source equal those at b in the destination, 0 at the
// first chunk that differs, and -1 with why filled in when either cannot be read.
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
        // Unlike in read, a short count is a failure here, as the comparison needs all m bytes.
        if (std::min(dst_->get(b + k, m, &q), m) < m) {
            *why = io_failed(false, job.dst.name, b + k, dst_->w.err);
            return -1;
        }
        if (std::memcmp(copy, q, m) != 0) return 0;
        k += static_cast<int64_t>(m);
    }
    return 1;
}

// Reads both texts of the pair again and fills detail for each kind in set; a kind that passes
// leaves its string empty. d must have a match. The readers are made when first needed and kept
// for later pairs.
int text_checks::read_facts(const merge_job &job, const tag_entry *d, std::string detail[],
                            std::string *why) {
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
            // m.s is where the reference text starts and m.t lies just behind the end marker. With
            // m.s 100, m.t 150 and an end marker of 6 bytes, the text is the 44 bytes from 100 on.
            // Without the marks the entry's own text is compared, and reference stays false.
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
        // Different bytes happened to give one checksum. Inverting one of the two makes them
        // unequal for certain, so compare_facts does not take the texts for the same.
        if (!same) r.hash = ~r.hash;
    }
    for (int k = 0; k < check_kinds; k++)
        if (set & (1u << k)) detail[k] = compare_facts(k, c, r, reference);
    return 0;
}

namespace {
// The pieces of a finding's log line.
struct line_parts {
    const char *word, *name, *src, *dst, *detail;
    size_t word_n, name_n, src_n, dst_n, detail_n;
    int64_t src_at, dst_at;

    // The room the line takes at the most.
    size_t room() const { return word_n + name_n + src_n + dst_n + detail_n + 80; }
};

// Writes at p the log line of a finding (room for l.room() bytes): check
// word, tag's name, positions and files, then its words.
char *put_line(char *p, const line_parts &l) {
    // The fixed words and the line end take 31 of the 80 bytes that room() adds, which leaves 49
    // for the two positions. Longer words here need a larger number there, and each count must
    // match its literal.
    p = copy_bytes(p, "Check ", 6);
    p = copy_bytes(p, l.word, l.word_n);
    p = copy_bytes(p, ": tag '", 7);
    p = copy_bytes(p, l.name, l.name_n);
    p = copy_bytes(p, "' at ", 5);
    p = log_hex(p, static_cast<unsigned long long>(l.src_at));
    p = copy_bytes(p, " in ", 4);
    p = copy_bytes(p, l.src, l.src_n);
    p = copy_bytes(p, ", ", 2);
    p = log_hex(p, static_cast<unsigned long long>(l.dst_at));
    p = copy_bytes(p, " in ", 4);
    p = copy_bytes(p, l.dst, l.dst_n);
    p = copy_bytes(p, ": ", 2);
    p = copy_bytes(p, l.detail, l.detail_n);
    *p++ = '\n';
    return p;
}
} // namespace

// Returns the offset in details_ of the given words, adding them unless their slot in recent_
// already points at the same ones. Offsets are handed out because details_ may move when it grows.
size_t text_checks::detail_at(const char *detail, size_t n) {
    uint64_t head = 0, tail = 0;
    std::memcpy(&head, detail, std::min<size_t>(n, 8));
    std::memcpy(&tail, detail + n - std::min<size_t>(n, 8), std::min<size_t>(n, 8));
    // Mixes the first and last eight bytes with the length; below eight bytes both parts hold the
    // whole text. The hash only picks a slot and the bytes decide, so two texts that share a slot
    // cost a repeated copy, not a wrong result.
    const uint64_t h = (head * 0x9E3779B97F4A7C15u) ^ (tail * 0xBF58476D1CE4E5B9u) ^ n;
    words_at &w = recent_[(h >> 40) % recent_words];
    if (w.len == n && std::memcmp(details_.data() + w.at, detail, n) == 0) return w.at;
    w.at = details_.size();
    w.len = n;
    details_.append(detail, n);
    return w.at;
}

void text_checks::keep_finding(const merge_job &job, const tag_entry *d, int k, size_t at,
                               size_t n) {
    // Built in place, without a format, as the findings of a run can be many.
    if (job.src.name != src_name_ || job.dst.name != dst_name_) {
        // The names are compared as pointers, and their lengths are counted again only when a
        // pointer changes.
        src_name_ = job.src.name;
        dst_name_ = job.dst.name;
        src_name_n_ = std::strlen(src_name_);
        dst_name_n_ = std::strlen(dst_name_);
    }
    const char *word = check_words[k];
    line_parts l;
    l.word = word;
    l.word_n = std::strlen(word);
    l.name = d->name;
    l.name_n = std::strlen(d->name);
    l.src = src_name_;
    l.src_n = src_name_n_;
    l.dst = dst_name_;
    l.dst_n = dst_name_n_;
    // Good only until details_ grows again, so the line is written before any more words are
    // added.
    l.detail = details_.data() + at;
    l.detail_n = n;
    l.src_at = d->match->tag_off;
    l.dst_at = d->tag_off;
    // This at is the place in the log and hides the parameter; behind the block, at is the offset
    // in details_ again.
    if (char *at = log_room(l.room())) {
        log_send(put_line(at, l));
    } else {
        // Without room in the log the line is built in a string of the largest size, cut to what
        // was written and logged from there.
        std::string big(l.room(), '\0');
        big.resize(static_cast<size_t>(put_line(&big[0], l) - big.data()));
        wrlog_text(big.data(), big.size());
    }
    // The finding keeps pointers to both entries, so they must stay in place as long as found is
    // used.
    found.push_back({d, d->match, at, static_cast<uint32_t>(n), k});
    counts[k]++;
}

// Tries the cheapest test first: the cores can only pass a pair, and whatever they do not pass
// goes on to check_further. Returns 0 when the text passes, 1 when it fails a check, and -1 with
// why filled in when a file cannot be read.
int text_checks::check(const merge_job &job, const tag_entry *d, std::string *why) {
    const sum_core *c = source_sums.core_of(d->match), *r = dest_sums.core_of(d);
    if (c && r && cores_pass(set, *c, *r)) return 0;
    return check_further(job, d, why);
}

int text_checks::check_further(const merge_job &job, const tag_entry *d, std::string *why) {
    fact_sum c, r;
    // When the first get fails the second is not called, so c and r are used only while settled is
    // true.
    bool settled = source_sums.get(d->match, &c) && dest_sums.get(d, &r);
    if (settled && sums_pass(set, c, r)) return 0;
    // The summaries settle most of the pairs they do not pass: the words
    // of what they find are short.
    char words[check_kinds][sum_words_max];
    int len[check_kinds] = {};
    // Nothing is logged in this loop: one kind that the summaries cannot settle ends it, and
    // read_facts then works out all the kinds anew. A finding logged here would appear twice.
    for (int k = 0; settled && k < check_kinds; k++)
        if (set & (1u << k)) settled = (len[k] = sums_settle(k, c, r, words[k])) >= 0;
    int failed = 0;
    if (settled) {
        for (int k = 0; k < check_kinds; k++)
            if (len[k] > 0) {
                const size_t n = static_cast<size_t>(len[k]);
                keep_finding(job, d, k, detail_at(words[k], n), n);
                failed = 1;
            }
    } else {
        std::string detail[check_kinds];
        if (read_facts(job, d, detail, why) != 0) return -1;
        for (int k = 0; k < check_kinds; k++)
            if (!detail[k].empty()) {
                keep_finding(job, d, k, detail_at(detail[k].data(), detail[k].size()),
                             detail[k].size());
                failed = 1;
            }
    }
    // A text counts once here however many kinds it fails, while counts goes up for each kind. One
    // that fails two kinds adds 1 to failed and 2 to the counts.
    if (failed) this->failed++;
    if (failed && keep) kept++;
    return failed;
}

// Kinds without findings get no line. Three findings with keep and dry set end in "3 texts fail,
// whose entries would keep their texts"; a single one without keep ends in "1 text fails".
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
