#include "micro_extra.h"
#include "testutil.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char empty_digest[] = "d41d8cd98f00b204e9800998ecf8427e";

// Runs each test in a new temporary directory as the current directory,
// with the run log in it and the usual umask; restores all of it after.
class Files : public ::testing::Test {
  protected:
    std::string dir, old_cwd;
    mode_t old_mask = 0;

    void SetUp() override {
        dir = make_temp_dir();
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        old_cwd = buf;
        ASSERT_EQ(chdir(dir.c_str()), 0);
        old_mask = umask(022);
        setup_log((dir + "/test.log").c_str());
    }
    void TearDown() override {
        if (Log) fclose(Log);
        Log = nullptr;
        umask(old_mask);
        EXPECT_EQ(chdir(old_cwd.c_str()), 0);
        remove_tree(dir);
    }
    std::vector<std::string> log() { return log_messages(read_file(dir + "/test.log")); }
};

bool is_dir(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

mode_t mode_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(Files, CreateRecMakesTheDirectoriesAndAnEmptyFile) {
    const struct {
        const char *path;
        std::vector<std::string> dirs; // created, in the order of the path
        std::string file;              // created empty, "" when none
        std::vector<std::string> absent;
    } cases[] = {
        {"a\\b\\c\\f", {"a", "a/b", "a/b/c"}, "a/b/c/f", {}},
        {"one", {}, "one", {}},
        {"e\\\\f", {"e"}, "e/f", {}},                   // an empty piece names no new directory
        {"C:x\\d\\f", {"C:x", "C:x/d"}, "C:x/d/f", {}}, // three characters: no drive
#ifndef _WIN32
        // On Windows C: is the machine's own drive; the test directory's path
        // below shows the drive there.
        {"C:\\d\\f", {}, "", {"C:", "d", "C:/d"}}, // the drive is not created
#endif
        {"p/q", {}, "", {"p"}}, // a forward slash cuts no piece
    };
    for (const auto &c : cases) {
        EXPECT_EQ(create_rec(c.path), 0) << c.path;
        for (const auto &d : c.dirs) EXPECT_TRUE(is_dir(d)) << c.path << ": " << d;
        if (!c.file.empty()) {
            EXPECT_TRUE(file_exists(c.file)) << c.path;
            EXPECT_EQ(read_file(c.file), "") << c.path;
        }
        for (const auto &a : c.absent) EXPECT_FALSE(file_exists(a)) << c.path << ": " << a;
    }
    EXPECT_TRUE(log().empty());
}

TEST_F(Files, CreateRecGivesTheUsualRightsLessTheMask) {
    SKIP_ON_WINDOWS("needs POSIX permission bits and umask");
    ASSERT_EQ(create_rec("a\\b\\f"), 0);
    EXPECT_EQ(mode_of("a"), 0755u);
    EXPECT_EQ(mode_of("a/b"), 0755u);
    EXPECT_EQ(mode_of("a/b/f"), 0644u);
}

TEST_F(Files, CreateRecTruncatesAnExistingFileInExistingDirectories) {
    ASSERT_EQ(create_rec("a\\b\\f"), 0);
    write_file("a/b/f", "old contents");
    write_file("a/keep", "kept");
    EXPECT_EQ(create_rec("a\\b\\f"), 0);
    EXPECT_EQ(read_file("a/b/f"), "");
    EXPECT_EQ(read_file("a/keep"), "kept");
}

TEST_F(Files, CreateRecFollowsALeadingBackslashFromTheRoot) {
    // The absolute path of the test directory, written with backslashes.
    std::string path = dir + "/r/f";
    std::replace(path.begin(), path.end(), '/', '\\');
    EXPECT_EQ(create_rec(path.c_str()), 0);
    EXPECT_TRUE(is_dir(dir + "/r"));
    EXPECT_TRUE(file_exists(dir + "/r/f"));
}

// A path of pieces pieces of width characters each; the last one names the
// file.
std::string path_of(int pieces, int width) {
    std::string p;
    for (int i = 0; i < pieces; i++) p += (i ? "\\" : "") + std::string(width, 'd');
    return p;
}

struct limit_case {
    std::string path;
    bool made;
};

// Runs create_rec on each path and checks that it made the file and its
// first directory, or nothing.
void check_limits(const std::vector<limit_case> &cases) {
    for (const auto &c : cases) {
        EXPECT_EQ(create_rec(c.path.c_str()), 0);
        std::string native = c.path, top = c.path.substr(0, c.path.find('\\'));
        std::replace(native.begin(), native.end(), '\\', '/');
        EXPECT_EQ(file_exists(native), c.made) << c.path.size() << " characters";
        EXPECT_EQ(file_exists(top), c.made) << c.path.size() << " characters";
        remove_tree(top);
    }
}

TEST_F(Files, CreateRecRefusesPathsBeyondItsLimits) {
    check_limits({
        {path_of(256, 1), true},         // 256 pieces
        {path_of(257, 1), false},        // 257 pieces
        {path_of(256, 15) + "e", false}, // 4096 characters
    });
}

TEST_F(Files, CreateRecTakesAPathOfItsFullLength) {
    SKIP_ON_WINDOWS("needs 4095 characters below the temporary directory; under Wine the "
                    "host's path of it passes the host's own 4096-byte limit");
    check_limits({{path_of(256, 15), true}}); // 4095 characters
}

TEST_F(Files, Md5GivesBytesAndText) {
    const struct {
        std::string data;
        int32_t len;
        const char *text;
    } cases[] = {
        {"abc", -1, "900150983cd24fb0d6963f7d28e17f72"},
        {"", -1, empty_digest},
        {std::string("a\0b", 3), 3, "70350f6027bce3713f6b76473084309b"},
        {std::string("a\0b", 3), -1, "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", 0, empty_digest},
    };
    for (const auto &c : cases) {
        char out[40];
        std::fill(out, out + sizeof out, 'x');
        md5(c.data.c_str(), out, c.len);
        EXPECT_STREQ(out, c.text);
        EXPECT_EQ(out[33], 'x');
    }
}

TEST_F(Files, Md5ReturnsItsStaticDigest) {
    unsigned char *first = md5("abc", nullptr, -1);
    EXPECT_EQ(first[0], 0x90);
    EXPECT_EQ(first[15], 0x72);
    unsigned char *second = md5("a", nullptr, -1);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first[0], 0x0c);
    EXPECT_EQ(first[15], 0x61);
}

TEST_F(Files, Md5fxDigestsEveryByteOfTheFile) {
    for (size_t n : {0u, 1u, 1023u, 1024u, 1025u, 5000u}) {
        std::string bytes;
        for (size_t i = 0; i < n; i++) bytes += static_cast<char>(i * 31 + (i >> 8));
        write_file("f", bytes);
        char want[33], got[33];
        md5(bytes.data(), want, static_cast<int32_t>(n));
        md5fx("f", got);
        EXPECT_STREQ(got, want) << n << " bytes";
        if (n == 0) {
            EXPECT_STREQ(got, empty_digest);
        }
    }
    EXPECT_TRUE(log().empty());
}

TEST_F(Files, Md5fxReportsAFileItCannotReadAndLeavesTheTextEmpty) {
    char out[33] = "not touched";
    md5fx("missing", out);
    EXPECT_STREQ(out, "");
    std::vector<std::string> expect = {"Unable to open missing with open()",
                                       std::string("md5fx: ") + strerror(ENOENT)};
    EXPECT_EQ(log(), expect);

    // A directory opens but cannot be read.
    ASSERT_TRUE(std::filesystem::create_directory("d"));
    std::strcpy(out, "not touched");
    md5fx("d", out);
    EXPECT_STREQ(out, "");
    expect.push_back(std::string("md5fx: ") + strerror(EISDIR));
    EXPECT_EQ(log(), expect);
}

} // namespace
