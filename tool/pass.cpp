// The replacement pass. The destination becomes the sequence of its
// stretches (the bytes between replaced regions) with the new texts between
// them. Each stretch moves once, straight to its final place (mover.h);
// then the regions are filled, last first, and the length is set once.
#include "pass.h"

#include "dir.h"
#include "micro.h"
#include "mover.h"
#include "platform.h"
#include "retextor.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>

namespace {
// Flush threshold of the copy's output buffer: a character reference (six
// bytes) always fits behind it.
const int64_t flush_at = buf_size - 9;
const int64_t buf_len = buf_size;

unsigned long long hex(int64_t v) {
    return static_cast<unsigned long long>(v);
}

int64_t new_len(const tag_entry *src) {
    return tab_len + src->text_len + (uuencode ? src->extra : 0);
}

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < sizeof line) return line;
    std::string big(static_cast<size_t>(n) + 1, '\0');
    va_start(ap, fmt);
    vsnprintf(&big[0], big.size(), fmt, ap);
    va_end(ap);
    big.resize(static_cast<size_t>(n));
    return big;
}

// Holds off interrupting signals for as long as it lives.
struct signal_hold {
    signal_hold() { plat_hold_signals(); }
    ~signal_hold() { plat_release_signals(); }
};

// Reads of the source for the copies, served from a window that one read
// fills. The window is placed for the direction of the previous request,
// and shrinks to a page when the last one served only the read that filled
// it, so that entries in no useful order cost no more than plain reads.
class source_reader {
  public:
    // Copies the n bytes at off into out. Returns 0, or -1 with errno set
    // (0 for a file that ends too soon).
    int read(int64_t off, char *out, size_t n) {
        if (!buf_) buf_.reset(new char[window]);
        bool hit = off >= base_ && off + static_cast<int64_t>(n) <= base_ + len_;
        if (!hit) {
            size_t size = used_ || len_ == 0 ? window : page;
            if (size < n) size = n;
            int64_t start = off;
            if (off < last_) {
                start = off + static_cast<int64_t>(n) - static_cast<int64_t>(size);
                if (start < 0) start = 0;
            }
            if (fill(start, size) != 0) return -1;
            used_ = false;
            if (off + static_cast<int64_t>(n) > base_ + len_) {
                errno = 0;
                return -1;
            }
        } else {
            used_ = true;
        }
        last_ = off;
        std::memcpy(out, buf_.get() + (off - base_), n);
        return 0;
    }

  private:
    enum { window = 64 * 1024, page = 4096 };

    int fill(int64_t start, size_t size) {
        if (size > window) size = window;
        base_ = start;
        len_ = 0;
        while (len_ < static_cast<int64_t>(size)) {
            int64_t r =
                plat_read_at(f1, base_ + len_, buf_.get() + len_, size - static_cast<size_t>(len_));
            if (r < 0) return -1;
            if (r == 0) break;
            len_ += r;
        }
        return 0;
    }

    std::unique_ptr<char[]> buf_;
    int64_t base_ = 0, len_ = 0, last_ = -1;
    bool used_ = false;
};

class pass {
  public:
    int run();

  private:
    int plan();
    int move_all();
    int failed_io(const mover &m);
    int copy(tag_entry *src, int64_t at, int64_t l3);
    int put(const char *data, int64_t n);
    int write_at(int64_t off, const void *data, int64_t n);
    void check_length();
    int fail(const std::string &what);

    int64_t ll0 = 0, final_len = 0, sum_l2 = 0, sum_l3 = 0;
    bool touched = false; // a byte of the destination was written
    bool inconsistent = false;

    // The region being filled: next write position, bytes left, and whether
    // the prefix still has to go out in front of the first write.
    int64_t put_at = 0, put_left = 0;
    bool prefix_due = false;

    source_reader source;
};

int pass::fail(const std::string &what) {
    if (!touched) plat_set_length(f2, ll0);
    std::string line = what + "; " +
                       (touched ? std::string(nm2) + " is left incomplete" : "nothing changed") +
                       "\n";
    printf("%s", line.c_str());
    fflush(stdout);
    wrlog("%s", line.c_str());
    return -1;
}

int pass::write_at(int64_t off, const void *data, int64_t n) {
    if (n == 0) return 0;
    if (plat_write_at(f2, off, data, static_cast<size_t>(n)) != n)
        return fail(format("Write failed at %08llX in %s: %s", hex(off), nm2, plat_errtext(errno)));
    touched = true;
    return 0;
}

// Every region that will be replaced gets its source entry in match; the
// totals give the final length.
int pass::plan() {
    ll0 = plat_length(f2);
    if (ll0 < 0)
        return fail(format("Unable to get the length of %s: %s", nm2, plat_errtext(errno)));
    int64_t end = 0;
    for (tag_entry *d = first_tag_f2; d; d = d->next) {
        d->match = nullptr;
        if (!(d->flags & tag_has_text)) continue;
        d->match = find_tag(&first_tag_f1, d->name);
        if (!d->match) continue;
        sum_l2 += d->text_len;
        sum_l3 += new_len(d->match);
        end = d->text_off + d->text_len;
    }
    if (end > ll0) return fail(format("%s changed during the run", nm2));
    final_len = ll0 + sum_l3 - sum_l2;
    return 0;
}

int pass::failed_io(const mover &m) {
    touched = touched || m.wrote;
    const io_fault &f = m.fault;
    return fail(format("%s failed at %08llX in %s: %s", f.write ? "Write" : "Read", hex(f.at), nm2,
                       f.err ? plat_errtext(f.err) : "unexpected end of file"));
}

// Moves every stretch, the bytes between two replaced regions, to its final
// place: first those moving towards the start, front to back, then those
// moving towards the end, back to front. Neither group overwrites bytes that
// the other still has to move. gap is the new length of the region in front
// of (behind) the stretch when the stretch moved before it is its
// neighbour.
int pass::move_all() {
    mover down(ll0, false);
    int64_t shift = 0, from = 0, gap = -1;
    for (tag_entry *d = first_tag_f2; d; d = d->next) {
        if (!d->match) continue;
        if (shift < 0 && down.move(from, d->text_off, shift, gap) != 0) return failed_io(down);
        gap = shift < 0 ? new_len(d->match) : -1;
        shift += new_len(d->match) - d->text_len;
        from = d->text_off + d->text_len;
    }
    if (shift < 0 && down.move(from, ll0, shift, gap) != 0) return failed_io(down);
    if (down.finish() != 0) return failed_io(down);
    touched = touched || down.wrote;

    mover up(ll0, true);
    int64_t to = ll0;
    gap = -1;
    for (tag_entry *d = last_tag_f2; d; d = d->prev) {
        if (!d->match) continue;
        if (shift > 0 && up.move(d->text_off + d->text_len, to, shift, gap) != 0)
            return failed_io(up);
        gap = shift > 0 ? new_len(d->match) : -1;
        shift -= new_len(d->match) - d->text_len;
        to = d->text_off;
    }
    if (up.finish() != 0) return failed_io(up);
    touched = touched || up.wrote;
    return 0;
}

// Writes the n bytes at data into the region, behind the prefix when it is
// still due. A copy never writes past its region's end.
int pass::put(const char *data, int64_t n) {
    int64_t pre = prefix_due ? tab_len : 0;
    if (pre + n == 0) return 0;
    if (pre + n > put_left)
        return fail(format("The source text to go to %08llX in %s changed during the run",
                           hex(put_at), nm2));
    if (pre) {
        if (plat_write2_at(f2, put_at, txt_tab, static_cast<size_t>(pre), data,
                           static_cast<size_t>(n)) != pre + n)
            return fail(
                format("Write failed at %08llX in %s: %s", hex(put_at), nm2, plat_errtext(errno)));
        touched = true;
    } else if (write_at(put_at, data, n) != 0) {
        return -1;
    }
    prefix_due = false;
    put_at += pre + n;
    put_left -= pre + n;
    return 0;
}

// Fills the region at position at with l3 bytes: the prefix and the source
// entry's text, through buf1 (source text) and buf2 (output).
int pass::copy(tag_entry *src, int64_t at, int64_t l3) {
    int64_t d2 = l3, al1 = src->text_len, bl1 = 0, cl1 = 0, cl2 = 0;
    int64_t from = src->text_off;
    put_at = at;
    put_left = l3;
    prefix_due = tab_len != 0;
    d2 -= tab_len;
    while (d2 != 0) {
        if (al1 == 0 && cl1 == bl1) {
            wrlog("break at [1]d2=%lld\n", static_cast<long long>(d2));
            break;
        }
        if (cl1 == bl1) {
            int64_t n = al1 < buf_len ? al1 : buf_len;
            if (source.read(from, buf1, static_cast<size_t>(n)) != 0)
                return fail(format("Read failed at %08llX in %s: %s", hex(from), nm1,
                                   errno ? plat_errtext(errno) : "unexpected end of file"));
            from += n;
            bl1 = n;
            cl1 = 0;
            al1 -= n;
        }
        if (uuencode) {
            // One byte at a time until the buffer is used up or due for a write.
            while (cl1 < bl1 && cl2 < flush_at) {
                unsigned char c = static_cast<unsigned char>(buf1[cl1++]);
                if (c < 0x80) {
                    buf2[cl2++] = static_cast<char>(c);
                    continue;
                }
                char *o = buf2 + cl2;
                o[0] = '&';
                o[1] = '#';
                o[2] = static_cast<char>('0' + c / 100);
                o[3] = static_cast<char>('0' + c / 10 % 10);
                o[4] = static_cast<char>('0' + c % 10);
                o[5] = ';';
                cl2 += 6;
            }
        } else {
            int64_t k = bl1 - cl1 < buf_size - cl2 ? bl1 - cl1 : buf_size - cl2;
            std::memcpy(buf2 + cl2, buf1 + cl1, static_cast<size_t>(k));
            cl1 += k;
            cl2 += k;
        }
        if (cl2 >= flush_at) {
            wrlog("write bytes: %lld(0x%llX)\n", static_cast<long long>(cl2), hex(cl2));
            if (put(buf2, cl2) != 0) return -1;
            d2 -= cl2;
            cl2 = 0;
        }
    }
    if (put(buf2, cl2) != 0) return -1;
    d2 -= cl2;
    cl2 = 0;
    if (cl1 != bl1 || al1 != 0 || d2 != 0 || cl2 != 0) {
        std::string line = format("Error! cl1=%lld bl1=%lld al1=%lld d2=%lld cl2=%lld\n",
                                  static_cast<long long>(cl1), static_cast<long long>(bl1),
                                  static_cast<long long>(al1), static_cast<long long>(d2),
                                  static_cast<long long>(cl2));
        const char *should = "Should be cl1==bl1, al1==0, d2==0, cl2==0\n";
        wrlog("%s", line.c_str());
        wrlog("%s", should);
        printf("%s%s", line.c_str(), should);
        inconsistent = true;
    }
    src->flags |= tag_copied;
    return 0;
}

void pass::check_length() {
    int64_t ll1 = plat_length(f2);
    if (ll1 == final_len) return;
    if (final_len > ll0)
        wrlog("ERROR! ll0=%08llX ll1=%08llX (%lld) l3=%lld l2=%lld (%lld)\n", hex(ll0), hex(ll1),
              static_cast<long long>(ll1 - ll0), static_cast<long long>(sum_l3),
              static_cast<long long>(sum_l2), static_cast<long long>(sum_l3 - sum_l2));
    else
        wrlog("ERROR! ll0=%08llX ll1=%08llX (%lld) l2=%lld l3=%lld (%lld)\n", hex(ll0), hex(ll1),
              static_cast<long long>(ll0 - ll1), static_cast<long long>(sum_l2),
              static_cast<long long>(sum_l3), static_cast<long long>(sum_l2 - sum_l3));
    inconsistent = true;
}

int pass::run() {
    signal_hold hold;
    if (plan() != 0) return -1;
    if (final_len > ll0 && plat_reserve(f2, final_len) != 0)
        return fail(format("Unable to reserve %lld bytes for %s: %s",
                           static_cast<long long>(final_len), nm2, plat_errtext(errno)));

    if (move_all() != 0) return -1;

    // The regions, last first, each at its final place.
    int64_t shift = final_len - ll0;
    for (tag_entry *d = last_tag_f2; d; d = d->prev) {
        if (!(d->flags & tag_has_text)) continue;
        if (!d->match) {
            wrlog("Tag '%s' not found in the source\n", d->name);
            continue;
        }
        wrlog("<Tag>%s\n", d->name);
        int64_t l3 = new_len(d->match);
        shift -= l3 - d->text_len;
        if (copy(d->match, d->text_off + shift, l3) != 0) return -1;
    }

    if (plat_set_length(f2, final_len) != 0) {
        wrlog("chsize failed; md=%08llX\n", hex(final_len));
        int err = errno;
        check_length();
        return fail(format("Unable to set the length of %s: %s", nm2, plat_errtext(err)));
    }
    check_length();
    fflush(stdout);
    return inconsistent ? 1 : 0;
}
} // namespace

int run_pass() {
    pass p;
    return p.run();
}

void report_absent() {
    for (const tag_entry *s = first_tag_f1; s; s = s->next)
        if ((s->flags & tag_has_text) && !(s->flags & tag_copied))
            wrlog("Warning: Tag '%s' absents at destination\n", s->name);
}
