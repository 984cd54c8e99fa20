// The texts and lines that the replacement pass reports.
#include "report/pass_log.h"

#include "console/console.h"
#include "micro.h"

#include <cstdio>
#include <cstring>

// Builds the replacement pass's messages and hands them to the console and log helpers. The
// functions share no state here and each can be called alone. Failures go through report_with, the
// check lines through wrlog, and the per-region line straight into the log's own buffer where it
// has room. report_absent also returns its count, which count_source_dir takes as unused.
void report_failure(const std::string &what, const char *name, bool changed, const char *kept,
                    std::string *why) {
    std::string line = what + "; ";
    // kept matters only once changed is true: a journal passed with changed false still ends in
    // "nothing changed".
    if (!changed)
        line += "nothing changed";
    else if (!kept)
        line += std::string(name) + " is left incomplete";
    else
        line += std::string(name) + " is left incomplete; " + kept +
                " holds its old bytes for the next run";
    report_with(why, line);
}

void log_region(const char *name, size_t n) {
    // Built in place: the line is logged for every region.
    static const char head[] = "<Tag>";
    const size_t h = sizeof head - 1;
    char *p = log_room(h + n + 1);
    // Without room in place, the same bytes go out through the joining call, so the line is not
    // lost.
    if (!p) return wrlog_join_n(head, h, name, n, "\n", 1);
    std::memcpy(p, head, h);
    std::memcpy(p + h, name, n);
    p[h + n] = '\n';
    // log_send takes the end of the written bytes: for a two-byte name that is p + 8, five for the
    // head, two for the name, one for the newline.
    log_send(p + h + n + 1);
}

void report_copy_check(int64_t cl1, int64_t bl1, int64_t al1, int64_t d2) {
    std::string line = format("Error! cl1=%lld bl1=%lld al1=%lld d2=%lld cl2=0\n",
                              static_cast<long long>(cl1), static_cast<long long>(bl1),
                              static_cast<long long>(al1), static_cast<long long>(d2));
    const char *should = "Should be cl1==bl1, al1==0, d2==0, cl2==0\n";
    wrlog("%s", line.c_str());
    wrlog("%s", should);
    clear_status();
    printf("%s%s", line.c_str(), should);
}

void report_length(int64_t ll0, int64_t ll1, int64_t l2, int64_t l3) {
    // Both bracketed differences are turned so that the expected change is not negative; equal
    // lengths take the second form. With ll0=100, ll1=95, l2=10, l3=4 it prints (5) and (6), the
    // actual and the due shrinkage.
    if (l3 > l2)
        wrlog("ERROR! ll0=%08llX ll1=%08llX (%lld) l3=%lld l2=%lld (%lld)\n", hex(ll0), hex(ll1),
              static_cast<long long>(ll1 - ll0), static_cast<long long>(l3),
              static_cast<long long>(l2), static_cast<long long>(l3 - l2));
    else
        wrlog("ERROR! ll0=%08llX ll1=%08llX (%lld) l2=%lld l3=%lld (%lld)\n", hex(ll0), hex(ll1),
              static_cast<long long>(ll0 - ll1), static_cast<long long>(l2),
              static_cast<long long>(l3), static_cast<long long>(l2 - l3));
}

int64_t report_absent(const tag_dir &src, std::vector<const tag_entry *> *unused) {
    int64_t n = 0;
    for (const tag_entry *s = src.first; s; s = s->next) {
        if ((s->flags & tag_has_text) && !(s->flags & tag_copied)) {
            wrlog_join("Warning: Tag '", s->name, name_len(s->name), "' absents at destination\n");
            if (unused) unused->push_back(s);
            n++;
        }
    }
    return n;
}
