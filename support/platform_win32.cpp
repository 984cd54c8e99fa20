// Windows implementation of the platform seam.
//
// Descriptors are the C runtime's, each wrapping a handle that was opened
// with CreateFileW, so that text streams and binary files share one kind of
// descriptor; the Win32 calls work on the handle behind it. Paths are bytes
// in the system's ANSI code page, as the runtime's own calls take them; long
// ones get the "\\?\" form so that they work past 260 characters.
#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <conio.h>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>
#include <windows.h>

#include <sddl.h>
#include <winternl.h>

namespace {
// errno value for a Win32 error code.
int errno_of(DWORD err) {
    switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CURRENT_DIRECTORY:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
        return EINVAL;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_BROKEN_PIPE:
        return EPIPE;
    default:
        return EIO;
    }
}

// Sets errno from the last Win32 error; returns -1 for the caller to pass on.
int fail_last() {
    errno = errno_of(GetLastError());
    return -1;
}

// The path as the wide string the W calls take. A path too long for the
// plain form becomes absolute in the "\\?\" form, which takes no relative
// parts and no forward slashes; empty when the path cannot be converted.
std::wstring wide_path(const char *path) {
    int n = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path, -1, &w[0], n);
    w.resize(static_cast<size_t>(n - 1));
    // CreateDirectory takes 12 characters less than the other calls.
    if (w.size() < MAX_PATH - 12 || w.compare(0, 4, L"\\\\?\\") == 0) return w;
    DWORD full_len = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (full_len == 0) return w;
    std::wstring full(full_len, L'\0');
    full_len = GetFullPathNameW(w.c_str(), full_len, &full[0], nullptr);
    full.resize(full_len);
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

HANDLE handle_of(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// Opens path with the access and disposition given, shared with every other
// opener as POSIX files are, and wraps the handle in a descriptor. A
// directory opens for reading, as on POSIX, and then fails to read; opened
// for writing it fails with EISDIR. security, when given, is the new file's.
int open_handle(const char *path, DWORD access, DWORD disposition,
                SECURITY_ATTRIBUTES *security = nullptr) {
    std::wstring w = wide_path(path);
    if (w.empty()) {
        errno = ENOENT;
        return -1;
    }
    HANDLE h = CreateFileW(
        w.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, security,
        disposition, access == GENERIC_READ ? FILE_FLAG_BACKUP_SEMANTICS : FILE_ATTRIBUTE_NORMAL,
        nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        DWORD attributes = GetFileAttributesW(w.c_str());
        bool dir = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        errno = err == ERROR_ACCESS_DENIED && dir ? EISDIR : errno_of(err);
        return -1;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h),
                             _O_BINARY | (access == GENERIC_READ ? _O_RDONLY : 0));
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
    }
    return fd;
}

OVERLAPPED at_offset(int64_t off) {
    OVERLAPPED ov = {};
    ov.Offset = static_cast<DWORD>(static_cast<uint64_t>(off));
    ov.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(off) >> 32);
    return ov;
}

// Writes all n bytes at off, or fails with errno set.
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
} // namespace

int plat_open_read(const char *path) {
    return open_handle(path, GENERIC_READ, OPEN_EXISTING);
}

int plat_open_rw(const char *path) {
    return open_handle(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
}

// Called before every change to a file: the crash hook's countdown. The
// process ends at once, as a crash would, with 128 + 9 as after SIGKILL.
static void crash_point() {
    if (plat_crash_due()) TerminateProcess(GetCurrentProcess(), 128 + 9);
}

// Called after every change that succeeded: the recorder's report.
static void tell(plat_change_kind kind, int fd, const char *path, int64_t off = 0,
                 const void *data = nullptr, size_t len = 0) {
    plat_tell(plat_change{kind, fd, path, off, data, len});
}

int plat_create_rw(const char *path) {
    crash_point();
    int fd = open_handle(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    if (fd >= 0) tell(plat_created, fd, path);
    return fd;
}

// A security descriptor that gives all file access ("FA") to the process's
// user alone, inheriting nothing from the directory ("P"); null with the
// error set when the user cannot be told. LocalFree releases it.
static void *owner_only() {
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    alignas(TOKEN_USER) char user[256];
    DWORD n = 0;
    BOOL ok = GetTokenInformation(token, TokenUser, user, sizeof user, &n);
    CloseHandle(token);
    wchar_t *sid = nullptr;
    if (!ok || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(user)->User.Sid, &sid))
        return nullptr;
    std::wstring sddl = std::wstring(L"D:P(A;;FA;;;") + sid + L")";
    LocalFree(sid);
    void *sd = nullptr;
    ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                         nullptr);
    return sd;
}

// Only the process's user gets rights. CREATE_NEW fails on any existing
// name, a link included.
int plat_create_new(const char *path) {
    crash_point();
    SECURITY_ATTRIBUTES sa = {sizeof sa, owner_only(), FALSE};
    if (!sa.lpSecurityDescriptor) return fail_last();
    int fd = open_handle(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, &sa);
    int err = errno;
    LocalFree(sa.lpSecurityDescriptor);
    errno = err;
    if (fd >= 0) tell(plat_created, fd, path);
    return fd;
}

int plat_remove(const char *path) {
    crash_point();
    std::wstring w = wide_path(path);
    if (!DeleteFileW(w.c_str())) return fail_last();
    tell(plat_removed, -1, path);
    return 0;
}

int plat_is_regular(int fd) {
    HANDLE h = handle_of(fd);
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

int plat_identify(int fd, plat_file_id *id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle_of(fd), &info)) return fail_last();
    id->dev = info.dwVolumeSerialNumber;
    id->ino = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    id->size =
        static_cast<int64_t>(static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
    // File times count 100 ns from 1601; 1970 is 11644473600 seconds later.
    int64_t ticks =
        static_cast<int64_t>(static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 |
                             info.ftLastWriteTime.dwLowDateTime);
    id->mtime_ns = (ticks - 116444736000000000LL) * 100;
    return 0;
}

int plat_sync(int fd) {
    crash_point();
    if (!FlushFileBuffers(handle_of(fd))) return fail_last();
    tell(plat_synced, fd, nullptr);
    return 0;
}

// The directory is flushed where the file system lets a directory be
// flushed (as the one under Wine does). Elsewhere the refusal is no
// failure: NTFS keeps names durable in its own log, which flushing a file
// on the volume writes out.
int plat_sync_dir(const char *path) {
    crash_point();
    std::string dir(path);
    size_t sep = dir.find_last_of("\\/");
    if (sep == std::string::npos)
        dir = ".";
    else
        dir.resize(sep + (sep == 0 || dir[sep - 1] == ':' ? 1 : 0)); // a root keeps its separator
    HANDLE h = CreateFileW(wide_path(dir.c_str()).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        FlushFileBuffers(h);
        CloseHandle(h);
    }
    tell(plat_synced_dir, -1, path);
    return 0;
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

// A console answers GetConsoleMode; NUL, files and pipes do not.
int plat_stdin_is_console() {
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) ? 1 : 0;
}

void plat_close(int fd) {
    _close(fd);
}

int64_t plat_read_at(int fd, int64_t off, void *buf, size_t n) {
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
    crash_point();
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
    crash_point();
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
    crash_point();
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

int plat_same_file(int a, int b) {
    plat_file_id ia, ib;
    if (plat_identify(a, &ia) != 0 || plat_identify(b, &ib) != 0) return 0;
    return ia.dev == ib.dev && ia.ino == ib.ino;
}

// ntdll's NtWriteFile, the call under WriteFile.
typedef LONG(NTAPI *nt_write_file_fn)(HANDLE file, HANDLE event, void *apc, void *apc_context,
                                      IO_STATUS_BLOCK *io, const void *buf, ULONG n,
                                      LARGE_INTEGER *off, ULONG *key);

// Writes up to n bytes to h, at the end of the file when at_end, and sets
// *wrote to the count written; false when the write fails. The end goes to
// NtWriteFile itself: WriteFile takes a position only in an OVERLAPPED,
// for which Wine asks its server to queue a completion, a second round trip
// for every line.
static bool write_some(HANDLE h, const char *p, DWORD n, DWORD *wrote, bool at_end) {
    static const nt_write_file_fn nt_write =
        reinterpret_cast<nt_write_file_fn>(reinterpret_cast<void (*)()>(
            GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtWriteFile")));
    if (at_end && nt_write) {
        IO_STATUS_BLOCK io = {};
        LARGE_INTEGER end;
        end.QuadPart = -1; // FILE_WRITE_TO_END_OF_FILE
        LONG status = nt_write(h, nullptr, nullptr, nullptr, &io, p, n, &end, nullptr);
        *wrote = static_cast<DWORD>(io.Information);
        return status >= 0;
    }
    OVERLAPPED end = {};
    end.Offset = end.OffsetHigh = 0xFFFFFFFF;
    return WriteFile(h, p, n, wrote, at_end ? &end : nullptr);
}

// The buffer goes out as a text stream stores it, each "\n" as CR LF, in
// one write. Anything but a console or another character device gets it at
// the end of the file, which Windows appends in one step as for a file
// opened for appending only (the runtime's append mode seeks first), so that
// runs sharing a log never write over each other's lines. Whether fd is a
// character device is the runtime's own record, made once when it made the
// descriptor, so no line asks the system for the file's type. A pipe takes
// no position; one that refuses it is written to without.
void plat_write_all(int fd, const void *buf, size_t n) {
    const char *p = static_cast<const char *>(buf);
    char small[8192];
    std::string big;
    char *text = small;
    size_t lines = static_cast<size_t>(std::count(p, p + n, '\n'));
    if (n + lines > sizeof small) {
        big.resize(n + lines);
        text = &big[0];
    }
    size_t len = 0;
    for (size_t i = 0; i < n; i++) {
        if (p[i] == '\n') text[len++] = '\r';
        text[len++] = p[i];
    }
    HANDLE h = handle_of(fd);
    bool at_end = !_isatty(fd);
    for (size_t done = 0; done < len;) {
        DWORD chunk = len - done > 0x40000000 ? 0x40000000 : static_cast<DWORD>(len - done);
        DWORD wrote = 0;
        if (!write_some(h, text + done, chunk, &wrote, at_end)) {
            if (!at_end || GetFileType(h) != FILE_TYPE_PIPE) return;
            at_end = false;
            continue;
        }
        if (wrote == 0) return;
        done += wrote;
    }
}

int plat_fileno(FILE *f) {
    return _fileno(f);
}

// A bare name was found by the system, in the program's directory or on
// PATH; the running module's own file is what it found.
std::string plat_self_path(const char *argv0) {
    if (std::strpbrk(argv0, "/\\:")) return argv0;
    std::vector<char> path(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return argv0;
        if (n < path.size()) return std::string(path.data(), n);
        if (path.size() >= 32768) return argv0;
        path.resize(path.size() * 2);
    }
}

std::string plat_current_dir() {
    DWORD n = GetCurrentDirectoryA(0, nullptr);
    if (n == 0) return std::string();
    std::string dir(n, '\0');
    n = GetCurrentDirectoryA(n, &dir[0]);
    if (n == 0 || n >= dir.size()) return std::string();
    dir.resize(n);
    return dir;
}

int plat_is_file(const char *path) {
    DWORD attributes = GetFileAttributesW(wide_path(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int plat_is_dir_sep(char c) {
    return c == '\\' || c == '/';
}

char plat_path_sep() {
    return '\\';
}

// One key without echo, Ctrl-C counting as a key; nothing is read from
// standard input that is not a console.
int plat_key_wait() {
    if (!plat_stdin_is_console()) return -1;
    return _getch();
}

int plat_pid() {
    return static_cast<int>(GetCurrentProcessId());
}

int plat_localtime(time_t t, struct tm *out) {
    return localtime_s(out, &t) == 0 ? 0 : -1;
}

namespace {
// Console events that arrive while signals are held: Ctrl-C and Ctrl-Break
// are kept and acted on at the release; closing the console, logging off or
// shutting down wait in their handler thread until the release, as long as
// the system lets them.
volatile LONG held_event = -1;
HANDLE released = nullptr;

BOOL WINAPI hold_handler(DWORD event) {
    InterlockedCompareExchange(&held_event, static_cast<LONG>(event), -1);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    WaitForSingleObject(released, INFINITE);
    return FALSE;
}
} // namespace

void plat_hold_signals() {
    if (!released) released = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ResetEvent(released);
    held_event = -1;
    SetConsoleCtrlHandler(hold_handler, TRUE);
}

// A held Ctrl-C or Ctrl-Break ends the process as it would have at once; a
// held close lets its handler return, and the system ends the process.
void plat_release_signals() {
    SetConsoleCtrlHandler(hold_handler, FALSE);
    LONG event = InterlockedExchange(&held_event, -1);
    SetEvent(released);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) ExitProcess(STATUS_CONTROL_C_EXIT);
}

// There is no file size signal on Windows: a write beyond a limit fails.
void plat_ignore_file_size_signal() {}

const char *plat_errtext(int err) {
    return std::strerror(err);
}

int plat_mkdir(const char *path) {
    std::wstring w = wide_path(path);
    if (!CreateDirectoryW(w.c_str(), nullptr)) return fail_last();
    return 0;
}

int plat_create_empty(const char *path) {
    int fd = plat_create_rw(path);
    if (fd < 0) return -1;
    _close(fd);
    return 0;
}
