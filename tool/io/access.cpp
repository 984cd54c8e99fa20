// Opening, checking and locking the source and the destination.
#include "io/access.h"

#include "console/console.h"
#include "micro.h"
#include "platform.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace {
// The line on standard output, in the log and on standard error, copied
// into *why when why is given, then where the log is; returns 1, the exit
// status.
int refuse(const std::string &line, std::string *why) {
    report_with(why, line);
    say_see_log();
    return 1;
}

// Opens path (the source, or when rw the destination); -1 after the report
// when it cannot be opened or is not a regular file, its reason in *why.
int open_regular(const char *path, bool rw, std::string *why) {
    int fd = rw ? plat_open_rw(path) : plat_open_read(path);
    if (fd < 0 && errno != EISDIR) {
        int err = errno;
        printf("Unable to open %s\n", path);
        stop_with(why, format("cannot open the %s %s: %s", rw ? "destination" : "source", path,
                              plat_errtext(err)));
        return -1;
    }
    if (fd < 0 || !plat_is_regular(fd)) {
        if (fd >= 0) plat_close(fd);
        refuse(std::string(path) + " is not a regular file", why);
        return -1;
    }
    return fd;
}

// Locks fd (path); 0, or 1 after the report, its reason in *why.
int lock(int fd, const char *path, bool exclusive, std::string *why) {
    int r = plat_lock(fd, exclusive);
    if (r == 1)
        return refuse(std::string(path) + " is in use by another run; nothing changed", why);
    if (r < 0)
        return refuse("Unable to lock " + std::string(path) + ": " + plat_errtext(errno) +
                          "; nothing changed",
                      why);
    return 0;
}
} // namespace

int open_files(open_file *src, open_file *dst, source_watch *watch, std::string *why) {
    if ((src->fd = open_regular(src->name, false, why)) < 0) return 1;
    if ((dst->fd = open_regular(dst->name, true, why)) < 0) return 1;
    if (plat_same_file(src->fd, dst->fd))
        return refuse(std::string(src->name) + " and " + dst->name +
                          " are the same file; nothing changed",
                      why);
    if (lock(dst->fd, dst->name, true, why) != 0) return 1;
    if (lock(src->fd, src->name, false, why) != 0) return 1;
    if (watch->note(src->fd) != 0)
        return refuse("Unable to examine " + std::string(src->name) + ": " + plat_errtext(errno) +
                          "; nothing changed",
                      why);
    return 0;
}

int source_watch::note(int fd) {
    noted_ = plat_identify(fd, &id_) == 0;
    return noted_ ? 0 : -1;
}

bool source_watch::unchanged(int fd) const {
    plat_file_id now;
    if (!noted_ || plat_identify(fd, &now) != 0) return false;
    return now.dev == id_.dev && now.ino == id_.ino && now.size == id_.size &&
           now.mtime_ns == id_.mtime_ns;
}
