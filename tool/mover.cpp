// Stretch moves through buf2 (original bytes) and buf1 (bytes in their final
// order). Moving towards the start, buf1 fills from its front and the
// gathered bytes are [out_at_, out_at_ + out_len_); towards the end it fills
// from its back, stretches being read back to front.
#include "mover.h"

#include "platform.h"
#include "retextor.h"

#include <cerrno>
#include <cstring>

namespace {
const int64_t buf_len = buf_size;
} // namespace

int mover::load(int64_t start, int64_t n) {
    int64_t r = plat_read_at(f2, start, buf2, static_cast<size_t>(n));
    if (r != n) {
        fault = {false, start + (r > 0 ? r : 0), r < 0 ? errno : 0, false};
        return -1;
    }
    chunk_at_ = start;
    chunk_len_ = n;
    return 0;
}

int mover::finish() {
    if (out_len_ == 0) return 0;
    const char *from = up_ ? buf1 + (buf_len - out_len_) : buf1;
    if (plat_write_at(f2, out_at_, from, static_cast<size_t>(out_len_)) != out_len_) {
        fault = {true, out_at_, errno, false};
        return -1;
    }
    wrote = true;
    out_len_ = 0;
    return 0;
}

// Adds the head whose final place starts at at, in front of (towards the
// start) or behind (towards the end) what has gathered.
int mover::put_head(int64_t at, const void *head, int64_t n) {
    if (n == 0) return 0;
    bool joins = out_len_ > 0 && (up_ ? at + n == out_at_ : at == out_at_ + out_len_);
    if (!joins || out_len_ + n > buf_len) {
        if (finish() != 0) return -1;
        out_at_ = up_ ? at + n : at;
    }
    char *out = up_ ? buf1 + (buf_len - out_len_ - n) : buf1 + out_len_;
    if (make_(ctx_, head, out, n) != 0) {
        fault = {false, at, 0, true};
        return -1;
    }
    out_len_ += n;
    if (up_) out_at_ -= n;
    return 0;
}

int mover::move(int64_t from, int64_t to, int64_t shift, const void *head, int64_t head_len) {
    if (!up_) {
        if (put_head(from + shift - head_len, head, head_len) != 0) return -1;
        if (out_len_ == 0 || out_at_ + out_len_ != from + shift) {
            if (finish() != 0) return -1;
            out_at_ = from + shift;
        }
        for (int64_t p = from; p < to;) {
            if (p < chunk_at_ || p >= chunk_at_ + chunk_len_) {
                if (load(p, length_ - p < buf_len ? length_ - p : buf_len) != 0) return -1;
            }
            int64_t n = (to < chunk_at_ + chunk_len_ ? to : chunk_at_ + chunk_len_) - p;
            if (n > buf_len - out_len_) n = buf_len - out_len_;
            std::memcpy(buf1 + out_len_, buf2 + (p - chunk_at_), static_cast<size_t>(n));
            out_len_ += n;
            p += n;
            if (out_len_ == buf_len) {
                if (finish() != 0) return -1;
                out_at_ = p + shift;
            }
        }
        return 0;
    }
    if (out_len_ == 0 || to + shift != out_at_) {
        if (finish() != 0) return -1;
        out_at_ = to + shift;
    }
    for (int64_t p = to; p > from;) {
        if (p - 1 < chunk_at_ || p - 1 >= chunk_at_ + chunk_len_) {
            int64_t s = p > buf_len ? p - buf_len : 0;
            if (load(s, p - s) != 0) return -1;
        }
        int64_t n = p - (from > chunk_at_ ? from : chunk_at_);
        if (n > buf_len - out_len_) n = buf_len - out_len_;
        p -= n;
        out_len_ += n;
        out_at_ -= n;
        std::memcpy(buf1 + (buf_len - out_len_), buf2 + (p - chunk_at_), static_cast<size_t>(n));
        if (out_len_ == buf_len) {
            if (finish() != 0) return -1;
            out_at_ = p + shift;
        }
    }
    return put_head(from + shift - head_len, head, head_len);
}
