// Filling a window, and the placement of the source reader's window.
#include "io/window.h"

#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

// Bytes held are reused in two cases: start lies among them, or the new window begins in front of
// them and reaches them. Otherwise the window is emptied. When more than size bytes are held from
// start on, they all stay and nothing is read.
int64_t window::fill(int64_t start, size_t size) {
    if (size > cap) size = cap;
    int64_t end = base + static_cast<int64_t>(len);
    ended = false;
    if (start >= base && start < end) {
        len = static_cast<size_t>(end - start);
        std::memmove(buf, buf + (start - base), len);
    } else if (start < base && base < end && base - start < static_cast<int64_t>(size)) {
        // Placed in front of the bytes held: what of them still fits moves
        // up, and only the front is read.
        const size_t front = static_cast<size_t>(base - start);
        // With 4000 bytes held at 4000, start 3000 and size 4096, front is 1000 and keep is 3096:
        // the last 904 bytes held are dropped.
        const size_t keep = std::min(static_cast<size_t>(end - base), size - front);
        std::memmove(buf + front, buf, keep);
        for (size_t got = 0; got < front;) {
            int64_t r = plat_read_at(fd, start + static_cast<int64_t>(got), buf + got, front - got);
            if (r <= 0) {
                // The bytes held lie behind a gap now: only the front counts.
                base = start;
                len = got;
                ended = true;
                if (r == 0) return static_cast<int64_t>(len);
                if (!err) {
                    err = errno;
                    err_at = start + static_cast<int64_t>(got);
                }
                return -1;
            }
            got += static_cast<size_t>(r);
        }
        len = front + keep;
    } else {
        len = 0;
    }
    // Set only now, as the moves above count from the old base. The loop then reads what is still
    // lacking behind the bytes kept.
    base = start;
    while (len < size) {
        int64_t r = plat_read_at(fd, base + static_cast<int64_t>(len), buf + len, size - len);
        if (r <= 0) {
            ended = true;
            if (r == 0) break;
            if (!err) {
                err = errno;
                err_at = base + static_cast<int64_t>(len);
            }
            return -1;
        }
        len += static_cast<size_t>(r);
    }
    return static_cast<int64_t>(len);
}

int cached_reader::read(int64_t off, char *out, size_t n) {
    const char *at = view(off, n);
    if (!at) return -1;
    std::memcpy(out, at, n);
    return 0;
}

const char *cached_reader::view(int64_t off, size_t n) {
    if (!mem_) {
        mem_.reset(new char[static_cast<size_t>(piece_)]);
        win_.buf = mem_.get();
        win_.cap = static_cast<size_t>(piece_);
    }
    const int64_t window_size = static_cast<int64_t>(win_.cap);
    const int64_t want = static_cast<int64_t>(n);
    const bool back = last_ >= 0 && off < last_;
    // Noted before the lookup, so a turn on the very read that misses gives slack too.
    if (last_ >= 0 && back != back_) turned_ = true;
    back_ = back;
    if (win_.holds(off, want)) {
        used_ = true;
    } else {
        int64_t size = used_ || win_.len == 0 ? window_size : page_size;
        if (size < want) size = want;
        // The slack on the side the reads came from, once they turned.
        const int64_t slack = turned_ && size > want ? (size - want) / 8 : 0;
        // With size 8192, want 192 and off 50000, slack is 1000: going back the window starts at
        // 43000 and ends 1000 bytes behind the read; going forward it starts at 49000.
        int64_t start = back ? off + want + slack - size : off - slack;
        if (start < 0) start = 0;
        if (win_.fill(start, static_cast<size_t>(size)) < 0) return nullptr;
        used_ = false;
        turned_ = false;
        if (!win_.holds(off, want)) {
            // The fill met no read error but the file ended too soon; 0 keeps an old errno from
            // passing for a failure.
            errno = 0;
            return nullptr;
        }
    }
    last_ = off;
    return win_.at(off);
}
