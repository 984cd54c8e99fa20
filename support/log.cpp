// The run log: time-stamped lines appended to one file, one system call each.
#include "micro.h"
#include "platform.h"
#include "quickfmt.h"

#include <cstdarg>
#include <cstring>
#include <string>

log_stream Log;

log_stream &log_stream::operator=(FILE *f) {
    file = f;
    fd = f ? plat_fileno(f) : -1;
    return *this;
}

namespace {
enum { line_size = 4096 };

// The line buffer. The prefix changes once a second and the process
// identifier never, so the prefix stays at the start of the buffer between
// lines and is made again only when the second has changed; each message
// is put behind it.
char line[line_size];
time_t prefix_time = -1;
size_t prefix_len = 0;
int pid = -1;

// Makes the prefix of the second now in the line buffer.
void remake_prefix(time_t now) {
    if (pid < 0) pid = plat_pid();
    struct tm t = {};
    plat_localtime(now, &t);
    int n = snprintf(line, line_size, "%02d/%02d/%04d %02d:%02d:%02d [%d] ", t.tm_mday,
                     t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, pid);
    prefix_len = n > 0 ? static_cast<size_t>(n) : 0;
    prefix_time = now;
}

// Brings the prefix in the line buffer up to the current second and
// returns the room left behind it: within a second, one look at the clock.
inline size_t make_prefix() {
    const time_t now = plat_now();
    if (now != prefix_time) remake_prefix(now);
    return line_size - prefix_len;
}

// The whole line goes out in one write: through the stream's descriptor,
// so that no stream buffer splits it, and before the caller goes on.
void send(const char *text, size_t len) {
    plat_write_all(Log.file ? Log.fd : plat_fileno(stderr), text, len);
}

// Writes the prefix and the len bytes of a message too long for the line
// buffer as one line.
void send_big(const char *text, size_t len) {
    std::string big(line, prefix_len);
    big.append(text, len);
    send(big.data(), big.size());
}

// The same for a message of the a bytes at head, the b at s and the c at
// tail: kept out of line, so that a line that fits pays nothing for it.
NEVER_INLINE void send_big_join(const char *head, size_t a, const char *s, size_t b, const char *tail,
                   size_t c) {
    std::string big = std::string(head, a) + std::string(s, b) + std::string(tail, c);
    send_big(big.data(), big.size());
}
} // namespace

char *log_room(size_t n) {
    return n < make_prefix() ? line + prefix_len : nullptr;
}

void log_send(const char *end) {
    send(line, static_cast<size_t>(end - line));
}

char *log_dec(char *p, long long v) {
    return quick_dec(p, v);
}

char *log_hex(char *p, unsigned long long v) {
    return quick_hex(p, v);
}

char *log_hex3(char *p, uint64_t a, uint64_t b, uint64_t c) {
    return quick_hex3(p, a, b, c);
}

void wrlog_text(const char *text, size_t len) {
    char *at = log_room(len);
    if (!at) return send_big(text, len);
    log_send(copy_bytes(at, text, len));
}

void wrlog_join_n(const char *head, size_t a, const char *s, size_t b, const char *tail, size_t c) {
    char *at = log_room(a + b + c);
    if (!at) return send_big_join(head, a, s, b, tail, c);
    log_send(copy_bytes(copy_bytes(copy_bytes(at, head, a), s, b), tail, c));
}

void wrlog(const char *fmt, ...) {
    // A line made by the caller: copied as it is.
    va_list ap;
    va_start(ap, fmt);
    if (fmt[0] == '%' && fmt[1] == 's' && fmt[2] == '\0') {
        const char *s = va_arg(ap, const char *);
        va_end(ap);
        if (s) return wrlog_text(s, std::strlen(s));
        va_start(ap, fmt);
    }

    // The arguments are taken afresh for each way of formatting that is
    // tried, not copied up front: a copy of them costs every line a stall.
    size_t room = make_prefix();
    char *at = line + prefix_len;
    int n = quick_format(at, room, fmt, ap);
    va_end(ap);
    if (n < 0) {
        va_start(ap, fmt);
        n = vsnprintf(at, room, fmt, ap);
        va_end(ap);
        if (n < 0) n = 0;
    }
    if (static_cast<size_t>(n) < room) return log_send(at + n);
    std::string big(static_cast<size_t>(n) + 1, '\0');
    va_start(ap, fmt);
    vsnprintf(&big[0], big.size(), fmt, ap);
    va_end(ap);
    send_big(big.data(), static_cast<size_t>(n));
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
