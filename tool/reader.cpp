// Positional reads through a window.
#include "reader.h"

#include "platform.h"

#include <cerrno>
#include <cstring>

int cached_reader::read(int64_t off, char *out, size_t n) {
    if (!buf_) buf_.reset(new char[window_size]);
    const int64_t want = static_cast<int64_t>(n);
    if (off >= base_ && off + want <= base_ + len_) {
        used_ = true;
    } else {
        // A window that served only the read that filled it makes the next one a page; len_ is 0
        // before the first fill and after a failed one, which gives the full size.
        int64_t size = used_ || len_ == 0 ? window_size : page_size;
        if (size < want) size = want;
        int64_t start = off;
        if (off < last_) {
            // Going back to 10 bytes at 100000 with the full size starts the window at 34474, so
            // the reads before it hit.
            start = off + want - size;
            if (start < 0) start = 0;
        }
        if (fill(start, static_cast<size_t>(size)) != 0) return -1;
        used_ = false;
        if (off + want > base_ + len_) {
            // Zero tells a file that ended from a failed read; io_failed words it so.
            errno = 0;
            return -1;
        }
    }
    last_ = off;
    std::memcpy(out, buf_.get() + (off - base_), n);
    return 0;
}

int cached_reader::fill(int64_t start, size_t size) {
    if (size > window_size) size = window_size;
    base_ = start;
    len_ = 0;
    // A read may return fewer bytes than asked, so it repeats until the window is full or the file
    // ends.
    while (len_ < static_cast<int64_t>(size)) {
        int64_t r =
            plat_read_at(fd_, base_ + len_, buf_.get() + len_, size - static_cast<size_t>(len_));
        if (r < 0) {
            len_ = 0;
            return -1;
        }
        if (r == 0) break;
        len_ += r;
    }
    return 0;
}
