// Reports on standard error, one line each, beginning "retextor: ".
#include "console.h"

#include "platform.h"
#include "retextor.h"

#include <cstdarg>
#include <string>

// Measures the text with a null buffer, then formats it into a string of that size, so a report of
// any length stays whole. If formatting fails, the prefix and line end still go out.
static void say_line(const char *fmt, va_list ap) {
    va_list again;
    // Measuring uses up ap, so the second pass needs its own copy.
    va_copy(again, ap);
    int n = vsnprintf(nullptr, 0, fmt, ap);
    std::string line("retextor: ");
    if (n > 0) {
        size_t head = line.size();
        // The extra byte takes the terminating NUL, which the resize below drops.
        line.resize(head + static_cast<size_t>(n) + 1);
        vsnprintf(&line[head], static_cast<size_t>(n) + 1, fmt, again);
        line.resize(head + static_cast<size_t>(n));
    }
    va_end(again);
    line += '\n';
    fflush(stdout);
    plat_write_all(plat_fileno(stderr), line.data(), line.size());
}

void say(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    say_line(fmt, ap);
    va_end(ap);
}

void say_see_log() {
    if (!nm_log) return;
    if (Log)
        say("see %s", nm_log);
    else
        say("the log %s could not be opened; its lines went to standard error", nm_log);
}

int stop(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    say_line(fmt, ap);
    va_end(ap);
    say_see_log();
    return 1;
}
