// Range copies between open files.
#include "io/filecopy.h"

#include "console/progress.h"
#include "io/crc32c.h"
#include "platform.h"

#include <cerrno>

// Moves a range in pieces through the caller's buffer; read_full repeats short reads, so
// copy_bytes sums and writes only whole pieces.
int read_full(int fd, int64_t off, char *buf, size_t n) {
    while (n > 0) {
        int64_t r = plat_read_at(fd, off, buf, n);
        if (r <= 0) {
            // A read of 0 bytes sets no errno, so an old value would pass for a read error.
            if (r == 0) errno = 0;
            return -1;
        }
        off += r;
        buf += r;
        n -= static_cast<size_t>(r);
    }
    return 0;
}

int copy_bytes(int in, int64_t from, int out, int64_t to, int64_t count, char *buf, size_t size,
               uint32_t *sum, bool *write_failed, progress *told) {
    *write_failed = false;
    for (int64_t done = 0; done < count;) {
        int64_t left = count - done;
        // A count of 10 with a size of 4 goes as 4, 4 and 2; size must be above 0, or done would
        // never advance.
        size_t n = left < static_cast<int64_t>(size) ? static_cast<size_t>(left) : size;
        if (read_full(in, from + done, buf, n) != 0) return -1;
        // Summed before the write, so *sum also covers a piece whose write then fails.
        if (sum) *sum = crc32c(*sum, buf, n);
        if (out >= 0 && plat_write_at(out, to + done, buf, n) != static_cast<int64_t>(n)) {
            *write_failed = true;
            return -1;
        }
        done += static_cast<int64_t>(n);
        if (told) told->advance(static_cast<int64_t>(n));
    }
    return 0;
}
