// The texts for the moves, and the copy loop that fills the other regions.
#include "copy.h"

#include "encode.h"
#include "micro.h"
#include "platform.h"
#include "report.h"
#include "retextor.h"

#include <cerrno>
#include <cstring>

namespace {
// Flush threshold of the copy's output buffer: a character reference (six
// bytes) always fits behind it.
const int64_t flush_at = buf_size - 9;
const int64_t buf_len = buf_size;
} // namespace

int copier::read_failed(int64_t at) {
    why = io_failed(false, src_name_, at, errno);
    return -1;
}

int64_t copier::carried_len(const tag_entry *d) {
    int64_t n = new_len(d->match);
    return n - tab_len < flush_at ? n : 0;
}

int copier::make(const tag_entry *d, char *out, int64_t n) {
    const tag_entry *src = d->match;
    const size_t len = static_cast<size_t>(src->text_len);
    std::memcpy(out, txt_tab, static_cast<size_t>(tab_len));
    // Without references the source's bytes are the text: they are read
    // straight into place.
    if (uuencode && !scratch_) scratch_.reset(new char[buf_size]);
    char *text = uuencode ? scratch_.get() : out + tab_len;
    if (source_.read(src->text_off, text, len) != 0) return read_failed(src->text_off);
    if (!uuencode) return 0;
    int64_t i = 0, o = tab_len;
    encode(text, &i, src->text_len, out, &o, n, n);
    if (i == src->text_len && o == n) return 0;
    why = format("The text at %08llX in %s is not what it was when it was scanned",
                 hex(src->text_off), src_name_);
    return -1;
}

// Writes the n bytes at data into the region, behind the prefix when it is
// still due. A copy never writes past its region's end.
int copier::put(const char *data, int64_t n) {
    int64_t pre = prefix_due_ ? tab_len : 0;
    if (pre + n == 0) return 0;
    if (pre + n > put_left_) {
        why = format("The text for %08llX in %s is longer than when %s was scanned", hex(put_at_),
                     dst_name_, src_name_);
        return -1;
    }
    if (plat_write2_at(dst_, put_at_, txt_tab, static_cast<size_t>(pre), data,
                       static_cast<size_t>(n)) != pre + n) {
        why = io_failed(true, dst_name_, put_at_, errno);
        return -1;
    }
    wrote = true;
    prefix_due_ = false;
    put_at_ += pre + n;
    put_left_ -= pre + n;
    return 0;
}

// Fills the region at position at with l3 bytes: the prefix and the source
// entry's text, through in_ (source text) and out_ (output).
int copier::copy(tag_entry *src, int64_t at, int64_t l3) {
    int64_t d2 = l3, al1 = src->text_len, bl1 = 0, cl1 = 0, cl2 = 0;
    int64_t from = src->text_off;
    put_at_ = at;
    put_left_ = l3;
    prefix_due_ = tab_len != 0;
    d2 -= tab_len;
    while (d2 != 0) {
        if (al1 == 0 && cl1 == bl1) {
            wrlog("break at [1]d2=%lld\n", static_cast<long long>(d2));
            break;
        }
        if (cl1 == bl1) {
            int64_t n = al1 < buf_len ? al1 : buf_len;
            if (source_.read(from, in_, static_cast<size_t>(n)) != 0) return read_failed(from);
            from += n;
            bl1 = n;
            cl1 = 0;
            al1 -= n;
        }
        encode(in_, &cl1, bl1, out_, &cl2, flush_at, buf_len);
        if (cl2 >= flush_at) {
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
    if (cl1 != bl1 || al1 != 0 || d2 != 0) {
        report_copy_check(cl1, bl1, al1, d2, cl2);
        inconsistent = true;
    }
    src->flags |= tag_copied;
    return 0;
}

int copier::fill(tag_entry *d, int64_t at) {
    int64_t l3 = new_len(d->match);
    if (!(d->flags & tag_filled)) return copy(d->match, at, l3);
    // Written while moving, in one piece: the copy loop would have ended on
    // the source being used up, all of it still waiting.
    if (l3 > tab_len) wrlog("break at [1]d2=%lld\n", static_cast<long long>(l3 - tab_len));
    d->match->flags |= tag_copied;
    return 0;
}
