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
#include <utility>

namespace {
const marker text_marker("<TEXT>");
} // namespace

namespace {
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
    for (int k = 0; k < check_kinds; k++)
        if (set & (1u << k)) detail[k] = compare_facts(k, c, r, reference);
    return 0;
}

void text_checks::log_finding(const merge_job &job, const tag_entry *d, int k,
                              const std::string &detail) {
    // Built without a format, as the findings of a run can be many.
    std::string &l = line_;
    l.assign("Check ").append(check_words[k]).append(": tag '").append(d->name);
    l.append("' at ").append(where(d->match->tag_off)).append(" in ").append(job.src.name);
    l.append(", ").append(where(d->tag_off)).append(" in ").append(job.dst.name);
    l.append(": ").append(detail).append("\n");
    wrlog_text(l.data(), l.size());
}

int text_checks::check(const merge_job &job, const tag_entry *d, std::string *why) {
    const tag_entry *s = d->match;
    const fact_sum *cs = source_sums.get(s), *rs = dest_sums.get(d);
    // Most pairs pass every check by their summaries alone.
    if (cs && rs && sums_pass(set, *cs, *rs)) return 0;
    bool settled = cs && rs;
    for (int k = 0; settled && k < check_kinds; k++)
        if (set & (1u << k)) settled = sums_verdict(k, *cs, *rs) != sum_open;
    std::string detail[check_kinds];
    for (int k = 0; settled && k < check_kinds; k++)
        if (set & (1u << k)) sums_settle(k, *cs, *rs, &detail[k]);
    if (!settled && read_facts(job, d, detail, why) != 0) return -1;
    int failed = 0;
    for (int k = 0; k < check_kinds; k++) {
        if (detail[k].empty()) continue;
        log_finding(job, d, k, detail[k]);
        found.push_back({d, s, k, std::move(detail[k])});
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
