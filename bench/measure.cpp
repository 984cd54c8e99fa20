// Runs a command with standard input, output and error on /dev/null and
// prints its wall time in seconds, its peak resident memory in KiB and the
// processor time it took (user and system) in seconds. With -t, standard
// output and error are a pseudo-terminal instead, whose every byte is read
// as a console would show it, and the bytes shown follow as a fourth
// figure (standard input stays /dev/null, so that the tool does not wait
// for a key). Last comes the count of bytes the command's reads returned
// (rchar of /proc/PID/io, taken once it has ended and before it is reaped:
// every read and positional read, from the disk or the cache; -1 where the
// system does not tell). Build with -lutil for the pseudo-terminal.
//
//     measure [-t] COMMAND [ARG...]
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs argv[0] with its output on /dev/null, or on a pseudo-terminal whose
// master side goes to *master when master is given.
static pid_t start(char **argv, int *master) {
    pid_t pid = master ? forkpty(master, nullptr, nullptr, nullptr) : fork();
    if (pid != 0) return pid;
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    int err = dup(2);
    if (!master) {
        dup2(null, 1);
        dup2(null, 2);
    }
    fcntl(err, F_SETFD, FD_CLOEXEC);
    execv(argv[0], argv);
    dup2(err, 2);
    perror(argv[0]);
    _exit(127);
}

// The bytes the reads of process pid returned, or -1 when unknown.
static long long bytes_read(pid_t pid) {
    char path[64], line[128];
    snprintf(path, sizeof path, "/proc/%ld/io", static_cast<long>(pid));
    FILE *f = fopen(path, "r");
    long long n = -1;
    while (f && fgets(line, sizeof line, f))
        if (sscanf(line, "rchar: %lld", &n) == 1) break;
    if (f) fclose(f);
    return n;
}

int main(int argc, char **argv) {
    bool terminal = argc > 1 && std::strcmp(argv[1], "-t") == 0;
    if (argc < 2 + terminal) {
        fprintf(stderr, "usage: measure [-t] COMMAND [ARG...]\n");
        return 2;
    }
    double start_time = now();
    int master = -1;
    pid_t pid = start(argv + 1 + terminal, terminal ? &master : nullptr);
    if (pid < 0) return perror("fork"), 1;
    // The terminal's master side fails once the child has closed its side.
    long shown = 0;
    while (terminal) {
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        shown += n;
    }
    // The count of an ended process stays readable until it is reaped.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0)
        if (errno != EINTR) return perror("waitid"), 1;
    long long read_bytes = bytes_read(pid);
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) < 0) return perror("wait4"), 1;
    double took = now() - start_time;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "measure: %s ended with status %d\n", argv[1 + terminal], status);
        return 1;
    }
    double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                 static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
    if (terminal)
        printf("%.4f %ld %.4f %ld %lld\n", took, ru.ru_maxrss, cpu, shown, read_bytes);
    else
        printf("%.4f %ld %.4f %lld\n", took, ru.ru_maxrss, cpu, read_bytes);
    return 0;
}
