// Windows implementation of the platform seam.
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
#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <conio.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <winternl.h>
#include <shellapi.h>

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
    case ERROR_SHARING_VIOLATION:
        return EBUSY;
    case ERROR_ACCESS_DENIED:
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
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_CANT_RESOLVE_FILENAME:
        return ELOOP;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
        return ENOSYS;
    default:
        return EIO;
    }
}

// Sets errno from the last Win32 error; returns -1 for the caller to pass on.
int fail_last() {
    errno = errno_of(GetLastError());
    return -1;
}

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
std::wstring wide_of(const char *s, int n = -1) {
    for (UINT cp : {CP_UTF8, CP_ACP}) {
        DWORD flags = cp == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        int len = MultiByteToWideChar(cp, flags, s, n, nullptr, 0);
        if (len <= 0) continue;
        std::wstring w(static_cast<size_t>(len), L'\0');
        MultiByteToWideChar(cp, flags, s, n, &w[0], len);
        if (n < 0) w.resize(static_cast<size_t>(len - 1));
        return w;
    }
    return std::wstring();
}

// The path as the wide string the W calls take. A path too long for the
// plain form becomes absolute in the "\\?\" form, which takes no relative
// parts and no forward slashes; empty when the path cannot be converted.
std::wstring wide_path(const char *path) {
    std::wstring w = wide_of(path);
    if (w.empty()) return w;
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

// A descriptor for the handle h, which it then owns; -1 with errno set, and
// h closed, when the runtime has no descriptor left.
int descriptor_of(HANDLE h, bool read_only) {
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | (read_only ? _O_RDONLY : 0));
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
    }
    return fd;
}

// Opens the file or stream w with the access, disposition and flags given,
// shared with every other opener; INVALID_HANDLE_VALUE with the error set
// when it cannot.
HANDLE open_stream(const std::wstring &w, DWORD access, DWORD disposition, DWORD flags) {
    HANDLE h = INVALID_HANDLE_VALUE;
    retry_shared([&] {
        h = CreateFileW(w.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, disposition, flags, nullptr);
        return h != INVALID_HANDLE_VALUE;
    });
    return h;
}

// Opens what exists at the path w with the access given, shared with every
// other opener, a directory too; a link at the last component is followed
// only when follow is set. INVALID_HANDLE_VALUE with the error set when it
// cannot.
HANDLE open_existing(const std::wstring &w, DWORD access, bool follow) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return open_stream(w, access, OPEN_EXISTING, flags);
}

// The attributes of the open file h in *attributes, and in *link whether it
// is a link: a reparse point that stands for another name (a symbolic link
// or a junction), not one that keeps the file's data elsewhere. False with
// errno set when the system cannot tell.
bool attributes_of(HANDLE h, DWORD *attributes, bool *link) {
    FILE_ATTRIBUTE_TAG_INFO info;
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info)) {
        fail_last();
        return false;
    }
    *attributes = info.FileAttributes;
    *link = (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
            IsReparseTagNameSurrogate(info.ReparseTag);
    return true;
}

// True when the open handles a and b are of one file.
bool same_file(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    return GetFileInformationByHandle(a, &ia) && GetFileInformationByHandle(b, &ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

// A file time (100 ns steps from 1601) in nanoseconds since 1970, which is
// 11644473600 seconds later.
int64_t ns_since_1970(FILETIME t) {
    int64_t ticks =
        static_cast<int64_t>(static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime);
    return (ticks - 116444736000000000LL) * 100;
}

// The process token's information of class cls, in buf of size bytes; false
// with the error set when it cannot be read.
bool token_info(TOKEN_INFORMATION_CLASS cls, void *buf, DWORD size) {
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD n = 0;
    BOOL ok = GetTokenInformation(token, cls, buf, size, &n);
    DWORD err = GetLastError();
    CloseHandle(token);
    SetLastError(err);
    return ok;
}

// Owners as plat_file_id keeps them: a hash of the security identifier
// (FNV-1a over its bytes), never no_owner nor no_user, which stand for an
// owner and a user that cannot be told, so that those two never match.
const uint64_t no_owner = 0, no_user = ~uint64_t{0};

uint64_t sid_hash(PSID sid) {
    const unsigned char *p = static_cast<const unsigned char *>(sid);
    uint64_t h = 14695981039346656037ULL;
    for (DWORD i = 0, n = GetLengthSid(sid); i < n; i++) h = (h ^ p[i]) * 1099511628211ULL;
    return h == no_owner || h == no_user ? 1 : h;
}

uint64_t owner_of(HANDLE h) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &sd) != ERROR_SUCCESS)
        return no_owner;
    uint64_t hash = owner && IsValidSid(owner) ? sid_hash(owner) : no_owner;
    LocalFree(sd);
    return hash;
}

// The wide string w as UTF-8 in out, as the other calls take paths; false
// when w holds a surrogate without its pair.
bool utf8_of(const std::wstring &w, std::string &out) {
    int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w.c_str(), -1, nullptr, 0, nullptr,
                                nullptr);
    if (n <= 0) return false;
    out.assign(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w.c_str(), -1, &out[0], n, nullptr,
                        nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return true;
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
    HANDLE h = INVALID_HANDLE_VALUE;
    retry_shared([&] {
        h = CreateFileW(w.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        security, disposition,
                        access == GENERIC_READ ? FILE_FLAG_BACKUP_SEMANTICS : FILE_ATTRIBUTE_NORMAL,
                        nullptr);
        return h != INVALID_HANDLE_VALUE;
    });
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        DWORD attributes = GetFileAttributesW(w.c_str());
        bool dir = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        errno = err == ERROR_ACCESS_DENIED && dir ? EISDIR : errno_of(err);
        return -1;
    }
    return descriptor_of(h, access == GENERIC_READ);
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

namespace {
// The console's output code page before the process made it UTF-8, 0 when
// it did not.
UINT console_code_page = 0;

void restore_code_page() {
    if (console_code_page) SetConsoleOutputCP(console_code_page);
    console_code_page = 0;
}
} // namespace

void plat_start(int *argc, char ***argv) {
    DWORD mode;
    if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) && GetConsoleOutputCP() != CP_UTF8) {
        console_code_page = GetConsoleOutputCP();
        if (SetConsoleOutputCP(CP_UTF8))
            atexit(restore_code_page);
        else
            console_code_page = 0;
    }
    int n = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!wide) return;
    static std::vector<std::string> args;
    static std::vector<char *> pointers;
    args.resize(static_cast<size_t>(n));
    bool whole = true;
    for (int i = 0; i < n; i++) whole = whole && utf8_of(wide[i], args[static_cast<size_t>(i)]);
    LocalFree(wide);
    if (!whole) return;
    for (std::string &a : args) pointers.push_back(&a[0]);
    pointers.push_back(nullptr);
    *argc = n;
    *argv = pointers.data();
}

FILE *plat_fopen(const char *path, const char *mode) {
    bool write = mode[0] == 'w';
    int fd = write ? open_handle(path, GENERIC_WRITE, CREATE_ALWAYS)
                   : open_handle(path, GENERIC_READ, OPEN_EXISTING);
    if (fd < 0) return nullptr;
    if (!std::strchr(mode, 'b')) _setmode(fd, _O_TEXT);
    FILE *f = _fdopen(fd, mode);
    if (!f) _close(fd);
    return f;
}

int plat_open_read(const char *path) {
    return open_handle(path, GENERIC_READ, OPEN_EXISTING);
}

int plat_open_rw(const char *path) {
    return open_handle(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
}

int plat_open_read_nofollow(const char *path) {
    std::wstring w = wide_path(path);
    if (w.empty()) {
        errno = ENOENT;
        return -1;
    }
    HANDLE h = open_existing(w, GENERIC_READ, false);
    if (h == INVALID_HANDLE_VALUE) return fail_last();
    DWORD attributes;
    bool link = false;
    if (!attributes_of(h, &attributes, &link) || link) {
        CloseHandle(h);
        if (link) errno = ELOOP;
        return -1;
    }
    // Another kind of reparse point (a file kept in the cloud, one that
    // shares its data with others) shows its data only when opened through
    // it; opened so, it must still be the file that was no link.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        HANDLE data = open_existing(w, GENERIC_READ, true);
        int err = data == INVALID_HANDLE_VALUE ? errno_of(GetLastError()) : ELOOP;
        bool same = data != INVALID_HANDLE_VALUE && same_file(h, data);
        CloseHandle(h);
        if (!same) {
            if (data != INVALID_HANDLE_VALUE) CloseHandle(data);
            errno = err;
            return -1;
        }
        h = data;
    }
    return descriptor_of(h, true);
}

// A device (NUL, CON) or pipe is of the fourth kind.
int plat_path_kind(const char *path) {
    std::wstring w = wide_path(path);
    HANDLE h = w.empty() ? INVALID_HANDLE_VALUE : open_existing(w, FILE_READ_ATTRIBUTES, false);
    if (h == INVALID_HANDLE_VALUE) {
        errno = w.empty() ? ENOENT : errno_of(GetLastError());
        return errno == ENOENT ? 0 : -1;
    }
    DWORD attributes = 0;
    bool link = false;
    int kind = GetFileType(h) != FILE_TYPE_DISK       ? 4
               : !attributes_of(h, &attributes, &link) ? -1
               : link                                  ? 3
               : attributes & FILE_ATTRIBUTE_DIRECTORY ? 2
                                                       : 1;
    int err = errno;
    CloseHandle(h);
    errno = err;
    return kind;
}

// The system resolves the whole chain of links at once; its final path
// starts "\\?\", which is dropped.
// The final path of the open handle h as the system reports it (drive and
// all, without the "\\?\" prefix) in *out. False when it cannot be told.
static bool final_name(HANDLE h, std::string *out) {
    std::wstring name(MAX_PATH, L'\0');
    DWORD n;
    const DWORD how = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
    // Too short a buffer gives the length needed, its terminator included.
    while ((n = GetFinalPathNameByHandleW(h, &name[0], static_cast<DWORD>(name.size()), how)) >=
           name.size())
        name.resize(n);
    if (n == 0) return false;
    name.resize(n);
    if (name.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        name.replace(0, 8, L"\\\\");
    else if (name.compare(0, 4, L"\\\\?\\") == 0)
        name.erase(0, 4);
    return utf8_of(name, *out);
}

std::string plat_final_path(const char *path) {
    if (plat_path_kind(path) != 3) return path;
    HANDLE h = open_existing(wide_path(path), FILE_READ_ATTRIBUTES, true);
    if (h == INVALID_HANDLE_VALUE) return path;
    std::string out;
    bool told = final_name(h, &out);
    CloseHandle(h);
    return told ? out : std::string(path);
}

std::string plat_resolved_path(const char *path) {
    std::string p = plat_final_path(path);
    size_t cut = p.find_last_of("/\\");
    std::string dir, name;
    if (cut == std::string::npos && p.size() >= 2 && p[1] == ':') {
        dir = p.substr(0, 2);
        name = p.substr(2);
    } else if (cut == std::string::npos) {
        dir = ".";
        name = p;
    } else {
        // A root keeps its separator: "C:\\", "\\".
        dir = p.substr(0, cut == 0 || p[cut - 1] == ':' ? cut + 1 : cut);
        name = p.substr(cut + 1);
    }
    if (name.empty() || name == "." || name == "..") {
        dir = p;
        name.clear();
    }
    std::string out;
    HANDLE h = open_existing(wide_path(dir.c_str()), FILE_READ_ATTRIBUTES, true);
    bool told = h != INVALID_HANDLE_VALUE && final_name(h, &out);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (!told) {
        std::wstring w = wide_path(dir.c_str());
        DWORD n = w.empty() ? 0 : GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
        std::wstring full(n, L'\0');
        if (n) n = GetFullPathNameW(w.c_str(), n, &full[0], nullptr);
        full.resize(n);
        if (!n || !utf8_of(full, out)) out = plat_absolute_path(dir.c_str());
    }
    const bool sep = !out.empty() && (out.back() == '\\' || out.back() == '/');
    if (!name.empty()) out += (sep ? "" : "\\") + name;
    std::wstring w = wide_of(out.c_str());
    if (w.empty()) return out;
    CharUpperBuffW(&w[0], static_cast<DWORD>(w.size()));
    for (wchar_t &c : w)
        if (c == L'/') c = L'\\';
    std::string upper;
    return utf8_of(w, upper) ? upper : out;
}

// Called before every change to a file: the crash hook's countdown, then the
// injected fault. A crash ends the process at once, as a crash would, with
// 128 + 9 as after SIGKILL. Returns -1 with errno EIO when the change is to
// fail.
static int change_point() {
    if (plat_crash_due()) TerminateProcess(GetCurrentProcess(), 128 + 9);
    return plat_fault_due(&plat_fail_change) ? -1 : 0;
}

// Called after every change that succeeded: the recorder's report.
static void tell(plat_change_kind kind, int fd, const char *path, int64_t off = 0,
                 const void *data = nullptr, size_t len = 0) {
    plat_tell(plat_change{kind, fd, path, off, data, len});
}

int plat_create_rw(const char *path) {
    if (change_point() != 0) return -1;
    int fd = open_handle(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    if (fd >= 0) tell(plat_created, fd, path);
    return fd;
}

// A security descriptor that gives all file access ("FA") to the process's
// user alone, inheriting nothing from the directory ("P"); null with the
// error set when the user cannot be told. LocalFree releases it.
static void *owner_only() {
    alignas(TOKEN_USER) char user[256];
    wchar_t *sid = nullptr;
    if (!token_info(TokenUser, user, sizeof user) ||
        !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(user)->User.Sid, &sid))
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
    if (change_point() != 0) return -1;
    SECURITY_ATTRIBUTES sa = {sizeof sa, owner_only(), FALSE};
    if (!sa.lpSecurityDescriptor) return fail_last();
    int fd = open_handle(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, &sa);
    int err = errno;
    LocalFree(sa.lpSecurityDescriptor);
    errno = err;
    if (fd >= 0) tell(plat_created, fd, path);
    return fd;
}

// The file inherits what its directory gives new files; like is not read.
int plat_create_new_as(const char *path, int like) {
    (void)like;
    if (change_point() != 0) return -1;
    int fd = open_handle(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    if (fd >= 0) tell(plat_created, fd, path);
    return fd;
}

int plat_remove(const char *path) {
    if (change_point() != 0) return -1;
    std::wstring w = wide_path(path);
    if (!retry_shared([&] { return DeleteFileW(w.c_str()) != 0; })) return fail_last();
    tell(plat_removed, -1, path);
    return 0;
}

// Write-through: the call returns once the system has written the rename to
// the disk.
int plat_rename(const char *from, const char *to) {
    if (change_point() != 0) return -1;
    std::wstring wf = wide_path(from), wt = wide_path(to);
    if (!retry_shared([&] {
            return MoveFileExW(wf.c_str(), wt.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        }))
        return fail_last();
    tell(plat_renamed, -1, from, 0, to);
    return 0;
}

int plat_is_regular(int fd) {
    HANDLE h = handle_of(fd);
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Fills *id for the open handle h.
static int identify_handle(HANDLE h, plat_file_id *id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return fail_last();
    id->dev = info.dwVolumeSerialNumber;
    id->ino = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    id->size =
        static_cast<int64_t>(static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
    id->mtime_ns = ns_since_1970(info.ftLastWriteTime);
    id->links = info.nNumberOfLinks;
    id->owner = owner_of(h);
    id->others_write = 0;
    // NTFS hands a file index out once; the creation time adds nothing to
    // it and is no birth: a new file may take over a removed one's, and
    // where the system keeps none it changes with the file.
    id->birth = 0;
    id->born_ns = 0;
    return 0;
}

int plat_identify(int fd, plat_file_id *id) {
    return identify_handle(handle_of(fd), id);
}

int plat_identify_path(const char *path, int follow, plat_file_id *id) {
    std::wstring w = wide_path(path);
    if (w.empty()) {
        errno = ENOENT;
        return -1;
    }
    HANDLE h = open_existing(w, FILE_READ_ATTRIBUTES | READ_CONTROL, follow != 0);
    if (h == INVALID_HANDLE_VALUE) return fail_last();
    int r = identify_handle(h, id);
    int err = errno;
    CloseHandle(h);
    errno = err;
    return r;
}

// The token's user, not its default owner for new objects: that is the
// user too unless the system names a group for administrators, and Wine
// names a group there but gives files to the user.
uint64_t plat_user() {
    alignas(TOKEN_USER) char user[256];
    if (!token_info(TokenUser, user, sizeof user)) return no_user;
    return sid_hash(reinterpret_cast<TOKEN_USER *>(user)->User.Sid);
}

// The hash of the well-known security identifier kind, or no_user when the
// system cannot make it.
static uint64_t well_known(WELL_KNOWN_SID_TYPE kind) {
    alignas(SID) char sid[SECURITY_MAX_SID_SIZE];
    DWORD n = sizeof sid;
    if (!CreateWellKnownSid(kind, nullptr, sid, &n)) return no_user;
    return sid_hash(sid);
}

int plat_owner_is_system(uint64_t owner) {
    return owner == no_owner || owner == well_known(WinLocalSystemSid) ||
           owner == well_known(WinBuiltinAdministratorsSid);
}

std::string plat_owner_name(int fd) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(handle_of(fd), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &sd) != ERROR_SUCCESS)
        return std::string();
    std::string name;
    wchar_t user[256], domain[256];
    DWORD nu = 256, nd = 256;
    SID_NAME_USE use;
    wchar_t *text = nullptr;
    if (owner && IsValidSid(owner)) {
        if (LookupAccountSidW(nullptr, owner, user, &nu, domain, &nd, &use)) {
            std::wstring w = *domain ? std::wstring(domain) + L"\\" + user : std::wstring(user);
            utf8_of(w, name);
        } else if (ConvertSidToStringSidW(owner, &text)) {
            utf8_of(text, name);
            LocalFree(text);
        }
    }
    LocalFree(sd);
    return name;
}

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

// Marks are alternate data streams of the file, reached through the final
// path of its handle, which every name of the file leads to; a volume
// without named streams (FAT, exFAT) keeps none.
static bool mark_stream(int fd, const char *name, std::wstring &out) {
    HANDLE h = handle_of(fd);
    DWORD flags = 0;
    if (!GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) ||
        !(flags & FILE_NAMED_STREAMS)) {
        errno = ENOTSUP;
        return false;
    }
    std::wstring path(MAX_PATH, L'\0');
    DWORD n;
    while ((n = GetFinalPathNameByHandleW(h, &path[0], static_cast<DWORD>(path.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)) >= path.size())
        path.resize(n);
    if (n == 0) {
        fail_last();
        return false;
    }
    path.resize(n);
    out = path + L":" + wide_of(name);
    return true;
}

// -1 with errno set from the last error; a stream name that the file system
// does not take means that it keeps no marks.
static int mark_failed() {
    DWORD err = GetLastError();
    errno = err == ERROR_INVALID_NAME || err == ERROR_NOT_SUPPORTED || err == ERROR_INVALID_PARAMETER
                ? ENOTSUP
                : errno_of(err);
    return -1;
}

int plat_mark_set(int fd, const char *name, const void *data, size_t n) {
    if (change_point() != 0) return -1;
    std::wstring w;
    if (!mark_stream(fd, name, w)) return -1;
    HANDLE h = open_stream(w, GENERIC_WRITE, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH);
    if (h == INVALID_HANDLE_VALUE) return mark_failed();
    bool ok = write_whole(h, 0, static_cast<const char *>(data), n) == 0;
    int err = errno;
    if (ok && !FlushFileBuffers(h)) {
        ok = false;
        err = errno_of(GetLastError());
    }
    CloseHandle(h);
    if (!ok) {
        errno = err;
        return -1;
    }
    tell(plat_marked, fd, name, 0, data, n);
    return 0;
}

int plat_mark_remove(int fd, const char *name) {
    if (change_point() != 0) return -1;
    std::wstring w;
    if (!mark_stream(fd, name, w)) return -1;
    if (!retry_shared([&] { return DeleteFileW(w.c_str()) != 0; }) &&
        GetLastError() != ERROR_FILE_NOT_FOUND)
        return mark_failed();
    tell(plat_unmarked, fd, name);
    return 0;
}

int64_t plat_mark_read(int fd, const char *name, void *buf, size_t cap) {
    std::wstring w;
    if (!mark_stream(fd, name, w)) return -1;
    HANDLE h = open_stream(w, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : mark_failed();
    LARGE_INTEGER len;
    int64_t got = -1;
    DWORD read = 0;
    if (!GetFileSizeEx(h, &len))
        fail_last();
    else if (static_cast<uint64_t>(len.QuadPart) > cap)
        errno = ERANGE;
    else if (!ReadFile(h, buf, static_cast<DWORD>(len.QuadPart), &read, nullptr))
        fail_last();
    else
        got = read;
    int err = errno;
    CloseHandle(h);
    errno = err;
    return got;
}

// A PowerShell command; the path in single quotes, each quote doubled.
std::string plat_mark_command(const char *path, const char *name) {
    std::string q = "'";
    for (const char *p = path; *p; p++) q += *p == '\'' ? std::string("''") : std::string(1, *p);
    return "Remove-Item -LiteralPath " + q + "' -Stream " + name;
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

// Read access too, for the file's length and identity; the writes go to
// the end through plat_write_all.
int plat_open_append(const char *path) {
    return open_handle(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
}

namespace {
// True when the path w names a pipe of the system's pipe space.
bool pipe_name(const std::wstring &w) {
    const wchar_t *prefix = L"\\\\.\\pipe\\";
    if (w.size() < 9) return false;
    for (size_t i = 0; i < 9; i++) {
        wchar_t c = w[i] == L'/' ? L'\\' : static_cast<wchar_t>(towlower(w[i]));
        if (c != prefix[i]) return false;
    }
    return true;
}

// The owner of the directory that holds the path w, or no_owner.
uint64_t directory_owner(const std::wstring &w) {
    size_t sep = w.find_last_of(L"\\/");
    std::wstring dir = sep == std::wstring::npos ? L"." : w.substr(0, sep + (sep == 0 || w[sep - 1] == L':'));
    HANDLE h = open_existing(dir, FILE_READ_ATTRIBUTES | READ_CONTROL, true);
    if (h == INVALID_HANDLE_VALUE) return no_owner;
    uint64_t owner = owner_of(h);
    CloseHandle(h);
    return owner;
}

// plat_log_found's kind of the open handle h, and in *link whether it is a
// link itself.
int log_kind(HANDLE h, bool *link) {
    *link = false;
    switch (GetFileType(h)) {
    case FILE_TYPE_CHAR:
        return 3;
    case FILE_TYPE_PIPE:
        return 4;
    case FILE_TYPE_DISK: {
        DWORD attributes = 0;
        if (!attributes_of(h, &attributes, link)) return 0;
        return attributes & FILE_ATTRIBUTE_DIRECTORY ? 2 : 1;
    }
    default:
        return 5;
    }
}
} // namespace

// A named pipe is refused by its name, unopened, for a client that opens
// it takes one of its server's instances; no pipe opened by a name is the
// one that standard output writes to. The link or junction at path is
// looked at; the system follows the rest of a chain at once. Where no link
// stood, the file is opened without following one, so that a link put there
// meanwhile opens as itself and is refused.
int plat_open_log(const char *path, plat_log_found *found) {
    *found = plat_log_found();
    std::wstring w = wide_path(path);
    if (w.empty()) {
        errno = ENOENT;
        return -1;
    }
    if (pipe_name(w)) {
        found->kind = 4;
        found->refused = 1;
        return -1;
    }
    HANDLE at = open_existing(w, FILE_READ_ATTRIBUTES | READ_CONTROL, false);
    if (at != INVALID_HANDLE_VALUE) {
        bool link = false;
        found->kind = log_kind(at, &link);
        uint64_t owner = link ? owner_of(at) : no_owner;
        CloseHandle(at);
        if (link) {
            found->kind = 0;
            found->linked = 1;
            if (owner != plat_user() && (owner == no_owner || owner != directory_owner(w))) {
                found->refused = 1;
                found->link = path;
                return -1;
            }
        }
        if (found->kind == 2 || found->kind >= 4) {
            found->refused = 1;
            return -1;
        }
    }
    bool device = found->kind == 3;
    DWORD flags = FILE_ATTRIBUTE_NORMAL | (found->linked ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE h = INVALID_HANDLE_VALUE;
    retry_shared([&] {
        h = CreateFileW(w.c_str(), device ? GENERIC_WRITE : GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        device ? OPEN_EXISTING : OPEN_ALWAYS, flags, nullptr);
        return h != INVALID_HANDLE_VALUE;
    });
    DWORD err = h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    // CON opens for writing alone; any other device then too.
    if (h == INVALID_HANDLE_VALUE && !device) {
        h = CreateFileW(w.c_str(), GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_CHAR) {
            CloseHandle(h);
            h = INVALID_HANDLE_VALUE;
        }
    }
    if (h == INVALID_HANDLE_VALUE) {
        DWORD attributes = GetFileAttributesW(w.c_str());
        bool dir = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        if (err == ERROR_ACCESS_DENIED && dir) {
            found->kind = 2;
            found->refused = 1;
        }
        errno = errno_of(err);
        return -1;
    }
    bool link = false;
    found->kind = log_kind(h, &link);
    if (link || (found->kind != 1 && found->kind != 3)) {
        if (link) found->link = path;
        found->refused = 1;
        CloseHandle(h);
        return -1;
    }
    return descriptor_of(h, false);
}

FILE *plat_stream(int fd, const char *mode) {
    return _fdopen(fd, mode);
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

// A console answers GetConsoleMode; NUL, files and pipes do not.
int plat_stdin_is_console() {
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) ? 1 : 0;
}

// The window's width: the buffer may be wider than what shows.
int plat_stderr_console() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    int width = info.srWindow.Right - info.srWindow.Left + 1;
    return width > 0 ? width : 80;
}

void plat_close(int fd) {
    _close(fd);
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

int plat_same_file(int a, int b) {
    return same_file(handle_of(a), handle_of(b));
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
// one write. A console gets it as wide characters, in one WriteConsoleW for
// a line of the usual size, so that names show as they were typed. Anything
// else but a character device gets it at the end of the file, which Windows
// appends in one step as for a file opened for appending only (the
// runtime's append mode seeks first), so that runs sharing a log never
// write over each other's lines. Whether fd is a character device is the
// runtime's own record, made once when it made the descriptor, so that a
// line to a file asks the system for nothing more. A pipe takes no
// position; one that refuses it is written to without. Whether a character
// device is a console is asked once for a descriptor and its handle, not
// for every line: a log on NUL would ask on each.
static bool is_console(int fd, HANDLE h) {
    static int last_fd = -1;
    static HANDLE last_handle = INVALID_HANDLE_VALUE;
    static bool last_answer = false;
    if (fd != last_fd || h != last_handle) {
        DWORD mode;
        last_answer = GetConsoleMode(h, &mode) != 0;
        last_fd = fd;
        last_handle = h;
    }
    return last_answer;
}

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
    if (!at_end && is_console(fd, h)) {
        std::wstring w = wide_of(text, static_cast<int>(len));
        for (size_t done = 0; done < w.size();) {
            DWORD chunk = w.size() - done > 8192 ? 8192 : static_cast<DWORD>(w.size() - done);
            DWORD wrote = 0;
            if (!WriteConsoleW(h, w.data() + done, chunk, &wrote, nullptr) || wrote == 0) return;
            done += wrote;
        }
        return;
    }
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
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0) return argv0;
        if (n < path.size()) {
            path.resize(n);
            std::string out;
            return utf8_of(path, out) ? out : std::string(argv0);
        }
        if (path.size() >= 32768) return argv0;
        path.resize(path.size() * 2);
    }
}

std::string plat_current_dir() {
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    if (n == 0) return std::string();
    std::wstring dir(n, L'\0');
    n = GetCurrentDirectoryW(n, &dir[0]);
    if (n == 0 || n >= dir.size()) return std::string();
    dir.resize(n);
    std::string out;
    return utf8_of(dir, out) ? out : std::string();
}

std::string plat_absolute_path(const char *path) {
    // A path with its drive, or a network path, stays as it is written; a
    // relative one is joined to the current directory as it is written.
    bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                 path[1] == ':';
    if (drive || path[0] == '\\' || path[0] == '/') return path;
    std::string dir = plat_current_dir();
    if (dir.empty()) return path;
    std::string p(path);
    while (p.compare(0, 2, ".\\") == 0 || p.compare(0, 2, "./") == 0) p.erase(0, 2);
    return dir + (dir.back() == '\\' || dir.back() == '/' ? "" : "\\") + p;
}

std::string plat_getenv(const char *name) {
    std::wstring wname(name, name + std::strlen(name));
    DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) return std::string();
    std::wstring value(n, L'\0');
    n = GetEnvironmentVariableW(wname.c_str(), &value[0], n);
    if (n == 0 || n >= value.size()) return std::string();
    value.resize(n);
    std::string out;
    return utf8_of(value, out) ? out : std::string();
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

// The system's own clock, in 100-nanosecond steps since 1601: the
// runtime's time() asks for the time zone on every call.
time_t plat_now() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    uint64_t t = static_cast<uint64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
    const uint64_t unix_epoch = 116444736000000000ull;
    return static_cast<time_t>((t - unix_epoch) / 10000000u);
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
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        restore_code_page();
        ExitProcess(STATUS_CONTROL_C_EXIT);
    }
}

int plat_signal_pending() {
    return held_event != -1;
}

// There is no file size signal on Windows: a write beyond a limit fails.
void plat_ignore_file_size_signal() {}

void plat_binary_stdout() {
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

// The runtime's texts stop short of the errors that POSIX added; a
// sharing violation comes as EBUSY.
const char *plat_errtext(int err) {
    if (err == EBUSY) return "another program holds it open";
    return err == ELOOP ? "Too many levels of symbolic links" : std::strerror(err);
}

int plat_mkdir(const char *path) {
    std::wstring w = wide_path(path);
    if (!CreateDirectoryW(w.c_str(), nullptr)) return fail_last();
    return 0;
}

// No change to a file for the test hooks, as on POSIX.
int plat_create_empty(const char *path) {
    int fd = open_handle(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    if (fd < 0) return -1;
    _close(fd);
    return 0;
}
