// The progress line: its text, what the scans and the pass tell it, and,
// end to end, where it shows (a console) and where not a byte of it goes.
#include "console/progress.h"
#include "rewrite/pass.h"
#include "scan/dir.h"

#include "micro.h"
#include "pairs.h"
#include "platform.h"
#include "retextor.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <memory>
#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

TEST(Progress, LineTellsTheStepItsBytesItsShareAndOnceSteadyTheTimeLeft) {
    const int64_t kib = 1024, mib = kib * kib, gib = mib * kib;
    struct {
        const char *name;
        int64_t done, total;
        double seconds;
        int width;
        const char *line;
    } cases[] = {
        {"reading the source", 0, 0, 0, 80, "retextor: reading the source: 0 KiB"},
        {"reading the source", 3 * mib, 0, 5, 80, "retextor: reading the source: 3.0 MiB"},
        {"reading the source", 1000, 300000, 0.5, 80,
         "retextor: reading the source: 1 of 293 KiB (0%)"},
        {"rewriting", mib, 2 * mib, 1.5, 80, "retextor: rewriting: 1.0 of 2.0 MiB (50%)"},
        {"rewriting", mib, 2 * mib, 2, 80,
         "retextor: rewriting: 1.0 of 2.0 MiB (50%), about 2 s left"},
        {"saving the journal", gib, 3 * gib, 10, 80,
         "retextor: saving the journal: 1.00 of 3.00 GiB (33%), about 20 s left"},
        {"rewriting", mib, 101 * mib, 4, 80,
         "retextor: rewriting: 1.0 of 101.0 MiB (0%), about 7 min left"},
        {"rewriting", 990 * kib, 1000 * kib, 10, 80,
         "retextor: rewriting: 990 of 1000 KiB (99%), about a second left"},
        // Done and more: no time left to tell.
        {"rewriting", 5 * mib, 4 * mib, 9, 80, "retextor: rewriting: 4.0 of 4.0 MiB (100%)"},
        // Never as wide as the console, so that it cannot wrap.
        {"reading the destination", mib, 2 * mib, 0, 30, "retextor: reading the destina"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(progress_text(c.name, c.done, c.total, c.seconds, c.width), c.line)
            << c.name << " " << c.done << " " << c.total << " " << c.seconds;
}

// What an observer is told, step by step.
struct recorder : progress {
    struct seen {
        std::string name;
        int64_t total, done, calls;
    };
    std::vector<seen> steps;
    void step(const char *name, int64_t total) override { steps.push_back({name, total, 0, 0}); }
    void advance(int64_t bytes) override {
        steps.back().done += bytes;
        steps.back().calls++;
    }
};

// A generated pair of n entries each as src.xml and dst.xml in dir.
void write_pair_in(const std::string &dir, unsigned n) {
    FILE *src = fopen((dir + "/src.xml").c_str(), "wb");
    FILE *dst = fopen((dir + "/dst.xml").c_str(), "wb");
    ASSERT_TRUE(src && dst);
    write_pair(n, 7, src, dst, false, UINT_MAX);
    fclose(src);
    fclose(dst);
}

TEST(Progress, ScansAndThePassTellEachStepAPieceAtATime) {
    std::string dir = make_temp_dir();
    write_pair_in(dir, 800);
    const int64_t piece = buf_size;
    const std::string src_name = dir + "/src.xml", dst_name = dir + "/dst.xml";
    int src = plat_open_read(src_name.c_str());
    int dst = plat_open_rw(dst_name.c_str());
    ASSERT_GE(src, 0);
    ASSERT_GE(dst, 0);
    const int64_t src_len = plat_length(src), dst_len = plat_length(dst);
    if (Log) fclose(Log);
    setup_log((dir + "/retextor.log").c_str());
    entry_arena arena;
    tag_dir sd{arena}, dd{arena};
    recorder told;
    scan_options src_opts = source_scan(text_style(), piece), dst_opts;
    dst_opts.piece = piece;
    src_opts.told = dst_opts.told = &told;
    told.step("source", src_len);
    ASSERT_EQ(get_dir(src, &sd, "<Russian>", "</Russian>", src_opts), 0);
    told.step("destination", dst_len);
    ASSERT_EQ(get_dir(dst, &dd, "<Russian>", "</Russian>", dst_opts), 0);

    std::unique_ptr<char[]> in(new char[buf_size]), out(new char[buf_size]);
    merge_job job;
    job.src = {src, src_name.c_str()};
    job.dst = {dst, dst_name.c_str()};
    job.src_dir = &sd;
    job.dst_dir = &dd;
    job.in = in.get();
    job.out = out.get();
    job.piece = piece;
    job.backup = ".orig";
    job.told = &told;
    EXPECT_EQ(run_pass(job), 0);
    const int64_t final_len = plat_length(dst);
    plat_close(src);
    plat_close(dst);
    store_reset({&sd, &dd});
    fclose(Log);
    Log = nullptr;

    ASSERT_EQ(told.steps.size(), 5u);
    const char *names[] = {"source", "destination", "saving the backup", "saving the journal",
                           "rewriting"};
    for (size_t i = 0; i < 5; i++) {
        const recorder::seen &s = told.steps[i];
        EXPECT_EQ(s.name, names[i]);
        // The scans and copies tell a piece at a time, not entry by entry:
        // 800 entries, some 50 pieces. The rewrite tells of its writes.
        if (i < 4) {
            EXPECT_LE(s.calls, s.total / piece + 2) << s.name;
        }
        if (i < 3) {
            EXPECT_EQ(s.total, i == 0 ? src_len : dst_len) << s.name;
        }
        if (i < 4) {
            EXPECT_EQ(s.done, s.total) << s.name;
        }
    }
    // Every byte from the first change on is written once at most.
    const recorder::seen &journal = told.steps[3], &rewrite = told.steps[4];
    EXPECT_EQ(rewrite.total, final_len - (dst_len - journal.total));
    EXPECT_LE(rewrite.done, rewrite.total);
    EXPECT_GT(rewrite.done, rewrite.total / 2);
}

#if !defined(_WIN32)
const char *settings = "in_lang=<Russian>,</Russian>\nout_lang=<Russian>,</Russian>\n";

// Where the run's standard error goes.
enum class err_to { console, pipe, file };

// A run of the tool's main in a child, in dir on src.xml and dst.xml, every
// read slowed down so that the run lasts a few seconds: standard input
// from the null device, standard output into dir/out, standard error as
// where says. read_from is the descriptor to read its standard error from
// (the terminal's master side, or the pipe's read end), -1 for a file.
struct slow_run {
    pid_t pid = -1;
    int read_from = -1;
    std::string dir;
};

slow_run start_slow_run(const std::string &dir, err_to where) {
    slow_run r;
    r.dir = dir;
    int p[2] = {-1, -1};
    if (where == err_to::pipe) make_pipe(p);
    r.pid = where == err_to::console ? forkpty(&r.read_from, nullptr, nullptr, nullptr) : fork();
    if (r.pid == 0) {
        int null = open("/dev/null", O_RDONLY);
        int out = open((dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (null < 0 || out < 0 || chdir(dir.c_str()) != 0) _exit(127);
        dup2(null, 0);
        dup2(out, 1);
        if (where == err_to::pipe) dup2(p[1], 2);
        if (where == err_to::file) {
            int err = open((dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err < 0) _exit(127);
            dup2(err, 2);
        }
        piece_size = buf_size;
        plat_slow_read_us = 15000;
        std::string self = dir + "/retextor";
        char src[] = "src.xml", dst[] = "dst.xml";
        char *argv[] = {&self[0], src, dst, nullptr};
        _exit(retextor_main(3, argv));
    }
    if (where == err_to::pipe) {
        close(p[1]);
        r.read_from = p[0];
    }
    return r;
}

// Everything the run wrote to its standard error, once it has ended, with
// the terminal's line ends made "\n" again; its exit status in *status.
std::string finish_slow_run(slow_run &r, int *status) {
    std::string seen;
    if (r.read_from >= 0) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < end) {
            pollfd pf = {r.read_from, POLLIN, 0};
            if (poll(&pf, 1, 1000) <= 0) continue;
            char buf[4096];
            ssize_t n = read(r.read_from, buf, sizeof buf);
            if (n <= 0) break; // a terminal's master side fails once the child is gone
            seen.append(buf, static_cast<size_t>(n));
        }
        close(r.read_from);
    }
    int st = 0;
    waitpid(r.pid, &st, 0);
    *status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    if (r.read_from < 0) seen = read_file(r.dir + "/err");
    for (size_t at; (at = seen.find("\r\n")) != std::string::npos;) seen.replace(at, 2, "\n");
    // The runs' directories differ; their reports are compared without them.
    for (size_t at; (at = seen.find(r.dir)) != std::string::npos;) seen.replace(at, r.dir.size(), "@");
    return seen;
}

size_t occurrences(const std::string &s, const std::string &what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
}
#endif

TEST(Progress, ShowsOnAConsoleOnlyRewrittenInPlaceAndClearedBeforeTheSummary) {
    SKIP_ON_WINDOWS("needs a pseudo-terminal (forkpty) to stand for the console");
#if !defined(_WIN32)
    // Four runs at once on the same pair: standard error a console, a
    // console with progress=0, a pipe and a file.
    struct {
        err_to where;
        const char *extra;
    } runs[] = {{err_to::console, ""},
                {err_to::console, "progress=0\n"},
                {err_to::pipe, ""},
                {err_to::file, ""}};
    slow_run started[4];
    for (int i = 0; i < 4; i++) {
        std::string dir = tool_dir((std::string(settings) + runs[i].extra).c_str());
        write_pair_in(dir, 800);
        started[i] = start_slow_run(dir, runs[i].where);
        ASSERT_GT(started[i].pid, 0);
    }
    std::string err[4];
    for (int i = 0; i < 4; i++) {
        int status = -1;
        err[i] = finish_slow_run(started[i], &status);
        EXPECT_EQ(status, 0) << i << err[i];
        // Nothing of it on standard output or in the log.
        std::string out = read_file(started[i].dir + "/out");
        std::string log = read_file(started[i].dir + "/retextor.log");
        for (const std::string *s : {&out, &log}) {
            EXPECT_EQ(s->find('\r'), std::string::npos) << i;
            EXPECT_EQ(s->find("reading the"), std::string::npos) << i;
            EXPECT_EQ(s->find("rewriting"), std::string::npos) << i;
        }
    }
    // The summary, as a pipe gets it, is all that the others get.
    const std::string &summary = err[2];
    EXPECT_EQ(summary.rfind("retextor: replaced ", 0), 0u) << summary;
    EXPECT_EQ(summary.find('\r'), std::string::npos);
    EXPECT_EQ(err[1], summary);
    EXPECT_EQ(err[3], summary);

    // On the console: the line, drawn again and again on the same row,
    // then blanked, then the summary.
    const std::string &shown = err[0];
    size_t at = shown.find("retextor: replaced ");
    ASSERT_NE(at, std::string::npos) << shown;
    EXPECT_EQ(shown.substr(at), summary);
    const std::string line = shown.substr(0, at);
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_GE(occurrences(line, "\rretextor: "), 3u) << line;
    for (const char *step : {"reading the destination: ", "saving the journal: ", "rewriting: "})
        EXPECT_NE(line.find(step), std::string::npos) << step << line;
    EXPECT_NE(line.find(" KiB ("), std::string::npos) << line;
    // Every draw begins with a carriage return; the last one is a blank as
    // wide as the widest line drawn, and the cursor goes back in front of it.
    std::vector<std::string> draws;
    for (size_t p = 0; p < line.size();) {
        ASSERT_EQ(line[p], '\r') << line;
        size_t next = line.find('\r', p + 1);
        if (next == std::string::npos) next = line.size();
        draws.push_back(line.substr(p + 1, next - p - 1));
        p = next;
    }
    ASSERT_GE(draws.size(), 3u);
    EXPECT_EQ(draws.back(), "") << line;
    const std::string &blank = draws[draws.size() - 2];
    EXPECT_EQ(blank, std::string(blank.size(), ' ')) << line;
    for (size_t i = 0; i + 2 < draws.size(); i++) {
        EXPECT_EQ(draws[i].rfind("retextor: ", 0), 0u) << draws[i];
        EXPECT_GE(blank.size(), draws[i].find_last_not_of(' ') + 1) << draws[i];
    }
#endif
}

} // namespace
