/*
 * Checks the run log on two levels. The first tests call the logging functions in this process:
 * they point the global stream Log at a file in a temporary directory, log to it, and read the
 * file back as messages without their prefix. Log outlives a test, so a test closes what an
 * earlier one left open before it sets its own. Later tests start the tool itself, with the log
 * named by RETEXTOR_LOG or left beside the tool, and judge the run by its status, its standard
 * error and the files left behind. The last one forks two processes that open the same full log at
 * once.
 */
#include "micro.h"
#include "platform.h"
#include "testutil.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <thread>
#include <unistd.h>
#if !defined(_WIN32)
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#endif

namespace {

// Points the log at a fresh file and returns its path.
std::string fresh_log() {
    // A new directory for each call means that setup_log meets no earlier content. The stream
    // stays open when the test ends, for the next one to close.
    std::string path = make_temp_dir() + "/run.log";
    if (Log) fclose(Log);
    // After fclose the old pointer must not be used again; a null Log also sends lines to standard
    // error if the opening below fails.
    Log = nullptr;
    setup_log(path.c_str());
    return path;
}

// Runs f with standard error sent to a file and returns what it wrote.
template <class F> std::string capture_stderr(F f) {
    std::string path = make_temp_dir() + "/stderr";
    // Text still buffered from before the switch would otherwise be written to the file and
    // counted as output of f.
    fflush(stderr);
    // The duplicate keeps the real standard error open while descriptor 2 points at the file;
    // without it there would be nothing to go back to.
    int saved = dup(2);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The switch is made on the descriptor, not on the stderr stream, so direct writes to
    // descriptor 2 are caught as well.
    dup2(fd, 2);
    close(fd);
    f();
    // Must come before descriptor 2 is put back, or buffered output of f would go to the real
    // standard error and be missing from the file.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    return read_file(path);
}

TEST(Log, LineHasTimeStampAndProcessPrefix) {
    std::string path = fresh_log();
    time_t before = time(nullptr);
    wrlog("hello %d\n", 5);
    // Log is still open here, so the line is found only if wrlog has handed it to the system by
    // the time it returns.
    std::string text = from_text(read_file(path));

    std::smatch m;
    // regex_match must cover the whole text, so a second line or a missing newline fails too. The
    // day comes first; groups 1 to 3 are the date and group 7 the process number.
    ASSERT_TRUE(std::regex_match(
        text, m, std::regex(R"((\d\d)/(\d\d)/(\d{4}) (\d\d):(\d\d):(\d\d) \[(\d+)\] hello 5\n)")));
    // Only the date is compared with the clock. Hour, minute and second are checked for their form
    // alone, as they can move on between time() and the write.
    struct tm t = *localtime(&before);
    EXPECT_EQ(std::stoi(m[1]), t.tm_mday);
    // tm_mon counts from 0 and tm_year from 1900, hence the two additions.
    EXPECT_EQ(std::stoi(m[2]), t.tm_mon + 1);
    EXPECT_EQ(std::stoi(m[3]), t.tm_year + 1900);
    EXPECT_EQ(std::stoi(m[7]), getpid());
}

TEST(Log, LinesAreAppendedToExistingContent) {
    // fresh_log will not do here: the earlier line has to be in the file before setup_log opens
    // it.
    std::string path = make_temp_dir() + "/run.log";
    write_file(path, as_text("earlier run\n"));
    if (Log) fclose(Log);
    setup_log(path.c_str());
    wrlog("first\n");
    // The argument is itself a conversion. It must come out as it stands, which shows that the
    // finished line is not used as a format again.
    wrlog("second %s\n", "%d");
    std::vector<std::string> lines = log_messages(read_file(path));
    EXPECT_EQ(lines, (std::vector<std::string>{"earlier run", "first", "second %d"}));
}

TEST(Log, EachStreamSetAsTheLogTakesItsLinesWhateverDescriptorItHas) {
    // The second stream is opened while the first one's descriptor is
    // taken by another file, so that it gets a descriptor of its own
    // (and, most likely, the first one's place in memory).
    std::string dir = make_temp_dir();
    if (Log) fclose(Log);
    // Log is assigned directly, without setup_log, so wrlog has to go by the stream that Log holds
    // at the time of each call.
    Log = fopen((dir + "/one.log").c_str(), "w");
    ASSERT_NE(Log, nullptr);
    wrlog("to one\n");
    fclose(Log);
    // Takes the lowest free descriptor, the one that the first log has just given up. Had wrlog
    // remembered that number, "to two" would land in this file, which is checked to be empty
    // below.
    FILE *other = fopen((dir + "/other").c_str(), "w");
    Log = fopen((dir + "/two.log").c_str(), "w");
    ASSERT_NE(Log, nullptr);
    wrlog("to two\n");
    fclose(Log);
    Log = nullptr;
    std::string on_stderr = capture_stderr([] { wrlog("to standard error\n"); });
    fclose(other);
    EXPECT_EQ(log_messages(read_file(dir + "/one.log")), std::vector<std::string>{"to one"});
    EXPECT_EQ(log_messages(read_file(dir + "/two.log")), std::vector<std::string>{"to two"});
    EXPECT_EQ(read_file(dir + "/other"), "");
    EXPECT_NE(on_stderr.find("to standard error"), std::string::npos);
}

TEST(Log, LineLongerThanLineBufferIsWrittenWhole) {
    std::string path = fresh_log();
    // The "end" added behind the 10000 characters shows up a line that was cut, even if by a few
    // bytes.
    std::string big(10000, 'x');
    big += "end";
    wrlog("%s\n", big.c_str());
    EXPECT_EQ(log_messages(read_file(path)), std::vector<std::string>{big});
}

TEST(Log, LinesGivenWithoutFormatKeepEveryByte) {
    std::string path = fresh_log();
    // Percent signs would be changed or swallowed if the text were taken as a format at some
    // point. With "end\n" the string has 10004 bytes.
    std::string big(10000, '%');
    big += "end\n";
    wrlog_text("50% %s done\n", 12);
    wrlog_text(big.data(), big.size());
    wrlog_text("\n", 1);
    wrlog_join("<Tag>", "a%dn%", "\n");
    // big ends in a newline, so this message holds one in its middle. That is why the result is
    // compared through log_messages_whole, with the newlines kept, and not line by line.
    wrlog_join("Tag '", big.c_str(), "' absent\n");
    // A name given by its length: the bytes behind it are not taken.
    wrlog_join("<Tag>", "nameXX", 4, "\n");
    // Leaves off the last four bytes, "end\n", so 10000 percent signs remain.
    wrlog_join("Tag '", big.data(), big.size() - 4, "' absent\n");
    // A request for more room than can be had gives null, so a caller must test the result before
    // it writes.
    EXPECT_EQ(log_room(8000), nullptr);
    // The message is built in place: log_room hands out the space, the caller fills it, and
    // log_send gets the address just behind the last byte written, here at + 9 for the nine bytes
    // of "built %s\n".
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
    // Three bytes leave 13 of the 16 places empty. Each takes three columns in the hexadecimal
    // part, which makes the 39 spaces, and one in the character part, which makes the 13.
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
    // 16 + 2 + 14 = 32 bytes, the longest length in the table. The literal is split because the
    // digits after \x7f would otherwise be read as part of that escape.
    const char data[] = "0123456789abcdef\x01\x7f"
                        "0123456789abcd";
    for (const auto &c : cases) {
        std::string path = fresh_log();
        dump(data, c.len);
        std::vector<std::string> lines = log_messages(read_file(path));
        ASSERT_EQ(lines.size(), c.lines) << c.len;
        // The second line holds the 17th byte alone: offset 16 is written as 0010, the unprintable
        // 01 appears as a dot, and 15 empty places give 45 spaces.
        if (c.len == 17) {
            EXPECT_EQ(lines[1],
                      "0010 01 " + std::string(45, ' ') + "*." + std::string(15, ' ') + "*");
        }
    }
    std::string path = fresh_log();
    // With length -1 the text ends at its null byte: seven bytes, so nine empty places and 9 * 3 =
    // 27 spaces.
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
    // setup_log runs inside the capture as well, because its own complaint about the path is the
    // first of the two lines expected.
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
        // A max of 0 sets no bound, so the log of 1000 bytes stays. The bound is reached at
        // exactly max: 99 bytes stay, 100 are moved. With keep 0 a full log is emptied without a
        // copy, which still counts as moved, and an old log already there is left alone.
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
        // Numbers start at 1, so olds[0] becomes run.log.1, and an empty entry leaves a gap. With
        // "o1", "", "o3" the log goes to .1 and o1 to .2, which was free, so o3 need not move.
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
        // found is the size that the log had when it was opened, before it was moved or emptied.
        EXPECT_EQ(r.found, static_cast<int64_t>(c.size)) << what;
        EXPECT_EQ(r.moved, c.moved) << what;
        EXPECT_EQ(r.err != 0, c.failed) << what;
        std::string log = read_file(path);
        if (c.moved) {
            EXPECT_EQ(log_messages(log), std::vector<std::string>{"new"}) << what;
        } else {
            // The old bytes end without a newline, so they are compared as a prefix and not as
            // lines.
            EXPECT_EQ(log.substr(0, c.size), old) << what;
        }
        // Looks at four numbers, one more than the largest keep in the table, to catch an old log
        // shifted too far. Numbers behind the end of after must not exist.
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

TEST(Log, BoundLeavesALogThatIsNotItsOwnFileAsItIsAndSaysWhy) {
    // Each log holds 200 bytes and reaches the bound of 100; none may be
    // moved aside or emptied, whatever log_keep says.
    struct row {
        const char *what;
        // A function and not a fixed path, because each row runs twice and needs its file made
        // anew in a new directory.
        std::function<std::string(const std::string &dir)> make; // the log's path
        const char *why;
    };
    std::vector<row> rows = {
        {"a file with two names",
         [](const std::string &dir) {
             write_file(dir + "/run.log", std::string(200, 'x'));
             // A hard link gives the same file a second name, so emptying the log would also empty
             // what stands under the other name.
             std::filesystem::create_hard_link(dir + "/run.log", dir + "/other");
             return dir + "/run.log";
         },
         "has more than one name"},
        {"the null device", [](const std::string &) { return std::string(null_device); },
         "is not a regular file"},
    };
#ifndef _WIN32
    rows.push_back({"a link of ours",
                    [](const std::string &dir) {
                        write_file(dir + "/other", std::string(200, 'x'));
                        // The target is relative to the directory of the link, so it means the
                        // file "other" beside it.
                        EXPECT_EQ(symlink("other", (dir + "/run.log").c_str()), 0);
                        return dir + "/run.log";
                    },
                    "is reached through a link"});
    // Giving a file to another user takes root's rights, so the row is left out of other runs.
    if (geteuid() == 0)
        rows.push_back({"a file of another user",
                        [](const std::string &dir) {
                            write_file(dir + "/run.log", std::string(200, 'x'));
                            EXPECT_EQ(chown((dir + "/run.log").c_str(), 65534, 65534), 0);
                            return dir + "/run.log";
                        },
                        "belongs to another user"});
#endif
    for (const row &r : rows) {
        // A full log would be emptied with keep 0 and renamed with keep 1, so both ways of losing
        // its content are tried.
        for (int32_t keep : {0, 1}) {
            std::string what = std::string(r.what) + ", keep " + std::to_string(keep);
            std::string dir = make_temp_dir();
            std::string path = r.make(dir);
            if (Log) fclose(Log);
            log_opening o = setup_log_bounded(path.c_str(), {100, keep});
            ASSERT_NE(Log, nullptr) << what;
            wrlog("new\n");
            fclose(Log);
            Log = nullptr;
            EXPECT_EQ(o.moved, 0) << what;
            EXPECT_EQ(o.err, 0) << what;
            EXPECT_STREQ(o.unbounded, r.why) << what;
            // The null device keeps nothing that could be read back.
            if (path != null_device) {
                std::string bytes = read_file(path);
                // The first 200 bytes must be the old ones. The new line starts right behind them,
                // so the rest can be read as a log of its own.
                EXPECT_EQ(bytes.substr(0, 200), std::string(200, 'x')) << what;
                EXPECT_EQ(log_messages(bytes.substr(200)), std::vector<std::string>{"new"}) << what;
                EXPECT_FALSE(file_exists(path + ".1")) << what;
            }
        }
    }
    // A log below its bound is no reason for a word, nor a log without one.
    std::string dir = make_temp_dir(), path = dir + "/run.log";
    write_file(path, "small");
    // The second name would be given as the reason if the bound counted. Five bytes do not reach
    // 100, and max 0 sets no bound, so unbounded stays null both times.
    std::filesystem::create_hard_link(path, dir + "/other");
    for (int64_t max : {0, 100}) {
        log_opening o = setup_log_bounded(path.c_str(), {max, 1});
        EXPECT_EQ(o.unbounded, nullptr) << max;
        fclose(Log);
        Log = nullptr;
    }
}

TEST(Log, ANewLogGetsTheRightsANewFileGets) {
    SKIP_ON_WINDOWS("reads the POSIX mode bits and sets the process's mask");
#ifndef _WIN32
    std::string path = make_temp_dir() + "/run.log";
    // A fixed mask makes the result predictable: 0666 less 022 is 0644. It is put back before the
    // first assertion, since a failed ASSERT leaves the test at once.
    mode_t old = umask(022);
    if (Log) fclose(Log);
    setup_log(path.c_str());
    umask(old);
    ASSERT_NE(Log, nullptr);
    fclose(Log);
    Log = nullptr;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
#endif
}

// The tool's settings for the runs below: languages, and the log bounded to
// one MiB when bounded.
std::string log_settings(bool bounded, int keep) {
    std::string s = "in_lang=<A>,</A>\nout_lang=<B>,</B>\n";
    if (bounded) s += "log_max=1\nlog_keep=" + std::to_string(keep) + "\n";
    return s;
}

TEST(Log, TheToolWritesItsLogOnlyToAFileADeviceOrThroughALinkOfOurs) {
    // Each row makes what stands at the log's name in the tool's directory
    // and returns the value of RETEXTOR_LOG ("": the log beside the tool).
    // A refused log stops the run with the refusal alone on standard error.
    const char *fifo_refusal = "is a FIFO or pipe, not this run's standard output or error; it is "
                               "not opened, and nothing changed";
    struct row {
        const char *what;
        std::function<std::string(const std::string &dir)> make;
        const char *refusal; // null: the log is opened
        const char *target;  // the file that must hold the lines, or stay as it was
    };
    std::vector<row> rows = {
        {"a directory",
         [](const std::string &dir) {
             std::filesystem::create_directory(dir + "/retextor.log");
             return std::string();
         },
         "is a directory; nothing changed", nullptr},
        {"the null device", [](const std::string &) { return std::string(null_device); }, nullptr,
         nullptr},
    };
#ifdef _WIN32
    rows.push_back({"a named pipe",
                    [](const std::string &) { return std::string("\\\\.\\pipe\\retextor-log"); },
                    fifo_refusal, nullptr});
#else
    rows.push_back({"a chain of links of ours",
                    [](const std::string &dir) {
                        write_file(dir + "/target", "earlier\n");
                        // The chain runs from retextor.log over step to ./target, each link
                        // relative to the tool's directory. The user running the test owns both
                        // links, so the log is followed to its end.
                        EXPECT_EQ(symlink("step", (dir + "/retextor.log").c_str()), 0);
                        EXPECT_EQ(symlink(("./" + std::string("target")).c_str(),
                                          (dir + "/step").c_str()),
                                  0);
                        return std::string();
                    },
                    nullptr, "target"});
    rows.push_back({"a FIFO",
                    [](const std::string &dir) {
                        // Opening a FIFO for writing normally blocks until a reader comes, and
                        // there is none here. The tool has to refuse it without opening it.
                        EXPECT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
                        return dir + "/fifo";
                    },
                    fifo_refusal, nullptr});
    rows.push_back({"a socket",
                    [](const std::string &dir) {
                        sockaddr_un a = {};
                        a.sun_family = AF_UNIX;
                        std::string path = dir + "/sock";
                        // The structure starts zeroed and the last byte is never copied to, so the
                        // path stays terminated.
                        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
                        int s = socket(AF_UNIX, SOCK_STREAM, 0);
                        EXPECT_EQ(bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
                        // Closing the socket does not remove its name from the directory, so the
                        // tool still finds a socket there.
                        close(s);
                        return path;
                    },
                    "is neither a file nor a character device; nothing changed", nullptr});
#endif
    for (const row &r : rows) {
        std::string dir = tool_dir(log_settings(false, 0).c_str());
        std::string named = r.make(dir);
        std::string log = named.empty() ? dir + dir_sep + "retextor.log" : named;
        std::string before = r.target ? read_file(dir + "/" + r.target) : "";
        set_env("RETEXTOR_LOG", named);
        int in = open(null_device, O_RDONLY);
        run_result res = run_program_fd(dir + dir_sep + tool_exe, {"src.xml", "dst.xml"}, dir, in, 20);
        close(in);
        // The variable belongs to this process and would pass to the programs that later tests
        // start.
        set_env("RETEXTOR_LOG", "");
        // The status is 1 either way: a refused log ends the run, and with an accepted one it
        // fails for want of src.xml. Standard error tells the two apart below.
        EXPECT_EQ(res.status, 1) << r.what;
        if (r.refusal) {
            EXPECT_EQ(res.err, "retextor: the log " + log + " " + r.refusal + "\n") << r.what;
        } else {
            EXPECT_EQ(res.err.find("retextor: the log"), std::string::npos) << r.what << res.err;
            EXPECT_NE(res.err.find("src.xml"), std::string::npos) << r.what << res.err;
        }
        if (r.target) {
            std::string after = read_file(dir + "/" + r.target);
            if (r.refusal) {
                EXPECT_EQ(after, before) << r.what;
            } else {
                // What the target held before must still lead the file, so the run has appended to
                // it; the lines behind it are the run's own.
                EXPECT_EQ(after.substr(0, before.size()), before) << r.what;
                std::vector<std::string> lines = log_messages(after.substr(before.size()));
                ASSERT_FALSE(lines.empty()) << r.what;
                EXPECT_EQ(lines[0], "started") << r.what;
            }
        }
        EXPECT_FALSE(file_exists(dir + "/src.xml")) << r.what;
        EXPECT_FALSE(file_exists(dir + "/dst.xml")) << r.what;
    }
}

TEST(Log, ALinkOfAnotherUserInASharedDirectoryIsNotFollowed) {
    SKIP_ON_WINDOWS("gives a link to another user with lchown()");
#ifndef _WIN32
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to give a link to another user";
    // A directory that everyone may write, as /tmp is; another user's link
    // there, reached straight or through a link of ours.
    std::string dir = tool_dir(log_settings(false, 0).c_str());
    std::string shared = dir + "/shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    // Set separately because mkdir applies the mask to its mode. 01777 lets all users write and
    // includes the sticky bit, as is usual for /tmp.
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    write_file(dir + "/victim", "precious\n");
    ASSERT_EQ(symlink("../victim", (shared + "/retextor.log").c_str()), 0);
    // lchown changes the owner of the link itself; chown would follow it and give away the victim
    // file instead.
    ASSERT_EQ(lchown((shared + "/retextor.log").c_str(), 65534, 65534), 0);
    // Our own link may be followed, but it leads to the other user's link, so the check has to
    // cover each step and not just the name given.
    ASSERT_EQ(symlink("shared/retextor.log", (dir + "/ours").c_str()), 0);
    for (const std::string &log : {shared + "/retextor.log", dir + "/ours"}) {
        set_env("RETEXTOR_LOG", log);
        run_result r = run_tool(dir, {"src.xml", "dst.xml"});
        set_env("RETEXTOR_LOG", "");
        EXPECT_EQ(r.status, 1) << log;
        // On the indirect way the message also names the link at fault, which is not the path that
        // was given as the log.
        std::string how = log == dir + "/ours" ? " leads through " + shared + "/retextor.log, a link"
                                               : " is a link";
        EXPECT_EQ(r.err, "retextor: the log " + log + how +
                             " that belongs to another user; it is not followed, and nothing "
                             "changed\n")
            << log;
        EXPECT_EQ(read_file(dir + "/victim"), "precious\n") << log;
    }
#endif
}

TEST(Log, StandardOutputAsTheLogIsWrittenToAndNeverMovedAsideNorEmptied) {
    SKIP_ON_WINDOWS("names standard output as /dev/stdout and redirects it with a POSIX shell");
#ifndef _WIN32
    // Standard output of the run is a file that already holds a MiB, the
    // bound, or a pipe to a file; the log is /dev/stdout.
    const std::string earlier = std::string(1 << 20, 'o') + "\n";
    struct {
        const char *how;  // the shell's redirection of the tool's output
        int keep;
        const char *note; // the note's words behind "the log /dev/stdout "
    } cases[] = {
        {">>out", 0, "is reached through a link; log_max does not empty it"},
        {">>out", 1, "is reached through a link; log_max does not move it aside"},
        {"| cat >>out", 0, "is not a regular file; log_max does not empty it"},
        {"| cat >>out", 1, "is not a regular file; log_max does not move it aside"},
    };
    for (const auto &c : cases) {
        std::string what = std::string(c.how) + " keep " + std::to_string(c.keep);
        std::string dir = tool_dir(log_settings(true, c.keep).c_str());
        // A MiB and one newline is just past the bound that log_max=1 sets. The newline ends the
        // earlier content, so the tool's first line starts on its own.
        write_file(dir + "/out", earlier);
        set_env("RETEXTOR_LOG", "/dev/stdout");
        // With sh -c the argument behind the script becomes $0, here the tool's path. Quoted that
        // way, the path needs no escaping inside the script text.
        run_result r = run_program(
            "/bin/sh", {"-c", std::string("\"$0\" src.xml dst.xml ") + c.how, dir + "/" + tool_exe},
            dir);
        set_env("RETEXTOR_LOG", "");
        if (c.how[0] == '>') {
            EXPECT_EQ(r.status, 1) << what; // src.xml does not exist; a pipe gives cat's status
        }
        EXPECT_NE(r.err.find(std::string("retextor: the log /dev/stdout ") + c.note + "\n"),
                  std::string::npos)
            << what << r.err;
        std::string out = read_file(dir + "/out");
        // Needed before the substr calls below: one that starts beyond the end of the string
        // throws instead of failing the test.
        ASSERT_GE(out.size(), earlier.size()) << what;
        EXPECT_EQ(out.substr(0, earlier.size()), earlier) << what;
        std::vector<std::string> lines = log_messages(out.substr(earlier.size()));
        ASSERT_FALSE(lines.empty()) << what;
        EXPECT_EQ(lines[0], "started") << what;
        EXPECT_FALSE(file_exists(dir + "/out.1")) << what;
        // The name in /dev is checked too, since a run with enough rights that moved the log aside
        // would rename that entry itself.
        EXPECT_EQ(plat_path_kind("/dev/stdout"), 3) << what;
        EXPECT_FALSE(file_exists("/dev/stdout.1")) << what;
    }
#endif
}

#if !defined(_WIN32)
// The marker file that the first run of the test below leaves once it holds
// the log's lock, in the middle of moving the log aside.
std::string holding_marker;

// Stops the run that moves the log aside for a while after its first
// change, with the log locked and not yet renamed.
void hold_after_first_change(const plat_change &) {
    // Cleared first, so the wait happens once and later changes of this run go through without a
    // stop.
    plat_recorder = nullptr;
    write_file(holding_marker, "");
    // Gives the second run time to open the log and come up against the lock while it is still
    // held.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// Opens the log path in a child as a run does, bounded to max bytes with
// one old log, and logs line. Returns the child.
pid_t open_in_child(const std::string &path, const char *line, bool hold) {
    pid_t pid = fork_quiet(make_temp_dir());
    if (pid == 0) {
        // Set after the fork, so only the child's copy changes and the test process and the second
        // run are not held up.
        if (hold) plat_recorder = hold_after_first_change;
        setup_log_bounded(path.c_str(), {100, 1});
        wrlog("%s\n", line);
        // _exit skips the exit handlers and stream buffers that the child shares from the test
        // program. It does not flush Log either, so the line must already be written. The status
        // tells the parent whether the log was open.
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
    // The limit keeps the test from waiting forever if the first child ends before it leaves the
    // marker.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!file_exists(holding_marker) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(file_exists(holding_marker));
    // Started only once the marker exists, that is, while the first run is holding the lock with
    // the old log gone and the full one not yet renamed.
    pid_t second = open_in_child(path, "second", false);
    for (pid_t pid : {first, second}) {
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    // The 200 bytes must stand at .1 in place of "older". Had the second run moved the log aside
    // again, .1 would hold the short new log instead.
    EXPECT_EQ(read_file(path + ".1"), old);
    EXPECT_FALSE(file_exists(path + ".2"));
    std::vector<std::string> lines = log_messages(read_file(path));
    // Which child writes first after the lock is released is not fixed, so the lines are sorted
    // before they are compared.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second"}));
#endif
}

} // namespace
