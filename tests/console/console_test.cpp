// What the tool tells its user on standard error, and how it behaves in
// scripts: the built tool end to end.
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// Runs the built tool in fresh directories and checks its exit status, what it says on standard
// output and standard error, and the exact bytes left in the destination file. Most tests take a
// directory with a fixed source and destination from pair_dir, start the tool there and compare
// the result with the texts defined here. No test builds on files left by another, so they can run
// in any order. The tests on folder rights and on the terminal fork the tool themselves, because
// they need to set up its user, its descriptors or its terminal first.
const char *good_settings = "in_lang=<A>,</A>\nout_lang=<B>,</B>\n";
const char *banner_and_prompt = "retextor: merges the texts of one language between XML "
                                "localization files\nVer " RETEXTOR_VERSION "\nPress any key to continue...\n";

// Source: a and b go to the destination, c is never used, d has no text.
const char *source = "<TEXT><Tag>a</Tag><A>new a</A></TEXT>\n"
                     "<TEXT><Tag>b</Tag><A>new b</A></TEXT>\n"
                     "<TEXT><Tag>c</Tag><A>new c</A></TEXT>\n"
                     "<TEXT><Tag>d</Tag></TEXT>\n";
// Destination: x is not in the source, y has no text.
const char *destination = "<TEXT><Tag>a</Tag><B>old a</B></TEXT>\n"
                          "<TEXT><Tag>x</Tag><B>old x</B></TEXT>\n"
                          "<TEXT><Tag>y</Tag></TEXT>\n"
                          "<TEXT><Tag>b</Tag><B>old b</B></TEXT>\n";
// The result of a complete run keeps the destination's order, a x y b, not the source's. Just the
// texts of a and b change; x and y stay byte for byte as they were.
const char *merged = "<TEXT><Tag>a</Tag><B>new a</B></TEXT>\n"
                     "<TEXT><Tag>x</Tag><B>old x</B></TEXT>\n"
                     "<TEXT><Tag>y</Tag></TEXT>\n"
                     "<TEXT><Tag>b</Tag><B>new b</B></TEXT>\n";

// Passes a null settings pointer on to tool_dir, which is how a test asks for no settings file.
// The file names are fixed because tests hand the tool src.xml and dst.xml relative to the
// returned directory.
std::string pair_dir(const char *settings) {
    std::string dir = tool_dir(settings);
    write_file(dir + "/src.xml", source);
    write_file(dir + "/dst.xml", destination);
    return dir;
}

// Every case must end with status 1, give exactly the expected standard error and leave dst.xml as
// it was. A new directory per case keeps one case's log or settings out of the next.
TEST(Console, ErrorExitsSayWhyAndWhereTheLogIs) {
    struct {
        const char *settings; // null: no settings file
        std::vector<std::string> args;
        std::string err; // "@" stands for the directory
    } cases[] = {
        {good_settings,
         {"nosuch.xml", "dst.xml"},
         "cannot open the source nosuch.xml: No such file or directory\nsee @/retextor.log\n"},
        {good_settings,
         {"src.xml", "nosuch.xml"},
         "cannot open the destination nosuch.xml: No such file or directory\n"
         "see @/retextor.log\n"},
        {nullptr,
         {"src.xml", "dst.xml"},
         "no settings file: tried @/retextor.ini\n"
         "see #retextor.log\n"},
        {"in_lang=<A>,</A>\n",
         {"src.xml", "dst.xml"},
         "out_lang is missing in @/retextor.ini\n"
         "see @/retextor.log\n"},
        {"in_lang=<A>\nout_lang=<B>,</B>\n",
         {"src.xml", "dst.xml"},
         "in_lang has no end marker in @/retextor.ini (write in_lang=<start>,<end>)\n"
         "see @/retextor.log\n"},
        {"in_lang=<A>,</A>\nout_lang=<B>,</B>\n[view]\nwide=1\n",
         {"src.xml", "dst.xml"},
         "in_lang is missing in @/retextor.ini (keys are read from the section the file ends "
         "in, [view])\nin_lang stands before the first section header; put the keys under the "
         "file's last section header, or remove the headers\nsee @/retextor.log\n"},
        {"[merge]\nin_lang=<A>,</A>\nout_lang=<B>,</B>\n[]\n",
         {"src.xml", "dst.xml"},
         "in_lang is missing in @/retextor.ini (keys are read from the section the file ends "
         "in, here the lines before any [section] header)\nin_lang stands under [merge]; put the "
         "keys under the file's last section header\nsee @/retextor.log\n"},
        {"\xEF\xBB\xBFin_lang=<A>,</A>\nout_lang=<B>,</B>\n",
         {"src.xml", "dst.xml"},
         "in_lang is missing in @/retextor.ini\n@/retextor.ini begins with a UTF-8 byte-order "
         "mark, which becomes part of the first line; save the file without it\n"
         "see @/retextor.log\n"},
        {"in_lang=<German>,</German>\nout_lang=<B>,</B>\n",
         {"src.xml", "dst.xml"},
         "none of the 4 entries of src.xml holds <German> and </German>: check in_lang in "
         "@/retextor.ini; nothing changed\nsee @/retextor.log\n"},
        {good_settings,
         {"src.xml", "src.xml"},
         "src.xml and src.xml are the same file; nothing changed\nsee @/retextor.log\n"},
    };
    for (const auto &c : cases) {
        std::string dir = pair_dir(c.settings);
        run_result r = run_tool(dir, c.args);
        std::string expected;
        // Puts the tool's prefix before each line, so a case of two lines yields two prefixed
        // ones. Each err text must end in a newline: without one, find gives npos, nl + 1 wraps to
        // 0 and the loop starts over without end.
        for (size_t at = 0, nl; at < c.err.size(); at = nl + 1) {
            nl = c.err.find('\n', at);
            expected += "retextor: " + c.err.substr(at, nl + 1 - at);
        }
        // @ is the directory as the tool was named, # the directory as the
        // system gives it, with its separator.
        for (size_t at; (at = expected.find('@')) != std::string::npos;)
            expected.replace(at, 1, dir);
        // Both replacements search from the front again after every change, so the directory's
        // path must hold neither @ nor #; otherwise a loop would keep finding the sign in the text
        // it has just put in.
        for (size_t at; (at = expected.find('#')) != std::string::npos;)
            expected.replace(at, 1, dir + dir_sep);
        // The expected text is printed on failure to tell which case of the table broke, since all
        // cases share these checks.
        EXPECT_EQ(r.status, 1) << expected;
        EXPECT_EQ(r.err, expected);
        EXPECT_EQ(read_file(dir + "/dst.xml"), destination) << expected;
    }
}

TEST(Console, FailureWhileRewritingIsSaidOnStandardErrorToo) {
    SKIP_ON_WINDOWS("needs RLIMIT_FSIZE, the POSIX file size limit, to make the rewrite fail");
    // The file size limit leaves room for the log but not for the grown
    // destination.
    std::string dir = tool_dir(good_settings);
    // The destination is 20036 bytes: 20000 spaces and an entry of 36. Replacing the 3 bytes of
    // "old" by 500 makes 20533, which is 497 over the limit set to the old size, while the far
    // smaller log still fits.
    std::string before = std::string(20000, ' ') + "<TEXT><Tag>a</Tag><B>old</B></TEXT>\n";
    write_file(dir + "/src.xml", "<TEXT><Tag>a</Tag><A>" + std::string(500, 'n') + "</A></TEXT>");
    write_file(dir + "/dst.xml", before);
    run_result r = run_tool(dir, {"src.xml", "dst.xml"}, static_cast<long long>(before.size()));
    EXPECT_EQ(r.status, 1);
    // The line is taken from standard output and then expected word for word on standard error, so
    // the test fixes just its beginning and not the rest of the wording.
    size_t at = r.out.find("Unable to reserve ");
    ASSERT_NE(at, std::string::npos) << r.out;
    std::string line = r.out.substr(at, r.out.find('\n', at) + 1 - at);
    EXPECT_EQ(r.err, "retextor: " + line + "retextor: see " + dir + "/retextor.log\n");
    // A rewrite that fails must leave the whole old content, not a cut or half-written file.
    EXPECT_EQ(read_file(dir + "/dst.xml"), before);
}

// Tool and working directory differ here and neither has settings, so the message must name both
// places, the tool's folder first. The log belongs to the working directory, hence the check that
// none appears beside the tool.
TEST(Console, ToolRunFromElsewhereNamesBothSettingsPlaces) {
    std::string dir = tool_dir(nullptr);
    std::string work = make_temp_dir();
    write_file(work + "/src.xml", source);
    write_file(work + "/dst.xml", destination);
    run_result r = run_program(dir + "/" + tool_exe, {"src.xml", "dst.xml"}, work);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "retextor: no settings file: tried " + dir + "/retextor.ini and " + work +
                         dir_sep + "retextor.ini\nretextor: see " + work + dir_sep +
                         "retextor.log\n");
    EXPECT_FALSE(file_exists(dir + "/retextor.log"));
}

TEST(Console, SummaryCountsWhatTheRunDid) {
    std::string dir = pair_dir(good_settings);
    run_result r = run_tool(dir, {"src.xml", "dst.xml"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner_and_prompt);
    // Every tag is counted once: a and b are replaced, x is the destination tag not in the source
    // and c the source tag never used. Though y is missing from the source and d from the
    // destination, both have no text region and count under that heading alone.
    EXPECT_EQ(r.err, "retextor: replaced 2 texts in dst.xml\n"
                     "retextor: 1 destination tag not in the source\n"
                     "retextor: 1 source tag never used\n"
                     "retextor: 2 entries without a text region (markers missing): "
                     "1 in src.xml, 1 in dst.xml\n"
                     "retextor: see " +
                         dir + "/retextor.log\n");
    EXPECT_EQ(read_file(dir + "/dst.xml"), merged);

    // Run again, nothing is left to replace.
    r = run_tool(dir, {"src.xml", "dst.xml"});
    EXPECT_EQ(r.status, 0);
    // Compares the first line alone, since the counts after it are covered above. Were there no
    // newline, npos + 1 would give 0 and the empty string would fail the comparison.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
              "retextor: replaced 0 texts in dst.xml; 2 already up to date\n");
    EXPECT_EQ(read_file(dir + "/dst.xml"), merged);
}

TEST(Console, MarkersFoundNowhereChangeNothing) {
    // The source's markers, then the destination's, occur in none of the
    // entries; standard output stays what a completed run shows.
    struct {
        // The second case differs from the good settings just in the case of its end marker, </b>
        // for </B>, so it also shows that markers are matched with regard to case.
        const char *settings, *err;
    } cases[] = {
        {"in_lang=<GER>,</GER>\nout_lang=<B>,</B>\n",
         "retextor: none of the 4 entries of src.xml holds <GER> and </GER>"},
        {"in_lang=<A>,</A>\nout_lang=<B>,</b>\n",
         "retextor: none of the 4 entries of dst.xml holds <B> and </b>"},
    };
    for (const auto &c : cases) {
        std::string dir = pair_dir(c.settings);
        run_result r = run_tool(dir, {"src.xml", "dst.xml"});
        EXPECT_EQ(r.status, 1) << c.settings;
        EXPECT_EQ(r.out, banner_and_prompt);
        // Searching backwards from position 0 can match just at the start, so this tests a prefix;
        // the advice and the log line that follow are left to the test of the error exits.
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        EXPECT_EQ(read_file(dir + "/dst.xml"), destination);
    }
}

TEST(Console, TheLogIsNamedByItsAbsolutePath) {
    // The tool started as "./retextor" from its own folder.
    std::string dir = pair_dir(good_settings);
    std::string self = std::string(".") + dir_sep + tool_exe;
    run_result r = run_program(dir + dir_sep + tool_exe, {"src.xml", "dst.xml"}, dir, 0,
                               self.c_str());
    EXPECT_EQ(r.status, 0) << r.err;
    // Takes the text from the last "see" line to the end. If that line were missing, substr would
    // throw and the test would fail there.
    std::string last = r.err.substr(r.err.rfind("retextor: see "));
    // Both checks are needed: "./retextor.log" would satisfy the second one, as it too ends in a
    // separator and the log's name.
    EXPECT_EQ(last.find("retextor: see ."), std::string::npos) << last;
    EXPECT_NE(last.find(std::string(dir_sep) + "retextor.log\n"), std::string::npos) << last;
    // A merge with nothing missing says no line of zeros.
    EXPECT_EQ(r.err.find("retextor: 0 "), std::string::npos) << r.err;
}

TEST(Console, AJournalThatCannotBeCreatedNamesJournal0) {
    SKIP_ON_WINDOWS("needs a folder whose rights keep the running user from writing");
#ifndef _WIN32
    // The folder lets others read and run, not write; root runs the tool as
    // another user, whom the rights bind.
    std::string dir = pair_dir(good_settings);
    // The destination itself is writable for everybody, so the folder's rights are what stops the
    // run: with mode 0555 no new file can be created in it.
    chmod((dir + "/dst.xml").c_str(), 0666);
    chmod(dir.c_str(), 0555);
    std::string err_file = make_temp_dir() + "/err.txt";
    pid_t pid = fork();
    if (pid == 0) {
        // The error file is opened before the user changes, because an open descriptor stays
        // usable afterwards while the new user might not be allowed to open the path.
        int in = open("/dev/null", O_RDONLY), err = open(err_file.c_str(), O_WRONLY | O_CREAT, 0666);
        dup2(in, 0);
        dup2(err, 2);
        if (chdir(dir.c_str()) != 0) _exit(127);
        // The group has to go first: once the user is no longer root, setgid would be refused.
        // Status 127 marks a failed setup and can't be mistaken for the tool's own 1. _exit leaves
        // without running the exit handlers or flushing the buffers copied from the test process.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(127);
        execl((dir + "/" + tool_exe).c_str(), tool_exe, "src.xml", "dst.xml", (char *)nullptr);
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    // Gives the owner write permission back, so that the directory's files can be removed later.
    chmod(dir.c_str(), 0755);
    std::string err = read_file(err_file);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << st << err;
    EXPECT_NE(err.find("retextor: journal=0 in the settings lets the run go on without a journal"),
              std::string::npos)
        << err;
    EXPECT_EQ(read_file(dir + "/dst.xml"), destination);
#endif
}

TEST(Console, SettingsTheToolDoesNotReadAreNamedAndTheRunGoesOn) {
    // Keys of the section the file ends in; a misspelt one and a number
    // that is none are named once each, on standard error and in the log.
    struct {
        // Appended to the good settings. In the case with sections the last one, [merge], must
        // repeat the markers, and the <X> of [old] must have no effect. "Backup" is unknown while
        // "backup" is accepted, so key names depend on case.
        const char *extra;
        std::vector<std::string> notes;
    } cases[] = {
        {"jornal=0\n", {"unknown setting 'jornal' is ignored"}},
        {"journal=1\nbackup=.orig\ndry_run=0\ninsert_tab=0\nuuencode=0\nlog_max=0\nlog_keep=1\n"
         "progress=1\n",
         {}},
        {"progress=on\nlog_max=1G\n", {"setting log_max=1G is not a number; it counts as 1"}},
        {"[old]\nin_lang=<X>,</X>\n[merge]\nin_lang=<A>,</A>\nout_lang=<B>,</B>\ndryrun=1\n"
         "Backup=.b\n",
         {"unknown setting 'dryrun' is ignored", "unknown setting 'Backup' is ignored"}},
        {"dry_run=no\n", {}},
    };
    for (const auto &c : cases) {
        std::string dir = pair_dir((std::string(good_settings) + c.extra).c_str());
        run_result r = run_tool(dir, {"src.xml", "dst.xml"});
        EXPECT_EQ(r.status, 0) << c.extra;
        EXPECT_EQ(read_file(dir + "/dst.xml"), merged) << c.extra;
        std::string said;
        for (const auto &n : c.notes) said += "retextor: " + n + "\n";
        // The notes must come first and in the order of the settings. With no notes this compares
        // two empty strings, and the next check does the work: no further mention of a setting may
        // follow, which also catches a note said twice.
        EXPECT_EQ(r.err.substr(0, said.size()), said) << c.extra << r.err;
        EXPECT_EQ(r.err.find("setting", said.size()), std::string::npos) << c.extra << r.err;
        // The log must hold each note as a whole message, without the prefix used on standard
        // error.
        std::vector<std::string> log = log_messages(read_file(dir + "/retextor.log"));
        for (const auto &n : c.notes)
            EXPECT_NE(std::find(log.begin(), log.end(), n), log.end()) << n;
    }
}

// The tool inherits the loop's standard input, which is list.txt. If it read a key there, it would
// swallow part of the list and some destinations would be skipped or misnamed.
TEST(Console, ScriptLoopOverDestinationsMergesEveryOne) {
    SKIP_ON_WINDOWS("needs /bin/sh to run the loop");
#if !defined(_WIN32)
    std::string dir = pair_dir(good_settings);
    std::string list;
    for (int i = 1; i <= 4; i++) {
        std::string name = "batch" + std::to_string(i) + ".xml";
        write_file(dir + "/" + name, destination);
        list += name + "\n";
    }
    write_file(dir + "/list.txt", list);
    run_result r = run_program(
        "/bin/sh",
        {"-c", "while read f; do ./retextor src.xml \"$f\" || echo \"failed: $f\"; done <list.txt"},
        dir);
    EXPECT_EQ(r.status, 0);
    // The loop's status can't show a failed run, because the echo after it succeeds and makes the
    // status 0; the word in the output does.
    EXPECT_EQ(r.out.find("failed"), std::string::npos) << r.out;
    for (int i = 1; i <= 4; i++)
        EXPECT_EQ(read_file(dir + "/batch" + std::to_string(i) + ".xml"), merged) << i;
#endif
}

TEST(Console, InputPipeLeftOpenIsNeitherWaitedForNorRead) {
    std::string dir = pair_dir(good_settings);
    int p[2];
    make_pipe(p);
    // One byte is ready before the tool starts, so a tool that reads a key would get it at once
    // and be found out by the check at the end.
    ASSERT_EQ(write(p[1], "k", 1), 1);
    // The write end stays open: a tool that read its input would wait for
    // ever; the alarm ends it.
    run_result r = run_program_fd(dir + "/" + tool_exe, {"src.xml", "dst.xml"}, dir, p[0], 60);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner_and_prompt);
    // With the write end closed, a byte the tool took leaves the end of input.
    close(p[1]);
    char c = 0;
    // If the tool had taken the byte, read would return 0 here. Closing the write end first keeps
    // this read from blocking in that case.
    EXPECT_EQ(read(p[0], &c, 1), 1);
    EXPECT_EQ(c, 'k');
    close(p[0]);
}

#if !defined(_WIN32)

// Reads what the terminal's master side shows until it holds want, for at
// most a minute. Returns what was read.
std::string read_until(int master, const std::string &want) {
    // The whole text so far is searched each time, so a wanted string split between two reads is
    // still found.
    std::string seen;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (seen.find(want) == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd pf = {master, POLLIN, 0};
        // Waits a second at most, so the deadline is looked at again even when the terminal stays
        // silent.
        if (poll(&pf, 1, 1000) <= 0) continue;
        char buf[256];
        ssize_t n = read(master, buf, sizeof buf);
        // End of input and errors both end the loop; Linux reports an error on the master side
        // once the other side has been closed.
        if (n <= 0) break;
        seen.append(buf, static_cast<size_t>(n));
    }
    return seen;
}

#endif

TEST(Console, KeyWaitOnTerminalWaitsForOneKeyAndRestoresTheMode) {
    SKIP_ON_WINDOWS("needs a pseudo-terminal (forkpty) to stand for the console");
#if !defined(_WIN32)
    std::string dir = tool_dir(good_settings);
    int master = -1;
    // The child gets the new terminal as its standard input, output and error, so the tool sees a
    // console. Started without arguments, it prints its usage and then waits for a key.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        execl((dir + "/retextor").c_str(), "retextor", static_cast<char *>(nullptr));
        _exit(127);
    }
    std::string seen = read_until(master, "Press any key to continue...");
    EXPECT_NE(seen.find("Usage: retextor infile.xml outfile.xml"), std::string::npos) << seen;
    // A tool that did not wait would be gone by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int st = 0;
    // With WNOHANG, 0 means the child is still running; its pid would mean it has already ended.
    EXPECT_EQ(waitpid(pid, &st, WNOHANG), 0) << "the tool did not wait for a key";
    // No newline follows the key. A terminal in its usual line mode would hold the byte back until
    // one came, so the tool must have switched that mode off to see it.
    ASSERT_EQ(write(master, "k", 1), 1);
    // The byte 1 is not expected in the output, so this reads on until the terminal closes or the
    // minute is over, and the tool can't get stuck on output nobody reads before the blocking
    // waitpid.
    read_until(master, "\x01"); // drain until the terminal closes
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
    termios mode;
    // Asks through the master for the mode the tool left behind; echo must be on again. The check
    // is skipped where the mode can't be read after the child has gone.
    if (tcgetattr(master, &mode) == 0) {
        EXPECT_TRUE(mode.c_lflag & ECHO);
    }
    close(master);
#endif
}

} // namespace
