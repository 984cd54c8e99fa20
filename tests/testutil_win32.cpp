// The helpers of testutil.h that differ between systems: Windows forms.
#include "testutil.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <stdexcept>
#include <windows.h>

// The tests' window onto Windows: temporary directories, file times, environment, pipes, UTC time
// conversion and the running of child processes. Most paths arrive as UTF-8 and are widened for
// the W calls; the helpers for deletion, existence and times also make them absolute first, so
// that they may exceed MAX_PATH. Both run functions end in run_child, which builds one command
// line, sends the child's output to two files in its working directory, waits, then reads those
// files back and deletes them. Setup failures there throw, while deletion and the setting of times
// pass over errors silently.
const char *const tool_exe = "retextor.exe";
const char *const dir_sep = "\\";
const char *const null_device = "NUL";

namespace {
// The UTF-8 string s as the wide string that the W calls take.
std::wstring widen(const std::string &s) {
    // The length -1 makes the call count the terminating NUL, so an empty string gives 1 and only
    // a failure gives 0. The resize below drops that NUL again.
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, &w[0], n);
    w.resize(static_cast<size_t>(n - 1));
    return w;
}

// The path, absolute in the "\\?\" form, which takes long paths.
std::wstring long_form(const std::string &path) {
    std::wstring w = widen(path);
    // MAX_PATH more than the path itself leaves room for the current directory that a relative
    // path is put behind.
    std::vector<wchar_t> full(w.size() + MAX_PATH);
    DWORD n = GetFullPathNameW(w.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // When the buffer is too small the call returns the size it needs, which is not below
    // full.size(), and the path is then used as it came. The path must be made full before the
    // prefix is added, since Windows no longer resolves "..", "." or forward slashes behind it.
    return n > 0 && n < full.size() ? L"\\\\?\\" + std::wstring(full.data(), n) : w;
}

// Empties the directory but leaves the directory itself to the caller. Contents go first because
// RemoveDirectoryW only removes an empty directory.
void remove_below(const std::wstring &path) {
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            // Following these two entries would recurse into the same directory or its parent. The
            // continue still runs FindNextFileW in the loop's condition, so the search moves on.
            if (name == L"." || name == L"..") continue;
            std::wstring sub = path + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                remove_below(sub);
                RemoveDirectoryW(sub.c_str());
            } else {
                DeleteFileW(sub.c_str());
            }
        } while (FindNextFileW(h, &found));
        FindClose(h);
    }
}

// One argument as the C runtime splits a command line: quoted when it holds
// blanks or quotes or is empty, with the backslashes in front of a quote
// doubled.
std::string quoted(const std::string &arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string q = "\"";
    // Counts the backslashes not yet written, because their number in the output depends on the
    // character that follows them.
    size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            slashes++;
            continue;
        }
        // Before a quote each backslash is doubled and one more escapes the quote: a\"b becomes
        // "a\\\"b". Before another character they stay as they are.
        q.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
        slashes = 0;
        q += c;
    }
    q.append(2 * slashes, '\\');
    return q + "\"";
}

// A handle that the child inherits.
HANDLE inheritable(const std::string &path, DWORD access, DWORD disposition) {
    // The TRUE makes the handle inheritable, which CreateFileW does not do by default.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE h = CreateFileW(widen(path).c_str(), access,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
    return h;
}
} // namespace

std::string make_temp_dir() {
    char tmp[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof tmp, tmp);
    if (n == 0 || n > MAX_PATH) throw std::runtime_error("no temporary directory");
    // The process id keeps test programs running side by side apart, and the counter keeps the
    // directories of one process apart.
    static unsigned counter = 0;
    for (;;) {
        std::string path = std::string(tmp) + "retextor-test-" +
                           std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
        if (CreateDirectoryA(path.c_str(), nullptr)) {
            remove_at_exit(path);
            return path;
        }
        // A name left over from an earlier process with the same id only moves on to the next
        // number; another error would recur for each name, so it ends the loop.
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            throw std::runtime_error("cannot create " + path);
    }
}

void remove_tree(const std::string &path) {
    std::wstring w = long_form(path);
    DWORD attributes = GetFileAttributesW(w.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(w.c_str());
        return;
    }
    remove_below(w);
    RemoveDirectoryW(w.c_str());
}

// True for a directory as well as for a file.
bool file_exists(const std::string &path) {
    return GetFileAttributesW(long_form(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Windows has no execute permission bit to set; the file's name decides.
void make_executable(const std::string &) {}

namespace {
// path opened for its times, a directory too; INVALID_HANDLE_VALUE when it
// cannot be.
HANDLE open_for_times(const std::string &path, DWORD access) {
    return CreateFileW(long_form(path).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// File times count 100 ns from 1601; 1970 is 11644473600 seconds later.
const long long epoch_ticks = 116444736000000000LL;
} // namespace

long long mtime_ns(const std::string &path) {
    HANDLE h = open_for_times(path, FILE_READ_ATTRIBUTES);
    if (h == INVALID_HANDLE_VALUE) return -1;
    FILETIME t;
    BOOL ok = GetFileTime(h, nullptr, nullptr, &t);
    CloseHandle(h);
    if (!ok) return -1;
    long long ticks = static_cast<long long>(
        static_cast<unsigned long long>(t.dwHighDateTime) << 32 | t.dwLowDateTime);
    // One second after the start of 1970 is 116444736010000000 ticks, which leaves 10000000 and
    // gives 1000000000 ns.
    return (ticks - epoch_ticks) * 100;
}

void set_mtime(const std::string &path, long long seconds) {
    HANDLE h = open_for_times(path, FILE_WRITE_ATTRIBUTES);
    if (h == INVALID_HANDLE_VALUE) return;
    unsigned long long ticks = static_cast<unsigned long long>(seconds * 10000000LL + epoch_ticks);
    FILETIME t = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    // The creation time stays as it is; the access and write times both get the new value.
    SetFileTime(h, nullptr, &t, &t);
    CloseHandle(h);
}

std::string test_program() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    // A result equal to the buffer's size means that the path was cut off, so it counts as a
    // failure and gives an empty string.
    return n > 0 && n < sizeof path ? std::string(path, n) : std::string();
}

void set_env(const char *name, const std::string &value) {
    // An empty value removes the variable from the environment.
    _wputenv_s(widen(name).c_str(), widen(value).c_str());
}

void use_utc_zone() {
    _putenv_s("TZ", "UTC");
    // The runtime reads TZ only here, so setting the variable alone is not enough.
    _tzset();
}

void make_pipe(int p[2]) {
    // Children inherit every inheritable handle. A child holding a copy of the write end would
    // keep the reader from seeing the end of the data, so run_child passes on just a duplicate of
    // the descriptor it is given.
    if (_pipe(p, 4096, _O_BINARY | _O_NOINHERIT) != 0) throw std::runtime_error("pipe failed");
}

bool utc_breakdown(time_t t, struct tm *out) {
    return gmtime_s(out, &t) == 0;
}

// _mkgmtime also brings the fields into range in place: 32 January becomes 1 February.
bool utc_normalise(struct tm *t) {
    return _mkgmtime(t) != static_cast<time_t>(-1);
}

namespace {
// Runs exe in cwd with standard input from in_fd (the null device when -1),
// ending it with the status 128 + 14 when it runs longer than limit_seconds
// (when not 0), as an alarm would on POSIX.
run_result run_child(const std::string &exe, const std::vector<std::string> &args,
                     const std::string &cwd, int in_fd, unsigned limit_seconds, const char *argv0) {
    // The names are fixed, so two children must not run in the same cwd at once.
    std::string out_path = cwd + "/.stdout", err_path = cwd + "/.stderr";
    // argv0 changes only the first word that the child sees; exe still names the program started.
    std::string line = quoted(argv0 ? argv0 : exe);
    for (const auto &a : args) line += " " + quoted(a);

    HANDLE in = INVALID_HANDLE_VALUE;
    if (in_fd < 0)
        in = inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
    else if (!DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(_get_osfhandle(in_fd)),
                              GetCurrentProcess(), &in, 0, TRUE, DUPLICATE_SAME_ACCESS))
        throw std::runtime_error("cannot pass on descriptor " + std::to_string(in_fd));
    HANDLE out = inheritable(out_path, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = inheritable(err_path, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi;
    // Under heavy load Wine now and then fails to start a process with an
    // internal error; a later attempt succeeds.
    BOOL started = FALSE;
    DWORD e = 0;
    for (int attempt = 1; !started && attempt <= 10; attempt++) {
        // CreateProcessW may write into the command line, so each attempt gets a fresh copy.
        std::wstring wide_exe = widen(exe), wide_line = widen(line), wide_cwd = widen(cwd);
        started = CreateProcessW(wide_exe.c_str(), &wide_line[0], nullptr, nullptr, TRUE, 0,
                                 nullptr, wide_cwd.c_str(), &si, &pi);
        e = started ? 0 : GetLastError();
        if (e != ERROR_INTERNAL_ERROR) break;
        // The pauses grow from 50 ms by 50 ms an attempt.
        Sleep(50 * attempt);
    }
    // The child has its own copies by now. Closing before the throw releases these on failure too.
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    if (!started) throw std::runtime_error("cannot run " + exe + ": error " + std::to_string(e));
    CloseHandle(pi.hThread);
    DWORD code = 0;
    if (WaitForSingleObject(pi.hProcess, limit_seconds ? limit_seconds * 1000 : INFINITE) ==
        WAIT_TIMEOUT) {
        TerminateProcess(pi.hProcess, 128 + 14);
        // TerminateProcess returns before the process is gone; this wait makes the exit code final
        // and the output files complete.
        WaitForSingleObject(pi.hProcess, INFINITE);
    }
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);

    run_result r;
    r.status = static_cast<int>(code);
    r.out = from_text(read_file(out_path));
    r.err = from_text(read_file(err_path));
    DeleteFileW(widen(out_path).c_str());
    DeleteFileW(widen(err_path).c_str());
    return r;
}
} // namespace

run_result run_program(const std::string &exe, const std::vector<std::string> &args,
                       const std::string &cwd, long long limit_fsize, const char *argv0) {
    // Refusing is better than running without the limit, as a test would then check nothing; 0 or
    // less means no limit.
    if (limit_fsize > 0) throw std::runtime_error("no file size limit on this system");
    return run_child(exe, args, cwd, -1, 0, argv0);
}

run_result run_program_fd(const std::string &exe, const std::vector<std::string> &args,
                          const std::string &cwd, int in_fd, unsigned limit_seconds,
                          const char *argv0) {
    return run_child(exe, args, cwd, in_fd, limit_seconds, argv0);
}
