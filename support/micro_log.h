// The run log of the support library.
// micro.h includes this header with the rest of the library.
#ifndef MICRO_LOG_H
#define MICRO_LOG_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "micro_str.h"

// Run log
//
// Call setup_log once, then wrlog for every line; lines made without a
// format (a message given whole, or built in place) go through the entries
// behind it. Each line is prefixed with
// "DD/MM/YYYY HH:MM:SS [pid] " of the local time. Each line is handed to
// the system in one write before wrlog (or the entry that wrote it)
// returns: no stream buffer holds it, so a crash of the process loses no
// line written, but the system decides when it reaches the disk.

// The open log stream, or null when setup_log has not run or failed; lines
// then go to standard error. It reads and is set as a FILE *; setting it
// notes the stream's descriptor as well, so that a line does not ask for
// it. A stream given to it must stay open while it is set.
struct log_stream {
    log_stream &operator=(FILE *f);
    operator FILE *() const { return file; }
    FILE *file = nullptr;
    int fd = -1; // the descriptor of file, -1 while file is null
};
extern log_stream Log;

// Opens path for appending (created if missing, with read and write
// rights for all less the process's mask). A log may be a regular file, a
// character device (a terminal, the null device), or the pipe that
// standard output or standard error writes to (/dev/stdout); a link at the
// log's name is followed only when it belongs to the running user or to
// the owner of its directory, each link of a chain alike. Opening never
// blocks, not even on a FIFO. Anything else (a link of another user, a
// directory, another FIFO, a socket) is refused: the reason goes to
// standard error and Log stays null. On any other failure writes "Unable
// to open <path>" to standard error and leaves Log null.
void setup_log(const char *path);

// How large the log may grow. A log at least max bytes long when it is
// opened is moved aside first: to "<path>.1", the older ones to
// "<path>.2" and so on up to "<path>.<keep>", the oldest beyond that
// removed; with keep 0 it is emptied instead. max 0: no bound.
struct log_bounds {
    int64_t max = 0;
    int32_t keep = 1;
};

// What setup_log_bounded found and did.
struct log_opening {
    int64_t found = -1; // the log's length when it was opened, -1 when it could not be
    int moved = 0;      // 1 when it was moved aside or emptied
    int err = 0;        // errno of a failure to do so (the log then grows on), else 0
    // Why the bound leaves the log as it is, as words that follow "the log
    // <path>" ("is not a regular file"), or null. Set when the bound is not
    // 0 and the log is no regular file, or reached the bound but may not
    // be moved aside or emptied.
    const char *unbounded = nullptr;
    int refused = 0; // 1 when the log was refused for what it is; nothing opened
    std::string why; // then the whole message, naming the log
};

// Opens path as setup_log does, bounding it by b first. Only a regular
// file with one name, owned by the running user and reached through no
// link, is moved aside or emptied, and only while path itself still names
// the file open (looked at right before the rename or the emptying); any
// other log grows on, and unbounded says why. The log is moved aside under
// an advisory lock on it, and a run that waited for the lock opens the log
// afresh when it was moved meanwhile: runs that open one log at once move
// it aside once, and every line that a run writes stays in one of the
// logs. Old logs are shifted up to the first number free, so that the
// renames are as many as the logs kept. A refused log is left to the
// caller to report (Log null, refused and why set); "Unable to open" is
// written as setup_log does. Logs nothing itself.
log_opening setup_log_bounded(const char *path, const log_bounds &b);

// Formats one line (printf conventions) behind the time-stamp prefix and
// writes it to the log, or to standard error when the log is not open.
// Data must never be passed as fmt: log it with "%s". Lines longer than the
// 4096-byte line buffer are written whole.
void wrlog(const char *fmt, ...) MICRO_PRINTF(1, 2);

// Writes one line whose message is the len bytes at text, taken as they
// are (no format), as wrlog("%s", text) does for a string of that length.
// Messages longer than the line buffer are written whole.
void wrlog_text(const char *text, size_t len);

// Writes one line whose message is the n bytes at s between the strings
// head and tail, each taken as it is (no format), as wrlog("%s%.*s%s",
// head, n, s, tail) does. s need not end in a NUL; head and tail are
// head_len and tail_len bytes long, or, in the four-argument form, strings.
void wrlog_join_n(const char *head, size_t head_len, const char *s, size_t n, const char *tail,
                  size_t tail_len);
inline void wrlog_join(const char *head, const char *s, size_t n, const char *tail) {
    wrlog_join_n(head, std::strlen(head), s, n, tail, std::strlen(tail));
}

// Writes one line whose message is the strings head, s and tail, each taken
// as it is (no format), as wrlog("%s%s%s", head, s, tail) does.
inline void wrlog_join(const char *head, const char *s, const char *tail) {
    wrlog_join(head, s, std::strlen(s), tail);
}

// A line built in place, without a format: log_room(n) makes the prefix
// and returns where the message goes in the line buffer, with room for n
// bytes, or null when a message of n bytes does not fit there (then use
// wrlog_text). log_send(end) writes the prefix and the message up to end as
// one line, as wrlog does. Nothing else may be logged between the two
// calls.
char *log_room(size_t n);
void log_send(const char *end);

// Writes v in decimal, as "%lld" does, at p (at most 20 bytes) and returns
// the position behind it. Cannot fail.
char *log_dec(char *p, long long v);

// Writes v as at least eight upper-case hexadecimal digits, as "%08llX"
// does, at p (at most 16 bytes) and returns the position behind them.
// Cannot fail.
char *log_hex(char *p, unsigned long long v);

// Writes a, b and c as log_hex does, each followed by a space, at p (at
// most 51 bytes) and returns the position behind them. Cannot fail.
char *log_hex3(char *p, uint64_t a, uint64_t b, uint64_t c);

// Hex dump of len bytes at data into the log, one line per 16 bytes.
// len -1 dumps the NUL-terminated string data; len 0 writes nothing.
void dump(const void *data, int32_t len);

#endif
