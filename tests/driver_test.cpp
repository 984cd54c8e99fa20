// The driver end to end: the built tool in a temporary directory.
#include "retextor.h"
#include "testutil.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace {

const char *good_settings = "in_lang=<A>,</A>\nout_lang=<B>,</B>\n";
const char *banner_and_prompt = "retextor: merges the texts of one language between XML "
                                "localization files\nVer 1.0.3\nPress any key to continue...\n";

std::vector<std::string> log_of(const std::string &dir, const char *name = "retextor.log") {
    return log_messages(read_file(dir + "/" + name));
}

TEST(Driver, WrongArgumentCountShowsUsageAndLogsNothing) {
    std::string dir = tool_dir(good_settings);
    for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"a.xml"},
                      std::vector<std::string>{"a.xml", "b.xml", "c.xml"}}) {
        run_result r = run_tool(dir, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out,
                  std::string("Usage: retextor infile.xml outfile.xml\n") + banner_and_prompt);
        EXPECT_FALSE(file_exists(dir + "/retextor.log"));
    }
}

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
    EXPECT_FALSE(file_exists(dir + "/missing.xml"));

    // Both runs appended to the same log, each with its start line only.
    EXPECT_EQ(log_of(dir), (std::vector<std::string>{"started", "started"}));
}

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
        std::string dir = tool_dir(c.settings);
        write_file(dir + "/src.xml", "");
        write_file(dir + "/dst.xml", "");
        run_result r = run_tool(dir, {"src.xml", "dst.xml"});
        EXPECT_EQ(r.status, 1) << (c.settings ? c.settings : "(none)");
        EXPECT_EQ(r.out, "");
        std::vector<std::string> expected = c.log;
        if (!c.settings) expected[1] = "cfg_load: unable to open " + dir + dir_sep + "retextor.ini";
        EXPECT_EQ(log_of(dir), expected) << (c.settings ? c.settings : "(none)");
    }
}

TEST(Driver, CompletedRunEndsWithBannerPromptAndStatusZero) {
    std::string dir = tool_dir(good_settings);
    write_file(dir + "/src.xml", "");
    write_file(dir + "/dst.xml", "");
    run_result r = run_tool(dir, {"src.xml", "dst.xml"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner_and_prompt);
    EXPECT_EQ(log_of(dir).front(), "started");
}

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
        EXPECT_EQ(read_file(dir + "/dst.xml"),
                  std::string("<TEXT><Tag>t</Tag><B>") + c.text + "</B></TEXT>")
            << c.settings;
    }
}

TEST(Driver, UnopenableLogSendsLinesToStandardError) {
    std::string dir = tool_dir(good_settings);
    ASSERT_TRUE(std::filesystem::create_directory(dir + "/retextor.log"));
    run_result r = run_tool(dir, {"nosuch.xml", "dst.xml"});
    EXPECT_EQ(r.status, 1);
    // The log's lines, beside the tool's own reports.
    std::vector<std::string> err;
    for (const std::string &line : log_messages(as_text(r.err)))
        if (line.rfind("retextor: ", 0) != 0) err.push_back(line);
    ASSERT_EQ(err.size(), 2u);
    EXPECT_EQ(err[0], "Unable to open " + dir + "/retextor.log");
    EXPECT_EQ(err[1], "started");
    EXPECT_NE(r.err.find("retextor: the log " + dir +
                         "/retextor.log could not be opened; its lines went to standard error\n"),
              std::string::npos)
        << r.err;
}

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
        EXPECT_EQ(log_of(dir, c.log).back(), "started") << c.exe;
        unlink((dir + "/" + c.log).c_str());
    }
}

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
            EXPECT_EQ(read_file(log + ".1"), old) << c.size;
            EXPECT_EQ(read_file(log + ".2"), "older") << c.size;
        } else {
            EXPECT_EQ(read_file(log).substr(0, c.size), old) << c.size;
            EXPECT_EQ(read_file(log + ".1"), "older") << c.size;
            EXPECT_FALSE(file_exists(log + ".2")) << c.size;
        }
    }
}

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
    set_env("RETEXTOR_INI", shared + "/merge.ini");
    auto run_in = [&](const std::string &w) {
        EXPECT_EQ(run_program(tool + "/" + tool_exe, {"src.xml", "dst.xml"}, w).status, 0);
    };
    run_in(work[0]);
    const size_t one_run = log_messages(read_file(log)).size();
    const std::string old(1 << 20, 'x');
    for (int round = 0; round < 5; round++) {
        write_file(log, old);
        remove_tree(log + ".1");
        std::thread a(run_in, work[0]), b(run_in, work[1]);
        a.join();
        b.join();
        EXPECT_EQ(read_file(log + ".1"), old) << round;
        std::vector<std::string> lines = log_messages(read_file(log));
        EXPECT_EQ(lines.size(), 2 * one_run) << round;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "started"), 2) << round;
    }
    set_env("RETEXTOR_INI", "");
}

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
        EXPECT_EQ(std::filesystem::file_size(log) < 4096, c.emptied) << c.bound;
        remove_tree(log);
    }
}

} // namespace
