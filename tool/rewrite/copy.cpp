// The texts for the moves, and the copy loop that fills the other regions.
#include "rewrite/copy.h"

#include "console/console.h"
#include "console/progress.h"
#include "micro.h"
#include "platform.h"
#include "report/pass_log.h"
#include "rewrite/new_text.h"
#include "text/textsum.h"

#include <cerrno>
#include <cstring>

namespace {
const int64_t buf_len = buf_size;

// The copy loop writes out what it has gathered once it holds this many
// bytes short of the buffer's end or fewer (its "write bytes" lines show
// the threshold, 8183), or as many as the widest form of one byte when
// that is more: the form of the next byte always fits.
const int64_t flush_margin = 9;
} // namespace

int64_t copy_flush_at(const text_form &form) {
    return buf_len - (form.widest() > flush_margin ? form.widest() : flush_margin);
}

namespace {
// Logs "break at [1]d2=" and d2, built in place: the line ends every copy.
void log_break(int64_t d2) {
    static const char head[] = "break at [1]d2=";
    char *p = log_room(sizeof head + 21);
    if (!p) return wrlog("break at [1]d2=%lld\n", static_cast<long long>(d2));
    std::memcpy(p, head, sizeof head - 1);
    p = log_dec(p + sizeof head - 1, d2);
    *p++ = '\n';
    log_send(p);
}
} // namespace

copier::copier(open_file src, open_file dst, char *in, char *out, const text_style &style,
               int64_t piece, progress *told)
    : source_(src.fd, piece), src_name_(src.name), dst_(dst.fd), dst_name_(dst.name), in_(in),
      out_(out), style_(style), verbatim_(style.form->verbatim()), piece_(piece),
      flush_at_(copy_flush_at(*style.form)), dest_(dst.fd, piece), told_(told) {}

int copier::read_failed(int64_t at) {
    why = io_failed(false, src_name_, at, errno);
    return -1;
}

int copier::changed() {
    why = std::string(src_name_) + " changed while it was read";
    return -1;
}

int copier::holds_new_text(const tag_entry *d) {
    const new_text_room room{source_, piece_, out_, flush_at_, buf_len};
    int64_t failed = 0;
    auto old = [this](int64_t at, size_t n) { return dest_.view(at, n); };
    switch (same_new_text(style_, room, d->match, d->text_off, d->text_off + d->text_len, old,
                          &failed)) {
    case text_held:
        return 1;
    case text_differs:
        return 0;
    case text_unread:
        return read_failed(failed);
    case old_unread:
        why = io_failed(false, dst_name_, failed, errno);
        return -1;
    default:
        return changed();
    }
}

bool copier::carries(int64_t len) {
    return len - style_.prefix_len < flush_at_;
}

int copier::make(const tag_entry *d, char *out, int64_t n) {
    const tag_entry *src = d->match;
    const size_t len = static_cast<size_t>(src->text_len);
    const int64_t pre = style_.prefix_len;
    if (pre) std::memcpy(out, style_.prefix, static_cast<size_t>(pre));
    // The text is checked and copied or encoded where the reader holds it.
    const char *text = source_.view(src->text_off, len);
    if (!text) return read_failed(src->text_off);
    if (text_sum_of(text, len) != src->sum) return changed();
    if (verbatim_) {
        std::memcpy(out + pre, text, len);
        return 0;
    }
    int64_t i = 0, o = pre;
    form_state st;
    style_.form->encode(text, &i, src->text_len, out, &o, n, n, &st);
    unmappable += st.unmappable;
    return i == src->text_len && o == n ? 0 : changed();
}

// Writes the n bytes at data into the region, behind the prefix when it is
// still due. A copy never writes past its region's end.
int copier::put(const char *data, int64_t n) {
    int64_t pre = prefix_due_ ? style_.prefix_len : 0;
    if (pre + n == 0) return 0;
    if (pre + n > put_left_) return changed();
    if (!skip_) {
        if (plat_write2_at(dst_, put_at_, style_.prefix, static_cast<size_t>(pre), data,
                           static_cast<size_t>(n)) != pre + n) {
            why = io_failed(true, dst_name_, put_at_, errno);
            return -1;
        }
        wrote = true;
        if (told_) told_->advance(pre + n);
    }
    prefix_due_ = false;
    put_at_ += pre + n;
    put_left_ -= pre + n;
    return 0;
}

// Fills the region at position at with l3 bytes: the prefix and the source
// entry's text, through in_ (source text) and out_ (output); only goes
// through the motions, reads and log lines, when write is false.
//
// The loop's counts: d2, the region's bytes not yet written out (l3 less
// the prefix at first); al1, the source text's bytes not yet read into
// in_; bl1, the bytes the last read put in in_; cl1, those of them already
// encoded; cl2, the encoded bytes gathered in out_ and not yet written.
int copier::copy(tag_entry *src, int64_t at, int64_t l3, bool write) {
    const int64_t pre = style_.prefix_len;
    int64_t d2 = l3, al1 = src->text_len, bl1 = 0, cl1 = 0, cl2 = 0;
    int64_t from = src->text_off;
    text_sum sum;
    form_state st;
    skip_ = !write;
    put_at_ = at;
    put_left_ = l3;
    prefix_due_ = pre != 0;
    d2 -= pre;
    while (d2 != 0) {
        if (al1 == 0 && cl1 == bl1) {
            log_break(d2);
            break;
        }
        if (cl1 == bl1) {
            int64_t n = al1 < buf_len ? al1 : buf_len;
            if (source_.read(from, in_, static_cast<size_t>(n)) != 0) return read_failed(from);
            sum.add(in_, static_cast<size_t>(n));
            from += n;
            bl1 = n;
            cl1 = 0;
            al1 -= n;
        }
        style_.form->encode(in_, &cl1, bl1, out_, &cl2, flush_at_, buf_len, &st);
        if (cl2 >= flush_at_) {
            wrlog("write bytes: %lld(0x%llX)\n", static_cast<long long>(cl2), hex(cl2));
            if (put(out_, cl2) != 0) return -1;
            d2 -= cl2;
            cl2 = 0;
        }
    }
    // What waits in the output goes out; every count must then be used up.
    if (put(out_, cl2) != 0) return -1;
    d2 -= cl2;
    cl2 = 0;
    if (al1 != 0 || sum.value() != src->sum) return changed();
    if (cl1 != bl1 || d2 != 0) {
        report_copy_check(cl1, bl1, al1, d2);
        inconsistent = true;
    }
    src->flags |= tag_copied;
    // Only references that were written count.
    if (write) unmappable += st.unmappable;
    return 0;
}

int copier::fill(tag_entry *d, int64_t at, int64_t len) {
    tag_entry *src = d->match;
    // A region written while moving, or one that holds its text already
    // (checked whole by holds_new_text), when the copy loop would have
    // written it in one piece: the loop would have ended on the source
    // being used up, all of it still waiting.
    bool whole = (d->flags & tag_filled) || ((d->flags & tag_same) && carries(len));
    if (!whole) return copy(src, at, len, !(d->flags & tag_same));
    if (len > style_.prefix_len) log_break(len - style_.prefix_len);
    src->flags |= tag_copied;
    return 0;
}
