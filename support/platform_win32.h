// Windows implementation of the platform seam: what its files share.
// Internal to the seam's Windows files (platform_win32_*.cpp), each of one
// concern: files (opening, creating, renaming, the log), their reads,
// writes, flushes and locks, paths and wide strings, the console,
// identities and owners, marks, and the rest of the system (errors, the
// environment, time, signals).
//
// Descriptors are the C runtime's, each wrapping a handle that was opened
// with CreateFileW, so that text streams and binary files share one kind of
// descriptor; the Win32 calls work on the handle behind it. Paths are UTF-8
// and reach the system as wide strings, whatever the ANSI code page holds;
// long ones get the "\\?\" form so that they work past 260 characters.
// The command line, the environment, the program's own path and the current
// directory come from their wide forms as UTF-8, and UTF-8 goes to a
// console as the characters it stands for. A file that another program
// holds for a moment (a virus scanner, an indexer) is tried again for a few
// hundred milliseconds.
#ifndef PLATFORM_WIN32_H
#define PLATFORM_WIN32_H

#include "platform.h"

#include <cstdint>
#include <string>
#include <windows.h>

namespace seam {
// errno value for a Win32 error code.
int errno_of(DWORD err);

// Sets errno from the last Win32 error; returns -1 for the caller to pass on.
int fail_last();

// Calls once() until it succeeds, or fails other than by a sharing
// violation: a file that another program holds for a moment is tried
// again, for about 300 ms in all. Returns what the last call returned,
// the error left as it set it.
template <class call> bool retry_shared(call once) {
    for (int tries = 1;; tries++) {
        if (once()) return true;
        DWORD err = GetLastError();
        if (err != ERROR_SHARING_VIOLATION || tries == 12) return false;
        Sleep(25);
        SetLastError(err);
    }
}

// The n bytes at s (n -1: up to the NUL) as UTF-16: UTF-8, or, when they
// are none, bytes in the ANSI code page, as a settings file may hold them.
// Empty when they are neither.
std::wstring wide_of(const char *s, int n = -1);

// The path as the wide string the W calls take. A path too long for the
// plain form becomes absolute in the "\\?\" form, which takes no relative
// parts and no forward slashes; empty when the path cannot be converted.
std::wstring wide_path(const char *path);

// The wide string w as UTF-8 in out, as the other calls take paths; false
// when w holds a surrogate without its pair.
bool utf8_of(const std::wstring &w, std::string &out);

// The handle behind the runtime's descriptor fd.
HANDLE handle_of(int fd);

// A descriptor for the handle h, which it then owns; -1 with errno set, and
// h closed, when the runtime has no descriptor left.
int descriptor_of(HANDLE h, bool read_only);

// Opens the file or stream w with the access, disposition and flags given,
// shared with every other opener; INVALID_HANDLE_VALUE with the error set
// when it cannot.
HANDLE open_stream(const std::wstring &w, DWORD access, DWORD disposition, DWORD flags);

// Opens what exists at the path w with the access given, shared with every
// other opener, a directory too; a link at the last component is followed
// only when follow is set. INVALID_HANDLE_VALUE with the error set when it
// cannot.
HANDLE open_existing(const std::wstring &w, DWORD access, bool follow);

// Opens path with the access and disposition given, shared with every other
// opener as POSIX files are, and wraps the handle in a descriptor. A
// directory opens for reading, as on POSIX, and then fails to read; opened
// for writing it fails with EISDIR. security, when given, is the new file's.
int open_handle(const char *path, DWORD access, DWORD disposition,
                SECURITY_ATTRIBUTES *security = nullptr);

// The attributes of the open file h in *attributes, and in *link whether it
// is a link: a reparse point that stands for another name (a symbolic link
// or a junction), not one that keeps the file's data elsewhere. False with
// errno set when the system cannot tell.
bool attributes_of(HANDLE h, DWORD *attributes, bool *link);

// True when the open handles a and b are of one file.
bool same_file(HANDLE a, HANDLE b);

// The process token's information of class cls, in buf of size bytes; false
// with the error set when it cannot be read.
bool token_info(TOKEN_INFORMATION_CLASS cls, void *buf, DWORD size);

// Owners as plat_file_id keeps them: a hash of the security identifier
// (FNV-1a over its bytes), never no_owner nor no_user, which stand for an
// owner and a user that cannot be told, so that those two never match.
const uint64_t no_owner = 0, no_user = ~uint64_t{0};

// The owner of the open file h, as plat_file_id keeps it, or no_owner.
uint64_t owner_of(HANDLE h);

// An OVERLAPPED that puts a read or write at the offset off.
OVERLAPPED at_offset(int64_t off);

// Writes all n bytes at off, or fails with errno set.
int write_whole(HANDLE h, int64_t off, const char *p, size_t n);

// Called before every change to a file: the crash hook's countdown, then the
// injected fault. A crash ends the process at once, as a crash would, with
// 128 + 9 as after SIGKILL. Returns -1 with errno EIO when the change is to
// fail.
int change_point();

// Called after every change that succeeded: the recorder's report.
void tell(plat_change_kind kind, int fd, const char *path, int64_t off = 0,
          const void *data = nullptr, size_t len = 0);

// Gives the console back the output code page it had before plat_start
// made it UTF-8; does nothing when plat_start did not.
void restore_code_page();
} // namespace seam

#endif
