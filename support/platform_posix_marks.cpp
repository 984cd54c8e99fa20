// Marks on POSIX: extended attributes of a file.
#include "platform_posix.h"

#include <cerrno>
#include <string>
#include <sys/types.h>
#ifdef __linux__
#include <sys/xattr.h>
#elif defined(__APPLE__)
#include <sys/xattr.h>
#elif defined(__FreeBSD__)
#include <sys/extattr.h>
#endif

using namespace seam;

// Marks are extended attributes in the user's namespace. The errors that
// say "no marks here" become ENOTSUP, and "no such mark" becomes 0.
#if defined(__linux__) || defined(__APPLE__)
static std::string attribute_name(const char *name) {
    // Linux takes the namespace as a prefix of the name, while FreeBSD gets it as an argument of
    // its own. plat_mark_command spells out the same prefix, so the two must change together.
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
    // The two codes are one number on Linux but differ on macOS, where callers testing for ENOTSUP
    // would otherwise miss this case.
    errno = err == EOPNOTSUPP ? ENOTSUP : err;
    return -1;
}

// Creates the mark or replaces its old value; the flags of 0 below ask for neither case in
// particular. The report carries the mark's name in the place of a path.
int plat_mark_set(int fd, const char *name, const void *data, size_t n) {
    if (change_point() != 0) return -1;
#if defined(__linux__)
    int r = fsetxattr(fd, attribute_name(name).c_str(), data, n, 0);
#elif defined(__APPLE__)
    int r = fsetxattr(fd, attribute_name(name).c_str(), data, n, 0, 0);
#elif defined(__FreeBSD__)
    // Returns the count of bytes stored, not 0, so it is brought to the 0 or -1 of the other
    // systems.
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
    // A mark that was already gone counts as removed, and is reported like any other removal.
    if (r != 0 && errno == no_attribute) r = 0;
#endif
    if (r != 0) return mark_failed(errno);
    tell(plat_unmarked, fd, name);
    return 0;
}

// Returns the value's length in bytes. A missing mark and an empty one both give 0, so a caller
// can't tell them apart.
int64_t plat_mark_read(int fd, const char *name, void *buf, size_t cap) {
#if defined(__linux__)
    ssize_t n = fgetxattr(fd, attribute_name(name).c_str(), buf, cap);
#elif defined(__APPLE__)
    ssize_t n = fgetxattr(fd, attribute_name(name).c_str(), buf, cap, 0, 0);
#elif defined(__FreeBSD__)
    // This call would cut a long value to fit the buffer without an error, so the size is asked
    // for first: a mark of 300 bytes with a cap of 256 fails with ERANGE.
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
    // A single quote can't stand inside single quotes, so each one closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    for (const char *p = path; *p; p++) q += *p == '\'' ? std::string("'\\''") : std::string(1, *p);
    return q + "'";
}

// Builds the text of a shell command that removes the mark, and runs nothing. Only the path is
// quoted, so the name has to be a plain word to the shell.
std::string plat_mark_command(const char *path, const char *name) {
#if defined(__APPLE__)
    return "xattr -d user." + std::string(name) + " " + quoted(path);
#elif defined(__FreeBSD__)
    return "rmextattr user " + std::string(name) + " " + quoted(path);
#else
    return "setfattr -x user." + std::string(name) + " " + quoted(path);
#endif
}
