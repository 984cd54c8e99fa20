// Reads, writes, lengths, flushes and locks of open files on Windows, and
// the points where the test hooks see every change to a file.
#include "platform_win32.h"

#include <cerrno>
#include <cstring>
#include <string>

using namespace seam;

namespace seam {
OVERLAPPED at_offset(int64_t off) {
    OVERLAPPED ov = {};
    ov.Offset = static_cast<DWORD>(static_cast<uint64_t>(off));
    ov.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(off) >> 32);
    return ov;
}

int write_whole(HANDLE h, int64_t off, const char *p, size_t n) {
    while (n > 0) {
        DWORD chunk = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
        OVERLAPPED ov = at_offset(off);
        DWORD done = 0;
        if (!WriteFile(h, p, chunk, &done, &ov)) return fail_last();
        if (done == 0) {
            errno = EIO;
            return -1;
        }
        p += done;
        off += done;
        n -= done;
    }
    return 0;
}

int change_point() {
    if (plat_crash_due()) TerminateProcess(GetCurrentProcess(), 128 + 9);
    return plat_fault_due(&plat_fail_change) ? -1 : 0;
}

void tell(plat_change_kind kind, int fd, const char *path, int64_t off, const void *data,
          size_t len) {
    plat_tell(plat_change{kind, fd, path, off, data, len});
}
} // namespace seam

int plat_sync(int fd) {
    if (change_point() != 0) return -1;
    if (!FlushFileBuffers(handle_of(fd))) return fail_last();
    tell(plat_synced, fd, nullptr);
    return 0;
}

// True when the directory dir is on a local volume whose file system keeps
// its names in a metadata log: NTFS or ReFS.
static bool names_logged(const std::wstring &dir) {
    wchar_t root[MAX_PATH + 1], fs[MAX_PATH + 1];
    if (!GetVolumePathNameW(dir.c_str(), root, MAX_PATH + 1) || GetDriveTypeW(root) == DRIVE_REMOTE ||
        !GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, fs, MAX_PATH + 1))
        return false;
    return std::wcscmp(fs, L"NTFS") == 0 || std::wcscmp(fs, L"ReFS") == 0;
}

// The directory is flushed where the file system lets a directory handle be
// flushed (Wine's flushes the host's directory), and the recorder hears of a
// flush only then. Where it refuses (no handle to the directory for
// writing, or no flush of one), a local NTFS or ReFS volume still keeps
// names: its metadata log takes every change of a name in order and goes to
// the disk with the flush of any file there. A file created is then named
// on stable storage once it was flushed itself, as the journal is before
// this call; a name removed waits for the next flush, and a journal that
// comes back so holds bytes that are whole. Elsewhere the refusal fails,
// for nothing would keep the names.
int plat_sync_dir(const char *path) {
    if (change_point() != 0) return -1;
    std::string dir(path);
    size_t sep = dir.find_last_of("\\/");
    if (sep == std::string::npos)
        dir = ".";
    else
        dir.resize(sep + (sep == 0 || dir[sep - 1] == ':' ? 1 : 0)); // a root keeps its separator
    std::wstring w = wide_path(dir.c_str());
    HANDLE h = CreateFileW(w.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    DWORD err = ERROR_SUCCESS;
    if (h == INVALID_HANDLE_VALUE) {
        err = GetLastError();
    } else {
        if (!FlushFileBuffers(h)) err = GetLastError();
        CloseHandle(h);
    }
    if (err == ERROR_SUCCESS) {
        tell(plat_synced_dir, -1, path);
        return 0;
    }
    bool refused = err == ERROR_ACCESS_DENIED || err == ERROR_INVALID_FUNCTION ||
                   err == ERROR_NOT_SUPPORTED || err == ERROR_INVALID_PARAMETER;
    if (refused && names_logged(w)) return 0;
    errno = errno_of(err);
    return -1;
}

int plat_lock(int fd, int exclusive) {
    OVERLAPPED ov = {};
    DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (LockFileEx(handle_of(fd), flags, 0, MAXDWORD, MAXDWORD, &ov)) return 0;
    DWORD err = GetLastError();
    if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return 1;
    errno = errno_of(err);
    return -1;
}

namespace {
// Windows locks bytes, and a locked byte cannot be written by others: the
// advisory lock is on one byte far past the end of any file, where no one
// writes.
OVERLAPPED advisory_byte() {
    return at_offset(INT64_MAX - 1);
}
} // namespace

int plat_lock_wait(int fd) {
    OVERLAPPED ov = advisory_byte();
    if (!LockFileEx(handle_of(fd), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &ov)) return fail_last();
    return 0;
}

void plat_unlock(int fd) {
    OVERLAPPED ov = advisory_byte();
    UnlockFileEx(handle_of(fd), 0, 1, 0, &ov);
}

int64_t plat_read_at(int fd, int64_t off, void *buf, size_t n) {
    plat_read_wait();
    if (plat_fault_due(&plat_fail_read)) return -1;
    DWORD chunk = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    OVERLAPPED ov = at_offset(off);
    DWORD got = 0;
    if (ReadFile(handle_of(fd), buf, chunk, &got, &ov)) return got;
    // Reading at or past the end is the end of the file, not an error.
    DWORD err = GetLastError();
    if (err == ERROR_HANDLE_EOF) return 0;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle_of(fd), &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = EISDIR;
        return -1;
    }
    errno = errno_of(err);
    return -1;
}

int64_t plat_write_at(int fd, int64_t off, const void *buf, size_t n) {
    return plat_write2_at(fd, off, buf, n, nullptr, 0);
}

// Windows gathers writes only for unbuffered, page-aligned files: the two
// pieces go out one after the other.
int64_t plat_write2_at(int fd, int64_t off, const void *a, size_t na, const void *b, size_t nb) {
    if (change_point() != 0) return -1;
    if (plat_fault_due(&plat_fail_write)) return -1;
    HANDLE h = handle_of(fd);
    if (write_whole(h, off, static_cast<const char *>(a), na) != 0) return -1;
    if (write_whole(h, off + static_cast<int64_t>(na), static_cast<const char *>(b), nb) != 0)
        return -1;
    if (na) tell(plat_wrote, fd, nullptr, off, a, na);
    if (nb) tell(plat_wrote, fd, nullptr, off + static_cast<int64_t>(na), b, nb);
    return static_cast<int64_t>(na + nb);
}

int64_t plat_length(int fd) {
    LARGE_INTEGER len;
    if (!GetFileSizeEx(handle_of(fd), &len)) return fail_last();
    return len.QuadPart;
}

int plat_set_length(int fd, int64_t len) {
    if (change_point() != 0) return -1;
    FILE_END_OF_FILE_INFO eof;
    eof.EndOfFile.QuadPart = len;
    if (!SetFileInformationByHandle(handle_of(fd), FileEndOfFileInfo, &eof, sizeof eof))
        return fail_last();
    tell(plat_set_len, fd, nullptr, len);
    return 0;
}

// Space is taken by writing the new range: setting the allocation size is
// not available everywhere (Wine lacks it) and a longer length alone may be
// sparse, so only the writes show a full disk before anything moves.
int plat_reserve(int fd, int64_t len) {
    if (change_point() != 0) return -1;
    int64_t cur = plat_length(fd);
    if (cur < 0) return -1;
    if (len <= cur) return 0;
    static const char zeros[65536] = {};
    HANDLE h = handle_of(fd);
    for (int64_t off = cur; off < len;) {
        size_t n = len - off < static_cast<int64_t>(sizeof zeros) ? static_cast<size_t>(len - off)
                                                                  : sizeof zeros;
        if (write_whole(h, off, zeros, n) != 0) return -1;
        off += static_cast<int64_t>(n);
    }
    tell(plat_reserved, fd, nullptr, len);
    return 0;
}
