// POSIX implementation of the platform seam.
#include "platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/xattr.h>
#elif defined(__APPLE__)
#include <sys/xattr.h>
#elif defined(__FreeBSD__)
#include <sys/extattr.h>
#endif

// Opens without blocking on a FIFO or device, then clears the flag, so that
// reads of a regular file behave as usual.
static int open_nonblocking(const char *path, int mode) {
    int fd;
    do fd = open(path, mode | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

void plat_start(int *, char ***) {}

FILE *plat_fopen(const char *path, const char *mode) {
    return fopen(path, mode);
}

int plat_open_read(const char *path) {
    return open_nonblocking(path, O_RDONLY);
}

int plat_open_rw(const char *path) {
    return open_nonblocking(path, O_RDWR);
}

int plat_open_read_nofollow(const char *path) {
    return open_nonblocking(path, O_RDONLY | O_NOFOLLOW);
}

int plat_path_kind(const char *path) {
    struct stat st;
    if (lstat(path, &st) != 0) return errno == ENOENT ? 0 : -1;
    if (S_ISREG(st.st_mode)) return 1;
    if (S_ISDIR(st.st_mode)) return 2;
    return S_ISLNK(st.st_mode) ? 3 : 4;
}

// The target of the link path as it stands in the link, or "" when path is
// no link.
static std::string link_target(const std::string &path) {
    std::string target(256, '\0');
    for (;;) {
        ssize_t n = readlink(path.c_str(), &target[0], target.size());
        if (n < 0) return std::string();
        if (static_cast<size_t>(n) < target.size()) {
            target.resize(static_cast<size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// The path that the target of the link at p names: a relative target
// counts from the link's directory.
static std::string link_next(const std::string &p, const std::string &target) {
    size_t slash = p.find_last_of('/');
    return target[0] == '/' || slash == std::string::npos ? target : p.substr(0, slash + 1) + target;
}

std::string plat_final_path(const char *path) {
    std::string p = path;
    for (int links = 0; links < 40; links++) {
        std::string target = link_target(p);
        if (target.empty()) break;
        p = link_next(p, target);
    }
    return p;
}

// Called before every change to a file: the crash hook's countdown, then the
// injected fault. Returns -1 with errno EIO when the change is to fail.
static int change_point() {
    if (plat_crash_due()) kill(getpid(), SIGKILL);
    return plat_fault_due(&plat_fail_change) ? -1 : 0;
}

// Called after every change that succeeded: the recorder's report.
static void tell(plat_change_kind kind, int fd, const char *path, int64_t off = 0,
                 const void *data = nullptr, size_t len = 0) {
    plat_tell(plat_change{kind, fd, path, off, data, len});
}

int plat_create_rw(const char *path) {
    if (change_point() != 0) return -1;
    int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) tell(plat_created, fd, path);
    return fd;
}

int plat_create_new(const char *path) {
    if (change_point() != 0) return -1;
    int fd;
    do fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0) tell(plat_created, fd, path);
    return fd;
}

int plat_create_new_as(const char *path, int like) {
    if (change_point() != 0) return -1;
    struct stat model;
    if (like >= 0 && fstat(like, &model) != 0) return -1;
    // A copy of another file is its owner's alone until its owner and
    // rights are those of the model.
    int fd;
    do fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, like >= 0 ? 0600 : 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    if (like >= 0) {
        mode_t mode = model.st_mode & 0777;
        int r = fchown(fd, model.st_uid, model.st_gid);
        if (r != 0 && errno == EPERM) r = fchown(fd, static_cast<uid_t>(-1), model.st_gid);
        if (r != 0 && errno == EPERM) {
            // The group stays the process's: it gets no more than others.
            r = 0;
            mode &= ~mode_t{070} | (mode & 07) << 3;
        }
        if (r == 0) r = fchmod(fd, mode);
        if (r != 0) {
            int err = errno;
            close(fd);
            unlink(path);
            errno = err;
            return -1;
        }
    }
    tell(plat_created, fd, path);
    return fd;
}

std::string plat_resolved_path(const char *path) {
    std::string p = plat_final_path(path);
    size_t slash = p.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        dir = p;
        name.clear();
    }
    char *real = realpath(dir.c_str(), nullptr);
    std::string out = real ? real : plat_absolute_path(dir.c_str());
    free(real);
    if (!name.empty()) out += (out.empty() || out.back() != '/' ? "/" : "") + name;
    return out;
}

int plat_remove(const char *path) {
    if (change_point() != 0) return -1;
    if (unlink(path) != 0) return -1;
    tell(plat_removed, -1, path);
    return 0;
}

int plat_rename(const char *from, const char *to) {
    if (change_point() != 0) return -1;
    if (rename(from, to) != 0) return -1;
    tell(plat_renamed, -1, from, 0, to);
    return 0;
}

int plat_is_regular(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// plat_file_id's birth for the open file fd of status st. The inode's
// generation comes first: a birth time has the coarse step of the file
// system's clock, and ext4 hands a removed file's number to the next file
// it creates, within the same step.
static uint64_t birth_of(int fd, const struct stat &st) {
#ifdef __linux__
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
        // Declared as a long, written as an int by the file systems.
        long stored = 0;
        if (ioctl(fd, FS_IOC_GETVERSION, &stored) == 0) {
            uint32_t generation;
            std::memcpy(&generation, &stored, sizeof generation);
            return uint64_t{1} << 63 | generation;
        }
    }
#ifdef STATX_BTIME
    struct statx sx;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
        int64_t ns = static_cast<int64_t>(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec;
        if (ns > 0) return static_cast<uint64_t>(ns);
    }
#endif
#else
    (void)fd;
    (void)st;
#endif
    return 0;
}

// The birth time of the open file fd in nanoseconds since 1970, or 0 where
// the system cannot tell it.
static int64_t born_ns_of(int fd) {
#if defined(__linux__) && defined(STATX_BTIME)
    struct statx sx;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
        int64_t ns = static_cast<int64_t>(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec;
        if (ns > 0) return ns;
    }
#else
    (void)fd;
#endif
    return 0;
}

// Fills *id from the status st; the birth and birth time are told by the
// caller.
static void fill_id(const struct stat &st, plat_file_id *id) {
    id->dev = static_cast<uint64_t>(st.st_dev);
    id->ino = static_cast<uint64_t>(st.st_ino);
    id->size = st.st_size;
    id->mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id->links = static_cast<uint64_t>(st.st_nlink);
    id->owner = static_cast<uint64_t>(st.st_uid);
    id->others_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    id->birth = 0;
    id->born_ns = 0;
}

int plat_identify(int fd, plat_file_id *id) {
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    fill_id(st, id);
    id->birth = birth_of(fd, st);
    id->born_ns = born_ns_of(fd);
    return 0;
}

// The birth needs an open file; one that opens as something else than what
// stood at path a moment before keeps a birth of 0.
int plat_identify_path(const char *path, int follow, plat_file_id *id) {
    struct stat st;
    if ((follow ? stat(path, &st) : lstat(path, &st)) != 0) return -1;
    fill_id(st, id);
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
        int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
        struct stat now;
        if (fd >= 0 && fstat(fd, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
            id->birth = birth_of(fd, now);
            id->born_ns = born_ns_of(fd);
        }
        if (fd >= 0) close(fd);
    }
    return 0;
}

uint64_t plat_user() {
    return static_cast<uint64_t>(geteuid());
}

int plat_owner_is_system(uint64_t owner) {
    return owner == 0;
}

std::string plat_owner_name(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return std::string();
    char buf[4096];
    struct passwd pw, *found = nullptr;
    if (getpwuid_r(st.st_uid, &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name &&
        *found->pw_name)
        return found->pw_name;
    return std::to_string(static_cast<unsigned long long>(st.st_uid));
}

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

int plat_sync_dir(const char *path) {
    if (change_point() != 0) return -1;
    std::string dir(path);
    size_t slash = dir.find_last_of('/');
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    int r = sync_fd(fd);
    int err = errno;
    close(fd);
    errno = err;
    if (r == 0) tell(plat_synced_dir, -1, path);
    return r;
}

// Marks are extended attributes in the user's namespace. The errors that
// say "no marks here" become ENOTSUP, and "no such mark" becomes 0.
#if defined(__linux__) || defined(__APPLE__)
static std::string attribute_name(const char *name) {
    return std::string("user.") + name;
}
#endif

#if defined(__APPLE__) || defined(__FreeBSD__)
static const int no_attribute = ENOATTR;
#elif defined(__linux__)
static const int no_attribute = ENODATA;
#endif

// -1 with errno ENOTSUP when err says that the file system keeps no marks,
// else with err.
static int mark_failed(int err) {
    errno = err == EOPNOTSUPP ? ENOTSUP : err;
    return -1;
}

int plat_mark_set(int fd, const char *name, const void *data, size_t n) {
    if (change_point() != 0) return -1;
#if defined(__linux__)
    int r = fsetxattr(fd, attribute_name(name).c_str(), data, n, 0);
#elif defined(__APPLE__)
    int r = fsetxattr(fd, attribute_name(name).c_str(), data, n, 0, 0);
#elif defined(__FreeBSD__)
    ssize_t set = extattr_set_fd(fd, EXTATTR_NAMESPACE_USER, name, data, n);
    int r = set < 0 ? -1 : 0;
#else
    (void)fd;
    (void)data;
    int r = -1;
    errno = ENOTSUP;
#endif
    if (r != 0) return mark_failed(errno);
    tell(plat_marked, fd, name, 0, data, n);
    return 0;
}

int plat_mark_remove(int fd, const char *name) {
    if (change_point() != 0) return -1;
#if defined(__linux__)
    int r = fremovexattr(fd, attribute_name(name).c_str());
#elif defined(__APPLE__)
    int r = fremovexattr(fd, attribute_name(name).c_str(), 0);
#elif defined(__FreeBSD__)
    int r = extattr_delete_fd(fd, EXTATTR_NAMESPACE_USER, name);
#else
    (void)fd;
    int r = -1;
    errno = ENOTSUP;
#endif
#if defined(__linux__) || defined(__APPLE__) || defined(__FreeBSD__)
    if (r != 0 && errno == no_attribute) r = 0;
#endif
    if (r != 0) return mark_failed(errno);
    tell(plat_unmarked, fd, name);
    return 0;
}

int64_t plat_mark_read(int fd, const char *name, void *buf, size_t cap) {
#if defined(__linux__)
    ssize_t n = fgetxattr(fd, attribute_name(name).c_str(), buf, cap);
#elif defined(__APPLE__)
    ssize_t n = fgetxattr(fd, attribute_name(name).c_str(), buf, cap, 0, 0);
#elif defined(__FreeBSD__)
    ssize_t n = extattr_get_fd(fd, EXTATTR_NAMESPACE_USER, name, nullptr, 0);
    if (n > static_cast<ssize_t>(cap)) {
        errno = ERANGE;
        return -1;
    }
    if (n >= 0) n = extattr_get_fd(fd, EXTATTR_NAMESPACE_USER, name, buf, cap);
#else
    (void)fd;
    (void)buf;
    (void)cap;
    ssize_t n = -1;
    errno = ENOTSUP;
#endif
#if defined(__linux__) || defined(__APPLE__) || defined(__FreeBSD__)
    if (n < 0 && errno == no_attribute) return 0;
#endif
    if (n < 0) return mark_failed(errno);
    return static_cast<int64_t>(n);
}

// The path in single quotes, as a POSIX shell takes it.
static std::string quoted(const char *path) {
    std::string q = "'";
    for (const char *p = path; *p; p++) q += *p == '\'' ? std::string("'\\''") : std::string(1, *p);
    return q + "'";
}

std::string plat_mark_command(const char *path, const char *name) {
#if defined(__APPLE__)
    return "xattr -d user." + std::string(name) + " " + quoted(path);
#elif defined(__FreeBSD__)
    return "rmextattr user " + std::string(name) + " " + quoted(path);
#else
    return "setfattr -x user." + std::string(name) + " " + quoted(path);
#endif
}

int plat_lock(int fd, int exclusive) {
    int r;
    do r = flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (r == 0) return 0;
    return errno == EWOULDBLOCK ? 1 : -1;
}

int plat_open_append(const char *path) {
    int fd;
    do fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// True when the link at p, of status st, may be followed: it belongs to the
// running user or to the owner of its directory, who could put any link
// there anyway.
static bool link_trusted(const std::string &p, const struct stat &st) {
    if (st.st_uid == geteuid()) return true;
    size_t slash = p.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    struct stat ds;
    return stat(dir.c_str(), &ds) == 0 && ds.st_uid == st.st_uid;
}

// plat_log_found's kind of a file of status st.
static int log_kind(const struct stat &st) {
    if (S_ISREG(st.st_mode)) return 1;
    if (S_ISDIR(st.st_mode)) return 2;
    if (S_ISCHR(st.st_mode)) return 3;
    return S_ISFIFO(st.st_mode) ? 4 : 5;
}

// True when a file of status st may be a log: a regular file, a character
// device, or the pipe that standard output or standard error writes to.
static bool log_allowed(const struct stat &st) {
    int kind = log_kind(st);
    if (kind == 1 || kind == 3) return true;
    if (kind != 4) return false;
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat out;
        if (fstat(fd, &out) == 0 && out.st_dev == st.st_dev && out.st_ino == st.st_ino) return true;
    }
    return false;
}

// The links are walked one by one, so that each one's owner is seen. A
// link that the system resolves itself, whose target is no path (the
// /proc/self/fd links of a pipe or of a removed file), ends the walk and
// is opened as it stands; any other last step is opened without following
// a link, so that none put there after the walk is followed.
int plat_open_log(const char *path, plat_log_found *found) {
    *found = plat_log_found();
    std::string p = path;
    bool resolved_by_system = false;
    for (int links = 0;; links++) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0) {
            if (errno != ENOENT) return -1;
            break;
        }
        if (!S_ISLNK(st.st_mode)) break;
        if (links == 40) {
            errno = ELOOP;
            return -1;
        }
        if (!link_trusted(p, st)) {
            found->refused = 1;
            found->link = p;
            return -1;
        }
        found->linked = 1;
        std::string target = link_target(p);
        if (target.empty()) return -1;
        std::string next = link_next(p, target);
        struct stat ns, fs;
        if (lstat(next.c_str(), &ns) != 0 && errno == ENOENT && stat(p.c_str(), &fs) == 0) {
            resolved_by_system = true;
            break;
        }
        p = next;
    }
    struct stat st;
    if (stat(p.c_str(), &st) == 0) {
        found->kind = log_kind(st);
        if (!log_allowed(st)) {
            found->refused = 1;
            return -1;
        }
    }
    int fd;
    do fd = open(p.c_str(),
                 O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY |
                     (resolved_by_system ? 0 : O_NOFOLLOW),
                 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Something else took the name since it was examined.
        if (errno == ELOOP && !resolved_by_system) {
            found->refused = 1;
            found->link = p;
        } else if (errno == EISDIR || errno == ENXIO) {
            found->refused = 1;
            if (stat(p.c_str(), &st) == 0) found->kind = log_kind(st);
        }
        return -1;
    }
    if (fstat(fd, &st) != 0 || !log_allowed(st)) {
        found->kind = fstat(fd, &st) == 0 ? log_kind(st) : 0;
        found->refused = 1;
        close(fd);
        return -1;
    }
    found->kind = log_kind(st);
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

FILE *plat_stream(int fd, const char *mode) {
    return fdopen(fd, mode);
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

int plat_stdin_is_console() {
    return isatty(STDIN_FILENO) ? 1 : 0;
}

int plat_stderr_console() {
    if (!isatty(STDERR_FILENO)) return 0;
    winsize ws = {};
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : 80;
}

void plat_close(int fd) {
    close(fd);
}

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
        if (w == 0) {
            errno = EIO;
            return -1;
        }
        done += static_cast<size_t>(w);
        for (size_t left = static_cast<size_t>(w); left > 0; p++) {
            size_t k = left < p->iov_len ? left : p->iov_len;
            p->iov_base = static_cast<char *>(p->iov_base) + k;
            p->iov_len -= k;
            left -= k;
        }
    }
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

int plat_reserve(int fd, int64_t len) {
    if (change_point() != 0) return -1;
    int64_t cur = plat_length(fd);
    if (cur < 0) return -1;
    if (len <= cur) return 0;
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

int plat_same_file(int a, int b) {
    struct stat sa, sb;
    if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return 0;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void plat_write_all(int fd, const void *buf, size_t n) {
    const char *p = static_cast<const char *>(buf);
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}

int plat_fileno(FILE *f) {
    return fileno(f);
}

// The running executable's file as the system reports it, or "" when it
// does not.
static std::string running_executable() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// The first file name in a directory of PATH that the shell would run,
// not resolving links, or "" when there is none. An empty entry stands for
// the current directory.
static std::string search_path(const char *name) {
    const char *env = getenv("PATH");
    std::string path;
    if (env) {
        path = env;
    } else {
        size_t n = confstr(_CS_PATH, nullptr, 0);
        if (n > 0) {
            path.resize(n);
            confstr(_CS_PATH, &path[0], n);
            path.resize(n - 1);
        }
    }
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        std::string file = (dir.empty() ? "." : dir) + "/" + name;
        struct stat st;
        if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0)
            return file;
        start = end + 1;
    }
    return std::string();
}

static bool same_file(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string plat_self_path(const char *argv0) {
    if (std::strchr(argv0, '/')) return argv0;
    std::string exe = running_executable();
    // A name found through PATH counts only when it is this very program,
    // so that a tool started some other way does not take another's files.
    if (*argv0) {
        std::string found = search_path(argv0);
        if (!found.empty() && (exe.empty() || same_file(found, exe))) return found;
    }
    return exe.empty() ? std::string(argv0) : exe;
}

std::string plat_current_dir() {
    std::string dir(4096, '\0');
    while (!getcwd(&dir[0], dir.size())) {
        if (errno != ERANGE) return std::string();
        dir.resize(dir.size() * 2);
    }
    dir.resize(std::strlen(dir.c_str()));
    return dir;
}

std::string plat_absolute_path(const char *path) {
    if (path[0] == '/') return path;
    std::string dir = plat_current_dir();
    if (dir.empty()) return path;
    std::string p(path);
    while (p.compare(0, 2, "./") == 0) p.erase(0, 2);
    return dir + (dir.back() == '/' ? "" : "/") + p;
}

std::string plat_getenv(const char *name) {
    const char *v = getenv(name);
    return v ? v : "";
}

int plat_is_file(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

int plat_is_dir_sep(char c) {
    return c == '/';
}

char plat_path_sep() {
    return '/';
}

namespace {
// The terminal's mode before the key wait, restored by raw_mode's end or,
// should a signal end the process meanwhile, by the signal's handler.
termios saved_mode;
volatile sig_atomic_t mode_changed = 0;

void restore_and_reraise(int sig) {
    if (mode_changed) tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    signal(sig, SIG_DFL);
    raise(sig);
}

const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Single keys without echo for as long as it lives. Ctrl-C counts as a key.
struct raw_mode {
    struct sigaction old[4];
    bool installed = false;
    raw_mode() {
        if (tcgetattr(STDIN_FILENO, &saved_mode) != 0) return;
        installed = true;
        struct sigaction sa = {};
        sa.sa_handler = restore_and_reraise;
        sigemptyset(&sa.sa_mask);
        for (int i = 0; i < 4; i++) sigaction(ending_signals[i], &sa, &old[i]);
        termios raw = saved_mode;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        mode_changed = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~raw_mode() {
        if (mode_changed) tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
        mode_changed = 0;
        if (installed)
            for (int i = 0; i < 4; i++) sigaction(ending_signals[i], &old[i], nullptr);
    }
};
} // namespace

int plat_key_wait() {
    if (!isatty(STDIN_FILENO)) return -1;
    unsigned char c;
    ssize_t n;
    raw_mode mode;
    do n = read(STDIN_FILENO, &c, 1);
    while (n < 0 && errno == EINTR);
    return n == 1 ? c : -1;
}

int plat_pid() {
    return static_cast<int>(getpid());
}

int plat_localtime(time_t t, struct tm *out) {
    return localtime_r(&t, out) ? 0 : -1;
}

time_t plat_now() {
    return time(nullptr);
}

const int interrupting_signals[] = {SIGINT, SIGTERM, SIGHUP};

static sigset_t interrupting() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : interrupting_signals) sigaddset(&set, sig);
    return set;
}

void plat_hold_signals() {
    sigset_t set = interrupting();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

void plat_release_signals() {
    sigset_t set = interrupting();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

int plat_signal_pending() {
    sigset_t pending;
    if (sigpending(&pending) != 0) return 0;
    for (int sig : interrupting_signals)
        if (sigismember(&pending, sig) == 1) return 1;
    return 0;
}

void plat_ignore_file_size_signal() {
    signal(SIGXFSZ, SIG_IGN);
}

void plat_binary_stdout() {}

const char *plat_errtext(int err) {
    return std::strerror(err);
}

int plat_mkdir(const char *path) {
    return mkdir(path, 0777);
}

int plat_create_empty(const char *path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    close(fd);
    return 0;
}
