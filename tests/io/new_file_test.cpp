// The file written new beside its name and renamed into place: its states
// and the calls out of turn, a new file left in the way, a crash before the
// rename, what each step of the commit does and tells when it fails, and
// the new files that an interrupt removes, of the file alone and of a run.
#include "io/new_file.h"

#include "console/console.h"
#include "platform.h"
#include "retextor.h"
#include "run_files.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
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

// Opens the new file of target and writes "new" to it, holding the
// signals when held, calls interrupt(), which makes the interrupt come, and
// waits for it to end the process (a held one is released once it is
// pending). Returns only when it did not: 3 when the new file could not be
// written, 5 when no interrupt came, 6 when a held one removed the file.
template <class fn> int interrupted_new_file(const std::string &target, bool held, fn interrupt) {
    new_file f;
    std::string why;
    if (f.open(target, "test", -1, why) != 0 || f.write_at(0, "new", 3) != 0) return 3;
    if (held) plat_hold_signals();
    interrupt();
    for (int i = 0; i < 1000 && !(held && plat_signal_pending()); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!held || !plat_signal_pending()) return 5;
    if (!file_exists(new_file_name(target))) return 6;
    plat_release_signals();
    return 4;
}

#ifndef _WIN32
// Runs interrupted_new_file in a child, which the parent sends sig once the
// new file is written. The child's status.
int interrupted_child(const std::string &target, bool held, int sig) {
    int ready[2];
    make_pipe(ready);
    pid_t pid = fork_quiet(".");
    if (pid == 0) {
        close(ready[0]);
        _exit(interrupted_new_file(target, held, [&] {
            char c = 1;
            if (write(ready[1], &c, 1) != 1) _exit(7);
        }));
    }
    close(ready[1]);
    char c;
    if (read(ready[0], &c, 1) == 1) kill(pid, sig);
    close(ready[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    return st;
}
#else
// Without fork the child is this test program started afresh, told the
// target, whether to hold and the event through its environment. It sends
// the event to itself alone, on a console of its own.
const char event_target_var[] = "RETEXTOR_TEST_EVENT_TARGET";
const char event_var[] = "RETEXTOR_TEST_EVENT";

struct event_child : ::testing::Environment {
    void SetUp() override {
        const char *target = getenv(event_target_var);
        if (!target || !*target) return;
        const int how = atoi(getenv(event_var));
        _exit(interrupted_new_file(target, how / 2, [how] {
            // The console's own process must not hold the parent's pipes.
            for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
                SetHandleInformation(GetStdHandle(which), HANDLE_FLAG_INHERIT, 0);
            FreeConsole();
            if (!AllocConsole()) _exit(8);
            if (!GenerateConsoleCtrlEvent(how % 2 ? CTRL_BREAK_EVENT : CTRL_C_EVENT, 0)) _exit(9);
        }));
    }
};
::testing::Environment *const event = ::testing::AddGlobalTestEnvironment(new event_child);

// how: 0 Ctrl-C, 1 Ctrl-Break, 2 and 3 the same held. The child's status.
int interrupted_child(const std::string &target, int how) {
    set_env(event_target_var, target);
    set_env(event_var, std::to_string(how));
    run_result r = run_program(test_program(), {"--gtest_filter=NewFile.AnInterrupt*"}, ".");
    set_env(event_target_var, "");
    set_env(event_var, "");
    return r.status;
}
#endif

// After an interrupt while the new file of target was open: it is gone, the
// file of its name stays as it was, and the next writer finds nothing in
// its way.
void expect_nothing_left(const std::string &target) {
    EXPECT_EQ(read_file(target), "old");
    EXPECT_FALSE(file_exists(new_file_name(target)));
    new_file next;
    std::string why;
    EXPECT_EQ(next.open(target, "test", -1, why), 0) << why;
}

// An interrupt while the new file is open, at once or held and released,
// removes it and ends the process as before.
TEST(NewFile, AnInterruptWhileItIsOpenRemovesItAndEndsTheProcess) {
#ifndef _WIN32
    const struct {
        int sig;
        bool held;
    } cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGHUP, true}, {SIGTERM, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.sig) + (c.held ? " held" : ""));
        const std::string target = target_in_new_dir();
        const int st = interrupted_child(target, c.held, c.sig);
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == c.sig) << st;
        expect_nothing_left(target);
    }
#else
    // Wine sends Ctrl-C (not Ctrl-Break) to a console that the child made,
    // but then holds this test's output open until every other program it
    // runs at the time has ended, which stalls a parallel test run.
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
        GTEST_SKIP() << "under Wine a console that the child makes keeps the test's output open "
                        "until every other program that Wine runs has ended";
    const unsigned control_c_exit = 0xC000013A;
    std::string unsent;
    for (int how : {0, 2, 1, 3}) {
        SCOPED_TRACE(how);
        const std::string target = target_in_new_dir();
        const int st = interrupted_child(target, how);
        if (st == 5 || st == 8 || st == 9) {
            unsent += std::string(unsent.empty() ? "" : ", ") +
                      (how % 2 ? "Ctrl-Break" : "Ctrl-C") + (how / 2 ? " held" : "") + " (status " +
                      std::to_string(st) + ")";
            continue;
        }
        EXPECT_EQ(static_cast<unsigned>(st), control_c_exit) << st;
        expect_nothing_left(target);
    }
    if (!unsent.empty())
        GTEST_SKIP() << "the system did not send the child " << unsent
                     << "; the other events were checked";
#endif
}

#ifndef _WIN32
// What a child of a run sends itself SIGTERM at: the run's first write to a
// file, or the journal's creation, which comes while the run holds the
// signals off.
enum { at_first_write, at_journal };
int interrupt_at = at_first_write;

void interrupt_at_change(const plat_change &c) {
    if ((interrupt_at == at_first_write && c.kind == plat_wrote) ||
        (interrupt_at == at_journal && c.kind == plat_created &&
         std::string(c.path).find("-journal") != std::string::npos)) {
        plat_recorder = nullptr;
        raise(SIGTERM);
    }
}

// The names in dir but the log's.
std::vector<std::string> names_in(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        if (e.path().filename() != "retextor.log") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string texts(const char *text) {
    std::string f = "<TEXTS>\n";
    for (const char *tag : {"a", "b", "c"})
        f += std::string("<TEXT><Tag>") + tag + "</Tag><L>" + text + "</L></TEXT>\n";
    return f + "</TEXTS>\n";
}
#endif

// A run with a report (its texts spooled) and a diff, interrupted while
// their new files are open, before its rewrite or during it (held until the
// rewrite is whole), ends by the signal and leaves none of them behind, so
// that the next run goes ahead.
TEST(NewFile, AnInterruptedRunLeavesNoNewFileOfItsOwn) {
    SKIP_ON_WINDOWS("needs fork and signals sent to the process itself");
#ifndef _WIN32
    const std::string settings =
        "in_lang=<L>,</L>\nout_lang=<L>,</L>\nreport=r.json\ndiff=d.diff\nreport_texts=1\n";
    const struct {
        int at;
        const char *more;
        const char *dst; // the destination's text after it
    } cases[] = {{at_first_write, "dry_run=1\n", "old"}, {at_journal, "", "new"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.at);
        const std::string dir = tool_dir((settings + c.more).c_str());
        write_file(dir + "/src.xml", texts("new"));
        write_file(dir + "/dst.xml", texts("old"));
        const std::vector<std::string> before = names_in(dir);
        pid_t pid = fork_quiet(dir);
        if (pid == 0) {
            interrupt_at = c.at;
            plat_recorder = interrupt_at_change;
            std::string self = dir + "/" + tool_exe, src = "src.xml", dst = "dst.xml";
            char *argv[] = {&self[0], &src[0], &dst[0], nullptr};
            _exit(retextor_main(3, argv));
        }
        int st = 0;
        waitpid(pid, &st, 0);
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM) << st;
        EXPECT_EQ(names_in(dir), before);
        EXPECT_EQ(read_file(dir + "/dst.xml"), texts(c.dst));
        run_result r = run_tool(dir, {"src.xml", "dst.xml"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(file_exists(dir + "/r.json"));
    }
#endif
}

} // namespace
