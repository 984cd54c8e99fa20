// The rest of the system on POSIX: error texts, the environment, the
// process id, the clock, the signals that interrupt a run and the files
// removed when one ends it.
#include "platform_posix.h"

#include <atomic>
#include <cerrno>
#include <climits>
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

namespace {
// The files to remove when a signal ends the process, each slot free (0),
// being filled (1), noted (2) or being removed (3); a slot the handler took
// is never freed, for the process is ending. Each keeps the process that
// noted it, so that a child forked before it runs another program leaves
// its parent's files alone. The handler calls only unlink, getpid, signal
// and raise, and atomics that take no lock.
const int slots = 8;
std::atomic<int> slot_state[slots];
pid_t slot_owner[slots];
char slot_path[slots][PATH_MAX];
bool handler_set = false;

const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

void remove_and_reraise(int sig) {
    seam::remove_noted();
    signal(sig, SIG_DFL);
    raise(sig);
}

// Takes the signals that end the process and that it neither ignores nor
// handles itself; the handler stays, for it ends the process as the
// default would.
void set_handler() {
    handler_set = true;
    struct sigaction sa = {};
    sa.sa_handler = remove_and_reraise;
    sigemptyset(&sa.sa_mask);
    for (int sig : ending_signals) sigaddset(&sa.sa_mask, sig);
    sa.sa_flags = SA_RESTART;
    for (int sig : ending_signals) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) &&
            old.sa_handler == SIG_DFL)
            sigaction(sig, &sa, nullptr);
    }
}
} // namespace

void seam::remove_noted() {
    int saved = errno;
    pid_t self = getpid();
    for (int i = 0; i < slots; i++) {
        int noted = 2;
        if (slot_owner[i] == self && slot_state[i].compare_exchange_strong(noted, 3))
            unlink(slot_path[i]);
    }
    errno = saved;
}

int plat_remove_on_interrupt(const char *path) {
    size_t n = std::strlen(path);
    if (n >= PATH_MAX) return -1;
    if (!handler_set) set_handler();
    for (int i = 0; i < slots; i++) {
        int free_slot = 0;
        if (!slot_state[i].compare_exchange_strong(free_slot, 1)) continue;
        std::memcpy(slot_path[i], path, n + 1);
        slot_owner[i] = getpid();
        slot_state[i].store(2);
        return i;
    }
    return -1;
}

void plat_forget_on_interrupt(int slot) {
    if (slot < 0 || slot >= slots) return;
    int noted = 2;
    slot_state[slot].compare_exchange_strong(noted, 0);
}

void plat_ignore_file_size_signal() {
    signal(SIGXFSZ, SIG_IGN);
}
