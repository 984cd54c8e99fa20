// Stretch moves through in (original bytes) and out (bytes in their final
// order). Moving towards the start, out fills from its front and the
// gathered bytes are [out_at_, out_at_ + out_len_); towards the end it
// fills from its back, stretches being read back to front.
#include "rewrite/move.h"

#include "platform.h"

#include <cerrno>
#include <cstring>
#include <memory>

int mover::load(int64_t start, int64_t n) {
    int64_t r = in_.fill(start, static_cast<size_t>(n));
    if (r != n) {
        fault = {false, start + static_cast<int64_t>(in_.len), r < 0 ? errno : 0, false};
        return -1;
    }
    return 0;
}

int mover::finish() {
    if (out_len_ == 0) return 0;
    const char *from = to_end_ ? out_ + (cap_ - out_len_) : out_;
    if (plat_write_at(in_.fd, out_at_, from, static_cast<size_t>(out_len_)) != out_len_) {
        fault = {true, out_at_, errno, false};
        return -1;
    }
    wrote = true;
    if (told_) told_->advance(out_len_);
    out_len_ = 0;
    return 0;
}

// Adds the text whose final place starts at at, in front of (towards the
// start) or behind (towards the end) what has gathered.
int mover::put_text(int64_t at, const tag_entry *d, int64_t n) {
    if (n == 0) return 0;
    bool joins = out_len_ > 0 && (to_end_ ? at + n == out_at_ : at == out_at_ + out_len_);
    if (!joins || out_len_ + n > cap_) {
        if (finish() != 0) return -1;
        out_at_ = to_end_ ? at + n : at;
    }
    char *to = to_end_ ? out_ + (cap_ - out_len_ - n) : out_ + out_len_;
    if (texts_.make(d, to, n) != 0) {
        fault = {false, at, 0, true};
        return -1;
    }
    out_len_ += n;
    if (to_end_) out_at_ -= n;
    return 0;
}

int mover::move(int64_t from, int64_t to, int64_t shift, const tag_entry *d, int64_t text_len) {
    if (to_end_) {
        if (copy_back(from, to, shift) != 0) return -1;
        return put_text(from + shift - text_len, d, text_len);
    }
    if (put_text(from + shift - text_len, d, text_len) != 0) return -1;
    return copy_front(from, to, shift);
}

int mover::copy_front(int64_t from, int64_t to, int64_t shift) {
    if (out_len_ == 0 || out_at_ + out_len_ != from + shift) {
        if (finish() != 0) return -1;
        out_at_ = from + shift;
    }
    for (int64_t p = from; p < to;) {
        if (!in_.holds(p, 1)) {
            if (load(p, length_ - p < cap_ ? length_ - p : cap_) != 0) return -1;
        }
        int64_t held_end = in_.base + static_cast<int64_t>(in_.len);
        int64_t n = (to < held_end ? to : held_end) - p;
        if (n > cap_ - out_len_) n = cap_ - out_len_;
        std::memcpy(out_ + out_len_, in_.at(p), static_cast<size_t>(n));
        out_len_ += n;
        p += n;
        if (out_len_ == cap_) {
            if (finish() != 0) return -1;
            out_at_ = p + shift;
        }
    }
    return 0;
}

int mover::copy_back(int64_t from, int64_t to, int64_t shift) {
    if (out_len_ == 0 || to + shift != out_at_) {
        if (finish() != 0) return -1;
        out_at_ = to + shift;
    }
    for (int64_t p = to; p > from;) {
        if (!in_.holds(p - 1, 1)) {
            int64_t s = p > cap_ ? p - cap_ : 0;
            if (load(s, p - s) != 0) return -1;
        }
        int64_t n = p - (from > in_.base ? from : in_.base);
        if (n > cap_ - out_len_) n = cap_ - out_len_;
        p -= n;
        out_len_ += n;
        out_at_ -= n;
        std::memcpy(out_ + (cap_ - out_len_), in_.at(p), static_cast<size_t>(n));
        if (out_len_ == cap_) {
            if (finish() != 0) return -1;
            out_at_ = p + shift;
        }
    }
    return 0;
}

namespace {
// Moves [from, to) by shift with the new text of d's region, len bytes
// long, in front when it is carried, and marks the region as written.
int carry(text_maker &texts, mover &m, int64_t from, int64_t to, int64_t shift, tag_entry *d,
          int64_t len) {
    int64_t n = texts.carries(len) ? len : 0;
    if (m.move(from, to, shift, d, n) != 0) return -1;
    if (n) d->flags |= tag_filled;
    return 0;
}

// The walk front to back from first on, moving the stretches that go
// towards the start through m. Leaves in *shift what the regions from
// first on add to the file's length. Returns 0, or -1 with m's fault set.
int walk_to_start(mover &m, text_maker &texts, tag_entry *first, int64_t length,
                  const text_style &style, int64_t *shift) {
    int64_t from = 0;
    tag_entry *before = nullptr; // the replaced region in front of the stretch from from on
    int64_t before_len = 0;      // its new length
    for (tag_entry *d = first; d; d = d->next) {
        if (!d->match) continue;
        if (*shift < 0 && carry(texts, m, from, d->text_off, *shift, before, before_len) != 0)
            return -1;
        before_len = new_len(d->match, style);
        *shift += before_len - d->text_len;
        from = d->text_off + d->text_len;
        before = d;
    }
    if (*shift < 0 && carry(texts, m, from, length, *shift, before, before_len) != 0) return -1;
    return m.finish();
}

// The walk back to front from dst's last region to first, moving the
// stretches that go towards the end through m; shift is what the regions
// from first on add to the file's length. Returns 0, or -1 with m's fault
// set.
int walk_to_end(mover &m, text_maker &texts, const tag_dir &dst, const tag_entry *first,
                int64_t length, const text_style &style, int64_t shift) {
    int64_t to = length;
    for (tag_entry *d = dst.last; d; d = d->prev) {
        if (!d->match) continue;
        const int64_t len = new_len(d->match, style);
        if (shift > 0 && carry(texts, m, d->text_off + d->text_len, to, shift, d, len) != 0)
            return -1;
        shift -= len - d->text_len;
        to = d->text_off;
        if (d == first) break; // shift is 0 from here on
    }
    return m.finish();
}
} // namespace

int move_stretches(int fd, tag_dir &dst, tag_entry *first, int64_t length, text_maker &texts,
                   const text_style &style, int64_t piece, bool *wrote, io_fault *fault,
                   progress *told) {
    if (!first) return 0;
    const size_t cap = static_cast<size_t>(piece);
    std::unique_ptr<char[]> in(new char[cap]), out(new char[cap]);
    // Fails with m's fault.
    auto failed = [wrote, fault](const mover &m) {
        *wrote = *wrote || m.wrote;
        *fault = m.fault;
        return -1;
    };
    mover to_start(fd, in.get(), out.get(), piece, length, false, texts, told);
    int64_t shift = 0;
    if (walk_to_start(to_start, texts, first, length, style, &shift) != 0)
        return failed(to_start);
    *wrote = *wrote || to_start.wrote;
    mover to_end(fd, in.get(), out.get(), piece, length, true, texts, told);
    if (walk_to_end(to_end, texts, dst, first, length, style, shift) != 0) return failed(to_end);
    *wrote = *wrote || to_end.wrote;
    return 0;
}
