// The driver end to end: the built tool in a temporary directory.
#include "retextor.h"
#include "testutil.h"

#include <filesystem>
#include <gtest/gtest.h>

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

} // namespace
