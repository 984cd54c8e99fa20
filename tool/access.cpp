// Opening, checking and locking the source and the destination.
#include "access.h"

#include "console.h"
#include "journal.h"
#include "micro.h"
#include "platform.h"
#include "report.h"
#include "retextor.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace {
plat_file_id source_id;
bool source_noted = false;

// The line on standard output, in the log and on standard error, then
// where the log is; returns 1, the exit status.
int refuse(const std::string &line) {
    report_line(line);
    say_see_log();
    return 1;
}

// Opens path (the source, or when rw the destination); -1 after the report
// when it cannot be opened or is not a regular file.
int open_regular(const char *path, bool rw) {
    int fd = rw ? plat_open_rw(path) : plat_open_read(path);
    if (fd < 0 && errno != EISDIR) {
        int err = errno;
        printf("Unable to open %s\n", path);
        stop("cannot open the %s %s: %s", rw ? "destination" : "source", path, plat_errtext(err));
        return -1;
    }
    if (fd < 0 || !plat_is_regular(fd)) {
        if (fd >= 0) plat_close(fd);
        refuse(std::string(path) + " is not a regular file");
        return -1;
    }
    return fd;
}

// Locks fd (path); 0, or 1 after the report.
int lock(int fd, const char *path, bool exclusive) {
    int r = plat_lock(fd, exclusive);
    if (r == 1) return refuse(std::string(path) + " is in use by another run; nothing changed");
    if (r < 0)
        return refuse("Unable to lock " + std::string(path) + ": " + plat_errtext(errno) +
                      "; nothing changed");
    return 0;
}
} // namespace

int open_files() {
    if ((f1 = open_regular(nm1, false)) < 0) return 1;
    if ((f2 = open_regular(nm2, true)) < 0) return 1;
    if (plat_same_file(f1, f2))
        return refuse(std::string(nm1) + " and " + nm2 + " are the same file; nothing changed");
    if (lock(f2, nm2, true) != 0) return 1;
    if (journal_recover(f2, nm2) != 0) {
        say_see_log();
        return 1;
    }
    if (lock(f1, nm1, false) != 0) return 1;
    if (note_source() != 0)
        return refuse("Unable to examine " + std::string(nm1) + ": " + plat_errtext(errno) +
                      "; nothing changed");
    return 0;
}

int note_source() {
    source_noted = plat_identify(f1, &source_id) == 0;
    return source_noted ? 0 : -1;
}

int source_unchanged() {
    plat_file_id now;
    if (!source_noted || plat_identify(f1, &now) != 0) return 0;
    return now.dev == source_id.dev && now.ino == source_id.ino && now.size == source_id.size &&
           now.mtime_ns == source_id.mtime_ns;
}
