// Fault injection for the tests, shared by the seam's implementations.
#include "platform.h"

#include <cerrno>

int plat_fail_read = 0;
int plat_fail_write = 0;

int plat_fault_due(int *count) {
    if (*count <= 0 || --*count > 0) return 0;
    errno = EIO;
    return 1;
}
