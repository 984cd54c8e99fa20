// Marks on Windows: alternate data streams of a file.
#include "platform_win32.h"

#include <cerrno>
#include <string>

using namespace seam;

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
