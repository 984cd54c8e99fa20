// The rest of the system on Windows: its errors as errno values and as
// text, the environment, the process id, the clock, the console's control
// events, which stand for signals, and the files removed when one ends the
// process.
#include "platform_win32.h"

#include <cerrno>
#include <cstring>
#include <string>

using namespace seam;

namespace seam {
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

int fail_last() {
    errno = errno_of(GetLastError());
    return -1;
}
} // namespace seam

// The runtime's texts stop short of the errors that POSIX added; a
// sharing violation comes as EBUSY.
const char *plat_errtext(int err) {
    if (err == EBUSY) return "another program holds it open";
    return err == ELOOP ? "Too many levels of symbolic links" : std::strerror(err);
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
// The files to remove when a console event ends the process, each slot
// free (0), being filled (1), noted (2) or being removed (3); a slot the
// handler took is never freed, for the process is ending. The handler runs
// on a thread of its own while the run goes on.
const int slots = 8;
volatile LONG slot_state[slots];
wchar_t slot_path[slots][4096];
bool handler_set = false;

// Console events that arrive while signals are held: Ctrl-C and Ctrl-Break
// are kept and acted on at the release; closing the console, logging off or
// shutting down wait in their handler thread until the release, as long as
// the system lets them. holding is set before the hold's handler comes and
// cleared after it went, so that the files go only with an event that
// ends the process.
volatile LONG held_event = -1;
volatile LONG holding = 0;
HANDLE released = nullptr;

void remove_noted() {
    for (int i = 0; i < slots; i++)
        if (InterlockedCompareExchange(&slot_state[i], 3, 2) == 2) DeleteFileW(slot_path[i]);
}

// Every event ends the process once the handlers pass it on: the files go
// first, unless the hold's handler is to keep the event.
BOOL WINAPI removing_handler(DWORD) {
    if (!holding) remove_noted();
    return FALSE;
}

BOOL WINAPI hold_handler(DWORD event) {
    InterlockedCompareExchange(&held_event, static_cast<LONG>(event), -1);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    WaitForSingleObject(released, INFINITE);
    return FALSE;
}
} // namespace

// Kept whole, for the handler's thread: a relative path would count from
// whatever directory is current when it runs.
int plat_remove_on_interrupt(const char *path) {
    std::wstring w = wide_path(path);
    if (!w.empty() && w.compare(0, 4, L"\\\\?\\") != 0) {
        wchar_t full[sizeof slot_path[0] / sizeof(wchar_t)];
        DWORD n = GetFullPathNameW(w.c_str(), sizeof full / sizeof full[0], full, nullptr);
        w = n > 0 && n < sizeof full / sizeof full[0] ? std::wstring(full, n) : std::wstring();
    }
    if (w.empty() || w.size() >= sizeof slot_path[0] / sizeof(wchar_t)) return -1;
    if (!handler_set) handler_set = SetConsoleCtrlHandler(removing_handler, TRUE) != 0;
    for (int i = 0; i < slots; i++) {
        if (InterlockedCompareExchange(&slot_state[i], 1, 0) != 0) continue;
        std::memcpy(slot_path[i], w.c_str(), (w.size() + 1) * sizeof(wchar_t));
        InterlockedExchange(&slot_state[i], 2);
        return i;
    }
    return -1;
}

void plat_forget_on_interrupt(int slot) {
    if (slot >= 0 && slot < slots) InterlockedCompareExchange(&slot_state[slot], 0, 2);
}

void plat_hold_signals() {
    if (!released) released = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ResetEvent(released);
    held_event = -1;
    InterlockedExchange(&holding, 1);
    SetConsoleCtrlHandler(hold_handler, TRUE);
}

// A held Ctrl-C or Ctrl-Break ends the process as it would have at once; a
// held close lets its handler return, and the system ends the process.
// Either way the noted files go first.
void plat_release_signals() {
    SetConsoleCtrlHandler(hold_handler, FALSE);
    InterlockedExchange(&holding, 0);
    LONG event = InterlockedExchange(&held_event, -1);
    if (event != -1) remove_noted();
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
