// The driver end to end: the built tool in a temporary directory.
#include "platform.h"
#include "retextor.h"
#include "settings/settings.h"
#include "testutil.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// The source and destination markers differ and no optional key is set, so a test that expects
// another behaviour appends its own lines to this text.
const char *good_settings = "in_lang=<A>,</A>\nout_lang=<B>,</B>\n";
// Compared for equality with the whole standard output of a run, so one extra byte on that stream
// fails the tests that use it.
const char *banner_and_prompt = "retextor: merges the texts of one language between XML "
                                "localization files\nVer " RETEXTOR_VERSION "\nPress any key to continue...\n";

// Reads the whole log, so the result covers all runs that appended to it since the directory was
// made. Tests that need one run's messages take a fresh directory or remove the log in between.
std::vector<std::string> log_of(const std::string &dir, const char *name = "retextor.log") {
    return log_messages(read_file(dir + "/" + name));
}

// The help options count only when spelled exactly and given alone: "--helpme" and "-H" are single
// unknown arguments, and "--help" with two files makes three. One directory serves all the
// argument lists, so a log left by an earlier one would also fail the later checks. Showing the
// usage ends with status 0.
TEST(Driver, WrongArgumentCountShowsUsageAndLogsNothing) {
    std::string dir = tool_dir(good_settings);
    for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"a.xml"},
                      std::vector<std::string>{"a.xml", "b.xml", "c.xml"},
                      std::vector<std::string>{"--helpme"}, std::vector<std::string>{"-H"},
                      std::vector<std::string>{"--help", "a.xml", "b.xml"}}) {
        run_result r = run_tool(dir, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out,
                  std::string("Usage: retextor infile.xml outfile.xml\n") + banner_and_prompt);
        EXPECT_FALSE(file_exists(dir + "/retextor.log"));
    }
}

// Runs of words collapsed to one space, so that a wrapped line compares
// with its text.
std::string words(const std::string &s) {
    // Leading blanks vanish because out is still empty, while a trailing run leaves one space: "
    // a\n   b\n" becomes "a b ". Tabs are copied as they are.
    std::string out;
    for (char c : s) {
        bool space = c == ' ' || c == '\n';
        if (space && (out.empty() || out.back() == ' ')) continue;
        out += space ? ' ' : c;
    }
    return out;
}

// Walks the settings table linked into the test and looks for each key with its help text in the
// tool's output, so a key added to the table but not shown by the help fails here without a change
// to the test.
TEST(Driver, HelpListsEverySettingOfTheTableAndTheFilesAndStatuses) {
    std::string dir = tool_dir(good_settings);
    for (const char *arg : {"--help", "-h"}) {
        run_result r = run_tool(dir, {arg});
        EXPECT_EQ(r.status, 0) << arg;
        EXPECT_EQ(r.err, "") << arg;
        EXPECT_EQ(r.out.rfind("Usage: retextor infile.xml outfile.xml\n", 0), 0u) << r.out;
        const std::string said = words(r.out);
        const char *help;
        size_t keys = 0;
        // setting_key returns null past the last key, which ends the loop, and otherwise sets
        // help. The space in front of the key makes it match at the start of a word and not inside
        // a longer one.
        for (size_t i = 0; const char *key = setting_key(i, &help); i++, keys++)
            EXPECT_NE(said.find(std::string(" ") + key + " " + words(help)), std::string::npos)
                << key << "\n" << r.out;
        // A lower bound, since an empty or cut table would let the loop above pass without
        // comparing anything.
        EXPECT_GE(keys, 16u);
        for (const char *part : {"RETEXTOR_INI", "RETEXTOR_LOG", "retextor.ini", "retextor.log",
                                 "Exit status:", "man retextor", "README.md"})
            EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
        // The settings file found beside the tool is the one named (with
        // the separator the tool was started with).
        const size_t now = said.find("(now: " + dir);
        // Fatal, because substr below computes its position from now.
        ASSERT_NE(now, std::string::npos) << r.out;
        // The 6 skips "(now: " and the 1 skips the separator, whichever it is; 13 is the length of
        // "retextor.ini)".
        EXPECT_EQ(said.substr(now + 6 + dir.size() + 1, 13), "retextor.ini)") << r.out;
        // No banner, no prompt and no log.
        EXPECT_EQ(r.out.find("Press any key"), std::string::npos);
        EXPECT_FALSE(file_exists(dir + "/retextor.log"));
    }
    // The version is that one line, without the banner and prompt that end a completed run.
    run_result r = run_tool(dir, {"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "retextor " RETEXTOR_VERSION "\n");
    EXPECT_FALSE(file_exists(dir + "/retextor.log"));
}

// The missing file is the source in the first run and the destination in the second, with the
// other one present, so each message can come from one cause alone.
TEST(Driver, UnopenableFilesAreReportedOnTheConsole) {
    std::string dir = tool_dir(good_settings);
    write_file(dir + "/src.xml", "");
    write_file(dir + "/dst.xml", "");

    run_result r = run_tool(dir, {"nosuch.xml", "dst.xml"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Unable to open nosuch.xml\n");

    r = run_tool(dir, {"src.xml", "missing.xml"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Unable to open missing.xml\n");
    // Opening the destination must not create it, or a mistyped name would leave an empty file
    // behind.
    EXPECT_FALSE(file_exists(dir + "/missing.xml"));

    // Both runs appended to the same log, each with its start line only.
    EXPECT_EQ(log_of(dir), (std::vector<std::string>{"started", "started"}));
}

// The two names are hard links to one file, so comparing the names cannot reveal it; the tool has
// to compare the files themselves. The text holds elements with both marker pairs of the settings,
// and it must come through unchanged.
TEST(Driver, SourceAndDestinationBeingOneFileChangesNothing) {
    std::string dir = tool_dir(good_settings);
    std::string text = "<TEXT><Tag>t</Tag><A>source</A><B>dest</B>";
    write_file(dir + "/one.xml", text);
    std::filesystem::create_hard_link(dir + "/one.xml", dir + "/other.xml");

    run_result r = run_tool(dir, {"one.xml", "other.xml"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "one.xml and other.xml are the same file; nothing changed\n");
    EXPECT_EQ(read_file(dir + "/one.xml"), text);
    EXPECT_EQ(log_of(dir),
              (std::vector<std::string>{
                  "started", "one.xml and other.xml are the same file; nothing changed"}));
}

// The markers are checked in a fixed order and the first empty one ends the run: with an empty
// settings file all four are missing, yet only in_lang1 is reported. A list without a comma, or
// with nothing after it, has a start marker and an empty end marker.
TEST(Driver, EmptyOrMissingMarkersEndTheRun) {
    struct {
        const char *settings; // null: no settings file
        std::vector<std::string> log;
    } cases[] = {
        {nullptr, {"started", "", "in_lang1 is empty. exiting"}},
        {"", {"started", "in_lang1 is empty. exiting"}},
        {"in_lang=<A>,</A>\n", {"started", "out_lang1 is empty. exiting"}},
        {"in_lang=<A>\nout_lang=<B>,</B>\n", {"started", "in_lang2 is empty. exiting"}},
        {"in_lang=<A>,</A>\nout_lang=<B>\n", {"started", "out_lang2 is empty. exiting"}},
        {"in_lang=<A>,\nout_lang=<B>,</B>\n", {"started", "in_lang2 is empty. exiting"}},
        // The keys are read from the section in which the file ends.
        {"in_lang=<A>,</A>\nout_lang=<B>,</B>\n[other]\nx=1\n",
         {"started", "in_lang1 is empty. exiting"}},
        {"[first]\nin_lang=<A>,</A>\n[second]\nin_lang=<C>,</C>\n",
         {"started", "out_lang1 is empty. exiting"}},
    };
    for (const auto &c : cases) {
        // A directory per case keeps the log down to the messages of one run; a null pointer here
        // leaves the settings file out.
        std::string dir = tool_dir(c.settings);
        write_file(dir + "/src.xml", "");
        write_file(dir + "/dst.xml", "");
        run_result r = run_tool(dir, {"src.xml", "dst.xml"});
        EXPECT_EQ(r.status, 1) << (c.settings ? c.settings : "(none)");
        // A run that ends on its settings shows neither banner nor prompt.
        EXPECT_EQ(r.out, "");
        std::vector<std::string> expected = c.log;
        // The message holds the temporary directory's path, unknown when the table is built, so
        // the empty second entry is filled in here.
        if (!c.settings) expected[1] = "cfg_load: unable to open " + dir + dir_sep + "retextor.ini";
        EXPECT_EQ(log_of(dir), expected) << (c.settings ? c.settings : "(none)");
    }
}

// Two empty files are a valid pair: there is nothing to merge, and the run still completes.
TEST(Driver, CompletedRunEndsWithBannerPromptAndStatusZero) {
    std::string dir = tool_dir(good_settings);
    write_file(dir + "/src.xml", "");
    write_file(dir + "/dst.xml", "");
    run_result r = run_tool(dir, {"src.xml", "dst.xml"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner_and_prompt);
    EXPECT_EQ(log_of(dir).front(), "started");
}

// The switches are read as leading numbers, and any but zero turns them on: "yes" gives 0 and
// stays off, while "2" and "-1x" count as on. With uuencode on, the byte C8, which is 200, is
// written as "&#200;"; with insert_tab on, "[TAB]" goes in front of the text.
TEST(Driver, SettingsValuesAreReadAsTheToolExpects) {
    struct {
        const char *settings;
        const char *text; // the destination's text afterwards
    } cases[] = {
        {"in_lang=<A>,</A>\nout_lang=<B>,</B>\n", "s\xC8"},
        {"in_lang=<A>,</A>\nout_lang=<B>,</B>\ninsert_tab=yes\nuuencode=0\n", "s\xC8"},
        {"in_lang=<A>,</A>\nout_lang=<B>,</B>\ninsert_tab=1\nuuencode=2\n", "[TAB]s&#200;"},
        {"in_lang=<A>,</A>\nout_lang=<B>,</B>\ninsert_tab=-1x\n", "[TAB]s\xC8"},
        // Whitespace around a marker is not part of it.
        {"in_lang = <A> ,\t</A>  \nout_lang=<B>, </B>\n", "s\xC8"},
    };
    for (const auto &c : cases) {
        std::string dir = tool_dir(c.settings);
        write_file(dir + "/src.xml", "<TEXT><Tag>t</Tag><A>s\xC8</A></TEXT>");
        write_file(dir + "/dst.xml", "<TEXT><Tag>t</Tag><B>old</B></TEXT>");
        run_result r = run_tool(dir, {"src.xml", "dst.xml"});
        EXPECT_EQ(r.status, 0) << c.settings;
        // The whole file is compared, so the bytes around the replaced text are checked to be
        // untouched as well.
        EXPECT_EQ(read_file(dir + "/dst.xml"),
                  std::string("<TEXT><Tag>t</Tag><B>") + c.text + "</B></TEXT>")
            << c.settings;
    }
}

TEST(Driver, UnopenableLogSendsLinesToStandardError) {
    // A log in a directory that does not exist.
    std::string dir = tool_dir(good_settings);
    // Set in the test's own environment, which the tool inherits when it is started.
    set_env("RETEXTOR_LOG", dir + "/missing/retextor.log");
    run_result r = run_tool(dir, {"nosuch.xml", "dst.xml"});
    // Put back before the first fatal assertion, which would leave the test and let the setting
    // leak into later ones. An empty value stands for unset.
    set_env("RETEXTOR_LOG", "");
    EXPECT_EQ(r.status, 1);
    // The log's lines, beside the tool's own reports.
    std::vector<std::string> err;
    // Both kinds of line share standard error here; the tool's own reports are told apart by their
    // "retextor: " prefix.
    for (const std::string &line : log_messages(as_text(r.err)))
        if (line.rfind("retextor: ", 0) != 0) err.push_back(line);
    ASSERT_EQ(err.size(), 2u);
    EXPECT_EQ(err[0], "Unable to open " + dir + "/missing/retextor.log");
    EXPECT_EQ(err[1], "started");
    EXPECT_NE(r.err.find("retextor: the log " + dir +
                         "/missing/retextor.log could not be opened; its lines went to standard error\n"),
              std::string::npos)
        << r.err;
}

// A final ".exe" gives way to ".log", while any other ending is kept and ".log" is added:
// "merge.exe" logs to merge.log, "merge.tool" to merge.tool.log.
TEST(Driver, SettingsAndLogAreNamedAfterTheExecutable) {
    std::string dir = tool_dir(nullptr);
    std::string exe = read_file(dir + "/" + tool_exe);
    for (const char *name : {"merge.exe", "merge.tool", "m"}) {
        write_file(dir + "/" + name, exe);
        make_executable(dir + "/" + name);
    }
    struct {
        const char *exe;
        const char *argv0; // null: the executable's full path
        const char *log;
    } cases[] = {
        {"merge.exe", nullptr, "merge.log"},
        {"merge.tool", nullptr, "merge.tool.log"},
        {"m", nullptr, "m.log"},
        // A bare program name is resolved to the running executable.
        {"merge.exe", "merge.exe", "merge.log"},
    };
    for (const auto &c : cases) {
        run_result r = run_program(dir + "/" + c.exe, {"nosuch.xml", "x"}, dir, 0, c.argv0);
        EXPECT_EQ(r.status, 1);
        // The missing source ends the run before the absent settings file is reported, so
        // "started" is the last message.
        EXPECT_EQ(log_of(dir, c.log).back(), "started") << c.exe;
        // The first and last cases use the same log name; without the removal the last would pass
        // on the log that the first one left.
        unlink((dir + "/" + c.log).c_str());
    }
}

// The bound is reached at exactly 1 MiB, 1048576 bytes: a log one byte shorter is appended to, and
// one of that size or larger is moved before the run writes.
TEST(Driver, LogMaxMovesTheLogAsideBeforeTheRunsFirstLine) {
    // log_max is in MiB; one old log stands already and log_keep keeps two.
    struct {
        size_t size;
        bool moved;
    } cases[] = {{(1 << 20) - 1, false}, {1 << 20, true}, {(1 << 20) + 1, true}};
    for (const auto &c : cases) {
        std::string dir = tool_dir((std::string(good_settings) + "log_max=1\nlog_keep=2\n").c_str());
        write_file(dir + "/src.xml", "");
        write_file(dir + "/dst.xml", "");
        const std::string old(c.size, 'x'), log = dir + "/retextor.log";
        write_file(log, old);
        write_file(log + ".1", "older");
        run_result r = run_tool(dir, {"src.xml", "dst.xml"});
        EXPECT_EQ(r.status, 0) << c.size << r.err;
        EXPECT_EQ(r.err.find("the log "), std::string::npos) << r.err; // nothing said of it
        if (c.moved) {
            EXPECT_EQ(log_of(dir).front(), "started") << c.size;
            // The older log must move from .1 to .2 before the current one takes its place at .1,
            // or its text would be lost.
            EXPECT_EQ(read_file(log + ".1"), old) << c.size;
            EXPECT_EQ(read_file(log + ".2"), "older") << c.size;
        } else {
            // The old bytes stay in front and the run's lines follow them, so just the first
            // c.size bytes are compared.
            EXPECT_EQ(read_file(log).substr(0, c.size), old) << c.size;
            EXPECT_EQ(read_file(log + ".1"), "older") << c.size;
            EXPECT_FALSE(file_exists(log + ".2")) << c.size;
        }
    }
}

// Both runs find the log at its bound. If both moved it, the second would push the other's fresh
// log over the old one, and .1 would no longer hold the old text; if either wrote to a log already
// moved, lines would be missing from the new one.
TEST(Driver, RunsStartingAtOnceMoveTheLogAsideOnceAndLoseNoLine) {
    // Two runs in two directories share one settings file and its log.
    std::string shared = make_temp_dir(), log = shared + "/merge.log";
    write_file(shared + "/merge.ini", std::string(good_settings) + "log_max=1\n");
    std::string tool = tool_dir(nullptr);
    std::string work[2] = {make_temp_dir(), make_temp_dir()};
    for (const std::string &w : work) {
        write_file(w + "/src.xml", "");
        write_file(w + "/dst.xml", "");
    }
    // The log takes its name and place from this settings file, which is how runs in different
    // directories come to share merge.log.
    set_env("RETEXTOR_INI", shared + "/merge.ini");
    auto run_in = [&](const std::string &w) {
        EXPECT_EQ(run_program(tool + "/" + tool_exe, {"src.xml", "dst.xml"}, w).status, 0);
    };
    // A run on its own, before the log exists, gives the number of messages to expect from one
    // run.
    run_in(work[0]);
    const size_t one_run = log_messages(read_file(log)).size();
    const std::string old(1 << 20, 'x');
    for (int round = 0; round < 5; round++) {
        write_file(log, old);
        // Otherwise a round in which nothing was moved could pass on the .1 of the round before.
        remove_tree(log + ".1");
        std::thread a(run_in, work[0]), b(run_in, work[1]);
        a.join();
        b.join();
        EXPECT_EQ(read_file(log + ".1"), old) << round;
        std::vector<std::string> lines = log_messages(read_file(log));
        // Twice the messages of a lone run: neither run's lines were overwritten or left behind in
        // the moved log.
        EXPECT_EQ(lines.size(), 2 * one_run) << round;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "started"), 2) << round;
    }
    set_env("RETEXTOR_INI", "");
}

// The size is one byte over a GiB. Without a bound the run names the log; a bound of 2048 MiB lies
// above the size, so nothing happens; a bound of 1024 MiB is passed, and with log_keep=0 the old
// log is dropped instead of moved aside.
TEST(Driver, ALogPastAGibibyteWithoutBoundIsNamedOnce) {
    // The log is a sparse file of a GiB and a byte.
    struct {
        const char *bound;
        bool named;
        bool emptied;
    } cases[] = {{"", true, false}, {"log_max=2048\n", false, false},
                 {"log_max=1024\nlog_keep=0\n", false, true}};
    for (const auto &c : cases) {
        std::string dir = tool_dir((std::string(good_settings) + c.bound).c_str());
        write_file(dir + "/src.xml", "");
        write_file(dir + "/dst.xml", "");
        const std::string log = dir + "/retextor.log";
        write_file(log, "");
        // Growing the file by resizing sets its length without writing a gibibyte of data.
        std::filesystem::resize_file(log, (uintmax_t{1} << 30) + 1);
        run_result r = run_tool(dir, {"src.xml", "dst.xml"});
        EXPECT_EQ(r.status, 0) << c.bound << r.err;
        const std::string note = "retextor: the log " + log +
                                 " has grown to 1.0 GiB; set log_max=<MiB> in " + dir +
                                 "/retextor.ini to bound it\n";
        size_t at = r.err.find(note);
        EXPECT_EQ(at != std::string::npos, c.named) << c.bound << r.err;
        if (at != std::string::npos) {
            EXPECT_EQ(r.err.find(note, at + 1), std::string::npos) << r.err;
        }
        // A size under 4096 bytes means that the old content is gone and just the run's own lines
        // are there.
        EXPECT_EQ(std::filesystem::file_size(log) < 4096, c.emptied) << c.bound;
        remove_tree(log);
    }
}

// A new directory name under parent, made through the seam.
std::string new_dir(const std::string &parent, const std::string &name) {
    std::string dir = parent + dir_sep + name;
    // Not a fatal assertion, since those cannot be used in a function that returns a value.
    EXPECT_EQ(plat_mkdir(dir.c_str()), 0) << dir << ": " << plat_errtext(errno);
    return dir;
}

TEST(Driver, NamesInAnyScriptReachTheSystemAndComeBackAsTyped) {
    // Cyrillic, Greek and CJK, which no ANSI code page holds together, in
    // the tool's own directory, the current directory, the source, the
    // destination, the settings and the log.
    const std::string root = make_temp_dir();
    const std::string tool = new_dir(root, "инструмент-εργαλείο-工具");
    const std::string work = new_dir(root, "работа-δουλειά-工作");
    const std::string named = new_dir(root, "каталог-φάκελος-目录");
    // The built tool is copied so that its own path holds the three scripts too, because the
    // default settings and log names are derived from that path.
    write_file(tool + dir_sep + tool_exe, read_file(RETEXTOR_BIN));
    make_executable(tool + dir_sep + tool_exe);
    const std::string src = "исходный-πηγή-源.xml", dst = "назначение-προορισμός-目标.xml";
    const std::string merged = "<TEXT><Tag>ключ-κλειδί-键</Tag><B>новый-νέο-新</B></TEXT>";
    struct {
        const char *ini, *log; // the variables, as placed below; "" unset
        const char *log_file;  // where the log is
    } cases[] = {
        // Beside the executable, named after its path.
        {"", "", "T/retextor.log"},
        {"N/настройки-ρυθμίσεις-設定.ini", "W/журнал-ημερολόγιο-日志.log",
         "W/журнал-ημερολόγιο-日志.log"},
        {"N/настройки-ρυθμίσεις-設定.ini", "", "N/настройки-ρυθμίσεις-設定.log"},
    };
    for (const auto &c : cases) {
        // The letter picks the directory and the two characters "T/", "W/" or "N/" are dropped, so
        // "W/a.log" becomes a.log in the work directory. An empty string stays empty, which leaves
        // the variable unset.
        auto placed = [&](const char *s) {
            if (!*s) return std::string();
            const std::string &d = *s == 'T' ? tool : *s == 'W' ? work : named;
            return d + dir_sep + (s + 2);
        };
        const std::string settings = "in_lang=<A>,</A>\nout_lang=<B>,</B>\n";
        write_file(tool + dir_sep + "retextor.ini", settings);
        write_file(named + dir_sep + "настройки-ρυθμίσεις-設定.ini", settings);
        write_file(work + dir_sep + src, "<TEXT><Tag>ключ-κλειδί-键</Tag><A>новый-νέο-新</A></TEXT>");
        // Written anew for each case, since the run before has already replaced the old text.
        write_file(work + dir_sep + dst, "<TEXT><Tag>ключ-κλειδί-键</Tag><B>old</B></TEXT>");
        const std::string log = placed(c.log_file);
        set_env("RETEXTOR_INI", placed(c.ini));
        set_env("RETEXTOR_LOG", placed(c.log));
        run_result r = run_program(tool + dir_sep + tool_exe, {src, dst}, work);
        set_env("RETEXTOR_INI", "");
        set_env("RETEXTOR_LOG", "");
        EXPECT_EQ(r.status, 0) << c.log_file << r.err;
        EXPECT_EQ(read_file(work + dir_sep + dst), merged) << c.log_file;
        // The destination is named just as it was typed, without a directory, and the log by its
        // full path.
        EXPECT_EQ(r.err, "retextor: replaced 1 text in " + dst + "\nretextor: see " + log + "\n")
            << c.log_file;
        std::vector<std::string> lines = log_messages(read_file(log));
        EXPECT_NE(std::find(lines.begin(), lines.end(), "<Tag>ключ-κλειδί-键"), lines.end())
            << c.log_file;
        remove_tree(log);
    }
}

// Windows has traditionally limited a path to 260 characters, and fixed buffers of about that size
// would cut these names short. The directory alone has at least 300.
TEST(Driver, SettingsAndLogPastThreeHundredCharactersAreUsed) {
    // The settings file, and so the log beside it, deep in a tree; and a
    // log named alone that deep.
    std::string deep = make_temp_dir();
    while (deep.size() < 300) deep = new_dir(deep, std::string(40, 'd'));
    const std::string ini = deep + dir_sep + "merge.ini", log = deep + dir_sep + "merge.log";
    int fd = plat_create_rw(ini.c_str());
    ASSERT_GE(fd, 0) << plat_errtext(errno);
    const std::string settings = "in_lang=<A>,</A>\nout_lang=<B>,</B>\n";
    // A short write would leave a cut settings file and make the later checks fail for the wrong
    // reason, so the full count is required.
    ASSERT_EQ(plat_write_at(fd, 0, settings.data(), settings.size()),
              static_cast<int64_t>(settings.size()));
    plat_close(fd);
    const std::string tool = tool_dir(nullptr);
    write_file(tool + "/src.xml", "<TEXT><Tag>t</Tag><A>new</A></TEXT>");
    // The first round lets the log's place follow from the settings file, the second names it
    // through its own variable.
    for (const char *named_log : {"", "other.log"}) {
        write_file(tool + "/dst.xml", "<TEXT><Tag>t</Tag><B>old</B></TEXT>");
        const std::string expected = *named_log ? deep + dir_sep + named_log : log;
        set_env("RETEXTOR_INI", ini);
        set_env("RETEXTOR_LOG", *named_log ? expected : "");
        run_result r = run_tool(tool, {"src.xml", "dst.xml"});
        set_env("RETEXTOR_INI", "");
        set_env("RETEXTOR_LOG", "");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(tool + "/dst.xml"), "<TEXT><Tag>t</Tag><B>new</B></TEXT>");
        EXPECT_NE(r.err.find("see " + expected + "\n"), std::string::npos) << r.err;
        EXPECT_EQ(plat_path_kind(expected.c_str()), 1) << expected;
        // The log must not fall back to the tool's directory when the long path is in use.
        EXPECT_FALSE(file_exists(tool + "/retextor.log"));
    }
}

TEST(Driver, AFileAnotherProgramHoldsIsSaidToBeHeld) {
#ifndef _WIN32
    GTEST_SKIP() << "only Windows keeps other openers out of a file";
#else
    std::string dir = tool_dir(good_settings);
    write_file(dir + "/src.xml", "");
    write_file(dir + "/dst.xml", "");
    // A share mode of 0 refuses other openers for as long as the handle is open, even from another
    // process.
    HANDLE h = CreateFileA((dir + "/dst.xml").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    run_result r = run_tool(dir, {"src.xml", "dst.xml"});
    // Closed before the checks, so that the last run below finds the file free.
    CloseHandle(h);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
              "retextor: cannot open the destination dst.xml: another program holds it open\n");
    // The same command succeeds once the handle is closed, which shows that the hold alone made
    // the first run fail.
    EXPECT_EQ(run_tool(dir, {"src.xml", "dst.xml"}).status, 0);
#endif
}

} // namespace
