// Access to the two files, through the built tool: only regular files, and
// one run at a time on a destination.
#include "platform.h"
#include "retextor.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#ifndef _WIN32
#include <csignal>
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

// FIFOs and /dev/zero are POSIX files; the null device and a folder stand
// on both systems.
TEST(access, FilesThatAreNotRegularAreRefusedAtOnce) {
    std::string dir = tool_dir(settings);
    const std::string dst = xml(3, 5, 'd');
    write_file(dir + "/src.xml", xml(3, 7, 's'));
    write_file(dir + "/dst.xml", dst);
    ASSERT_TRUE(std::filesystem::create_directory(dir + "/folder"));
#ifndef _WIN32
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
#endif
    struct {
        const char *src, *dst, *refused;
    } cases[] = {
#ifndef _WIN32
        {"fifo", "dst.xml", "fifo"},           {"src.xml", "fifo", "fifo"},
        {"/dev/zero", "dst.xml", "/dev/zero"}, {"src.xml", "/dev/zero", "/dev/zero"},
#endif
        {null_device, "dst.xml", null_device}, {"src.xml", null_device, null_device},
        {"folder", "dst.xml", "folder"},       {"src.xml", "folder", "folder"},
    };
    for (const auto &c : cases) {
        int in = open(null_device, O_RDONLY);
        run_result r = run_program_fd(dir + "/" + tool_exe, {c.src, c.dst}, dir, in, 20);
        close(in);
        EXPECT_EQ(r.status, 1) << c.src << " " << c.dst;
        EXPECT_EQ(r.out, std::string(c.refused) + " is not a regular file\n");
        EXPECT_NE(r.err.find(std::string(c.refused) + " is not a regular file"), std::string::npos)
            << r.err;
        EXPECT_EQ(read_file(dir + "/dst.xml"), dst);
    }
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
// Stops the process at its first write to the destination, that is in the
// middle of its rewrite, with the journal flushed and the lock held.
void stop_at_first_write(const plat_change &c) {
    if (c.kind == plat_wrote && c.fd == f2) {
        plat_recorder = nullptr;
        raise(SIGSTOP);
    }
}

// Starts the tool's main in a child in dir on src.xml and dst.xml, which
// stops itself at its first write to the destination. Returns the child,
// stopped there, or -1 when it ended without writing.
pid_t start_stopped_run(const std::string &dir) {
    pid_t pid = fork_quiet(dir);
    if (pid == 0) {
        plat_recorder = stop_at_first_write;
        std::string self = dir + "/retextor";
        char src[] = "src.xml", dst[] = "dst.xml";
        char *argv[] = {&self[0], src, dst, nullptr};
        _exit(retextor_main(3, argv));
    }
    int st = 0;
    waitpid(pid, &st, WUNTRACED);
    return WIFSTOPPED(st) ? pid : -1;
}
#endif

TEST(access, ASecondRunOnTheSameDestinationRefusesAndTheFirstEndsWhole) {
#ifdef _WIN32
    GTEST_SKIP() << "stops a forked child with SIGSTOP";
#else
    std::string dir = tool_dir(settings);
    const std::string before = xml(2000, 200, 'd');
    write_file(dir + "/src.xml", xml(2000, 100, 's'));
    write_file(dir + "/dst.xml", before);
    ASSERT_EQ(run_tool(dir, {"src.xml", "dst.xml"}).status, 0);
    const std::string after = read_file(dir + "/dst.xml");

    write_file(dir + "/dst.xml", before);
    pid_t first = start_stopped_run(dir);
    ASSERT_GT(first, 0) << "the first run ended before its first write";
    ASSERT_TRUE(file_exists(dir + "/dst.xml-journal"));
    run_result second = run_tool(dir, {"src.xml", "dst.xml"});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.out, "dst.xml is in use by another run; nothing changed\n");
    kill(first, SIGCONT);
    int st = 0;
    waitpid(first, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_EQ(read_file(dir + "/dst.xml"), after);
    EXPECT_FALSE(file_exists(dir + "/dst.xml-journal"));
#endif
}

} // namespace
