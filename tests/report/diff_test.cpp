// The diff of a merge through the built tool: applied to the old
// destination it gives the new one byte for byte, by a reader of unified
// diffs of the test's own and, where it is installed, by patch; the dry
// run's diff is the real run's.
#include "pairs.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The lines of s, each with its LF (the last one may lack it).
std::vector<std::string> lines_of(const std::string &s) {
    // A line ends behind its LF, so the CR of a CR LF stays in it, and the lines joined give s
    // back byte for byte: "a\r\nb" gives "a\r\n" and "b". An empty s gives no lines.
    std::vector<std::string> v;
    for (size_t at = 0; at < s.size();) {
        size_t lf = s.find('\n', at);
        size_t end = lf == std::string::npos ? s.size() : lf + 1;
        v.push_back(s.substr(at, end - at));
        at = end;
    }
    return v;
}

// old with the unified diff d applied, strictly: every context and old
// line must match, the hunks' counts must be right. Sets *ok.
std::string apply(const std::string &old, const std::string &d, bool *ok) {
    *ok = false;
    std::vector<std::string> in = lines_of(old), out;
    std::vector<std::string> dl = lines_of(d);
    // An empty diff says that nothing changed, so it needs no header lines.
    if (d.empty()) {
        *ok = true;
        return old;
    }
    if (dl.size() < 2 || dl[0].rfind("--- ", 0) != 0 || dl[1].rfind("+++ ", 0) != 0) return "";
    size_t next = 0; // the next old line to copy
    for (size_t i = 2; i < dl.size();) {
        long a, b, c, e;
        // All four numbers are required: the short form "@@ -1 +1 @@" is refused, even for a hunk
        // of one line.
        if (sscanf(dl[i].c_str(), "@@ -%ld,%ld +%ld,%ld @@", &a, &b, &c, &e) != 4) return "";
        i++;
        size_t from = static_cast<size_t>(b ? a - 1 : a);
        // Hunks must come in order without overlapping and start inside the old file. A start of 0
        // with old lines wraps to a huge value and fails the second comparison.
        if (from < next || from > in.size()) return "";
        out.insert(out.end(), in.begin() + static_cast<long>(next),
                   in.begin() + static_cast<long>(from));
        next = from;
        // The new start is held against what has been built so far. For "@@ -28,4 +29,4 @@" after
        // a hunk that added one line, 27 old lines have become 28 new ones, and 29 - 1 is 28.
        if (static_cast<long>(out.size()) != (e ? c - 1 : c)) return "";
        long olds = 0, news = 0;
        // Text that itself begins with "@@" cannot end the hunk early, because in the diff its
        // mark stands before it.
        while (i < dl.size() && dl[i].rfind("@@", 0) != 0) {
            std::string line = dl[i++].substr(1);
            const char mark = dl[i - 1][0];
            // A line without its LF is followed by the marker.
            if (i < dl.size() && dl[i] == "\\ No newline at end of file\n") {
                // Only the LF that the diff had to add is taken off. The comparison below includes
                // line ends, so a last old line without LF matches only when the marker follows
                // it.
                line.pop_back();
                i++;
            }
            if (mark == ' ' || mark == '-') {
                if (next >= in.size() || in[next] != line) return "";
                next++;
                olds++;
            }
            if (mark == ' ' || mark == '+') {
                out.push_back(line);
                news++;
            }
            if (mark != ' ' && mark != '-' && mark != '+') return "";
        }
        if (olds != b || news != e) return "";
    }
    // The lines behind the last hunk are in no hunk and are copied unchanged.
    out.insert(out.end(), in.begin() + static_cast<long>(next), in.end());
    std::string s;
    for (const std::string &l : out) s += l;
    *ok = true;
    return s;
}

// A pair of files of n entries in many shapes: texts of several lines
// with LF or CR LF, empty ones, several entries on one line, high bytes,
// a last line without its LF.
void make_pair(uint64_t seed, std::string *src, std::string *dst) {
    rng r{seed};
    const char *ends[] = {"\n", "\r\n", ""};
    // The line ends inside a text are only LF or CR LF; the empty third choice is left to the ends
    // around the tags, where it puts several entries on one line.
    auto text = [&r, &ends]() {
        std::string t;
        for (size_t k = r.below(4); k > 0; k--) {
            t += pair_text(r, r.range(0, 12), r.chance(30));
            if (r.chance(50)) t += ends[r.below(2)];
        }
        return t;
    };
    src->clear();
    dst->clear();
    for (unsigned id = 0, n = static_cast<unsigned>(r.range(1, 40)); id < n; id++) {
        const std::string tag = "t" + std::to_string(id);
        const std::string end = ends[r.below(3)];
        // When this is false, the destination may still get the entry by the second draw below;
        // otherwise the source has an entry that the destination lacks.
        const bool both = !r.chance(10);
        const std::string t = text();
        *src += "<TEXT><Tag>" + tag + "</Tag>" + end + "<R>" + t + "</R></TEXT>" + end;
        if (both || r.chance(50)) {
            // Sometimes both files hold the same text, so that an entry may need no change.
            std::string u = r.chance(20) ? t : text();
            *dst += "<TEXT>" + end + "<Tag>" + tag + "</Tag><R>" + u + "</R>" + end + "</TEXT>" +
                    (r.chance(30) ? "" : end);
            // Up to four filler lines vary the distance between entries, and with it whether
            // neighbouring changes share a hunk.
            for (size_t k = r.below(5); k > 0; k--) *dst += "line " + std::to_string(k) + "\n";
        }
    }
    if (r.chance(50) && !dst->empty() && dst->back() == '\n') dst->pop_back();
}

bool have_patch() {
#ifdef _WIN32
    return false;
#else
    return file_exists("/usr/bin/patch");
#endif
}

// Each of the 40 seeds runs in each mode, once dry and once for real, in separate directories with
// the same file names, so that the two diffs can be compared whole, headers included.
TEST(Diff, AppliedToTheOldDestinationItGivesTheNewOneAndTheDryRunsIsTheSame) {
    const char *modes[] = {"", "insert_tab=1\nuuencode=1\n", "check=all\ncheck_action=keep\n"};
    int patched = 0;
    for (const char *mode : modes)
        for (uint64_t seed = 1; seed <= 40; seed++) {
            std::string src, dst;
            make_pair(seed, &src, &dst);
            const std::string base = std::string("in_lang=<R>,</R>\nout_lang=<R>,</R>\n") + mode;
            std::string dry_dir = tool_dir((base + "dry_run=1\ndiff=d.patch\n").c_str());
            std::string dir = tool_dir((base + "diff=d.patch\n").c_str());
            for (const std::string &d : {dry_dir, dir}) {
                write_file(d + "/src.xml", src);
                write_file(d + "/dst.xml", dst);
            }
            const std::string what = std::string(mode) + "seed " + std::to_string(seed);
            run_result dry = run_tool(dry_dir, {"src.xml", "dst.xml"});
            run_result real = run_tool(dir, {"src.xml", "dst.xml"});
            ASSERT_EQ(dry.status, 0) << what << dry.err;
            ASSERT_EQ(real.status, 0) << what << real.err;
            const std::string diff = read_file(dir + "/d.patch"),
                              after = read_file(dir + "/dst.xml");
            EXPECT_EQ(read_file(dry_dir + "/dst.xml"), dst) << what;
            EXPECT_EQ(read_file(dry_dir + "/d.patch"), diff) << what;
            // The diff is empty exactly when the merge left the destination's bytes as they were.
            EXPECT_EQ(diff.empty(), after == dst) << what;
            bool ok = false;
            EXPECT_EQ(apply(dst, diff, &ok), after) << what << "\n" << diff;
            EXPECT_TRUE(ok) << what << "\n" << diff;
            if (have_patch() && !diff.empty()) {
                write_file(dir + "/copy.xml", dst);
                // The file to patch is named outright, so patch need not take it from the diff's
                // header lines, and dst.xml keeps the tool's result for the comparison.
                const std::string cmd = "cd '" + dir + "' && /usr/bin/patch -s copy.xml d.patch";
                EXPECT_EQ(std::system(cmd.c_str()), 0) << what << "\n" << diff;
                EXPECT_EQ(read_file(dir + "/copy.xml"), after) << what << "\n" << diff;
                patched++;
            }
        }
    // The skip comes last, so the checks by apply have run for every pair even where patch is
    // missing.
    if (!have_patch()) GTEST_SKIP() << "no /usr/bin/patch here: checked by the test's own reader";
    EXPECT_GT(patched, 0);
}

TEST(Diff, TheHunksHoldThreeLinesOfContextAndTheMarkerOfALastLineWithoutItsEnd) {
    std::string dir = tool_dir("in_lang=<R>,</R>\nout_lang=<R>,</R>\ndiff=d.patch\n");
    std::string dst;
    for (int i = 1; i <= 20; i++) dst += "line " + std::to_string(i) + "\n";
    dst += "<TEXT><Tag>a</Tag><R>old a</R></TEXT>\n";
    for (int i = 22; i <= 30; i++) dst += "line " + std::to_string(i) + "\n";
    dst += "<TEXT><Tag>b</Tag><R>old b</R></TEXT>";
    write_file(dir + "/src.xml", "<TEXT><Tag>a</Tag><R>new a\r\nsecond</R></TEXT>\n"
                                 "<TEXT><Tag>b</Tag><R>new b</R></TEXT>\n");
    write_file(dir + "/dst.xml", dst);
    run_result r = run_tool(dir, {"src.xml", "dst.xml"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir + "/d.patch"),
              "--- a/dst.xml\n+++ b/dst.xml\n"
              "@@ -18,7 +18,8 @@\n line 18\n line 19\n line 20\n"
              "-<TEXT><Tag>a</Tag><R>old a</R></TEXT>\n"
              "+<TEXT><Tag>a</Tag><R>new a\r\n+second</R></TEXT>\n"
              " line 22\n line 23\n line 24\n"
              "@@ -28,4 +29,4 @@\n line 28\n line 29\n line 30\n"
              "-<TEXT><Tag>b</Tag><R>old b</R></TEXT>\n\\ No newline at end of file\n"
              "+<TEXT><Tag>b</Tag><R>new b</R></TEXT>\n\\ No newline at end of file\n");
}

TEST(Diff, TheDiffGoesToStandardOutputAndIsNeverAnotherFileOfTheRun) {
    std::string dir = tool_dir("in_lang=<R>,</R>\nout_lang=<R>,</R>\ndiff=-\n");
    write_file(dir + "/src.xml", "<TEXT><Tag>a</Tag><R>new</R></TEXT>\n");
    write_file(dir + "/dst.xml", "<TEXT><Tag>a</Tag><R>old</R></TEXT>\n");
    // The diff's lines keep their LF where the tool's own lines on standard
    // output end as the system's do; the test's reader of the output takes
    // one kind of line end only.
#ifndef _WIN32
    run_result r = run_tool(dir, {"src.xml", "dst.xml"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Only the beginning of the output is compared, since the tool may write lines of its own
    // behind the diff.
    EXPECT_EQ(r.out.rfind("--- a/dst.xml\n+++ b/dst.xml\n@@ -1,1 +1,1 @@\n"
                          "-<TEXT><Tag>a</Tag><R>old</R></TEXT>\n"
                          "+<TEXT><Tag>a</Tag><R>new</R></TEXT>\n",
                          0),
              0u)
        << r.out;
#endif
    // A diff that would land on the destination, the source or the log ends the run with status 1
    // and a message naming the setting, and the destination keeps its old text.
    for (const char *name : {"dst.xml", "src.xml", "retextor.log"}) {
        std::string d = tool_dir(
            (std::string("in_lang=<R>,</R>\nout_lang=<R>,</R>\ndiff=") + name + "\n").c_str());
        write_file(d + "/src.xml", "<TEXT><Tag>a</Tag><R>new</R></TEXT>\n");
        write_file(d + "/dst.xml", "<TEXT><Tag>a</Tag><R>old</R></TEXT>\n");
        run_result x = run_tool(d, {"src.xml", "dst.xml"});
        EXPECT_EQ(x.status, 1) << name << x.err;
        EXPECT_NE(x.err.find(std::string("diff=") + name + " names the"), std::string::npos)
            << x.err;
        EXPECT_EQ(read_file(d + "/dst.xml"), "<TEXT><Tag>a</Tag><R>old</R></TEXT>\n") << name;
    }
}

TEST(Diff, TheExampleDiffAppliesToTheExample) {
    const std::string ex = std::string(RETEXTOR_SOURCE_DIR) + "/examples/";
    // The line end before "diff=" keeps the setting on a line of its own even if the example's
    // settings file ends without one.
    std::string dir = tool_dir((read_file(ex + "retextor.ini") + "\ndiff=d.patch\n").c_str());
    const std::string dst = read_file(ex + "destination.xml");
    write_file(dir + "/src.xml", read_file(ex + "source.xml"));
    write_file(dir + "/dst.xml", dst);
    run_result r = run_tool(dir, {"src.xml", "dst.xml"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string diff = read_file(dir + "/d.patch");
    bool ok = false;
    EXPECT_EQ(apply(dst, diff, &ok), read_file(dir + "/dst.xml")) << diff;
    EXPECT_TRUE(ok) << diff;
    // Besides applying cleanly, the diff must show this replacement as one old line directly
    // followed by its new one.
    EXPECT_NE(diff.find("-  <German>Load</German>\n+  <German>Spiel laden</German>\n"),
              std::string::npos)
        << diff;
}

} // namespace
