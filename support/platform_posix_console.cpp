// The console on POSIX: whether standard input and standard error are
// terminals, the wait for a key, and writing to a terminal, a file or a
// pipe.
#include "platform_posix.h"

#include <cerrno>
#include <csignal>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

void plat_start(int *, char ***) {}

int plat_stdin_is_console() {
    return isatty(STDIN_FILENO) ? 1 : 0;
}

int plat_stderr_console() {
    if (!isatty(STDERR_FILENO)) return 0;
    winsize ws = {};
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : 80;
}

void plat_write_all(int fd, const void *buf, size_t n) {
    const char *p = static_cast<const char *>(buf);
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}

namespace {
// The terminal's mode before the key wait, restored by raw_mode's end or,
// should a signal end the process meanwhile, by the signal's handler, which
// removes the files noted for an interrupt as well.
termios saved_mode;
volatile sig_atomic_t mode_changed = 0;

void restore_and_reraise(int sig) {
    if (mode_changed) tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    seam::remove_noted();
    signal(sig, SIG_DFL);
    raise(sig);
}

const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Single keys without echo for as long as it lives. Ctrl-C counts as a key.
struct raw_mode {
    struct sigaction old[4];
    bool installed = false;
    raw_mode() {
        if (tcgetattr(STDIN_FILENO, &saved_mode) != 0) return;
        installed = true;
        struct sigaction sa = {};
        sa.sa_handler = restore_and_reraise;
        sigemptyset(&sa.sa_mask);
        for (int i = 0; i < 4; i++) sigaction(ending_signals[i], &sa, &old[i]);
        termios raw = saved_mode;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        mode_changed = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~raw_mode() {
        if (mode_changed) tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
        mode_changed = 0;
        if (installed)
            for (int i = 0; i < 4; i++) sigaction(ending_signals[i], &old[i], nullptr);
    }
};
} // namespace

int plat_key_wait() {
    if (!isatty(STDIN_FILENO)) return -1;
    unsigned char c;
    ssize_t n;
    raw_mode mode;
    do n = read(STDIN_FILENO, &c, 1);
    while (n < 0 && errno == EINTR);
    return n == 1 ? c : -1;
}

void plat_binary_stdout() {}
