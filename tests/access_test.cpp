// Access to the two files, through the built tool: only regular files, and
// one run at a time on a destination.
#include "platform.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

const char *settings = "in_lang=<L>,</L>\nout_lang=<L>,</L>\n";

std::string xml(int n, size_t len, char c) {
    std::string f;
    for (int i = 0; i < n; i++)
        f += "<TEXT><Tag>t" + std::to_string(i) + "</Tag><L>" + std::string(len + i % 9, c) +
             "</L></TEXT>\n";
    return f;
}

TEST(access, FilesThatAreNotRegularAreRefusedAtOnce) {
#ifdef _WIN32
    GTEST_SKIP() << "FIFOs and /dev/zero are POSIX files";
#else
    std::string dir = tool_dir(settings);
    const std::string dst = xml(3, 5, 'd');
    write_file(dir + "/src.xml", xml(3, 7, 's'));
    write_file(dir + "/dst.xml", dst);
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0755), 0);
    struct {
        const char *src, *dst, *refused;
    } cases[] = {
        {"fifo", "dst.xml", "fifo"},           {"src.xml", "fifo", "fifo"},
        {"/dev/zero", "dst.xml", "/dev/zero"}, {"src.xml", "/dev/zero", "/dev/zero"},
        {"folder", "dst.xml", "folder"},       {"src.xml", "folder", "folder"},
    };
    for (const auto &c : cases) {
        int in = open("/dev/null", O_RDONLY);
        run_result r = run_program_fd(dir + "/retextor", {c.src, c.dst}, dir, in, 20);
        close(in);
        EXPECT_EQ(r.status, 1) << c.src << " " << c.dst;
        EXPECT_EQ(r.out, std::string(c.refused) + " is not a regular file\n");
        EXPECT_NE(r.err.find(std::string(c.refused) + " is not a regular file"), std::string::npos)
            << r.err;
        EXPECT_EQ(read_file(dir + "/dst.xml"), dst);
    }
#endif
}

TEST(access, AFileThatAnotherRunHoldsIsRefused) {
    std::string dir = tool_dir(settings);
    const std::string dst = xml(3, 5, 'd');
    write_file(dir + "/src.xml", xml(3, 7, 's'));
    // Held as another run holds them: its destination, exclusively.
    for (const char *held : {"dst.xml", "src.xml"}) {
        write_file(dir + "/dst.xml", dst);
        int fd = plat_open_rw((dir + "/" + held).c_str());
        ASSERT_EQ(plat_lock(fd, 1), 0);
        run_result r = run_tool(dir, {"src.xml", "dst.xml"});
        plat_close(fd);
        EXPECT_EQ(r.status, 1) << held;
        EXPECT_EQ(r.out, std::string(held) + " is in use by another run; nothing changed\n");
        EXPECT_EQ(read_file(dir + "/dst.xml"), dst) << held;
        EXPECT_FALSE(file_exists(dir + "/dst.xml-journal"));
    }
    // A source that another run only reads can be read.
    int fd = plat_open_read((dir + "/src.xml").c_str());
    ASSERT_EQ(plat_lock(fd, 0), 0);
    EXPECT_EQ(run_tool(dir, {"src.xml", "dst.xml"}).status, 0);
    plat_close(fd);
}

#ifndef _WIN32
// Starts the tool in dir on src.xml and dst.xml; returns its process.
pid_t start_tool(const std::string &dir) {
    pid_t pid = fork_quiet(dir);
    if (pid == 0) {
        execl((dir + "/retextor").c_str(), "retextor", "src.xml", "dst.xml", (char *)nullptr);
        _exit(127);
    }
    return pid;
}

#endif

TEST(access, ASecondRunOnTheSameDestinationRefusesAndTheFirstEndsWhole) {
#ifdef _WIN32
    GTEST_SKIP() << "runs the tool with fork";
#else
    std::string dir = tool_dir(settings);
    const std::string before = xml(40000, 200, 'd');
    write_file(dir + "/src.xml", xml(40000, 100, 's'));
    write_file(dir + "/dst.xml", before);
    ASSERT_EQ(run_tool(dir, {"src.xml", "dst.xml"}).status, 0);
    const std::string after = read_file(dir + "/dst.xml");

    // The second run starts while the first one's journal stands, that is
    // while it rewrites the destination. A trial in which the first run
    // ends too soon for that proves nothing; some trials must not.
    int refused = 0;
    for (int trial = 0; trial < 10 && refused < 2; trial++) {
        write_file(dir + "/dst.xml", before);
        pid_t first = start_tool(dir);
        int st = 0;
        bool ended = false, seen = false;
        while (!seen && !ended) {
            seen = file_exists(dir + "/dst.xml-journal");
            ended = !seen && waitpid(first, &st, WNOHANG) == first;
            if (!seen && !ended) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        if (seen) {
            run_result second = run_tool(dir, {"src.xml", "dst.xml"});
            waitpid(first, &st, 0);
            if (second.status == 1) {
                EXPECT_EQ(second.out, "dst.xml is in use by another run; nothing changed\n");
                refused++;
            } else {
                EXPECT_EQ(second.status, 0) << second.out; // began after the first ended
            }
        }
        ASSERT_TRUE(WIFEXITED(st));
        EXPECT_EQ(WEXITSTATUS(st), 0);
        EXPECT_EQ(read_file(dir + "/dst.xml"), after);
    }
    EXPECT_GE(refused, 1);
#endif
}

} // namespace
