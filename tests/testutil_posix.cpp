// The helpers of testutil.h that differ between systems: POSIX forms.
#include "testutil.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

const char *const tool_exe = "retextor";
const char *const dir_sep = "/";
const char *const null_device = "/dev/null";

std::string make_temp_dir() {
    const char *tmp = getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, so tmpl holds the real
    // name afterwards.
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/retextor-test-XXXXXX";
    if (!mkdtemp(&tmpl[0])) throw std::runtime_error("mkdtemp failed");
    remove_at_exit(tmpl);
    return tmpl;
}

bool file_exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void remove_tree(const std::string &path) {
    // The error_code form reports failure without throwing. That matters in the destructor of
    // removals, where an exception would end the program.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

void make_executable(const std::string &path) {
    chmod(path.c_str(), 0755);
}

long long mtime_ns(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return -1;
    // The LL factor keeps the product in 64 bits: 2 s and 5 ns give 2000000005.
    return st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

void set_mtime(const std::string &path, long long seconds) {
    // The first entry is the access time, the second the modification time.
    struct timespec times[2] = {{static_cast<time_t>(seconds), 0},
                                {static_cast<time_t>(seconds), 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::string test_program() {
    char path[4096];
    // readlink adds no terminator, so the string is built from the count; a failure gives an empty
    // string.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

void set_env(const char *name, const std::string &value) {
    if (value.empty())
        unsetenv(name);
    else
        setenv(name, value.c_str(), 1);
}

void use_utc_zone() {
    setenv("TZ", "UTC", 1);
    // localtime_r need not look at TZ again by itself, so the change is taken up here.
    tzset();
}

namespace {
// The files the tests write get the rights of the usual mask whatever the
// caller's: a settings file that its group may write is refused, and a
// mask of 002 would make every test's settings file such a one.
[[maybe_unused]] const mode_t caller_mask = umask(022);
} // namespace

namespace {
// Runs exe in cwd with standard input from in_fd (/dev/null when -1).
run_result run_child(const std::string &exe, const std::vector<std::string> &args,
                     const std::string &cwd, int in_fd, unsigned limit_seconds,
                     long long limit_fsize, const char *argv0) {
    // Output goes to files and not pipes, so a child that writes much cannot block while the
    // parent waits. cwd must be absolute, because the child opens these paths after its chdir.
    std::string out_path = cwd + "/.stdout", err_path = cwd + "/.stderr";
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // _exit skips the destructors, among them the one that removes the parent's temporary
        // directories.
        if (chdir(cwd.c_str()) != 0) _exit(127);
        int in = in_fd >= 0 ? in_fd : open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (limit_fsize > 0) {
            // The limit covers the two output files as well. A write past it raises SIGXFSZ, which
            // by default ends the child.
            struct rlimit rl = {static_cast<rlim_t>(limit_fsize), static_cast<rlim_t>(limit_fsize)};
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        // A pending alarm survives execv, so it runs against the program started below.
        if (limit_seconds > 0) alarm(limit_seconds);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(argv0 ? argv0 : exe.c_str()));
        for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        // execv returns just when it fails, and the child then ends with 127.
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    run_result r;
    // An exit with 3 gives 3; an end by signal 9 gives 128 + 9 = 137.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = from_text(read_file(out_path));
    r.err = from_text(read_file(err_path));
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return r;
}
} // namespace

void make_pipe(int p[2]) {
    if (pipe(p) != 0) throw std::runtime_error("pipe failed");
    // The flag closes the descriptor at execv, not at fork. A read end passed as in_fd still
    // works, as dup2 clears the flag on the copy at 0. An inherited write end would keep the
    // reader from ever seeing the end of input.
    fcntl(p[0], F_SETFD, FD_CLOEXEC);
    fcntl(p[1], F_SETFD, FD_CLOEXEC);
}

int fork_quiet(const std::string &dir) {
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        if (chdir(dir.c_str()) != 0 || null < 0) _exit(127);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
    }
    // The child returns into the caller's code as a copy of the whole test program, so the caller
    // must end it with _exit.
    return pid;
}

bool utc_breakdown(time_t t, struct tm *out) {
    return gmtime_r(&t, out) != nullptr;
}

bool utc_normalise(struct tm *t) {
    // timegm also writes the normalised fields back into *t: 32 January becomes 1 February.
    return timegm(t) != static_cast<time_t>(-1);
}

run_result run_program(const std::string &exe, const std::vector<std::string> &args,
                       const std::string &cwd, long long limit_fsize, const char *argv0) {
    // -1 selects /dev/null as input, and 0 seconds sets no alarm.
    return run_child(exe, args, cwd, -1, 0, limit_fsize, argv0);
}

run_result run_program_fd(const std::string &exe, const std::vector<std::string> &args,
                          const std::string &cwd, int in_fd, unsigned limit_seconds,
                          const char *argv0) {
    return run_child(exe, args, cwd, in_fd, limit_seconds, 0, argv0);
}
