// Where the tool finds its settings and writes its log: the files the
// environment names first, then beside the executable, else in the current
// directory; a bare program name through PATH.
#include "platform.h"
#include "settings/locate.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const char *source = "<TEXT><Tag>t</Tag><A>from A</A><C>from C</C><D>from D</D></TEXT>";
const char *destination = "<TEXT><Tag>t</Tag><B>old</B></TEXT>";
const char *settings_a = "in_lang=<A>,</A>\nout_lang=<B>,</B>\n";
const char *settings_c = "in_lang=<C>,</C>\nout_lang=<B>,</B>\n";
const char *settings_d = "in_lang=<D>,</D>\nout_lang=<B>,</B>\n";

// A directory to run in, holding the pair and, when given, settings.
std::string work_dir(const char *settings, const char *ini = "retextor.ini") {
    std::string dir = make_temp_dir();
    write_file(dir + "/src.xml", source);
    write_file(dir + "/dst.xml", destination);
    if (settings) write_file(dir + "/" + ini, settings);
    return dir;
}

std::string merged(const char *text) {
    return std::string("<TEXT><Tag>t</Tag><B>") + text + "</B></TEXT>";
}

TEST(Locate, DerivedNamesKeepTheDirectory) {
    struct {
        const char *self, *ext, *name;
    } cases[] = {
        {"/opt/x.y/retextor.exe", "ini", "/opt/x.y/retextor.ini"},
        {"/opt/x.y/retextor", "log", "/opt/x.y/retextor.log"},
        {"/opt/x.y/", "ini", "/opt/x.y/.ini"},
        {"ab", "ini", "ab.ini"},
        {".exe", "log", ".log"},
    };
    for (const auto &c : cases) {
        char *name = derive_name(c.self, c.ext);
        EXPECT_STREQ(name, c.name) << c.self;
        delete[] name;
    }
}

TEST(Locate, SettingsBesideTheExecutableComeFirst) {
    std::string tool = tool_dir(settings_a);
    std::string work = work_dir(settings_c);
    run_result r = run_program(tool + "/" + tool_exe, {"src.xml", "dst.xml"}, work);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(work + "/dst.xml"), merged("from A"));
    EXPECT_TRUE(file_exists(tool + "/retextor.log"));
    EXPECT_FALSE(file_exists(work + "/retextor.log"));
}

TEST(Locate, SettingsAndLogInTheCurrentDirectoryWhenNoneBesideTheExecutable) {
    std::string tool = tool_dir(nullptr);
    std::string work = work_dir(settings_c);
    run_result r = run_program(tool + "/" + tool_exe, {"src.xml", "dst.xml"}, work);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(work + "/dst.xml"), merged("from C"));
    EXPECT_TRUE(file_exists(work + "/retextor.log"));
    EXPECT_FALSE(file_exists(tool + "/retextor.log"));
    EXPECT_NE(r.err.find("see " + work + dir_sep + "retextor.log"), std::string::npos) << r.err;
}

// s with every "@T" replaced by tool, "@W" by work and "@N" by named.
std::string placed(std::string s, const std::string &tool, const std::string &work,
                   const std::string &named) {
    for (auto [mark, dir] : {std::pair<const char *, const std::string *>{"@T", &tool},
                             {"@W", &work},
                             {"@N", &named}})
        for (size_t at; (at = s.find(mark)) != std::string::npos;) s.replace(at, 2, *dir);
    for (size_t at; (at = s.find('|')) != std::string::npos;) s.replace(at, 1, dir_sep);
    return s;
}

TEST(Locate, FilesTheEnvironmentNamesComeFirst) {
    // The tool's directory @T holds settings for <A> (unless beside is
    // false), the current directory @W settings for <C>, and @N (and @W/sub)
    // settings for <D> as merge.ini.
    struct {
        const char *ini, *log; // the variables; "" unset
        bool beside;
        const char *text;     // the destination's text afterwards; null: unchanged
        const char *log_file; // where the log is written
        const char *told;     // the log as standard error names it: by its absolute path
                              // ('|' the system's separator, joining a relative name)
        const char *no_log;   // where no log is written
    } cases[] = {
        {"", "", true, "from A", "@T/retextor.log", "@T/retextor.log", "@W/retextor.log"},
        {"@N/merge.ini", "", true, "from D", "@N/merge.log", "@N/merge.log", "@T/retextor.log"},
        {"@N/merge.ini", "", false, "from D", "@N/merge.log", "@N/merge.log", "@W/retextor.log"},
        {"", "@N/run.log", true, "from A", "@N/run.log", "@N/run.log", "@T/retextor.log"},
        {"", "@N/run.log", false, "from C", "@N/run.log", "@N/run.log", "@W/retextor.log"},
        {"@N/merge.ini", "@W/other.log", true, "from D", "@W/other.log", "@W/other.log",
         "@N/merge.log"},
        {"sub/merge.ini", "", true, "from D", "@W/sub/merge.log", "@W|sub/merge.log",
         "@T/retextor.log"},
        {"", "here.log", true, "from A", "@W/here.log", "@W|here.log", "@T/retextor.log"},
        // A named file that is missing, or a directory: no other is taken.
        {"@N/nosuch.ini", "", true, nullptr, "@N/nosuch.log", "@N/nosuch.log",
         "@T/retextor.log"},
        {"@W/sub", "", true, nullptr, "@W/sub.log", "@W/sub.log", "@T/retextor.log"},
    };
    for (const auto &c : cases) {
        std::string tool = tool_dir(c.beside ? settings_a : nullptr);
        std::string work = work_dir(settings_c);
        std::string named = make_temp_dir();
        write_file(named + "/merge.ini", settings_d);
        ASSERT_EQ(plat_mkdir((work + "/sub").c_str()), 0);
        write_file(work + "/sub/merge.ini", settings_d);
        auto at = [&](const char *s) { return placed(s, tool, work, named); };
        std::string ini = at(c.ini), told = at(c.told);
        set_env("RETEXTOR_INI", ini);
        set_env("RETEXTOR_LOG", at(c.log));
        run_result r = run_program(tool + "/" + tool_exe, {"src.xml", "dst.xml"}, work);
        set_env("RETEXTOR_INI", "");
        set_env("RETEXTOR_LOG", "");
        std::string what = std::string(c.ini) + " " + c.log + (c.beside ? "" : " (none beside)");
        EXPECT_TRUE(file_exists(at(c.log_file))) << what;
        EXPECT_FALSE(file_exists(at(c.no_log))) << what;
        if (!c.text) {
            const char *why = ini.back() == 'b' ? "is a directory" : "does not exist";
            EXPECT_EQ(r.status, 1) << what;
            EXPECT_EQ(r.err, "retextor: the settings file " + ini + " named by RETEXTOR_INI " +
                                 why + "\nretextor: see " + told + "\n")
                << what;
            EXPECT_EQ(read_file(work + "/dst.xml"), destination) << what;
            continue;
        }
        EXPECT_EQ(r.status, 0) << what << r.err;
        EXPECT_EQ(read_file(work + "/dst.xml"), merged(c.text)) << what;
        EXPECT_NE(r.err.find("see " + told + "\n"), std::string::npos) << what << r.err;
    }
}

TEST(Locate, BareNameFoundThroughPathUsesTheFilesBesideTheLink) {
#if defined(_WIN32)
    GTEST_SKIP() << "links on PATH are a POSIX setup";
#else
    // The executable lives in tool (without settings); bin, on PATH, holds a
    // link named rtx and the settings rtx.ini.
    std::string tool = tool_dir(nullptr);
    std::string bin = make_temp_dir();
    ASSERT_EQ(symlink((tool + "/retextor").c_str(), (bin + "/rtx").c_str()), 0);
    write_file(bin + "/rtx.ini", settings_c);
    std::string work = work_dir(settings_a, "rtx.ini");

    std::string old_path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + old_path).c_str(), 1);
    run_result r = run_program(bin + "/rtx", {"src.xml", "dst.xml"}, work, 0, "rtx");
    setenv("PATH", old_path.c_str(), 1);

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(work + "/dst.xml"), merged("from C"));
    EXPECT_TRUE(file_exists(bin + "/rtx.log"));
    EXPECT_FALSE(file_exists(work + "/rtx.log"));
#endif
}

TEST(Locate, BareNameOfAnotherProgramOnPathIsNotTaken) {
#if defined(_WIN32)
    GTEST_SKIP() << "links on PATH are a POSIX setup";
#else
    // PATH holds a different program of the same name, with settings: the
    // running executable's own directory is used instead.
    std::string tool = tool_dir(settings_a);
    std::string bin = make_temp_dir();
    write_file(bin + "/retextor", "#!/bin/sh\nexit 3\n");
    chmod((bin + "/retextor").c_str(), 0755);
    write_file(bin + "/retextor.ini", settings_c);
    std::string work = work_dir(nullptr);

    std::string old_path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + old_path).c_str(), 1);
    run_result r = run_program(tool + "/retextor", {"src.xml", "dst.xml"}, work, 0, "retextor");
    setenv("PATH", old_path.c_str(), 1);

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(work + "/dst.xml"), merged("from A"));
    EXPECT_FALSE(file_exists(bin + "/retextor.log"));
#endif
}

} // namespace
