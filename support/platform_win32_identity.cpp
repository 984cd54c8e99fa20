// Identities on Windows: what tells a file from another and whether it
// changed, its owner, the running user and the system's own accounts.
#include "platform_win32.h"

#include <cerrno>
#include <string>

#include <aclapi.h>
#include <sddl.h>

using namespace seam;

namespace {
// A file time (100 ns steps from 1601) in nanoseconds since 1970, which is
// 11644473600 seconds later.
int64_t ns_since_1970(FILETIME t) {
    int64_t ticks =
        static_cast<int64_t>(static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime);
    return (ticks - 116444736000000000LL) * 100;
}

uint64_t sid_hash(PSID sid) {
    const unsigned char *p = static_cast<const unsigned char *>(sid);
    uint64_t h = 14695981039346656037ULL;
    for (DWORD i = 0, n = GetLengthSid(sid); i < n; i++) h = (h ^ p[i]) * 1099511628211ULL;
    return h == no_owner || h == no_user ? 1 : h;
}
} // namespace

namespace seam {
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

bool same_file(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    return GetFileInformationByHandle(a, &ia) && GetFileInformationByHandle(b, &ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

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
} // namespace seam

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

int plat_same_file(int a, int b) {
    return same_file(handle_of(a), handle_of(b));
}
