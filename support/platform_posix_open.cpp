// Files on POSIX: opening, creating, removing and renaming them, and
// opening the run log.
#include "platform_posix.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace seam;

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

void plat_close(int fd) {
    close(fd);
}

int plat_fileno(FILE *f) {
    return fileno(f);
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
