// The texts and lines that the replacement pass reports.
#include "report.h"

#include "console.h"
#include "platform.h"
#include "retextor.h"

#include <cstdarg>
#include <cstdio>

// Formats into the stack buffer first; vsnprintf returns the full length even when it cuts the
// text, so a text of 1023 bytes is returned from there and one of 1024 is formatted again at its
// exact size.
std::string format(const char *fmt, ...) {
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < sizeof line) return line;
    // One byte more than the text, for the terminating null that vsnprintf writes; the resize
    // below drops it.
    std::string big(static_cast<size_t>(n) + 1, '\0');
    // The first vsnprintf used up ap, so the arguments must be started afresh.
    va_start(ap, fmt);
    vsnprintf(&big[0], big.size(), fmt, ap);
    va_end(ap);
    big.resize(static_cast<size_t>(n));
    return big;
}

std::string io_failed(bool write, const char *name, int64_t at, int err) {
    return format("%s failed at %08llX in %s: %s", write ? "Write" : "Read", hex(at), name,
                  err ? plat_errtext(err) : "unexpected end of file");
}

// With changed false, kept plays no part; with it true, a null kept means that no file with the
// old bytes is named.
void report_failure(const std::string &what, const char *name, bool changed, const char *kept) {
    std::string line = what + "; ";
    if (!changed)
        line += "nothing changed";
    else if (!kept)
        line += std::string(name) + " is left incomplete";
    else
        line += std::string(name) + " is left incomplete; " + kept +
                " holds its old bytes for the next run";
    report_line(line);
}

void report_line(const std::string &line) {
    // The line goes in as an argument, never as the format, since a file name in it may hold a
    // percent sign.
    printf("%s\n", line.c_str());
    fflush(stdout);
    wrlog("%s\n", line.c_str());
    say("%s", line.c_str());
}

void report_copy_check(int64_t cl1, int64_t bl1, int64_t al1, int64_t d2, int64_t cl2) {
    std::string line =
        format("Error! cl1=%lld bl1=%lld al1=%lld d2=%lld cl2=%lld\n", static_cast<long long>(cl1),
               static_cast<long long>(bl1), static_cast<long long>(al1), static_cast<long long>(d2),
               static_cast<long long>(cl2));
    const char *should = "Should be cl1==bl1, al1==0, d2==0, cl2==0\n";
    wrlog("%s", line.c_str());
    wrlog("%s", should);
    printf("%s%s", line.c_str(), should);
}

void report_length(int64_t ll0, int64_t ll1, int64_t l2, int64_t l3) {
    // The larger sum is printed first so that the last difference is never negative: l2=100 and
    // l3=130 give 30, and so do 130 and 100 in the other branch. Equal sums take the other branch
    // and give 0.
    if (l3 > l2)
        wrlog("ERROR! ll0=%08llX ll1=%08llX (%lld) l3=%lld l2=%lld (%lld)\n", hex(ll0), hex(ll1),
              static_cast<long long>(ll1 - ll0), static_cast<long long>(l3),
              static_cast<long long>(l2), static_cast<long long>(l3 - l2));
    else
        wrlog("ERROR! ll0=%08llX ll1=%08llX (%lld) l2=%lld l3=%lld (%lld)\n", hex(ll0), hex(ll1),
              static_cast<long long>(ll0 - ll1), static_cast<long long>(l2),
              static_cast<long long>(l3), static_cast<long long>(l2 - l3));
}

void report_absent(const tag_dir &src, run_counts *c) {
    for (const tag_entry *s = src.first; s; s = s->next) {
        // count_source does the counting; a changed c->unused after the call is what marks this
        // entry as one to warn about.
        int64_t unused = c->unused;
        count_source(c, s);
        if (c->unused != unused)
            wrlog_join("Warning: Tag '", s->name, name_len(s->name), "' absents at destination\n");
    }
}
