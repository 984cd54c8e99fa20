// The unified diff of a pass: the changed stretches of lines found in one
// forward walk of the destination, then each hunk counted and written
// from the file's bytes and the new texts, a piece at a time.
#include "report/diff.h"

#include "console/console.h"
#include "io/window.h"
#include "micro.h"
#include "platform.h"
#include "report/region_bytes.h"
#include "run_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {
typedef std::function<void(const char *, size_t)> sink;

enum { chunk = 4096, context = 3 };

// A stretch of whole lines of the old file that changes: [start, end),
// starting on line start_line; the line that starts at end is end_line.
// pre_start is where its context in front starts, on line pre_line. Its
// changes are those of the list from first to last (not included).
struct stretch {
    int64_t start, end, start_line, end_line, pre_start, pre_line;
    size_t first, last;
};

// The old file read forward, line by line: pos, the line it is on, and
// where the last four lines started.
struct line_walk {
    line_walk(int fd, int64_t length, int64_t piece) : r(fd, piece), len(length) {
        for (int64_t &s : starts) s = 0;
    }

    // Walks up to position to; with to_end, on past the next LF (or to the
    // end of the file). Returns 0, or -1 with errno set.
    int walk(int64_t to, bool to_end) {
        for (;;) {
            if (pos >= len || (!to_end && pos >= to)) return 0;
            const size_t n = static_cast<size_t>(
                std::min<int64_t>(chunk, (to_end && pos >= to ? len : std::min(to, len)) - pos));
            const char *p = r.view(pos, n);
            if (!p) return -1;
            for (size_t i = 0; i < n; i++) {
                if (p[i] != '\n') continue;
                line++;
                starts[line % 4] = pos + static_cast<int64_t>(i) + 1;
                if (to_end && pos + static_cast<int64_t>(i) >= to) {
                    pos += static_cast<int64_t>(i) + 1;
                    return 0;
                }
            }
            pos += static_cast<int64_t>(n);
        }
    }

    cached_reader r;
    int64_t len, pos = 0, line = 1;
    int64_t starts[4];
};

// Writes lines with a one-byte mark in front of each, and the marker of a
// last line without its LF.
struct marked_lines {
    marked_lines(char m, const sink &o) : mark(m), out(o) {}
    void feed(const char *p, size_t n) {
        while (n) {
            if (at_start) {
                out(&mark, 1);
                at_start = false;
            }
            const char *lf = static_cast<const char *>(std::memchr(p, '\n', n));
            const size_t k = lf ? static_cast<size_t>(lf - p) + 1 : n;
            out(p, k);
            at_start = lf != nullptr;
            p += k;
            n -= k;
        }
    }
    void end() {
        if (!at_start) {
            static const char no_lf[] = "\n\\ No newline at end of file\n";
            out(no_lf, sizeof no_lf - 1);
        }
        at_start = true;
    }
    char mark;
    const sink &out;
    bool at_start = true;
};

// Counts the lines of what it is fed: its LFs and a last line without one.
struct line_count {
    void feed(const char *p, size_t n) {
        for (size_t i = 0; i < n; i++) lines += p[i] == '\n';
        if (n) open = p[n - 1] != '\n';
    }
    int64_t total() const { return lines + open; }
    int64_t lines = 0;
    bool open = false;
};

typedef region_bytes bytes_of;
} // namespace

int unified_diff::open(const char *path, std::string &why) {
    if (std::strcmp(path, "-") == 0) {
        to_stdout_ = true;
        plat_binary_stdout();
        return 0;
    }
    path_ = path;
    return file_.open(path_, "diff", why);
}

int unified_diff::put(const char *p, size_t n) {
    if (err_ || !n) return err_ ? -1 : 0;
    if (to_stdout_) {
        if (std::fwrite(p, 1, n, stdout) != n) err_ = errno ? errno : EIO;
    } else if (plat_write_at(file_.fd(), at_, p, n) != static_cast<int64_t>(n)) {
        err_ = errno ? errno : EIO;
    }
    at_ += static_cast<int64_t>(n);
    return err_ ? -1 : 0;
}

int unified_diff::write(const merge_job &job, std::string &why) {
    std::vector<const tag_entry *> changes;
    for (const tag_entry *d = job.dst_dir->first; d; d = d->next)
        if (d->match && !(d->flags & tag_same)) changes.push_back(d);
    if (changes.empty()) return 0;
    const int64_t len = plat_length(job.dst.fd);
    if (len < 0) {
        why = format("Unable to get the length of %s: %s", job.dst.name, plat_errtext(errno));
        return -1;
    }

    // The stretches of lines that change, in one walk forward.
    std::vector<stretch> stretches;
    line_walk w(job.dst.fd, len, job.piece);
    for (size_t i = 0; i < changes.size(); i++) {
        const int64_t off = changes[i]->text_off, end = off + changes[i]->text_len;
        if (w.walk(off, false) != 0) {
            why = io_failed(false, job.dst.name, w.pos, errno);
            return -1;
        }
        if (stretches.empty() || off >= stretches.back().end) {
            stretch s;
            s.start = w.starts[w.line % 4];
            s.start_line = w.line;
            const int64_t k = std::min<int64_t>(context, w.line - 1);
            s.pre_start = w.starts[(w.line - k) % 4];
            s.pre_line = w.line - k;
            s.first = i;
            stretches.push_back(s);
        }
        // A change that ends on the stretch's last line, in front of its
        // LF, adds no line.
        if (end >= w.pos && w.walk(end, true) != 0) {
            why = io_failed(false, job.dst.name, w.pos, errno);
            return -1;
        }
        stretches.back().end = w.pos;
        stretches.back().end_line = w.line;
        stretches.back().last = i + 1;
    }

    bytes_of bytes(job);
    const sink out = [this](const char *p, size_t n) { put(p, n); };
    std::string head = std::string("--- a/") + job.dst.name + "\n+++ b/" + job.dst.name + "\n";
    put(head.data(), head.size());
    int64_t shift = 0; // the new file's lines less the old one's, before the hunk
    line_walk after(job.dst.fd, len, job.piece);
    for (size_t g0 = 0; g0 < stretches.size();) {
        // Stretches with no more than twice the context between them make
        // one hunk.
        size_t g1 = g0;
        while (g1 + 1 < stretches.size() &&
               stretches[g1 + 1].start_line - stretches[g1].end_line <= 2 * context)
            g1++;
        // The context behind: up to three lines.
        after.pos = stretches[g1].end;
        for (int i = 0; i < context && after.pos < len; i++)
            if (after.walk(after.pos, true) != 0) {
                why = io_failed(false, job.dst.name, after.pos, errno);
                return -1;
            }
        const int64_t post_end = after.pos;

        // The new lines of a stretch, given out.
        auto new_lines = [&](const stretch &s, const sink &to) {
            int64_t at = s.start;
            for (size_t c = s.first; c < s.last; c++) {
                const tag_entry *d = changes[c];
                if (bytes.old(at, d->text_off, to, why) != 0 || bytes.text(d, to, why) != 0)
                    return -1;
                at = d->text_off + d->text_len;
            }
            return bytes.old(at, s.end, to, why);
        };
        const stretch &first = stretches[g0];
        line_count olds;
        const sink count_old = [&olds](const char *p, size_t n) { olds.feed(p, n); };
        if (bytes.old(first.pre_start, post_end, count_old, why) != 0) return -1;
        int64_t gone = 0, come = 0;
        for (size_t j = g0; j <= g1; j++) {
            line_count o, n;
            const sink co = [&o](const char *p, size_t k) { o.feed(p, k); };
            const sink cn = [&n](const char *p, size_t k) { n.feed(p, k); };
            if (bytes.old(stretches[j].start, stretches[j].end, co, why) != 0 ||
                new_lines(stretches[j], cn) != 0)
                return -1;
            gone += o.total();
            come += n.total();
        }
        const int64_t old_n = olds.total(), new_n = old_n - gone + come;
        const int64_t old_at = old_n ? first.pre_line : first.pre_line - 1;
        const int64_t new_at = new_n ? first.pre_line + shift : first.pre_line + shift - 1;
        head = format("@@ -%lld,%lld +%lld,%lld @@\n", static_cast<long long>(old_at),
                      static_cast<long long>(old_n), static_cast<long long>(new_at),
                      static_cast<long long>(new_n));
        put(head.data(), head.size());
        shift += come - gone;

        // The hunk's lines: context, old lines, new lines, context.
        marked_lines same(' ', out), minus('-', out), plus('+', out);
        const sink to_same = [&same](const char *p, size_t n) { same.feed(p, n); };
        const sink to_minus = [&minus](const char *p, size_t n) { minus.feed(p, n); };
        const sink to_plus = [&plus](const char *p, size_t n) { plus.feed(p, n); };
        int64_t at = first.pre_start;
        for (size_t j = g0; j <= g1; j++) {
            const stretch &s = stretches[j];
            if (bytes.old(at, s.start, to_same, why) != 0) return -1;
            same.end();
            if (bytes.old(s.start, s.end, to_minus, why) != 0) return -1;
            minus.end();
            if (new_lines(s, to_plus) != 0) return -1;
            plus.end();
            at = s.end;
        }
        if (bytes.old(at, post_end, to_same, why) != 0) return -1;
        same.end();
        g0 = g1 + 1;
    }
    if (to_stdout_ && std::fflush(stdout) != 0 && !err_) err_ = errno ? errno : EIO;
    if (err_) {
        why = "Unable to write the diff " +
              (to_stdout_ ? std::string("to standard output") : path_) + ": " + err_text(err_);
        return -1;
    }
    return 0;
}

int unified_diff::finish(std::string &why) {
    if (to_stdout_) return 0;
    return file_.commit(err_, why);
}
