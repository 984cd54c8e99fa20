#include "micro.h"
#include "testutil.h"

#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <unistd.h>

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

} // namespace
