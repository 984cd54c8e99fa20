// The least work a merge run can do, timed: read the source once, copy the
// destination once, and write the run's log one line per system call. The
// log lines are those of a real run, loaded before the clock starts.
//
//     floor SOURCE DESTINATION COPY LOG_IN LOG_OUT
// Prints the seconds taken.
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

enum { block = 1 << 20 };

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

bool fail(const char *what) {
    perror(what);
    return false;
}

bool load(const char *path, std::string &out) {
    int fd = open(path, O_RDONLY);
    if (fd < 0) return fail(path);
    std::vector<char> buf(block);
    for (ssize_t n; (n = read(fd, buf.data(), buf.size())) > 0;) out.append(buf.data(), n);
    close(fd);
    return true;
}

// Reads path to its end, or copies it to to when to is not negative.
bool pass(const char *path, int to, std::vector<char> &buf) {
    int fd = open(path, O_RDONLY);
    if (fd < 0) return fail(path);
    ssize_t n;
    while ((n = read(fd, buf.data(), buf.size())) > 0)
        if (to >= 0 && write(to, buf.data(), static_cast<size_t>(n)) != n) return fail("write");
    close(fd);
    return n == 0 || fail(path);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: floor SOURCE DESTINATION COPY LOG_IN LOG_OUT\n");
        return 2;
    }
    std::string log;
    if (!load(argv[4], log)) return 1;
    std::vector<std::pair<size_t, size_t>> lines;
    for (size_t at = 0, end; at < log.size(); at = end) {
        end = log.find('\n', at);
        end = end == std::string::npos ? log.size() : end + 1;
        lines.emplace_back(at, end - at);
    }
    std::vector<char> buf(block);

    double start = now();
    if (!pass(argv[1], -1, buf)) return 1;
    int copy = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (copy < 0) return fail(argv[3]), 1;
    if (!pass(argv[2], copy, buf) || close(copy) != 0) return 1;
    int out = open(argv[5], O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out < 0) return fail(argv[5]), 1;
    for (const auto &l : lines)
        if (write(out, log.data() + l.first, l.second) != static_cast<ssize_t>(l.second))
            return fail("write"), 1;
    close(out);
    printf("%.4f\n", now() - start);
    return 0;
}
