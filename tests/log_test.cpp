#include "micro.h"
#include "platform.h"
#include "testutil.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <thread>
#include <unistd.h>
#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace {

// Points the log at a fresh file and returns its path.
std::string fresh_log() {
    std::string path = make_temp_dir() + "/run.log";
    if (Log) fclose(Log);
    Log = nullptr;
    setup_log(path.c_str());
    return path;
}

// Runs f with standard error sent to a file and returns what it wrote.
template <class F> std::string capture_stderr(F f) {
    std::string path = make_temp_dir() + "/stderr";
    fflush(stderr);
    int saved = dup(2);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    close(fd);
    f();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    return read_file(path);
}

TEST(Log, LineHasTimeStampAndProcessPrefix) {
    std::string path = fresh_log();
    time_t before = time(nullptr);
    wrlog("hello %d\n", 5);
    std::string text = from_text(read_file(path));

    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        text, m, std::regex(R"((\d\d)/(\d\d)/(\d{4}) (\d\d):(\d\d):(\d\d) \[(\d+)\] hello 5\n)")));
    struct tm t = *localtime(&before);
    EXPECT_EQ(std::stoi(m[1]), t.tm_mday);
    EXPECT_EQ(std::stoi(m[2]), t.tm_mon + 1);
    EXPECT_EQ(std::stoi(m[3]), t.tm_year + 1900);
    EXPECT_EQ(std::stoi(m[7]), getpid());
}

TEST(Log, LinesAreAppendedToExistingContent) {
    std::string path = make_temp_dir() + "/run.log";
    write_file(path, as_text("earlier run\n"));
    if (Log) fclose(Log);
    setup_log(path.c_str());
    wrlog("first\n");
    wrlog("second %s\n", "%d");
    std::vector<std::string> lines = log_messages(read_file(path));
    EXPECT_EQ(lines, (std::vector<std::string>{"earlier run", "first", "second %d"}));
}

TEST(Log, LineLongerThanLineBufferIsWrittenWhole) {
    std::string path = fresh_log();
    std::string big(10000, 'x');
    big += "end";
    wrlog("%s\n", big.c_str());
    EXPECT_EQ(log_messages(read_file(path)), std::vector<std::string>{big});
}

TEST(Log, LinesGivenWithoutFormatKeepEveryByte) {
    std::string path = fresh_log();
    std::string big(10000, '%');
    big += "end\n";
    wrlog_text("50% %s done\n", 12);
    wrlog_text(big.data(), big.size());
    wrlog_text("\n", 1);
    wrlog_join("<Tag>", "a%dn%", "\n");
    wrlog_join("Tag '", big.c_str(), "' absent\n");
    // A name given by its length: the bytes behind it are not taken.
    wrlog_join("<Tag>", "nameXX", 4, "\n");
    wrlog_join("Tag '", big.data(), big.size() - 4, "' absent\n");
    EXPECT_EQ(log_room(8000), nullptr);
    char *at = log_room(9);
    ASSERT_NE(at, nullptr);
    std::memcpy(at, "built %s\n", 9);
    log_send(at + 9);
    EXPECT_EQ(log_messages_whole(read_file(path)),
              (std::vector<std::string>{"50% %s done\n", big, "\n", "<Tag>a%dn%\n",
                                        "Tag '" + big + "' absent\n", "<Tag>name\n",
                                        "Tag '" + big.substr(0, big.size() - 4) + "' absent\n",
                                        "built %s\n"}));
}

TEST(Log, DumpLaysOutOffsetsBytesAndCharacters) {
    std::string path = fresh_log();
    dump("AB%", 3);
    std::string line =
        "0000 41 42 25 " + std::string(39, ' ') + "*AB%" + std::string(13, ' ') + "*";
    EXPECT_EQ(log_messages(read_file(path)), std::vector<std::string>{line});
}

TEST(Log, DumpWritesOneLinePerSixteenBytes) {
    struct {
        int32_t len;
        size_t lines;
    } cases[] = {{0, 0}, {16, 1}, {17, 2}, {32, 2}};
    const char data[] = "0123456789abcdef\x01\x7f"
                        "0123456789abcd";
    for (const auto &c : cases) {
        std::string path = fresh_log();
        dump(data, c.len);
        std::vector<std::string> lines = log_messages(read_file(path));
        ASSERT_EQ(lines.size(), c.lines) << c.len;
        if (c.len == 17) {
            EXPECT_EQ(lines[1],
                      "0010 01 " + std::string(45, ' ') + "*." + std::string(15, ' ') + "*");
        }
    }
    std::string path = fresh_log();
    dump("50% off", -1);
    EXPECT_EQ(log_messages(read_file(path)),
              std::vector<std::string>{"0000 35 30 25 20 6F 66 66 " + std::string(27, ' ') +
                                       "*50% off" + std::string(9, ' ') + "*"});
}

TEST(Log, UnopenableLogFallsBackToStandardError) {
    std::string dir = make_temp_dir();
    std::string path = dir + "/missing/run.log";
    if (Log) fclose(Log);
    Log = nullptr;
    std::string err = capture_stderr([&] {
        setup_log(path.c_str());
        wrlog("still %s\n", "reported");
    });
    EXPECT_EQ(Log, nullptr);
    std::vector<std::string> lines = log_messages(err);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Unable to open " + path);
    EXPECT_EQ(lines[1], "still reported");
}

TEST(Log, BoundedLogIsMovedAsideWhenItReachesItsBound) {
    // The log holds size bytes; olds are "<log>.1" on as they stand before
    // ("" none, "/" a directory), after as they stand afterwards.
    struct {
        int64_t max;
        int32_t keep;
        size_t size;
        std::vector<std::string> olds, after;
        int moved;
        bool failed;
    } cases[] = {
        {100, 1, 99, {}, {}, 0, false},
        {100, 1, 100, {}, {"old"}, 1, false},
        {100, 1, 101, {"o1"}, {"old"}, 1, false},
        {0, 1, 1000, {}, {}, 0, false},
        {100, 0, 100, {"o1"}, {"o1"}, 1, false},
        {100, 0, 99, {}, {}, 0, false},
        {100, 3, 100, {"o1", "o2"}, {"old", "o1", "o2"}, 1, false},
        {100, 3, 100, {"o1", "o2", "o3"}, {"old", "o1", "o2"}, 1, false},
        // Old logs shift up to the first number free; one beyond stays.
        {100, 3, 100, {"o1", "", "o3"}, {"old", "o1", "o3"}, 1, false},
        // An old log that cannot be removed: the log grows on.
        {100, 1, 100, {"/"}, {"/"}, 0, true},
    };
    for (const auto &c : cases) {
        std::string what = std::to_string(c.max) + " " + std::to_string(c.keep) + " " +
                           std::to_string(c.size) + " " + std::to_string(c.olds.size());
        std::string dir = make_temp_dir(), path = dir + "/run.log";
        const std::string old(c.size, 'x');
        write_file(path, old);
        for (size_t i = 0; i < c.olds.size(); i++) {
            std::string name = path + "." + std::to_string(i + 1);
            if (c.olds[i] == "/")
                ASSERT_EQ(plat_mkdir(name.c_str()), 0);
            else if (!c.olds[i].empty())
                write_file(name, c.olds[i]);
        }
        if (Log) fclose(Log);
        log_opening r = setup_log_bounded(path.c_str(), {c.max, c.keep});
        ASSERT_NE(Log, nullptr) << what;
        wrlog("new\n");
        EXPECT_EQ(r.found, static_cast<int64_t>(c.size)) << what;
        EXPECT_EQ(r.moved, c.moved) << what;
        EXPECT_EQ(r.err != 0, c.failed) << what;
        std::string log = read_file(path);
        if (c.moved) {
            EXPECT_EQ(log_messages(log), std::vector<std::string>{"new"}) << what;
        } else {
            EXPECT_EQ(log.substr(0, c.size), old) << what;
        }
        for (size_t i = 0; i < 4; i++) {
            std::string name = path + "." + std::to_string(i + 1);
            std::string want = i < c.after.size() ? c.after[i] : "";
            if (want == "old") want = old;
            if (want == "/" || want.empty())
                EXPECT_EQ(plat_path_kind(name.c_str()), want.empty() ? 0 : 2) << what << " " << i;
            else
                EXPECT_EQ(read_file(name), want) << what << " " << i;
        }
    }
    if (Log) fclose(Log);
    Log = nullptr;
}

#if !defined(_WIN32)
// The marker file that the first run of the test below leaves once it holds
// the log's lock, in the middle of moving the log aside.
std::string holding_marker;

// Stops the run that moves the log aside for a while after its first
// change, with the log locked and not yet renamed.
void hold_after_first_change(const plat_change &) {
    plat_recorder = nullptr;
    write_file(holding_marker, "");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// Opens the log path in a child as a run does, bounded to max bytes with
// one old log, and logs line. Returns the child.
pid_t open_in_child(const std::string &path, const char *line, bool hold) {
    pid_t pid = fork_quiet(make_temp_dir());
    if (pid == 0) {
        if (hold) plat_recorder = hold_after_first_change;
        setup_log_bounded(path.c_str(), {100, 1});
        wrlog("%s\n", line);
        _exit(Log ? 0 : 1);
    }
    return pid;
}
#endif

TEST(Log, RunsOpeningABoundedLogAtOnceMoveItAsideOnceAndLoseNoLine) {
    SKIP_ON_WINDOWS("forks the two runs");
#if !defined(_WIN32)
    // The first run removes the old log and then waits with the lock held;
    // the second opens the log meanwhile and must wait for the lock, then
    // find the log moved aside and write to the new one.
    std::string dir = make_temp_dir(), path = dir + "/run.log";
    const std::string old(200, 'x');
    write_file(path, old);
    write_file(path + ".1", "older");
    holding_marker = dir + "/holding";
    pid_t first = open_in_child(path, "first", true);
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!file_exists(holding_marker) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(file_exists(holding_marker));
    pid_t second = open_in_child(path, "second", false);
    for (pid_t pid : {first, second}) {
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    EXPECT_EQ(read_file(path + ".1"), old);
    EXPECT_FALSE(file_exists(path + ".2"));
    std::vector<std::string> lines = log_messages(read_file(path));
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second"}));
#endif
}

} // namespace
