// The least work a merge run can do, timed: read the source once, copy the
// destination once, and write the run's log one line per system call. The
// log lines are those of a real run, loaded before the clock starts. With
// SIZE the copy goes on past the destination's end up to SIZE bytes, as a
// merge that makes the file grow writes them; with "-" for COPY the
// destination is only read, as by a merge that changes nothing.
//
// With -j FROM it also does the durable work of a merge under a journal:
// before the copy, the destination's bytes from FROM on are copied into
// COPY-journal, which is flushed to the disk with its directory; the copy
// is flushed too, then the journal removed and the directory flushed.
//
//     floor [-j FROM] SOURCE DESTINATION COPY|- LOG_IN LOG_OUT [SIZE]
// Prints the seconds taken, on the clock and of processor time.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

enum { block = 1 << 20 };

double now(clockid_t clock = CLOCK_MONOTONIC) {
    timespec t;
    clock_gettime(clock, &t);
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

bool put(int to, const char *data, size_t n) {
    return write(to, data, n) == static_cast<ssize_t>(n) || fail("write");
}

// Reads path to its end, or copies it to to when to is not negative, and
// then writes on up to size bytes in all.
bool pass(const char *path, int to, std::vector<char> &buf, long long size) {
    int fd = open(path, O_RDONLY);
    if (fd < 0) return fail(path);
    ssize_t n;
    long long done = 0;
    while ((n = read(fd, buf.data(), buf.size())) > 0) {
        if (to >= 0 && !put(to, buf.data(), static_cast<size_t>(n))) return false;
        done += n;
    }
    close(fd);
    if (n != 0) return fail(path);
    for (long long k; done < size; done += k) {
        k = size - done < static_cast<long long>(buf.size()) ? size - done : buf.size();
        if (!put(to, buf.data(), static_cast<size_t>(k))) return false;
    }
    return true;
}

// Flushes the directory that holds path.
bool sync_dir(const std::string &path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return fail(dir.c_str());
    bool ok = fsync(fd) == 0 || fail("fsync");
    close(fd);
    return ok;
}

// Copies the bytes of path from from on into journal and flushes it and its
// directory.
bool save(const char *path, long long from, const std::string &journal, std::vector<char> &buf) {
    int in = open(path, O_RDONLY);
    int out = open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0) return fail(journal.c_str());
    ssize_t n;
    for (off_t at = from; (n = pread(in, buf.data(), buf.size(), at)) > 0; at += n)
        if (!put(out, buf.data(), static_cast<size_t>(n))) return false;
    close(in);
    bool ok = n == 0 && (fsync(out) == 0 || fail("fsync"));
    return close(out) == 0 && ok && sync_dir(journal);
}

} // namespace

int main(int argc, char **argv) {
    long long from = -1;
    if (argc > 2 && std::strcmp(argv[1], "-j") == 0) {
        from = atoll(argv[2]);
        argc -= 2;
        argv += 2;
    }
    if (argc != 6 && argc != 7) {
        fprintf(stderr, "usage: floor [-j FROM] SOURCE DESTINATION COPY|- LOG_IN LOG_OUT [SIZE]\n");
        return 2;
    }
    bool read_only = std::string(argv[3]) == "-";
    long long size = argc > 6 && !read_only ? atoll(argv[6]) : 0;
    std::string log;
    if (!load(argv[4], log)) return 1;
    std::vector<std::pair<size_t, size_t>> lines;
    for (size_t at = 0, end; at < log.size(); at = end) {
        end = log.find('\n', at);
        end = end == std::string::npos ? log.size() : end + 1;
        lines.emplace_back(at, end - at);
    }
    std::vector<char> buf(block);

    double start = now(), start_cpu = now(CLOCK_PROCESS_CPUTIME_ID);
    if (!pass(argv[1], -1, buf, 0)) return 1;
    if (read_only) {
        if (!pass(argv[2], -1, buf, 0)) return 1;
    } else {
        std::string journal = std::string(argv[3]) + "-journal";
        if (from >= 0 && !save(argv[2], from, journal, buf)) return 1;
        int copy = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (copy < 0) return fail(argv[3]), 1;
        if (!pass(argv[2], copy, buf, size)) return 1;
        if (from >= 0 && fsync(copy) != 0) return fail("fsync"), 1;
        if (close(copy) != 0) return 1;
        if (from >= 0 && (unlink(journal.c_str()) != 0 || !sync_dir(journal))) return 1;
    }
    int out = open(argv[5], O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out < 0) return fail(argv[5]), 1;
    for (const auto &l : lines)
        if (write(out, log.data() + l.first, l.second) != static_cast<ssize_t>(l.second))
            return fail("write"), 1;
    close(out);
    printf("%.4f %.4f\n", now() - start, now(CLOCK_PROCESS_CPUTIME_ID) - start_cpu);
    return 0;
}
