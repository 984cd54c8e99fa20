// The seam's test hooks, shared by its implementations: injected faults,
// the crash countdown and the recorder of changes.
#include "platform.h"

#include <cerrno>

int plat_fail_read = 0;
int plat_fail_write = 0;
long plat_crash_at = 0;
void (*plat_recorder)(const plat_change &c) = nullptr;

int plat_fault_due(int *count) {
    if (*count <= 0 || --*count > 0) return 0;
    errno = EIO;
    return 1;
}

int plat_crash_due() {
    return plat_crash_at > 0 && --plat_crash_at == 0;
}

void plat_tell(const plat_change &c) {
    if (plat_recorder) plat_recorder(c);
}

int plat_map_off = 0;

namespace {
// Live views by descriptor: few readers map at once.
struct view_count {
    int fd;
    int count;
};
view_count views[16];
} // namespace

int plat_views_of(int fd) {
    for (const view_count &v : views)
        if (v.count > 0 && v.fd == fd) return v.count;
    return 0;
}

void plat_count_view(int fd, int change) {
    view_count *free_entry = nullptr;
    for (view_count &v : views) {
        if (v.count > 0 && v.fd == fd) {
            v.count += change;
            return;
        }
        if (v.count == 0 && !free_entry) free_entry = &v;
    }
    if (change > 0 && free_entry) *free_entry = {fd, change};
}
