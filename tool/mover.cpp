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

// The longest region written as spaces to join two stretches in one write;
// a longer one costs more to write than the write it saves.
const int64_t gap_max = 2048;
} // namespace

int mover::load(int64_t start, int64_t n) {
    int64_t r = plat_read_at(f2, start, buf2, static_cast<size_t>(n));
    if (r != n) {
        fault = {false, start + (r > 0 ? r : 0), r < 0 ? errno : 0};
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
        fault = {true, out_at_, errno};
        return -1;
    }
    wrote = true;
    out_len_ = 0;
    return 0;
}

int mover::move(int64_t from, int64_t to, int64_t shift, int64_t gap) {
    // Join the stretch to what has gathered when only the region's place
    // lies between them.
    int64_t near = up_ ? to + shift + gap : from + shift - gap;
    bool joins = gap >= 0 && gap <= gap_max && out_len_ > 0 && out_len_ + gap < buf_len &&
                 near == (up_ ? out_at_ : out_at_ + out_len_);
    if (joins) {
        std::memset(up_ ? buf1 + (buf_len - out_len_ - gap) : buf1 + out_len_, ' ',
                    static_cast<size_t>(gap));
        out_len_ += gap;
        if (up_) out_at_ -= gap;
    } else {
        if (finish() != 0) return -1;
        out_at_ = up_ ? to + shift : from + shift;
    }

    if (!up_) {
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
    return 0;
}
