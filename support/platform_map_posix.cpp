// POSIX implementation of the seam's read-only views of files.
//
// A view of a file that another program truncates faults on any access past
// the new end (SIGBUS). So that no run ever ends that way, the handler that
// the first view installs looks the faulting address up among the live
// views: inside one, it puts a page of zeros in place of the lost one,
// notes where the view was damaged and returns, so that the access reads
// zeros and the reader, asking plat_map_damaged, fails as on a failed read.
// A fault anywhere else gets the disposition the signal had before and
// happens again. The table of live views is fixed in size and written only
// outside the handler, in an order that keeps every entry the handler can
// see whole.
#include "platform.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace {
struct live_view {
    char *volatile start; // nullptr while the entry is free
    volatile size_t len;
    volatile int64_t off;        // file position of start
    volatile int64_t damaged_at; // file position of the first lost byte, or -1
};
const int max_views = 16;
live_view live[max_views];

size_t page = 0;
bool handler_set = false;
struct sigaction before;

void on_bus(int sig, siginfo_t *info, void *context) {
    char *addr = static_cast<char *>(info->si_addr);
    for (live_view &v : live) {
        char *start = v.start;
        if (!start || addr < start || addr >= start + v.len) continue;
        uintptr_t lost = reinterpret_cast<uintptr_t>(addr) & ~(uintptr_t{page} - 1);
        if (mmap(reinterpret_cast<void *>(lost), page, PROT_READ,
                 MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) == MAP_FAILED)
            break;
        int64_t at = v.off + static_cast<int64_t>(reinterpret_cast<char *>(lost) - start);
        if (at < v.off) at = v.off;
        if (v.damaged_at < 0 || at < v.damaged_at) v.damaged_at = at;
        return;
    }
    (void)context;
    sigaction(sig, &before, nullptr);
}

// Installs the handler once; false when the system refuses it.
bool set_handler() {
    if (handler_set) return true;
    page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    struct sigaction sa = {};
    sa.sa_sigaction = on_bus;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    if (sigaction(SIGBUS, &sa, &before) != 0) return false;
    handler_set = true;
    return true;
}
} // namespace

int plat_map_read(int fd, int64_t off, size_t len, plat_map *m) {
    *m = plat_map();
    if (plat_map_off || len == 0 || off < 0 || !set_handler()) {
        errno = ENODEV;
        return -1;
    }
    int slot = 0;
    while (slot < max_views && live[slot].start) slot++;
    if (slot == max_views) {
        errno = ENOMEM;
        return -1;
    }
    int64_t start = off - off % static_cast<int64_t>(page);
    size_t view_len = len + static_cast<size_t>(off - start);
    void *view = mmap(nullptr, view_len, PROT_READ, MAP_SHARED, fd, start);
    if (view == MAP_FAILED) return -1;
    live_view &v = live[slot];
    v.len = view_len;
    v.off = start;
    v.damaged_at = -1;
    v.start = static_cast<char *>(view);
    m->at = static_cast<char *>(view) + (off - start);
    m->len = len;
    m->view_ = view;
    m->view_len_ = view_len;
    m->fd_ = fd;
    m->off = off;
    m->slot_ = slot;
    m->failed_ = plat_fault_due(&plat_fail_read);
    plat_count_view(fd, 1);
    return 0;
}

void plat_unmap(plat_map *m) {
    if (!m->view_) return;
    live[m->slot_].start = nullptr;
    munmap(m->view_, m->view_len_);
    plat_count_view(m->fd_, -1);
    *m = plat_map();
}

int64_t plat_map_damaged(const plat_map *m) {
    if (!m->view_) return -1;
    int64_t lost = live[m->slot_].damaged_at;
    if (m->failed_ || (lost >= 0 && lost < m->off)) return m->off;
    return lost;
}
