// Where the tool finds its settings and writes its log: beside the
// executable first, else in the current directory; a bare program name
// through PATH.
#include "locate.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// These tests tell which settings file the tool read by the text that ends up in the destination.
// The source holds a different text under A and under C, and the two settings differ only in which
// of them is copied into B. Each run gets its own temporary directories with settings placed in
// one, both or neither, so "from A" or "from C" in dst.xml names the file that won, and the place
// of the log shows which directory was used.
const char *source = "<TEXT><Tag>t</Tag><A>from A</A><C>from C</C></TEXT>";
const char *destination = "<TEXT><Tag>t</Tag><B>old</B></TEXT>";
const char *settings_a = "in_lang=<A>,</A>\nout_lang=<B>,</B>\n";
const char *settings_c = "in_lang=<C>,</C>\nout_lang=<B>,</B>\n";

// A directory to run in, holding the pair and, when given, settings.
std::string work_dir(const char *settings, const char *ini = "retextor.ini") {
    std::string dir = make_temp_dir();
    write_file(dir + "/src.xml", source);
    write_file(dir + "/dst.xml", destination);
    // With null settings the directory holds only the pair, so a run there has to find its
    // settings elsewhere.
    if (settings) write_file(dir + "/" + ini, settings);
    return dir;
}

std::string merged(const char *text) {
    return std::string("<TEXT><Tag>t</Tag><B>") + text + "</B></TEXT>";
}

// The extension is looked for only in the last path component: the dot in "/opt/x.y/retextor"
// belongs to a directory, so ".log" is appended instead of replacing "y/retextor". An empty last
// component gives just ".ini".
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
        // The name comes from new[] and belongs to the caller.
        delete[] name;
    }
}

TEST(Locate, SettingsBesideTheExecutableComeFirst) {
    std::string tool = tool_dir(settings_a);
    std::string work = work_dir(settings_c);
    // The file names are relative, so they resolve in work, not beside the executable.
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
    // The message on standard error must give the log's full path, joined with the platform's
    // separator.
    EXPECT_NE(r.err.find("see " + work + dir_sep + "retextor.log"), std::string::npos) << r.err;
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
    // Settings of the same name but the other choice wait in the current directory; "from A" would
    // show that they were taken.
    std::string work = work_dir(settings_a, "rtx.ini");

    // getenv may return null, which a std::string cannot be built from.
    std::string old_path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + old_path).c_str(), 1);
    run_result r = run_program(bin + "/rtx", {"src.xml", "dst.xml"}, work, 0, "rtx");
    // The tests share one process environment, so PATH is put back before the next one runs.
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
    // The execute bit makes the script a real candidate for a PATH search.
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
