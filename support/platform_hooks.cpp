// The seam's test hooks, shared by its implementations: injected faults,
// slow reads, the crash countdown and the recorder of changes.
#include "platform.h"

#include <cerrno>
#include <chrono>
#include <thread>

int plat_fail_read = 0;
int plat_fail_write = 0;
int plat_fail_change = 0;
long plat_slow_read_us = 0;
long plat_crash_at = 0;
void (*plat_recorder)(const plat_change &c) = nullptr;

int plat_fault_due(int *count) {
    if (*count <= 0 || --*count > 0) return 0;
    errno = EIO;
    return 1;
}

void plat_read_wait() {
    if (plat_slow_read_us > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(plat_slow_read_us));
}

int plat_crash_due() {
    return plat_crash_at > 0 && --plat_crash_at == 0;
}

void plat_tell(const plat_change &c) {
    if (plat_recorder) plat_recorder(c);
}
