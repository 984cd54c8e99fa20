// The install rules: the build installed into a temporary prefix gives a
// working tool, its manual page and its example.
#include "testutil.h"

#include <gtest/gtest.h>

namespace {

TEST(Install, PrefixGetsAWorkingToolAndItsManualPage) {
    SKIP_ON_WINDOWS("needs the POSIX install layout (bin, share/man) and the build machine's "
                    "cmake; Windows gets the zip of make package-windows");
    std::string prefix = make_temp_dir();
    run_result r =
        run_program(CMAKE_COMMAND, {"--install", RETEXTOR_BUILD_DIR, "--prefix", prefix}, prefix);
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    EXPECT_EQ(read_file(prefix + "/share/man/man1/retextor.1").rfind(".TH RETEXTOR 1 ", 0), 0u);
    // Its heading names the tool's version.
    const std::string page = read_file(prefix + "/share/man/man1/retextor.1");
    const std::string heading = page.substr(0, page.find('\n'));
    EXPECT_NE(heading.find("\"retextor " RETEXTOR_VERSION "\""), std::string::npos) << heading;
    EXPECT_TRUE(file_exists(prefix + "/share/doc/retextor/README.md"));
    EXPECT_EQ(read_file(prefix + "/share/doc/retextor/LICENSE"),
              read_file(RETEXTOR_SOURCE_DIR "/LICENSE"));
    // No settings beside the installed tool: the current directory's count.
    EXPECT_FALSE(file_exists(prefix + "/bin/retextor.ini"));

    // The installed example, run where a user would keep the files.
    std::string work = make_temp_dir();
    std::string examples = prefix + "/share/doc/retextor/examples/";
    for (const char *name : {"retextor.ini", "source.xml", "destination.xml"})
        write_file(work + "/" + name, read_file(examples + name));
    std::string before = read_file(work + "/destination.xml");
    r = run_program(prefix + "/bin/retextor", {"source.xml", "destination.xml"}, work);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read_file(work + "/destination.xml"), before);
    EXPECT_EQ(r.err.rfind("retextor: replaced ", 0), 0u) << r.err;
    EXPECT_TRUE(file_exists(work + "/retextor.log"));
}

} // namespace
