// Paths on POSIX: what stands at a path, links followed to their end,
// resolved paths, the program's own path and the current directory.
#include "platform_posix.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace seam;

int plat_path_kind(const char *path) {
    struct stat st;
    if (lstat(path, &st) != 0) return errno == ENOENT ? 0 : -1;
    if (S_ISREG(st.st_mode)) return 1;
    if (S_ISDIR(st.st_mode)) return 2;
    return S_ISLNK(st.st_mode) ? 3 : 4;
}

namespace seam {
std::string link_target(const std::string &path) {
    std::string target(256, '\0');
    for (;;) {
        ssize_t n = readlink(path.c_str(), &target[0], target.size());
        if (n < 0) return std::string();
        if (static_cast<size_t>(n) < target.size()) {
            target.resize(static_cast<size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

std::string link_next(const std::string &p, const std::string &target) {
    size_t slash = p.find_last_of('/');
    return target[0] == '/' || slash == std::string::npos ? target : p.substr(0, slash + 1) + target;
}
} // namespace seam

std::string plat_final_path(const char *path) {
    std::string p = path;
    for (int links = 0; links < 40; links++) {
        std::string target = link_target(p);
        if (target.empty()) break;
        p = link_next(p, target);
    }
    return p;
}

std::string plat_resolved_path(const char *path) {
    std::string p = plat_final_path(path);
    size_t slash = p.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        dir = p;
        name.clear();
    }
    char *real = realpath(dir.c_str(), nullptr);
    std::string out = real ? real : plat_absolute_path(dir.c_str());
    free(real);
    if (!name.empty()) out += (out.empty() || out.back() != '/' ? "/" : "") + name;
    return out;
}

// The running executable's file as the system reports it, or "" when it
// does not.
static std::string running_executable() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// The first file name in a directory of PATH that the shell would run,
// not resolving links, or "" when there is none. An empty entry stands for
// the current directory.
static std::string search_path(const char *name) {
    const char *env = getenv("PATH");
    std::string path;
    if (env) {
        path = env;
    } else {
        size_t n = confstr(_CS_PATH, nullptr, 0);
        if (n > 0) {
            path.resize(n);
            confstr(_CS_PATH, &path[0], n);
            path.resize(n - 1);
        }
    }
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        std::string file = (dir.empty() ? "." : dir) + "/" + name;
        struct stat st;
        if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0)
            return file;
        start = end + 1;
    }
    return std::string();
}

static bool same_file(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string plat_self_path(const char *argv0) {
    if (std::strchr(argv0, '/')) return argv0;
    std::string exe = running_executable();
    // A name found through PATH counts only when it is this very program,
    // so that a tool started some other way does not take another's files.
    if (*argv0) {
        std::string found = search_path(argv0);
        if (!found.empty() && (exe.empty() || same_file(found, exe))) return found;
    }
    return exe.empty() ? std::string(argv0) : exe;
}

std::string plat_current_dir() {
    std::string dir(4096, '\0');
    while (!getcwd(&dir[0], dir.size())) {
        if (errno != ERANGE) return std::string();
        dir.resize(dir.size() * 2);
    }
    dir.resize(std::strlen(dir.c_str()));
    return dir;
}

std::string plat_absolute_path(const char *path) {
    if (path[0] == '/') return path;
    std::string dir = plat_current_dir();
    if (dir.empty()) return path;
    std::string p(path);
    while (p.compare(0, 2, "./") == 0) p.erase(0, 2);
    return dir + (dir.back() == '/' ? "" : "/") + p;
}

int plat_is_file(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

int plat_is_dir_sep(char c) {
    return c == '/';
}

char plat_path_sep() {
    return '/';
}
