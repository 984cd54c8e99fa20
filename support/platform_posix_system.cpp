// The rest of the system on POSIX: error texts, the environment, the
// process id, the clock and the signals that interrupt a run.
#include "platform_posix.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

const char *plat_errtext(int err) {
    return std::strerror(err);
}

std::string plat_getenv(const char *name) {
    const char *v = getenv(name);
    return v ? v : "";
}

int plat_pid() {
    return static_cast<int>(getpid());
}

int plat_localtime(time_t t, struct tm *out) {
    return localtime_r(&t, out) ? 0 : -1;
}

time_t plat_now() {
    return time(nullptr);
}

const int interrupting_signals[] = {SIGINT, SIGTERM, SIGHUP};

static sigset_t interrupting() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : interrupting_signals) sigaddset(&set, sig);
    return set;
}

void plat_hold_signals() {
    sigset_t set = interrupting();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

void plat_release_signals() {
    sigset_t set = interrupting();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

int plat_signal_pending() {
    sigset_t pending;
    if (sigpending(&pending) != 0) return 0;
    for (int sig : interrupting_signals)
        if (sigismember(&pending, sig) == 1) return 1;
    return 0;
}

void plat_ignore_file_size_signal() {
    signal(SIGXFSZ, SIG_IGN);
}
