#include "testutil.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Removes the test's temporary directories when the test program ends.
struct temp_dirs {
    std::vector<std::string> paths;
    ~temp_dirs() {
        std::error_code ec;
        for (const auto &p : paths) std::filesystem::remove_all(p, ec);
    }
} created;
} // namespace

std::string make_temp_dir() {
    const char *tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/retextor-test-XXXXXX";
    if (!mkdtemp(&tmpl[0])) throw std::runtime_error("mkdtemp failed");
    created.paths.push_back(tmpl);
    return tmpl;
}

void write_file(const std::string &path, const std::string &bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool file_exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

namespace {
// Runs exe in cwd with standard input from in_fd (/dev/null when -1).
run_result run_child(const std::string &exe, const std::vector<std::string> &args,
                     const std::string &cwd, int in_fd, unsigned limit_seconds,
                     long long limit_fsize, const char *argv0) {
    std::string out_path = cwd + "/.stdout", err_path = cwd + "/.stderr";
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(127);
        int in = in_fd >= 0 ? in_fd : open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (limit_fsize > 0) {
            struct rlimit rl = {static_cast<rlim_t>(limit_fsize), static_cast<rlim_t>(limit_fsize)};
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        if (limit_seconds > 0) alarm(limit_seconds);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(argv0 ? argv0 : exe.c_str()));
        for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    run_result r;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return r;
}
} // namespace

run_result run_program(const std::string &exe, const std::vector<std::string> &args,
                       const std::string &cwd, long long limit_fsize, const char *argv0) {
    return run_child(exe, args, cwd, -1, 0, limit_fsize, argv0);
}

run_result run_program_fd(const std::string &exe, const std::vector<std::string> &args,
                          const std::string &cwd, int in_fd, unsigned limit_seconds,
                          const char *argv0) {
    return run_child(exe, args, cwd, in_fd, limit_seconds, 0, argv0);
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
    return pid;
}

std::string tool_dir(const char *settings) {
    std::string dir = make_temp_dir();
    write_file(dir + "/retextor", read_file(RETEXTOR_BIN));
    chmod((dir + "/retextor").c_str(), 0755);
    if (settings) write_file(dir + "/retextor.ini", settings);
    return dir;
}

run_result run_tool(const std::string &dir, const std::vector<std::string> &args,
                    long long limit_fsize) {
    return run_program(dir + "/retextor", args, dir, limit_fsize);
}

namespace {
// Length of the log prefix "DD/MM/YYYY HH:MM:SS [pid] " at t[i], or 0 when
// none starts there.
size_t prefix_at(const std::string &t, size_t i) {
    const char *shape = "dd/dd/dddd dd:dd:dd [";
    size_t k = 0;
    for (; shape[k]; k++) {
        if (i + k >= t.size()) return 0;
        char c = t[i + k];
        if (shape[k] == 'd' ? !(c >= '0' && c <= '9') : c != shape[k]) return 0;
    }
    while (i + k < t.size() && t[i + k] >= '0' && t[i + k] <= '9') k++;
    return t.compare(i + k, 2, "] ") == 0 ? k + 2 : 0;
}
} // namespace

std::vector<std::string> log_messages(const std::string &log_text) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < log_text.size();) {
        size_t end = log_text.find('\n', i);
        if (end == std::string::npos) end = log_text.size();
        size_t body = i + prefix_at(log_text, i);
        lines.push_back(log_text.substr(body, end - body));
        i = end + 1;
    }
    return lines;
}

std::vector<std::string> log_messages_whole(const std::string &log_text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < log_text.size();) {
        size_t body = i + prefix_at(log_text, i), j = body;
        for (;;) {
            j = log_text.find('\n', j);
            if (j == std::string::npos || prefix_at(log_text, j + 1)) break;
            j++;
        }
        size_t stop = j == std::string::npos ? log_text.size() : j + 1;
        out.push_back(log_text.substr(body, stop - body));
        i = stop;
    }
    return out;
}
