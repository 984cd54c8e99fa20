// Filling a window, by views or reads, and the placement of the source
// reader's window.
#include "window.h"

#include "retextor.h"

#include <cerrno>
#include <cstring>

namespace {
// Where a window that holds nothing points.
const char nothing[1] = {0};
} // namespace

void window::fail(int e, int64_t at) {
    ended = true;
    if (!err) {
        err = e;
        err_at = at;
    }
    errno = e;
}

int window::check_view(int64_t fresh) {
    int64_t lost = plat_map_damaged(&view);
    if (lost < 0) return 0;
    fail(EIO, lost < fresh ? fresh : lost);
    return -1;
}

int window::release() {
    int r = check();
    plat_unmap(&view);
    map = false;
    buf = mem ? mem : nothing;
    len = 0;
    return r;
}

int64_t window::fill(int64_t start, size_t size) {
    if (size > cap) size = cap;
    if (check() != 0) return -1;
    if (map) {
        int64_t held = view_in(start, size);
        if (held != -2) return held;
    }
    return read_in(start, size);
}

// The window as a view of the file from start on; -2 when the system
// refuses the view or cannot tell the file's length, which ends the
// window's mapping (the reads then meet the failure, if any).
int64_t window::view_in(int64_t start, size_t size) {
    auto refused = [this]() {
        plat_unmap(&view);
        map = false;
        len = 0;
        return int64_t{-2};
    };
    int64_t length = plat_length(fd), n = 0;
    if (length < 0) return refused();
    if (length > start) n = length - start < static_cast<int64_t>(size) ? length - start : size;
    const size_t want = static_cast<size_t>(n);
    // The bytes from fresh on are new to the window: a failure is theirs.
    int64_t end = base + static_cast<int64_t>(len);
    int64_t fresh = start >= base && start < end ? end : start;
    bool inside =
        view.at && start >= view.off && start + n <= view.off + static_cast<int64_t>(view.len);
    if (!inside) {
        plat_unmap(&view);
        if (want > 0 && plat_map_read(fd, start, want, &view) != 0) return refused();
    }
    base = start;
    len = want;
    buf = want ? view.at + (start - view.off) : nothing;
    ended = want < size;
    if (check(fresh) != 0) return -1;
    return n;
}

// The window filled by reads into its buffer.
int64_t window::read_in(int64_t start, size_t size) {
    if (!mem) {
        own_.reset(new char[cap]);
        mem = own_.get();
        buf = mem;
        len = 0;
    }
    int64_t end = base + static_cast<int64_t>(len);
    if (buf == mem && start >= base && start < end) {
        len = static_cast<size_t>(end - start);
        std::memmove(mem, mem + (start - base), len);
    } else {
        len = 0;
    }
    buf = mem;
    base = start;
    ended = false;
    while (len < size) {
        int64_t r = plat_read_at(fd, base + static_cast<int64_t>(len), mem + len, size - len);
        if (r <= 0) {
            ended = true;
            if (r == 0) break;
            fail(errno, base + static_cast<int64_t>(len));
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
    return win_.check();
}

const char *cached_reader::view(int64_t off, size_t n) {
    if (win_.cap == 0) win_.cap = static_cast<size_t>(piece_size);
    if (win_.check() != 0) return nullptr;
    const int64_t window_size = static_cast<int64_t>(win_.cap);
    const int64_t want = static_cast<int64_t>(n);
    if (win_.holds(off, want)) {
        used_ = true;
    } else {
        int64_t size = used_ || win_.len == 0 ? window_size : page_size;
        if (size < want) size = want;
        int64_t start = off;
        if (off < last_) {
            start = off + want - size;
            if (start < 0) start = 0;
        }
        if (win_.fill(start, static_cast<size_t>(size)) < 0) return nullptr;
        used_ = false;
        if (!win_.holds(off, want)) {
            errno = 0;
            return nullptr;
        }
    }
    last_ = off;
    return win_.at(off);
}
