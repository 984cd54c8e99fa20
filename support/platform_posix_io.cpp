// Reads, writes, lengths, flushes and locks of open files on POSIX, and
// the points where the test hooks see every change to a file.
#include "platform_posix.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

using namespace seam;

namespace seam {
int change_point() {
    // SIGKILL can't be caught, so no handler or exit cleanup runs and the files stay as they were
    // just before the change.
    if (plat_crash_due()) kill(getpid(), SIGKILL);
    return plat_fault_due(&plat_fail_change) ? -1 : 0;
}

void tell(plat_change_kind kind, int fd, const char *path, int64_t off, const void *data,
          size_t len) {
    plat_tell(plat_change{kind, fd, path, off, data, len});
}
} // namespace seam

// Neither asks change_point nor reports, so both callers do that themselves around it.
static int sync_fd(int fd) {
    int r;
    do r = fsync(fd);
    while (r != 0 && errno == EINTR);
    return r == 0 ? 0 : -1;
}

int plat_sync(int fd) {
    if (change_point() != 0) return -1;
    if (sync_fd(fd) != 0) return -1;
    tell(plat_synced, fd, nullptr);
    return 0;
}

// Flushes the directory that holds path, not path itself, so that a new or renamed entry lasts:
// "a/b" opens "a", "/b" opens "/" and a bare "b" opens ".".
int plat_sync_dir(const char *path) {
    if (change_point() != 0) return -1;
    std::string dir(path);
    size_t slash = dir.find_last_of('/');
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    int r = sync_fd(fd);
    // close may overwrite errno, and the caller needs the one from the flush.
    int err = errno;
    close(fd);
    errno = err;
    if (r == 0) tell(plat_synced_dir, -1, path);
    return r;
}

// Never waits: 0 means locked, 1 that a conflicting lock is held elsewhere, -1 any other error
// with errno set.
int plat_lock(int fd, int exclusive) {
    int r;
    do r = flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (r == 0) return 0;
    return errno == EWOULDBLOCK ? 1 : -1;
}

int plat_lock_wait(int fd) {
    int r;
    do r = flock(fd, LOCK_EX);
    while (r != 0 && errno == EINTR);
    return r == 0 ? 0 : -1;
}

void plat_unlock(int fd) {
    flock(fd, LOCK_UN);
}

// May return fewer bytes than n, and 0 at the end of the file; only an interrupted read is
// repeated.
int64_t plat_read_at(int fd, int64_t off, void *buf, size_t n) {
    plat_read_wait();
    if (plat_fault_due(&plat_fail_read)) return -1;
    for (;;) {
        ssize_t r = pread(fd, buf, n, off);
        if (r >= 0 || errno != EINTR) return r;
    }
}

int64_t plat_write_at(int fd, int64_t off, const void *buf, size_t n) {
    return plat_write2_at(fd, off, buf, n, nullptr, 0);
}

// Writes a and then b as one run from off, and returns na + nb only once all of it is out. On -1 a
// part may already be in the file, and nothing has been told.
int64_t plat_write2_at(int fd, int64_t off, const void *a, size_t na, const void *b, size_t nb) {
    if (change_point() != 0) return -1;
    if (plat_fault_due(&plat_fail_write)) return -1;
    iovec v[2] = {{const_cast<void *>(a), na}, {const_cast<void *>(b), nb}};
    size_t total = na + nb, done = 0;
    while (done < total) {
        // After a short write only the rest of the pieces goes out again.
        iovec *p = v;
        int cnt = 2;
        while (cnt > 0 && p->iov_len == 0) p++, cnt--;
        ssize_t w = pwritev(fd, p, cnt, off + static_cast<int64_t>(done));
        if (w < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        // Without progress the loop would never end, so a write of nothing counts as an error.
        if (w == 0) {
            errno = EIO;
            return -1;
        }
        done += static_cast<size_t>(w);
        // Takes the w written bytes off the pieces in order. With na 10, nb 5 and w 12, a drops to
        // 0 and b to 3, and the next round skips a and writes at off + 12.
        for (size_t left = static_cast<size_t>(w); left > 0; p++) {
            size_t k = left < p->iov_len ? left : p->iov_len;
            p->iov_base = static_cast<char *>(p->iov_base) + k;
            p->iov_len -= k;
            left -= k;
        }
    }
    // Only v was advanced, so a and b still point to the full data for the report.
    if (na) tell(plat_wrote, fd, nullptr, off, a, na);
    if (nb) tell(plat_wrote, fd, nullptr, off + static_cast<int64_t>(na), b, nb);
    return static_cast<int64_t>(total);
}

int64_t plat_length(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    return st.st_size;
}

int plat_set_length(int fd, int64_t len) {
    if (change_point() != 0) return -1;
    for (;;) {
        if (ftruncate(fd, len) == 0) break;
        if (errno != EINTR) return -1;
    }
    tell(plat_set_len, fd, nullptr, len);
    return 0;
}

// Only ever grows the file: a len at or below the present length succeeds without a report. From
// 4096 to 10000 it asks for the 5904 bytes past the end.
int plat_reserve(int fd, int64_t len) {
    if (change_point() != 0) return -1;
    int64_t cur = plat_length(fd);
    if (cur < 0) return -1;
    if (len <= cur) return 0;
    // posix_fallocate returns its error and leaves errno alone, hence the copy into errno below.
    int err;
    do err = posix_fallocate(fd, cur, len - cur);
    while (err == EINTR);
    // File systems without allocation support: growing the length at least
    // checks the file size limit; free space shows on the writes.
    if (err == EOPNOTSUPP || err == EINVAL) err = ftruncate(fd, len) == 0 ? 0 : errno;
    if (err != 0) {
        errno = err;
        return -1;
    }
    tell(plat_reserved, fd, nullptr, len);
    return 0;
}
