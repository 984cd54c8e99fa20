// The replacement pass. The destination becomes the sequence of its
// stretches (the bytes between replaced regions) with the new texts between
// them. Each stretch moves once, straight to its final place, and carries
// the new text of the region in front of it when that text is short
// (mover.h); then the other regions are filled, last first, with the copy
// loop, and the length is set once. The log follows the destination in
// reverse order as the copy loop writes it, for carried texts too.
#include "pass.h"

#include "dir.h"
#include "micro.h"
#include "mover.h"
#include "platform.h"
#include "reader.h"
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

// What each byte becomes with uuencode on: itself, or from 0x80 on its
// character reference "&#NNN;".
const struct ref_table {
    char text[256][8];
    ref_table() {
        for (int c = 0; c < 256; c++) {
            if (c < 0x80)
                text[c][0] = static_cast<char>(c);
            else
                snprintf(text[c], sizeof text[c], "&#%03d;", c);
        }
    }
} refs;

unsigned long long hex(int64_t v) {
    return static_cast<unsigned long long>(v);
}

int64_t new_len(const tag_entry *src) {
    return tab_len + src->text_len + (uuencode ? src->extra : 0);
}

std::string format(const char *fmt, ...) MICRO_PRINTF(1, 2);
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

class pass {
  public:
    int run();

  private:
    int plan();
    int move_all();
    int failed_io(const mover &m);
    static int make_head(void *self, const void *head, char *out, int64_t n);
    char *scratch_buf() {
        if (!scratch) scratch.reset(new char[buf_size]);
        return scratch.get();
    }
    static bool carried(const tag_entry *d);
    int failed_source_read(int64_t at);
    int changed_source(const tag_entry *src);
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

    cached_reader source{f1};
    std::unique_ptr<char[]> scratch; // source text of a head being encoded
    std::string head_error;          // why make_head failed
};

int pass::fail(const std::string &what) {
    if (!touched && ll0 >= 0) plat_set_length(f2, ll0);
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
    // The lookups in the source's index wait for memory; the slots of the
    // names a few entries ahead are fetched early.
    enum { ahead = 8 };
    uint32_t hashes[ahead];
    tag_entry *a = first_tag_f2;
    for (int i = 0; i < ahead && a; i++, a = a->next) {
        hashes[i] = tag_hash(a->name);
        prefetch_tag(&first_tag_f1, hashes[i]);
    }
    int64_t end = 0;
    unsigned k = 0;
    for (tag_entry *d = first_tag_f2; d; d = d->next, k = (k + 1) % ahead) {
        uint32_t hash = hashes[k];
        if (a) {
            hashes[k] = tag_hash(a->name);
            prefetch_tag(&first_tag_f1, hashes[k]);
            a = a->next;
        }
        d->match = nullptr;
        if (!(d->flags & tag_has_text)) continue;
        d->match = find_tag(&first_tag_f1, d->name, hash);
        if (!d->match) continue;
        sum_l2 += d->text_len;
        sum_l3 += new_len(d->match);
        end = d->text_off + d->text_len;
    }
    if (end > ll0) return fail(format("%s is shorter than when it was scanned", nm2));
    final_len = ll0 + sum_l3 - sum_l2;
    return 0;
}

int pass::failed_io(const mover &m) {
    touched = touched || m.wrote;
    const io_fault &f = m.fault;
    if (f.head) return fail(head_error);
    return fail(format("%s failed at %08llX in %s: %s", f.write ? "Write" : "Read", hex(f.at), nm2,
                       f.err ? plat_errtext(f.err) : "unexpected end of file"));
}

// The new text of the destination entry d's region: exactly new_len bytes,
// the prefix and the source text as the copy loop would write them.
int pass::make_head(void *self, const void *head, char *out, int64_t n) {
    pass &p = *static_cast<pass *>(self);
    const tag_entry *src = static_cast<const tag_entry *>(head)->match;
    std::memcpy(out, txt_tab, static_cast<size_t>(tab_len));
    char *o = out + tab_len;
    if (!uuencode) {
        if (p.source.read(src->text_off, o, static_cast<size_t>(src->text_len)) != 0)
            return p.failed_source_read(src->text_off);
        return 0;
    }
    char *text = p.scratch_buf();
    if (p.source.read(src->text_off, text, static_cast<size_t>(src->text_len)) != 0)
        return p.failed_source_read(src->text_off);
    const unsigned char *in = reinterpret_cast<const unsigned char *>(text);
    char *end = out + n;
    for (int64_t i = 0; i < src->text_len; i++) {
        unsigned c = in[i];
        size_t k = 1 + 5 * (c >> 7);
        if (static_cast<size_t>(end - o) < k) return p.changed_source(src);
        std::memcpy(o, refs.text[c], k);
        o += k;
    }
    return o == end ? 0 : p.changed_source(src);
}

int pass::failed_source_read(int64_t at) {
    head_error = format("Read failed at %08llX in %s: %s", hex(at), nm1,
                        errno ? plat_errtext(errno) : "unexpected end of file");
    return -1;
}

int pass::changed_source(const tag_entry *src) {
    head_error = format("The text at %08llX in %s is not what it was when it was scanned",
                        hex(src->text_off), nm1);
    return -1;
}

// Whether the mover writes d's new text in front of the stretch behind it:
// when the copy loop would write it in one piece, so that its log lines
// follow from the lengths alone.
bool pass::carried(const tag_entry *d) {
    return new_len(d->match) - tab_len < flush_at;
}

// Moves every stretch, the bytes between two replaced regions, to its final
// place with the new text of the region in front of it: first those moving
// towards the start, front to back, then those moving towards the end, back
// to front. Neither group overwrites bytes that the other still has to
// move.
int pass::move_all() {
    // Moves [from, to) by shift with the new text of head's region in front
    // when it is carried, and marks the region as written.
    auto carry = [](mover &m, int64_t from, int64_t to, int64_t shift, tag_entry *head) {
        int64_t n = carried(head) ? new_len(head->match) : 0;
        if (m.move(from, to, shift, head, n) != 0) return -1;
        if (n) head->flags |= tag_filled;
        return 0;
    };

    mover down(ll0, false, make_head, this);
    int64_t shift = 0, from = 0;
    tag_entry *before = nullptr; // the replaced region in front of the stretch from from on
    for (tag_entry *d = first_tag_f2; d; d = d->next) {
        if (!d->match) continue;
        if (shift < 0 && carry(down, from, d->text_off, shift, before) != 0) return failed_io(down);
        shift += new_len(d->match) - d->text_len;
        from = d->text_off + d->text_len;
        before = d;
    }
    if (shift < 0 && carry(down, from, ll0, shift, before) != 0) return failed_io(down);
    if (down.finish() != 0) return failed_io(down);
    touched = touched || down.wrote;

    mover up(ll0, true, make_head, this);
    int64_t to = ll0;
    for (tag_entry *d = last_tag_f2; d; d = d->prev) {
        if (!d->match) continue;
        if (shift > 0 && carry(up, d->text_off + d->text_len, to, shift, d) != 0)
            return failed_io(up);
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
        return fail(format("The text for %08llX in %s is longer than when %s was scanned",
                           hex(put_at), nm2, nm1));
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
            // One byte at a time until the buffer is used up or due for a
            // write. Each byte stores the eight bytes of its table entry and
            // keeps one or six of them: there is room behind the flush
            // threshold, and no branch to mispredict.
            const char *in = buf1;
            char *out = buf2;
            while (cl1 < bl1 && cl2 < flush_at) {
                unsigned c = static_cast<unsigned char>(in[cl1++]);
                std::memcpy(out + cl2, refs.text[c], 8);
                cl2 += 1 + 5 * (c >> 7);
            }
        } else {
            int64_t k = bl1 - cl1 < buf_len - cl2 ? bl1 - cl1 : buf_len - cl2;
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
        if (d->flags & tag_filled) {
            // Written while moving, in one piece: the copy loop would have
            // ended on the source being used up, all of it still waiting.
            if (l3 > tab_len) wrlog("break at [1]d2=%lld\n", static_cast<long long>(l3 - tab_len));
            d->match->flags |= tag_copied;
        } else if (copy(d->match, d->text_off + shift, l3) != 0) {
            return -1;
        }
    }

    if (plat_set_length(f2, final_len) != 0) {
        int err = errno;
        wrlog("chsize failed; md=%08llX\n", hex(final_len));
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
