// The run log: time-stamped lines appended to one file, one system call each.
#include "micro.h"
#include "platform.h"
#include "quickfmt.h"

#include <cstdarg>
#include <cstring>
#include <string>

FILE *Log = nullptr;

namespace {
// The prefix changes once a second and the process identifier never, so
// both are kept between lines instead of being asked for every time.
time_t prefix_time = -1;
int prefix_len = 0;
char prefix[64];
int pid = -1;

void make_prefix() {
    time_t now = time(nullptr);
    if (now == prefix_time) return;
    if (pid < 0) pid = plat_pid();
    struct tm t = {};
    plat_localtime(now, &t);
    prefix_len = snprintf(prefix, sizeof prefix, "%02d/%02d/%04d %02d:%02d:%02d [%d] ", t.tm_mday,
                          t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, pid);
    prefix_time = now;
}
} // namespace

void setup_log(const char *path) {
    Log = fopen(path, "a");
    if (!Log) fprintf(stderr, "Unable to open %s\n", path);
}

void wrlog(const char *fmt, ...) {
    enum { line_size = 4096 };
    char line[line_size];
    make_prefix();
    std::memcpy(line, prefix, static_cast<size_t>(prefix_len));
    size_t room = line_size - static_cast<size_t>(prefix_len);

    // The arguments are taken afresh for each way of formatting that is
    // tried, not copied up front: a copy of them costs every line a stall.
    va_list ap;
    va_start(ap, fmt);
    int n = -1;
    if (fmt[0] == '%' && fmt[1] == 's' && fmt[2] == '\0') {
        // A line made by the caller: copied as it is.
        const char *s = va_arg(ap, const char *);
        size_t len = s ? std::strlen(s) : room;
        if (len < room) {
            std::memcpy(line + prefix_len, s, len);
            n = static_cast<int>(len);
        }
    } else {
        n = quick_format(line + prefix_len, room, fmt, ap);
    }
    va_end(ap);
    if (n < 0) {
        va_start(ap, fmt);
        n = vsnprintf(line + prefix_len, room, fmt, ap);
        va_end(ap);
        if (n < 0) n = 0;
    }

    // The whole line goes out in one write: through the stream's descriptor,
    // so that no stream buffer splits it, and before wrlog returns.
    int fd = plat_fileno(Log ? Log : stderr);
    if (static_cast<size_t>(n) < room) {
        plat_write_all(fd, line, static_cast<size_t>(prefix_len + n));
    } else {
        std::string big(static_cast<size_t>(prefix_len + n) + 1, '\0');
        std::memcpy(&big[0], prefix, static_cast<size_t>(prefix_len));
        va_start(ap, fmt);
        vsnprintf(&big[static_cast<size_t>(prefix_len)], static_cast<size_t>(n) + 1, fmt, ap);
        va_end(ap);
        plat_write_all(fd, big.data(), static_cast<size_t>(prefix_len + n));
    }
}

void dump(const void *data, int32_t len) {
    const unsigned char *p = static_cast<const unsigned char *>(data);
    size_t left = len == -1 ? std::strlen(static_cast<const char *>(data))
                  : len > 0 ? static_cast<size_t>(len)
                            : 0;
    for (size_t o = 0; left > 0;) {
        size_t k = left < 16 ? left : 16;
        char line[128];
        int n = snprintf(line, sizeof line, "%04X ", static_cast<unsigned>(o));
        for (size_t i = 0; i < 16; i++)
            n += i < k ? snprintf(line + n, sizeof line - n, "%02X ", p[o + i])
                       : snprintf(line + n, sizeof line - n, "   ");
        line[n++] = '*';
        for (size_t i = 0; i < 16; i++)
            line[n++] = i >= k ? ' ' : p[o + i] >= 0x20 && p[o + i] <= 0x7E ? p[o + i] : '.';
        line[n++] = '*';
        line[n++] = '\n';
        line[n] = '\0';
        wrlog("%s", line);
        o += k;
        left -= k;
    }
}
