// POSIX implementation of the platform seam: what its files share.
// Internal to the seam's POSIX files (platform_posix_*.cpp), each of one
// concern: files (opening, creating, renaming, the log), their reads,
// writes, flushes and locks, paths, the console, identities and owners,
// marks, and the rest of the system (errors, the environment, time,
// signals).
#ifndef PLATFORM_POSIX_H
#define PLATFORM_POSIX_H

#include "platform.h"

#include <cstdint>
#include <string>

namespace seam {
// Called before every change to a file: the crash hook's countdown, then the
// injected fault. Returns -1 with errno EIO when the change is to fail.
int change_point();

// Called after every change that succeeded: the recorder's report.
void tell(plat_change_kind kind, int fd, const char *path, int64_t off = 0,
          const void *data = nullptr, size_t len = 0);

// The target of the link path as it stands in the link, or "" when path is
// no link.
std::string link_target(const std::string &path);

// The path that the target of the link at p names: a relative target
// counts from the link's directory.
std::string link_next(const std::string &p, const std::string &target);

// Removes the files that plat_remove_on_interrupt noted, for a handler of
// a signal that ends the process; calls only what a signal handler may.
void remove_noted();
} // namespace seam

#endif
