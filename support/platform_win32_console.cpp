// The console on Windows: its output code page, the command line as UTF-8,
// whether standard input and standard error are consoles, the wait for a
// key, and writing to a console, a file or a pipe.
#include "platform_win32.h"

#include <algorithm>
#include <conio.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>

#include <shellapi.h>
#include <winternl.h>

using namespace seam;

namespace {
// The console's output code page before the process made it UTF-8, 0 when
// it did not.
UINT console_code_page = 0;
} // namespace

void seam::restore_code_page() {
    if (console_code_page) SetConsoleOutputCP(console_code_page);
    console_code_page = 0;
}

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

// One key without echo, Ctrl-C counting as a key; nothing is read from
// standard input that is not a console.
int plat_key_wait() {
    if (!plat_stdin_is_console()) return -1;
    return _getch();
}

void plat_binary_stdout() {
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}
