// The replacement pass: through the built tool for its results and log, and
// called directly for failures injected into its reads and writes.
#include "io/access.h"
#include "journal/journal.h"
#include "rewrite/pass.h"
#include "scan/dir.h"

#include "micro.h"
#include "model.h"
#include "platform.h"
#include "retextor.h"
#include "rewrite_files.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// One entry of a test's text file. Tests list entries in file order, have xml() turn the lists
// into the source and the destination, run the tool or the pass on them, and compare the outcome
// with the xml() of the entries they want. In {tag, text} the last member keeps its default, so
// such an entry has its language element even when the text is empty: an empty text and a missing
// element are different inputs.
struct ent {
    std::string tag, text;
    bool bare = false; // no language element at all
};

// An entry whose text can neither be taken nor replaced, because xml() leaves out its L line.
ent bare(const std::string &tag) {
    return {tag, "", true};
}

// A directory for the tool that is removed with everything in it.
struct scratch {
    std::string path;
    explicit scratch(const std::string &settings) : path(tool_dir(settings.c_str())) {}
    // Also runs when a failed ASSERT returns from the test early, so the directory does not
    // outlive its test.
    ~scratch() { std::filesystem::remove_all(path); }
};

// Each entry carries an Other line besides its text, and between is put behind each entry, outside
// its TEXT element. Both are bytes the pass must carry over unchanged, so comparing whole files
// shows if one of them was lost, doubled or moved, not just whether the texts are right.
std::string xml(const std::vector<ent> &entries, const std::string &between = "") {
    std::string f = "<TEXTS>\n";
    for (const auto &e : entries) {
        f += "<TEXT>\n  <Tag>" + e.tag + "</Tag>\n  <Other>o</Other>\n";
        if (!e.bare) f += "  <L>" + e.text + "</L>\n";
        f += "</TEXT>\n" + between;
    }
    return f + "</TEXTS>\n";
}

// Both languages get the same delimiters, so one file shape serves as source and as destination.
// tab and uu are written as 0 or 1 and switch the [TAB] prefix and the character references.
std::string settings(int tab, int uu) {
    return "in_lang=<L>,</L>\nout_lang=<L>,</L>\ninsert_tab=" + std::to_string(tab) +
           "\nuuencode=" + std::to_string(uu) + "\n";
}

// The log lines of the pass: everything behind the destination's listing.
std::vector<std::string> pass_lines(const std::string &dir) {
    std::vector<std::string> all = log_messages(read_file(dir + "/retextor.log"));
    size_t i = 0;
    // The loop's increment still runs after the second Total line is counted, so i ends one past
    // it. A log with fewer than two such lines leaves i at the size and gives an empty result,
    // which fails against a list of expected lines instead of reading out of range.
    for (int totals = 0; i < all.size() && totals < 2; i++)
        if (all[i].rfind("Total: ", 0) == 0) totals++;
    return std::vector<std::string>(all.begin() + static_cast<long>(i), all.end());
}

// One run of the tool: tab and uu go to settings(), src and dst are written as files, want is the
// destination afterwards, and lines is what pass_lines() must return, in that order.
struct pass_case {
    const char *what;
    int tab, uu;
    // Names may repeat and entries may be bare. Of the source entries with one name, the first
    // that has a text is used, and each destination entry of that name that has a text gets it.
    // Bare entries are passed over on both sides: in the last case the destination's bare b is not
    // reported, while the source's x is called absent because the destination's x has no text to
    // replace.
    std::vector<ent> src, dst, want;
    std::vector<std::string> lines;
};

// Regions are logged from the last to the first, so the expected lines name the destination's
// entries backwards, and the warnings for source entries that found no place come after them. The
// d2 value leaves out the prefix but counts the references: abc behind [TAB] logs 3, while the
// bytes C8, z, 80 log 6 + 1 + 6 = 13.
TEST(pass, ReplacesTheRegionsAndLogsEachEntryLastFirst) {
    // Lengths around the 8192 bytes of a logged write. The 20000 bytes show as two full writes and
    // a rest of 20000 - 2 * 8192 = 3616. Exactly 8192 bytes leave no rest, so that case expects no
    // break line, and neither does the empty text.
    const std::string tail(10000, 't'), big(20000, 'q'), exact(8192, 'q');
    // Behind one plain a, these bytes become 1 + 1400 * 6 = 8401 bytes of output. The first write
    // is expected to end between two references, at 1 + 1364 * 6 = 8185, and the other 36
    // references make up the 216 of the last line.
    const std::string high(1400, '\xE0');
    const std::string long_name(5000, 'n'); // longer than a log line's buffer
    // clang-format off
    const pass_case cases[] = {
        {"equal length", 0, 0, {{"a", "Hello"}}, {{"a", "World"}}, {{"a", "Hello"}},
         {"<Tag>a", "break at [1]d2=5"}},
        {"shorter text before a long tail", 0, 0, {{"a", "s"}}, {{"a", "old text"}, {"b", tail}},
         {{"a", "s"}, {"b", tail}},
         {"Tag 'b' not found in the source", "<Tag>a", "break at [1]d2=1"}},
        {"longer text before a long tail", 0, 0, {{"a", "0123456789"}}, {{"a", "x"}, {"b", tail}},
         {{"a", "0123456789"}, {"b", tail}},
         {"Tag 'b' not found in the source", "<Tag>a", "break at [1]d2=10"}},
        {"prefix before an empty text", 1, 0, {{"a", ""}}, {{"a", "old"}}, {{"a", "[TAB]"}},
         {"<Tag>a"}},
        {"prefix before a text", 1, 0, {{"a", "abc"}}, {{"a", ""}}, {{"a", "[TAB]abc"}},
         {"<Tag>a", "break at [1]d2=3"}},
        {"character references", 0, 1, {{"a", "\xC8z\x80"}}, {{"a", "old"}},
         {{"a", "&#200;z&#128;"}}, {"<Tag>a", "break at [1]d2=13"}},
        {"a text of exactly one buffer", 0, 0, {{"a", exact}}, {{"a", "x"}}, {{"a", exact}},
         {"<Tag>a", "write bytes: 8192(0x2000)"}},
        {"a text of several buffers", 1, 0, {{"a", big}}, {{"a", "x"}}, {{"a", "[TAB]" + big}},
         {"<Tag>a", "write bytes: 8192(0x2000)", "write bytes: 8192(0x2000)",
          "break at [1]d2=3616"}},
        {"references across the flush threshold", 0, 1, {{"a", "a" + high}}, {{"a", "x"}},
         {{"a", [&] {
               // Byte E0 is 224. The expected text is built here without model_text(), so this
               // case does not lean on the model.
               std::string s = "a";
               for (size_t i = 0; i < high.size(); i++) s += "&#224;";
               return s;
           }()}},
         {"<Tag>a", "write bytes: 8185(0x1FF9)", "break at [1]d2=216"}},
        {"a name longer than a log line", 0, 0, {{long_name, "new"}}, {{long_name, "x"}},
         {{long_name, "new"}}, {"<Tag>" + long_name, "break at [1]d2=3"}},
        {"a name twice in the destination", 0, 0, {{"a", "new"}}, {{"a", "1"}, {"a", "22"}},
         {{"a", "new"}, {"a", "new"}},
         {"<Tag>a", "break at [1]d2=3", "<Tag>a", "break at [1]d2=3"}},
        {"a name twice in the source", 0, 0, {{"a", "first"}, {"a", "second"}}, {{"a", "x"}},
         {{"a", "first"}}, {"<Tag>a", "break at [1]d2=5", "Warning: Tag 'a' absents at destination"}},
        {"destination order reversed", 0, 0, {{"a", "1"}, {"b", "2"}, {"c", "3"}},
         {{"a", ""}, {"b", ""}, {"c", ""}}, {{"a", "1"}, {"b", "2"}, {"c", "3"}},
         {"<Tag>c", "break at [1]d2=1", "<Tag>b", "break at [1]d2=1", "<Tag>a",
          "break at [1]d2=1"}},
        {"entries without the text between good ones", 0, 0,
         {{"a", "AA"}, bare("c"), {"x", "XX"}, {"c", "CC"}, bare("y"), {"b", "BB"}},
         {{"a", "1"}, bare("x"), {"c", "z"}, bare("b"), {"b", "2"}},
         {{"a", "AA"}, bare("x"), {"c", "CC"}, bare("b"), {"b", "BB"}},
         {"<Tag>b", "break at [1]d2=2", "<Tag>c", "break at [1]d2=2", "<Tag>a",
          "break at [1]d2=2", "Warning: Tag 'x' absents at destination"}},
    };
    // clang-format on
    for (const auto &c : cases) {
        // A new directory for each case, so that the log read below belongs to a single run.
        scratch tmp(settings(c.tab, c.uu));
        const std::string &dir = tmp.path;
        write_file(dir + "/src.xml", xml(c.src));
        write_file(dir + "/dst.xml", xml(c.dst));
        run_result r = run_tool(dir, {"src.xml", "dst.xml"});
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(read_file(dir + "/dst.xml"), xml(c.want)) << c.what;
        EXPECT_EQ(pass_lines(dir), c.lines) << c.what;
    }
}

// Compares the tool with a plain model: a copy of the destination's entries in which each text is
// looked up by a linear search. The generator is seeded with the loop's number and reduced with %,
// not with library distributions, whose results differ between implementations, so a failing seed
// can be repeated.
TEST(pass, RandomFilesGetEveryTextAndKeepEverythingElse) {
    for (unsigned seed = 1; seed <= 12; seed++) {
        std::mt19937 rng(seed);
        // Seeds 1 to 4 give (1,0), (0,1), (1,1) and (0,0), so twelve seeds go through each
        // combination of the two settings three times.
        int tab = seed % 2, uu = seed / 2 % 2;
        auto text = [&] {
            // About one text in eight may have up to 11999 bytes and so can exceed an 8192 byte
            // write; the others stay below 300, and a length of 0 is possible.
            size_t n = rng() % 8 == 0 ? rng() % 12000 : rng() % 300;
            std::string s(n, 'a');
            // About one byte in five is D0, which becomes a six byte reference when uu is on, so
            // lengths change unevenly from text to text.
            for (auto &c : s) c = rng() % 5 ? static_cast<char>('a' + rng() % 26) : '\xD0';
            return s;
        };
        std::vector<ent> src, dst;
        for (int i = 0; i < 400; i++) {
            // 400 entries draw from 300 names, so each file is certain to repeat some, and names
            // that stand in just one of the files are to be expected.
            std::string tag = "t" + std::to_string(rng() % 300);
            if (rng() % 30 == 0)
                src.push_back(bare(tag));
            else
                src.push_back({tag, text()});
            tag = "t" + std::to_string(rng() % 300);
            if (rng() % 30 == 0)
                dst.push_back(bare(tag));
            else
                dst.push_back({tag, text()});
        }
        std::vector<ent> want = dst;
        // Entries that are bare, or whose name has no text in the source, stay as they were. The
        // search stops at the first source entry that has a text, which is the tool's own rule for
        // repeated names.
        for (auto &w : want) {
            if (w.bare) continue;
            for (const auto &s : src)
                if (s.tag == w.tag && !s.bare) {
                    w.text = model_text(s.text, tab, uu);
                    break;
                }
        }
        scratch tmp(settings(tab, uu));
        const std::string &dir = tmp.path;
        // Filler behind each entry: mostly 20 bytes, sometimes 9000, so that the stretches between
        // regions can also be longer than 8192 bytes.
        std::string between(rng() % 3 ? 20 : 9000, 'f');
        write_file(dir + "/src.xml", xml(src));
        write_file(dir + "/dst.xml", xml(dst, between));
        run_result r = run_tool(dir, {"src.xml", "dst.xml"});
        EXPECT_EQ(r.status, 0) << seed;
        // An ASSERT, so the first wrong seed ends the test instead of printing more large files.
        ASSERT_EQ(read_file(dir + "/dst.xml"), xml(want, between)) << "seed " << seed;
    }
}

TEST(pass, SameFileThroughAHardLinkChangesNothing) {
    scratch tmp(settings(0, 0));
    const std::string &dir = tmp.path;
    std::string before = xml({{"a", "text"}});
    write_file(dir + "/dst.xml", before);
    // Two different names for one file: comparing the paths would not reveal it, and writing the
    // destination would overwrite the source that is being read.
    std::filesystem::create_hard_link(dir + "/dst.xml", dir + "/src.xml");
    run_result r = run_tool(dir, {"src.xml", "dst.xml"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("are the same file"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(dir + "/dst.xml"), before);
}

TEST(pass, NoRoomToGrowChangesNothing) {
    SKIP_ON_WINDOWS("needs RLIMIT_FSIZE, the POSIX file size limit, to stop the growth");
    scratch tmp(settings(0, 0));
    const std::string &dir = tmp.path;
    std::string before = xml({{"a", "x"}, {"b", std::string(300000, 'b')}});
    // Replacing the one byte x needs 19999 more bytes, while the limit below leaves 8000. The long
    // text of b stands behind a and would have to move, so a start made without the room would
    // show in the file.
    write_file(dir + "/src.xml", xml({{"a", std::string(20000, 'n')}}));
    write_file(dir + "/dst.xml", before);
    // The limit lets the log and the journal grow but not the destination.
    run_result r =
        run_tool(dir, {"src.xml", "dst.xml"}, static_cast<long long>(before.size()) + 8000);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Unable to reserve"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("nothing changed"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(dir + "/dst.xml"), before);
    // A single line means that the run stopped before it logged a region, not even that b is
    // missing in the source.
    std::vector<std::string> lines = pass_lines(dir);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Unable to reserve", 0), 0u) << lines[0];
    EXPECT_FALSE(file_exists(dir + "/dst.xml-journal"));
}

// Modification time of path.
long long mtime_of(const std::string &path) {
    return mtime_ns(path);
}

// Gives path a modification time a year past (a directory's too, which the
// C++ library cannot set everywhere).
void age(const std::string &path) {
    // After this, a write that sets the current time is bound to show, even where file times are
    // coarse.
    set_mtime(path, static_cast<long long>(time(nullptr)) - 365 * 24 * 3600);
}

// The second run meets its own output. With the prefix or the references on, the source's text
// differs from the bytes in the destination, so the pass has to compare against the converted
// text; otherwise it would write again, or add a second prefix.
TEST(pass, ARerunOnAnUpToDateDestinationWritesNothing) {
    const std::string big(20000, '\xC8');
    for (int tab : {0, 1})
        for (int uu : {0, 1}) {
            scratch tmp(settings(tab, uu));
            const std::string &dir = tmp.path, data = dir + "/data";
            // The files get a directory of their own because the log is written in dir. Creating
            // or removing a journal beside the destination changes the time of data, while the log
            // does not touch it.
            ASSERT_TRUE(std::filesystem::create_directory(data));
            write_file(data + "/src.xml", xml({{"a", "new \xC9"}, {"b", big}, {"c", ""}}));
            write_file(data + "/dst.xml", xml({{"a", "old"}, {"b", "x"}, {"c", "y"}, {"d", "z"}}));
            ASSERT_EQ(run_tool(dir, {"data/src.xml", "data/dst.xml"}).status, 0);
            const std::string merged = read_file(data + "/dst.xml");
            const std::vector<std::string> lines = pass_lines(dir);
            // With the old log gone, the lines read at the end can only come from the second run.
            unlink((dir + "/retextor.log").c_str());
            age(data + "/dst.xml");
            // Must follow the first run, which may itself change the directory. Both times are
            // then read back, so the comparison uses what the file system really stored.
            age(data);
            const auto dst_time = mtime_of(data + "/dst.xml"), dir_time = mtime_of(data);

            run_result r = run_tool(dir, {"data/src.xml", "data/dst.xml"});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(read_file(data + "/dst.xml"), merged);
            // Neither the destination nor a journal beside it was written.
            EXPECT_EQ(mtime_of(data + "/dst.xml"), dst_time) << tab << uu;
            EXPECT_EQ(mtime_of(data), dir_time) << tab << uu;
            // Regions that need no write are still logged just as in the run that wrote them.
            EXPECT_EQ(pass_lines(dir), lines) << tab << uu;
        }
}

#ifndef _WIN32
// Runs the tool in dir and sends it SIGTERM after delay_us microseconds.
int run_and_terminate(const std::string &dir, useconds_t delay_us) {
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        // Opened for reading and writing, so that one descriptor can stand in for input, output
        // and errors.
        int in = open("/dev/null", O_RDWR);
        dup2(in, 0);
        dup2(in, 1);
        dup2(in, 2);
        execl((dir + "/retextor").c_str(), "retextor", "src.xml", "dst.xml", (char *)nullptr);
        // Reached only if execl failed. _exit leaves out the exit handlers and buffered output
        // that the child inherited from the test program.
        _exit(127);
    }
    usleep(delay_us);
    // The child has not been waited for yet, so its pid cannot have been given to another process,
    // even if the tool is already done.
    kill(pid, SIGTERM);
    int st = 0;
    // The caller reads the destination next, so the tool must have ended by then. The status goes
    // back raw and may tell of a normal exit, when the signal came too late.
    waitpid(pid, &st, 0);
    return st;
}

#endif

TEST(pass, TerminationLeavesTheDestinationWholeOrUnchanged) {
    SKIP_ON_WINDOWS("needs fork and kill, to send the tool SIGTERM halfway");
#ifndef _WIN32
    scratch tmp(settings(1, 1));
    const std::string &dir = tmp.path;
    std::vector<ent> src, dst;
    for (int i = 0; i < 20000; i++) {
        // Even entries repeat E9, which grows sixfold as a reference, and odd ones repeat x. Entry
        // 0 goes from nothing to 5 + 50 * 6 = 305 bytes, so nearly the whole file has to move and
        // the rewrite takes a good share of the run.
        src.push_back({"t" + std::to_string(i), std::string(50 + i % 90, "\xE9x"[i % 2])});
        dst.push_back({"t" + std::to_string(i), std::string(i % 120, 'o')});
    }
    const std::string before = xml(dst);
    write_file(dir + "/src.xml", xml(src));
    write_file(dir + "/dst.xml", before);
    auto start = std::chrono::steady_clock::now();
    // An undisturbed run gives both the expected bytes and the time over which the signals are
    // spread.
    ASSERT_EQ(run_tool(dir, {"src.xml", "dst.xml"}).status, 0);
    auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count();
    const std::string after = read_file(dir + "/dst.xml");

    // Signals sent across the length of a whole run, so that some land while
    // the destination is being rewritten: it is never left cut short.
    const int steps = 24;
    for (int k = 1; k <= steps; k++) {
        // Steps of a 25th of the measured time: for a run of 50000 us the delays go from 2000 to
        // 48000. Where a signal lands varies with the machine, so the check below accepts either
        // complete state and nothing between.
        useconds_t delay = static_cast<useconds_t>(whole * k / (steps + 1));
        write_file(dir + "/dst.xml", before);
        run_and_terminate(dir, delay);
        std::string got = read_file(dir + "/dst.xml");
        EXPECT_TRUE(got == before || got == after) << "terminated after " << delay << " us";
    }
#endif
}

TEST(pass, PositionsBeyondFourGigabytesWork) {
    scratch tmp(settings(0, 0));
    const std::string &dir = tmp.path;
    // 16 past 4 GiB, so an offset cut to 32 bits would point near the start of the file, into the
    // hole, instead of failing by chance in some other way.
    const int64_t hole = (int64_t{1} << 32) + 16;
    std::string tail = xml({{"a", "old"}, {"b", "keep"}});
    {
        int fd = plat_create_rw((dir + "/dst.xml").c_str());
        ASSERT_GE(fd, 0);
        // Writing far behind the end leaves the bytes before it unwritten; they read as zeros, and
        // file systems with sparse files give them no space.
        ASSERT_EQ(plat_write_at(fd, hole, tail.data(), tail.size()),
                  static_cast<int64_t>(tail.size()));
        plat_close(fd);
    }
    write_file(dir + "/src.xml", xml({{"a", "a new text"}}));
    run_result r = run_tool(dir, {"src.xml", "dst.xml"});
    EXPECT_EQ(r.status, 0);
    std::string want = xml({{"a", "a new text"}, {"b", "keep"}});
    int fd = plat_open_read((dir + "/dst.xml").c_str());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(plat_length(fd), hole + static_cast<int64_t>(want.size()));
    std::string got(want.size(), '\0');
    EXPECT_EQ(plat_read_at(fd, hole, &got[0], got.size()), static_cast<int64_t>(got.size()));
    plat_close(fd);
    EXPECT_EQ(got, want);
    std::vector<std::string> log = log_messages(read_file(dir + "/retextor.log"));
    // Positions in hexadecimal. The name starts 22 (16 hex) bytes into tail and the text 54 (36
    // hex), which added to 100000010 gives 100000026 and 100000046; 3 is the length of old. Nine
    // digits show that the listing does not cut them to eight.
    EXPECT_NE(std::find(log.begin(), log.end(), "100000026 100000046 00000003 a"), log.end());
}

// The pass called directly on files in a temporary directory, in pieces as
// small as the work buffers, so that small files cross them; the source's
// identity is noted once both directories are built.
class injected : public rewrite_files {
  protected:
    void SetUp() override {
        rewrite_files::SetUp();
        job.watch = &watch;
    }
    // Hides the base's prepare() and must call it first, since the watch needs the source open as
    // job.src.fd. A failed ASSERT in here returns from this function alone; the calling test goes
    // on.
    void prepare(const std::string &src, const std::string &dst) {
        rewrite_files::prepare(src, dst);
        ASSERT_EQ(watch.note(job.src.fd), 0);
    }
    std::string log_text() { return read_file(dir + "/log"); }
    std::string journal_name() { return journal_path(dst_name.c_str()); }

    // job.watch points at this member, so it has to live as long as the job is used.
    source_watch watch;
};

TEST_F(injected, AFailedReadOrWriteRollsTheDestinationBack) {
    job.style = {"[TAB]", 5, &byte_reference_form()};
    std::string long_text(20000, '\xC1'), tail(30000, 't');
    // Long texts and tails over the buffers; and many short texts that move
    // with their stretches, with a source too long to be read at once.
    std::vector<ent> src = {{"a", "A"}, {"b", long_text}, {"c", "C"}, {"d", std::string(500, 'd')}};
    std::vector<ent> dst = {
        {"a", std::string(900, 'x')}, {"b", "b"}, {"c", "c"}, {"e", tail}, {"d", "d"}, {"f", tail}};
    std::vector<ent> many_src, many_dst;
    // Source texts of 200 to 206 bytes, half of them growing sixfold, meet destination texts of 0
    // to 299, so some regions grow and others shrink within one pass.
    for (int i = 0; i < 400; i++) {
        many_src.push_back({"t" + std::to_string(i), std::string(200 + i % 7, "\xC8s"[i % 2])});
        many_dst.push_back({"t" + std::to_string(i), std::string(i % 300, 'o')});
    }
    struct kind {
        int *fail;
        const char *report, *journal_report; // in the pass, while the journal is written
    } kinds[] = {{&plat_fail_write, "Write failed at ", "Unable to write "},
                 {&plat_fail_read, "Read failed at ", "Unable to read "}};
    for (const auto &pair : {std::make_pair(src, dst), std::make_pair(many_src, many_dst)}) {
        std::vector<ent> want = pair.second;
        for (auto &w : want)
            for (const auto &s : pair.first)
                if (s.tag == w.tag) {
                    w.text = model_text(s.text, true, true);
                    break;
                }
        const std::string before = xml(pair.second), after = xml(want);
        for (const kind &k : kinds) {
            // Each round makes the nth read or write fail, one later than the round before, on
            // files built anew. The loop ends with the first round that finishes before its count
            // is used up; that round must succeed completely.
            for (int n = 1;; n++) {
                prepare(xml(pair.first), before);
                *k.fail = n;
                int done = run_pass(job);
                // The counter is back at 0 once the failure has happened. A value left over means
                // the pass made fewer than n such calls; it is cleared so that the test's own file
                // reads below are not hit.
                bool failed = *k.fail == 0;
                *k.fail = 0;
                if (!failed) {
                    EXPECT_EQ(done, 0);
                    EXPECT_EQ(read_file(dst_name), after);
                    // Guards against a loop that ends at once because the failures are not
                    // counted: at least three rounds must have failed.
                    EXPECT_GT(n, 3) << k.report;
                    break;
                }
                EXPECT_EQ(done, -1) << k.report << n;
                std::string log = log_text();
                EXPECT_TRUE(log.find(k.report) != std::string::npos ||
                            log.find(k.journal_report) != std::string::npos)
                    << n << log;
                EXPECT_NE(log.find("; nothing changed"), std::string::npos) << n << log;
                EXPECT_EQ(read_file(dst_name), before) << k.report << n;
                EXPECT_FALSE(file_exists(journal_name())) << k.report << n;
            }
        }
    }
}

// The nth change of a whole pass fails, for every n and every kind of
// change (the backup's, the journal's and the destination's writes,
// flushes, length changes, creates, renames and removes): the destination
// keeps its old bytes, or has its new ones when only the journal's removal
// failed, and the run says which; the backup holds the old backup or the
// destination's old bytes; a journal left behind is never played back
// over the new bytes.
TEST_F(injected, EveryChangeOfAPassCanFail) {
    std::vector<ent> src, dst, want;
    for (int i = 0; i < 300; i++) {
        src.push_back({"t" + std::to_string(i), std::string(100 + i % 50, 's')});
        dst.push_back({"t" + std::to_string(i), std::string(i % 80, 'd')});
    }
    const std::string before = xml(dst), after = xml(src);
    const std::string backup = dst_name + ".bak";
    job.backup = ".bak";
    int n = 1;
    for (;; n++) {
        // Files and backup are made again in each round, as the round before may have left new
        // texts or a replaced backup. The count is set after that, so the preparation's own writes
        // do not use it up.
        prepare(xml(src), before);
        write_file(backup, "an older backup");
        plat_fail_change = n;
        int done = run_pass(job);
        bool failed = plat_fail_change == 0;
        plat_fail_change = 0;
        if (!failed) {
            EXPECT_EQ(done, 0);
            EXPECT_EQ(read_file(dst_name), after);
            EXPECT_EQ(read_file(backup), before);
            break;
        }
        // The run reports failure even when the new bytes are all in place and just the journal
        // could not be removed, so the log has to tell the two outcomes apart.
        EXPECT_EQ(done, -1) << n;
        std::string got = read_file(dst_name), log = log_text();
        if (got == after) {
            EXPECT_NE(log.find(dst_name + " holds the new texts"), std::string::npos) << n << log;
        } else {
            EXPECT_EQ(got, before) << n;
            // Once the new backup has its name, a failure says the old one is gone.
            bool replaced = log.find("an earlier backup is replaced") != std::string::npos;
            EXPECT_TRUE(replaced || log.find("; nothing changed") != std::string::npos) << n << log;
            if (replaced) {
                EXPECT_EQ(read_file(backup), before) << n;
            }
        }
        std::string b = read_file(backup);
        EXPECT_TRUE(b == "an older backup" || b == before) << n;
        // What the next run finds beside the destination leaves it as it is.
        if (file_exists(journal_name())) {
            // Plays the part of the next run's start. A journal left beside finished new texts
            // must be discarded, not used to bring the old ones back, and it must be gone
            // afterwards.
            EXPECT_EQ(journal_recover(job.dst, job.src.fd, job.piece, false), 0) << n;
            EXPECT_EQ(read_file(dst_name), got) << n;
        }
        EXPECT_FALSE(file_exists(journal_name())) << n;
    }
    EXPECT_GT(n, 12); // backup, journal, rewrite and removal: a dozen changes at least
}

TEST_F(injected, ASourceChangedDuringTheRunIsRolledBack) {
    const std::string src = xml({{"a", "new text"}, {"b", std::string(9000, 'b')}});
    const std::string before = xml({{"a", "old"}, {"b", "x"}});
    struct {
        const char *what, *old_bytes, *new_bytes; // first occurrence replaced
        bool same_time; // the file keeps its modification time: only the texts tell
    } cases[] = {
        {"a text's bytes", "new text", "new TEXT", true},
        {"a long text's bytes", "bbbb", "bBbb", true},
        {"bytes outside the texts", "<Other>o</Other>", "<Other>0</Other>", false},
    };
    for (const auto &c : cases) {
        prepare(src, before);
        age(src_name);
        // prepare() has already noted the source, but with its fresh time. Noting it again after
        // age() makes the old time the one to compare with.
        ASSERT_EQ(watch.note(job.src.fd), 0);
        std::string changed = src;
        // The number of bytes replaced is the length of the new string, so both strings of a case
        // must be equally long. That keeps the file's length and the positions of its texts, and
        // neither can give the change away.
        changed.replace(changed.find(c.old_bytes), std::strlen(c.new_bytes), c.new_bytes);
        {
            // Opened for reading as well, so the file is not truncated but overwritten in place,
            // and job.src.fd still refers to the same file. The block closes the stream before the
            // time is set back; a later flush would renew it.
            std::fstream f(src_name, std::ios::in | std::ios::out | std::ios::binary);
            ASSERT_TRUE(f.write(changed.data(), static_cast<std::streamsize>(changed.size())));
        }
        // With the old time restored, the pass must notice the change from the bytes it reads. In
        // the third case the changed byte lies outside the texts, and the new time is what gives
        // it away.
        if (c.same_time) age(src_name);
        EXPECT_EQ(run_pass(job), -1) << c.what;
        EXPECT_NE(log_text().find(src_name + " changed while it was read; nothing changed"),
                  std::string::npos)
            << c.what << log_text();
        EXPECT_EQ(read_file(dst_name), before) << c.what;
        EXPECT_FALSE(file_exists(journal_name())) << c.what;
        close_files();
    }
}

// The changes the pass makes to the destination, open as dst_fd.
std::vector<std::pair<int64_t, size_t>> dst_writes;
int dst_fd = -1;
// Plain globals carry the result because the recorder is a free function without access to the
// test. Changes through other descriptors, such as the journal's, are left out.
void record_dst_write(const plat_change &c) {
    if (c.kind == plat_wrote && c.fd == dst_fd) dst_writes.emplace_back(c.off, c.len);
}

TEST_F(injected, RegionsThatHoldTheirNewTextAreNotWritten) {
    // a, c and e keep their bytes; b grows, moving c, and d shrinks by as
    // much, so that e stands in its place again.
    prepare(xml({{"a", "same"}, {"b", "longer"}, {"c", "kept"}, {"d", "d"}, {"e", "kept"}}),
            xml({{"a", "same"}, {"b", "x"}, {"c", "kept"}, {"d", "dddddd"}, {"e", "kept"}}));
    // b grows by 5 and d shrinks by 5, so the bytes up to b's text and those from e's text on are
    // already right. Both offsets are the old ones, taken before the pass runs.
    const int64_t b_at = dst_dir.first->next->text_off, e_at = dst_dir.last->text_off;
    dst_fd = job.dst.fd;
    dst_writes.clear();
    plat_recorder = record_dst_write;
    EXPECT_EQ(run_pass(job), 0);
    plat_recorder = nullptr;
    EXPECT_EQ(read_file(dst_name),
              xml({{"a", "same"}, {"b", "longer"}, {"c", "kept"}, {"d", "d"}, {"e", "kept"}}));
    // Without a recorded write the loop below would check nothing and still pass.
    ASSERT_FALSE(dst_writes.empty());
    for (const auto &w : dst_writes) {
        EXPECT_GE(w.first, b_at);
        // A write may end exactly where e's text starts, but may not reach into it.
        EXPECT_LE(w.first + static_cast<int64_t>(w.second), e_at);
    }
}

TEST_F(injected, WithoutTheJournalAFailureAfterTheFirstWriteLeavesTheFileIncomplete) {
    job.journal = false;
    std::vector<ent> src, dst;
    // Each text grows from 1 to 300 bytes, so the file gets 200 * 299 = 59800 bytes longer and the
    // rewrite takes several writes.
    for (int i = 0; i < 200; i++) {
        src.push_back({"t" + std::to_string(i), std::string(300, 's')});
        dst.push_back({"t" + std::to_string(i), "d"});
    }
    bool incomplete = false;
    for (int n = 1;; n++) {
        prepare(xml(src), xml(dst));
        plat_fail_write = n;
        int done = run_pass(job);
        bool failed = plat_fail_write == 0;
        plat_fail_write = 0;
        close_files();
        EXPECT_FALSE(file_exists(journal_name()));
        if (!failed) break;
        EXPECT_EQ(done, -1);
        // A failure before the destination has been touched need not leave it incomplete, so one
        // round with this message is enough.
        incomplete = incomplete ||
                     log_text().find(dst_name + " is left incomplete") != std::string::npos;
    }
    EXPECT_TRUE(incomplete);
}

} // namespace
