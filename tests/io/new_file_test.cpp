// The file written new beside its name and renamed into place: its states
// and the calls out of turn, a new file left in the way, a crash before the
// rename, and what each step of the commit does and tells when it fails.
#include "io/new_file.h"

#include "console/console.h"
#include "platform.h"
#include "run_files.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// A directory holding t.txt with the bytes "old".
std::string target_in_new_dir() {
    std::string target = make_temp_dir() + "/t.txt";
    write_file(target, "old");
    return target;
}

TEST(NewFile, GoesFromOpenToCommittedAndRefusesCallsOutOfTurn) {
    const std::string target = target_in_new_dir(), fresh = new_file_name(target);
    EXPECT_EQ(fresh, target + ".new");
    new_file f;
    std::string why;
    EXPECT_EQ(f.state(), nf_unused);
    errno = 0;
    EXPECT_EQ(f.write_at(0, "x", 1), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(f.commit(0, why), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_FALSE(file_exists(fresh));

    ASSERT_EQ(f.open(target, "test", -1, why), 0) << why;
    EXPECT_EQ(f.state(), nf_open);
    EXPECT_GE(f.fd(), 0);
    EXPECT_EQ(f.open(target, "test", -1, why), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(f.state(), nf_open);
    ASSERT_EQ(f.write_at(0, "new", 3), 0);
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(read_file(fresh), "new");

    ASSERT_EQ(f.commit(0, why), 0) << why;
    EXPECT_EQ(f.state(), nf_committed);
    EXPECT_EQ(f.fd(), -1);
    EXPECT_EQ(read_file(target), "new");
    EXPECT_FALSE(file_exists(fresh));
    // Committed, it takes no more writes and no second commit, and an
    // abort leaves it as it is.
    EXPECT_EQ(f.write_at(0, "x", 1), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(f.commit(0, why), -1);
    EXPECT_EQ(errno, EBADF);
    f.abort();
    EXPECT_EQ(f.state(), nf_committed);
    EXPECT_EQ(read_file(target), "new");
}

TEST(NewFile, AnAbortedNewFileGoesAndTheFileOfItsNameStays) {
    const std::string target = target_in_new_dir(), fresh = new_file_name(target);
    enum { by_abort, by_destructor, by_failed_write };
    for (int how : {by_abort, by_destructor, by_failed_write}) {
        SCOPED_TRACE(how);
        {
            new_file f;
            std::string why;
            ASSERT_EQ(f.open(target, "test", -1, why), 0) << why;
            ASSERT_EQ(f.write_at(0, "other", 5), 0);
            if (how == by_abort) {
                f.abort();
                EXPECT_EQ(f.state(), nf_aborted);
            } else if (how == by_failed_write) {
                EXPECT_EQ(f.commit(ENOSPC, why), -1);
                EXPECT_EQ(errno, ENOSPC);
                EXPECT_EQ(f.state(), nf_aborted);
                EXPECT_EQ(why, "Unable to write the test " + target + ": " + err_text(ENOSPC));
            }
        }
        EXPECT_EQ(read_file(target), "old");
        EXPECT_FALSE(file_exists(fresh));
    }
}

// Whatever stands at the new file's name (what a run cut short left, a
// folder, a link) stops the open: named, and left as it is.
TEST(NewFile, ANewFileInTheWayIsNamedAndLeftAsItIs) {
    enum { a_file, a_folder, a_link };
    for (int what : {a_file, a_folder, a_link}) {
        SCOPED_TRACE(what);
        const std::string target = target_in_new_dir(), fresh = new_file_name(target);
        const std::string linked = target + ".linked";
        if (what == a_file) write_file(fresh, "left by a crash");
        if (what == a_folder) {
            ASSERT_TRUE(std::filesystem::create_directory(fresh));
        }
        if (what == a_link) {
#ifdef _WIN32
            continue; // links need rights a test does not have there
#else
            write_file(linked, "the link's target");
            std::filesystem::create_symlink(linked, fresh);
#endif
        }
        new_file f;
        std::string why;
        EXPECT_EQ(f.open(target, "test", -1, why), -1);
        EXPECT_EQ(f.state(), nf_unused);
        EXPECT_EQ(why, "Unable to create the test's new file " + fresh +
                           ": it exists already (left by a run that was cut short, or another "
                           "run is writing the test now; remove it when no other run is)");
        EXPECT_EQ(read_file(target), "old");
        if (what == a_file) {
            EXPECT_EQ(read_file(fresh), "left by a crash");
        }
        if (what == a_folder) {
            EXPECT_TRUE(std::filesystem::is_directory(fresh));
        }
        if (what == a_link) {
            EXPECT_TRUE(std::filesystem::is_symlink(fresh));
            EXPECT_EQ(read_file(linked), "the link's target");
        }
    }
}

// Writes "new" into the new file of target and commits it with the crash
// hook set to end the process at the commit's nth change. Returns only when
// it did not.
int crash_commit(const std::string &target, long n) {
    new_file f;
    std::string why;
    if (f.open(target, "test", -1, why) != 0 || f.write_at(0, "new", 3) != 0) return 3;
    plat_crash_at = n;
    f.commit(0, why);
    return 4;
}

#ifndef _WIN32
// Runs crash_commit in a child. True when the crash hook ended it.
bool crashed_commit(const std::string &target, long n) {
    pid_t pid = fork_quiet(".");
    if (pid == 0) _exit(crash_commit(target, n));
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL;
}
#else
// Without fork the child is this test program started afresh, told the
// crash point and the target through its environment: before any test it
// runs crash_commit and ends. The crash hook ends a process with 128 + 9.
const char crash_at_var[] = "RETEXTOR_TEST_CRASH_AT";
const char crash_target_var[] = "RETEXTOR_TEST_CRASH_TARGET";

struct crash_child : ::testing::Environment {
    void SetUp() override {
        const char *n = getenv(crash_at_var);
        if (n && *n) _exit(crash_commit(getenv(crash_target_var), atol(n)));
    }
};
::testing::Environment *const child = ::testing::AddGlobalTestEnvironment(new crash_child);

bool crashed_commit(const std::string &target, long n) {
    set_env(crash_at_var, std::to_string(n));
    set_env(crash_target_var, target);
    run_result r = run_program(test_program(), {"--gtest_filter=NewFile.ACrash*"}, ".");
    set_env(crash_at_var, "");
    set_env(crash_target_var, "");
    return r.status == 128 + 9;
}
#endif

TEST(NewFile, ACrashBeforeTheRenameLeavesTheOldFileAndTheNewOneInTheWay) {
    // The commit's changes before the rename is made: the new file's flush
    // (1) and the rename itself (2).
    for (long n : {1, 2}) {
        SCOPED_TRACE(n);
        const std::string target = target_in_new_dir(), fresh = new_file_name(target);
        ASSERT_TRUE(crashed_commit(target, n));
        EXPECT_EQ(read_file(target), "old");
        EXPECT_EQ(read_file(fresh), "new");
        // The next writer sees it and changes nothing.
        new_file next;
        std::string why;
        EXPECT_EQ(next.open(target, "test", -1, why), -1);
        EXPECT_NE(why.find(fresh + ": it exists already"), std::string::npos) << why;
        EXPECT_EQ(read_file(target), "old");
        EXPECT_EQ(read_file(fresh), "new");
    }
}

std::vector<plat_change_kind> kinds;

void note_kind(const plat_change &c) {
    kinds.push_back(c.kind);
}

TEST(NewFile, CommitFlushesTheDataBeforeTheRenameAndTheDirectoryAfter) {
    const std::string target = target_in_new_dir();
    new_file f;
    std::string why;
    ASSERT_EQ(f.open(target, "test", -1, why), 0) << why;
    kinds.clear();
    plat_recorder = note_kind;
    EXPECT_EQ(f.write_at(0, "new", 3), 0);
    EXPECT_EQ(f.commit(0, why), 0) << why;
    plat_recorder = nullptr;
    EXPECT_EQ(kinds, (std::vector<plat_change_kind>{plat_wrote, plat_synced, plat_renamed,
                                                    plat_synced_dir}));
}

// Each step of the commit failing in turn: before the rename nothing has
// changed; after it, the new file has replaced the old and says so.
TEST(NewFile, AFailedStepOfTheCommitIsToldAsWhatItLeaves) {
    const struct {
        int step; // the commit's nth change fails
        int done;
        const char *bytes;
        new_file_state state;
        const char *why; // its start, the target's path behind it
    } cases[] = {
        {1, -1, "old", nf_aborted, "Unable to write the test "},              // the flush
        {2, -1, "old", nf_aborted, "Unable to write the test "},              // the rename
        {3, 1, "new", nf_committed, "Unable to flush the directory of the test "}, // the folder
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step);
        const std::string target = target_in_new_dir(), fresh = new_file_name(target);
        new_file f;
        std::string why;
        ASSERT_EQ(f.open(target, "test", -1, why), 0) << why;
        ASSERT_EQ(f.write_at(0, "new", 3), 0);
        plat_fail_change = c.step;
        EXPECT_EQ(f.commit(0, why), c.done);
        EXPECT_EQ(errno, EIO);
        plat_fail_change = 0;
        EXPECT_EQ(f.state(), c.state);
        EXPECT_EQ(why.rfind(c.why + target + ": ", 0), 0u) << why;
        EXPECT_EQ(read_file(target), c.bytes);
        EXPECT_FALSE(file_exists(fresh));
        if (c.done > 0) {
            EXPECT_NE(why.find("; the test is in place but may not survive a power cut"),
                      std::string::npos)
                << why;
        }
    }
}

} // namespace
