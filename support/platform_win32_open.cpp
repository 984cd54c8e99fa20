// Files on Windows: opening, creating, removing and renaming them, the
// descriptors that wrap their handles, and opening the run log.
#include "platform_win32.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <fcntl.h>
#include <io.h>
#include <string>

#include <sddl.h>

using namespace seam;

namespace seam {
HANDLE handle_of(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

int descriptor_of(HANDLE h, bool read_only) {
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | (read_only ? _O_RDONLY : 0));
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
    }
    return fd;
}

HANDLE open_stream(const std::wstring &w, DWORD access, DWORD disposition, DWORD flags) {
    HANDLE h = INVALID_HANDLE_VALUE;
    retry_shared([&] {
        h = CreateFileW(w.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, disposition, flags, nullptr);
        return h != INVALID_HANDLE_VALUE;
    });
    return h;
}

HANDLE open_existing(const std::wstring &w, DWORD access, bool follow) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return open_stream(w, access, OPEN_EXISTING, flags);
}

int open_handle(const char *path, DWORD access, DWORD disposition, SECURITY_ATTRIBUTES *security) {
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
} // namespace seam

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

void plat_close(int fd) {
    _close(fd);
}

int plat_fileno(FILE *f) {
    return _fileno(f);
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
