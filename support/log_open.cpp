// Opening the run log, and keeping it to a size: a log grown past its
// bound is moved aside before a run writes to it. Only a file that is the
// run's own log alone is moved aside or emptied; anything else a log may
// be is written to as it is.
#include "micro.h"
#include "platform.h"

#include <cerrno>
#include <string>

namespace {
// The name of the nth old log of path.
std::string old_log(const char *path, int32_t n) {
    return std::string(path) + "." + std::to_string(n);
}

// What unmovable says of a log whose name holds another file by now, as
// when another run moved it aside meanwhile.
const char not_at_name[] = "no longer stands at its name";

// 1 when path itself, not followed, names the open file fd.
int name_holds(const char *path, int fd) {
    plat_file_id at, open;
    return plat_identify_path(path, 0, &at) == 0 && plat_identify(fd, &open) == 0 &&
           at.dev == open.dev && at.ino == open.ino;
}

// Why the log at path, open as fd and found as f, must not be moved aside
// or emptied, as words that follow "the log <path>", or null when it may
// be: a regular file with one name, owned by the running user, that path
// itself holds (no link on the way).
const char *unmovable(const char *path, int fd, const plat_log_found &f) {
    if (f.kind != 1) return "is not a regular file";
    if (f.linked) return "is reached through a link";
    plat_file_id id;
    if (plat_identify(fd, &id) != 0) return "cannot be examined";
    if (id.links != 1) return "has more than one name";
    if (id.owner != plat_user()) return "belongs to another user";
    return name_holds(path, fd) ? nullptr : not_at_name;
}

// Moves the log path, open as fd, aside: its old logs from "<path>.1" on,
// as far as they stand one after the other, each to the next number, the
// one at keep removed, then path to "<path>.1" while path still holds fd.
// Returns 0; 1 when path holds another file by then; or -1 with errno set.
// What was moved before stays moved.
int move_aside(const char *path, int fd, int32_t keep) {
    int32_t n = 0;
    while (n < keep && plat_path_kind(old_log(path, n + 1).c_str()) != 0) n++;
    if (n == keep && plat_remove(old_log(path, n--).c_str()) != 0) return -1;
    for (; n > 0; n--)
        if (plat_rename(old_log(path, n).c_str(), old_log(path, n + 1).c_str()) != 0) return -1;
    if (!name_holds(path, fd)) return 1;
    return plat_rename(path, old_log(path, 1).c_str());
}

// Bounds the log path, open as fd and found as *f, by b, under the lock;
// *r tells what it found and did. Returns the descriptor of the log to
// write to: fd, or the log opened afresh (fd then closed).
int bound(const char *path, int fd, plat_log_found *f, const log_bounds &b, log_opening *r) {
    for (int tries = 0;; tries++) {
        const char *why = unmovable(path, fd, *f);
        // Another run may have moved the log aside while this one waited:
        // the file open is then no longer the one at path.
        if (why == not_at_name && tries < 8) {
            plat_log_found now_found;
            int now = plat_open_log(path, &now_found);
            if (now >= 0) {
                plat_close(fd);
                fd = now;
                *f = now_found;
                continue;
            }
        }
        if (why) {
            r->found = plat_length(fd);
            if (f->kind != 1 || r->found >= b.max) r->unbounded = why;
            return fd;
        }
        if (plat_lock_wait(fd) != 0) {
            r->err = errno;
            return fd;
        }
        if (unmovable(path, fd, *f)) {
            plat_unlock(fd);
            continue;
        }
        r->found = plat_length(fd);
        if (r->found < b.max) break;
        int moved = 0;
        if (b.keep <= 0) {
            if (!name_holds(path, fd))
                moved = 1;
            else if (plat_set_length(fd, 0) != 0)
                r->err = errno;
        } else if ((moved = move_aside(path, fd, b.keep)) < 0) {
            r->err = errno;
        } else if (moved == 0) {
            plat_log_found fresh;
            int now = plat_open_log(path, &fresh);
            if (now < 0) {
                r->err = fresh.refused ? EEXIST : errno;
            } else {
                plat_close(fd); // the lock goes with it
                *f = fresh;
                r->moved = 1;
                return now;
            }
        }
        if (moved == 1)
            r->unbounded = not_at_name;
        else
            r->moved = r->err == 0;
        break;
    }
    plat_unlock(fd);
    return fd;
}

// The message for a log that plat_open_log refused, as found.
std::string refusal(const char *path, const plat_log_found &f) {
    std::string log = std::string("the log ") + path;
    if (!f.link.empty())
        return log + (f.link == path ? " is a link" : " leads through " + f.link + ", a link") +
               " that belongs to another user; it is not followed, and nothing changed";
    if (f.kind == 2) return log + " is a directory; nothing changed";
    if (f.kind == 4)
        return log + " is a FIFO or pipe, not this run's standard output or error; it is not "
                     "opened, and nothing changed";
    return log + " is neither a file nor a character device; nothing changed";
}
} // namespace

log_opening setup_log_bounded(const char *path, const log_bounds &b) {
    log_opening r;
    plat_log_found f;
    int fd = plat_open_log(path, &f);
    if (fd < 0 && f.refused) {
        Log = nullptr;
        r.refused = 1;
        r.why = refusal(path, f);
        return r;
    }
    if (fd >= 0 && b.max > 0) fd = bound(path, fd, &f, b, &r);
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
    log_opening r = setup_log_bounded(path, log_bounds());
    if (r.refused) fprintf(stderr, "%s\n", r.why.c_str());
}
