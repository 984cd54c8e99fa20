// Opening the run log, and keeping it to a size: a log grown past its
// bound is moved aside before a run writes to it.
#include "micro.h"
#include "platform.h"

#include <cerrno>
#include <string>

namespace {
// The name of the nth old log of path.
std::string old_log(const char *path, int32_t n) {
    return std::string(path) + "." + std::to_string(n);
}

// Moves the log path aside: its old logs from "<path>.1" on, as far as they
// stand one after the other, each to the next number, the one at keep
// removed, then path to "<path>.1". Returns 0, or -1 with errno set; what
// was moved before stays moved.
int move_aside(const char *path, int32_t keep) {
    int32_t n = 0;
    while (n < keep && plat_path_kind(old_log(path, n + 1).c_str()) != 0) n++;
    if (n == keep && plat_remove(old_log(path, n--).c_str()) != 0) return -1;
    for (; n > 0; n--)
        if (plat_rename(old_log(path, n).c_str(), old_log(path, n + 1).c_str()) != 0) return -1;
    return plat_rename(path, old_log(path, 1).c_str());
}

// Bounds the log path, open as fd, by b, under the lock; *r tells what it
// found and did. Returns the descriptor of the log to write to: fd, or
// the log opened afresh (fd then closed).
int bound(const char *path, int fd, const log_bounds &b, log_opening *r) {
    for (;;) {
        if (plat_lock_wait(fd) != 0) {
            r->err = errno;
            return fd;
        }
        // Another run may have moved the log aside while this one waited:
        // the file open is then no longer the one at path.
        int now = plat_open_append(path);
        if (now < 0) {
            r->err = errno;
            plat_unlock(fd);
            return fd;
        }
        if (!plat_same_file(fd, now)) {
            plat_close(fd);
            fd = now;
            continue;
        }
        plat_close(now);
        r->found = plat_length(fd);
        if (r->found < b.max) break;
        if (b.keep <= 0) {
            if (plat_set_length(fd, 0) != 0) r->err = errno;
        } else if (move_aside(path, b.keep) != 0) {
            r->err = errno;
        } else if ((now = plat_open_append(path)) < 0) {
            r->err = errno;
        } else {
            plat_close(fd); // the lock goes with it
            r->moved = 1;
            return now;
        }
        r->moved = r->err == 0;
        break;
    }
    plat_unlock(fd);
    return fd;
}
} // namespace

log_opening setup_log_bounded(const char *path, const log_bounds &b) {
    log_opening r;
    int fd = plat_open_append(path);
    if (fd >= 0 && b.max > 0) fd = bound(path, fd, b, &r);
    if (fd >= 0 && r.found < 0) r.found = plat_length(fd);
    Log = fd >= 0 ? plat_stream(fd, "a") : nullptr;
    if (!Log) {
        if (fd >= 0) plat_close(fd);
        fprintf(stderr, "Unable to open %s\n", path);
        r.found = -1;
    }
    return r;
}

void setup_log(const char *path) {
    setup_log_bounded(path, log_bounds());
}
