// Paths and wide strings on Windows: UTF-8 to UTF-16 and back, the long
// form of a path, what stands at a path, final and resolved paths, the
// program's own path and the current directory.
#include "platform_win32.h"

#include <cerrno>
#include <cstring>
#include <string>

using namespace seam;

namespace seam {
std::wstring wide_of(const char *s, int n) {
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
} // namespace seam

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

// The final path of the open handle h as the system reports it (drive and
// all, without the "\\?\" prefix) in *out: the system resolves the whole
// chain of links at once. False when it cannot be told.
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
