// The bytes of a pass's two sides, read a piece at a time: the
// destination's old bytes, and the new text that a destination entry
// gets (its prefix and its source text in the job's form), as the diff
// and the report's spool of texts give them out.
#ifndef REGION_BYTES_H
#define REGION_BYTES_H

#include "console/console.h"
#include "io/window.h"
#include "rewrite/job.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

typedef std::function<void(const char *, size_t)> byte_sink;

enum { region_chunk = 4096 };

// The bytes of the old and the new file, piece by piece.
class region_bytes {
  public:
    explicit region_bytes(const merge_job &job)
        : job_(job), old_(job.dst.fd, job.piece), src_(job.src.fd, job.piece) {}

    // Gives out the old file's bytes [from, to). Returns 0, or -1 with why.
    int old(int64_t from, int64_t to, const byte_sink &out, std::string &why) {
        for (int64_t at = from; at < to;) {
            const size_t n = static_cast<size_t>(std::min<int64_t>(region_chunk, to - at));
            const char *p = old_.view(at, n);
            if (!p) {
                why = io_failed(false, job_.dst.name, at, errno);
                return -1;
            }
            out(p, n);
            at += static_cast<int64_t>(n);
        }
        return 0;
    }

    // Gives out the new text of destination entry d: the prefix and the
    // source's text in its form. Returns 0, or -1 with why.
    int text(const tag_entry *d, const byte_sink &out, std::string &why) {
        const tag_entry *s = d->match;
        const text_style &style = job_.style;
        const text_form &form = *style.form;
        int64_t made = style.prefix_len;
        out(style.prefix, static_cast<size_t>(style.prefix_len));
        const int64_t room = region_chunk + form.widest();
        if (!out_) out_.reset(new char[static_cast<size_t>(room)]);
        form_state st;
        int64_t o = 0;
        for (int64_t at = s->text_off, end = s->text_off + s->text_len; at < end;) {
            const int64_t n = std::min<int64_t>(region_chunk, end - at);
            const char *p = src_.view(at, static_cast<size_t>(n));
            if (!p) {
                why = io_failed(false, job_.src.name, at, errno);
                return -1;
            }
            if (form.verbatim()) {
                out(p, static_cast<size_t>(n));
                made += n;
            } else {
                for (int64_t i = 0; i < n;) {
                    form.encode(p, &i, n, out_.get(), &o, region_chunk, room, &st);
                    if (o >= region_chunk || i == n) {
                        out(out_.get(), static_cast<size_t>(o));
                        made += o;
                        o = 0;
                    }
                }
            }
            at += n;
        }
        if (made != new_len(s, style)) {
            why = std::string(job_.src.name) + " changed while it was read";
            return -1;
        }
        return 0;
    }

  private:
    const merge_job &job_;
    cached_reader old_, src_;
    std::unique_ptr<char[]> out_;
};
#endif
