// Identities on POSIX: what tells a file from another and whether it
// changed, its owner, the running user and the system's own.
#include "platform_posix.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#endif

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

int plat_same_file(int a, int b) {
    struct stat sa, sb;
    if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return 0;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
