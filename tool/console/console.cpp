// Reports on standard error, one line each, beginning "retextor: ", and the
// helpers that make report lines.
#include "console/console.h"

#include "platform.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {
// Builds printf-style reports and sends them to standard error, where a status line may be
// standing that is redrawn in place. status_len ties the two together: show_status raises it, and
// the next report or clear_status blanks that many columns and resets it. console_log_name has to
// run before say_see_log or stop for them to mention the log.
std::string log_name; // "" until console_log_name names it
bool log_named = false;
size_t status_len = 0; // the length of the status line shown, 0 for none

// What clears the status line shown, "" when none is, in front of the
// line that takes its place.
std::string unstatus() {
    // Forgets the length at once, so the caller must write the bytes returned. A length of 3 gives
    // a CR, three spaces and a CR.
    if (status_len == 0) return std::string();
    std::string blank = "\r" + std::string(status_len, ' ') + "\r";
    status_len = 0;
    return blank;
}

void say_line(const char *fmt, va_list ap) {
    va_list again;
    // Measuring consumes ap; the second pass reads this copy.
    va_copy(again, ap);
    int n = vsnprintf(nullptr, 0, fmt, ap);
    std::string line = unstatus();
    line += "retextor: ";
    if (n > 0) {
        size_t head = line.size();
        line.resize(head + static_cast<size_t>(n) + 1);
        vsnprintf(&line[head], static_cast<size_t>(n) + 1, fmt, again);
        line.resize(head + static_cast<size_t>(n));
    }
    va_end(again);
    line += '\n';
    fflush(stdout);
    plat_write_all(plat_fileno(stderr), line.data(), line.size());
}
} // namespace

std::string format(const char *fmt, ...) {
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (n < 0) return std::string();
    // n leaves out the NUL: 1023 bytes still fit in line, 1024 need the second pass.
    if (static_cast<size_t>(n) < sizeof line) return line;
    std::string big(static_cast<size_t>(n) + 1, '\0');
    va_start(ap, fmt);
    vsnprintf(&big[0], big.size(), fmt, ap);
    va_end(ap);
    big.resize(static_cast<size_t>(n));
    return big;
}

const char *err_text(int err) {
    return err ? plat_errtext(err) : "unexpected end of file";
}

std::string io_failed(bool write, const char *name, int64_t at, int err) {
    return format("%s failed at %08llX in %s: %s", write ? "Write" : "Read", hex(at), name,
                  err_text(err));
}

void console_log_name(const char *name) {
    // Kept apart from log_name, so an empty name still counts as named and only null turns the
    // mention off.
    log_named = name != nullptr;
    log_name = name ? name : "";
}

void say(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    say_line(fmt, ap);
    va_end(ap);
}

void say_see_log() {
    if (!log_named) return;
    if (Log)
        say("see %s", log_name.c_str());
    else
        say("the log %s could not be opened; its lines went to standard error", log_name.c_str());
}

int stop(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    say_line(fmt, ap);
    va_end(ap);
    say_see_log();
    return 1;
}

int stop_with(std::string *why, const std::string &reason) {
    if (why) *why = reason;
    // Passed as an argument so that a '%' in reason is not read as a directive.
    return stop("%s", reason.c_str());
}

void show_status(const std::string &text) {
    std::string line = "\r" + text;
    // What is left of a longer line is blanked, and stays to be cleared.
    if (text.size() < status_len) line.append(status_len - text.size(), ' ');
    // Never shrinks here: after 10 bytes, a text of 4 gets 6 blanks and the length stays 10.
    status_len = std::max(status_len, text.size());
    plat_write_all(plat_fileno(stderr), line.data(), line.size());
}

void clear_status() {
    std::string blank = unstatus();
    if (!blank.empty()) plat_write_all(plat_fileno(stderr), blank.data(), blank.size());
}

void report_line(const std::string &line) {
    // Must precede the printf, or the line would land on the status line when both streams share a
    // screen.
    clear_status();
    printf("%s\n", line.c_str());
    fflush(stdout);
    wrlog("%s\n", line.c_str());
    say("%s", line.c_str());
}

void report_with(std::string *why, const std::string &line) {
    if (why) *why = line;
    report_line(line);
}
