// The destination's backup: end to end through the built tool, and the copy
// itself with failures injected into its reads and writes.
#include "journal/backup.h"

#include "micro.h"
#include "platform.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace {

// The tool puts the source's A text into the destination entry with the same Tag, in its B
// element. The new text is longer than "old", so the merge changes the destination's length as
// well as its bytes, and a backup can't be mistaken for the merged file.
const char *source = "<TEXT><Tag>t</Tag><A>a much longer new text</A></TEXT>";
const char *destination = "<TEXT><Tag>t</Tag><B>old</B></TEXT>\n";
const char *merged = "<TEXT><Tag>t</Tag><B>a much longer new text</B></TEXT>\n";

// Sets up a fresh directory for one run: the settings read A from the source and write B in the
// destination. backup_line is a whole settings line without its newline, which is added here.
std::string pair_dir(const char *backup_line) {
    std::string dir = tool_dir(
        (std::string("in_lang=<A>,</A>\nout_lang=<B>,</B>\n") + backup_line + "\n").c_str());
    write_file(dir + "/src.xml", source);
    write_file(dir + "/dst.xml", destination);
    return dir;
}

TEST(Backup, KeepsThePreviousBytesBesideTheDestination) {
    std::string dir = pair_dir("backup=.orig");
    // The older backup has 48 bytes and the destination 36, so a copy that wrote over it without
    // cutting it would leave 12 stale bytes, which the comparison below would catch.
    write_file(dir + "/dst.xml.orig", "an older backup, longer than the destination is\n");
    run_result r = run_tool(dir, {"src.xml", "dst.xml"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir + "/dst.xml"), merged);
    EXPECT_EQ(read_file(dir + "/dst.xml.orig"), destination);
}

TEST(Backup, WithoutTheSettingNoBackupIsMade) {
    std::string dir = pair_dir("backup=");
    run_result r = run_tool(dir, {"src.xml", "dst.xml"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir + "/dst.xml"), merged);
    // Nothing new beside the pair (a name "dst.xml." would be "dst.xml" itself
    // on Windows).
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared with a list that is itself in sorted order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dst.xml", tool_exe, "retextor.ini", "retextor.log",
                                               "src.xml"}));
}

TEST(Backup, BackupThatCannotBeWrittenChangesNothing) {
    // A case with a name moves that file to the backup's name; one with nullptr puts a directory
    // there instead.
    struct {
        const char *name, *suffix;
        const char *err; // the report's start
    } cases[] = {
        // The backup's name is the source's.
        {"src.xml", ".src", "retextor: backup=.src names the source; nothing changed\n"},
        // A directory stands where the backup would be created.
        {nullptr, ".dir", "retextor: backup=.dir names a directory: dst.xml.dir; nothing changed\n"},
    };
    for (const auto &c : cases) {
        std::string dir = pair_dir((std::string("backup=") + c.suffix).c_str());
        if (c.name)
            ASSERT_EQ(rename((dir + "/" + c.name).c_str(), (dir + "/dst.xml" + c.suffix).c_str()),
                      0);
        else
            ASSERT_TRUE(std::filesystem::create_directory(dir + "/dst.xml" + c.suffix));
        // In the first case the source is now dst.xml.src, the very name that suffix .src gives
        // the backup of dst.xml. Making that backup would destroy the source's text.
        std::string src = c.name ? "dst.xml" + std::string(c.suffix) : "src.xml";
        run_result r = run_tool(dir, {src, "dst.xml"});
        EXPECT_EQ(r.status, 1) << c.suffix;
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("; nothing changed\n"), std::string::npos) << r.err;
        EXPECT_EQ(read_file(dir + "/dst.xml"), destination) << c.suffix;
        if (c.name) {
            EXPECT_EQ(read_file(dir + "/" + src), source);
        }
    }
}

TEST(Backup, IsMadeOnlyOfAFileThatChanges) {
    // A rerun finds the merge up to date: the backup of the original stays.
    std::string dir = pair_dir("backup=.orig");
    // The first run changes dst.xml and so makes the backup. If the second run made one too, it
    // would copy the merged bytes over the only copy of the original.
    ASSERT_EQ(run_tool(dir, {"src.xml", "dst.xml"}).status, 0);
    ASSERT_EQ(read_file(dir + "/dst.xml.orig"), destination);
    run_result r = run_tool(dir, {"src.xml", "dst.xml"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir + "/dst.xml"), merged);
    EXPECT_EQ(read_file(dir + "/dst.xml.orig"), destination);
}

TEST(Backup, ALinkAtTheBackupsNameIsReplacedNotFollowed) {
    SKIP_ON_WINDOWS("needs symbolic links");
    std::string dir = pair_dir("backup=.orig");
    write_file(dir + "/target.txt", "a file the link names\n");
    std::filesystem::create_symlink("target.txt", dir + "/dst.xml.orig");
    run_result r = run_tool(dir, {"src.xml", "dst.xml"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir + "/target.txt"), "a file the link names\n");
    // Reading dst.xml.orig would follow a link, so its bytes alone don't show that a file of its
    // own replaced the link.
    EXPECT_FALSE(std::filesystem::is_symlink(dir + "/dst.xml.orig"));
    EXPECT_EQ(read_file(dir + "/dst.xml.orig"), destination);
    EXPECT_EQ(read_file(dir + "/dst.xml"), merged);
}

TEST(Backup, FailedReadOrWriteRemovesTheUnfinishedBackup) {
    // A destination of three reads' worth, the nth read or write failing.
    std::string dir = make_temp_dir();
    // The copy goes in pieces of buf_size: two full ones and a last one 100 bytes short, so n from
    // 1 to 3 reaches each of them, the partial one included.
    std::string bytes(3 * buf_size - 100, 'x');
    write_file(dir + "/dst.xml", bytes);
    setup_log((dir + "/test.log").c_str());
    std::string dst = dir + "/dst.xml";
    open_file f = {plat_open_rw(dst.c_str()), dst.c_str()};
    ASSERT_GE(f.fd, 0);
    for (int n = 1; n <= 3; n++) {
        for (int *fail : {&plat_fail_read, &plat_fail_write}) {
            *fail = n;
            EXPECT_EQ(make_backup(f, -1, ".bak", buf_size), 1) << n;
            EXPECT_FALSE(file_exists(dst + ".bak")) << n;
            // Both countdowns are cleared so that one not used up can't fail a later call.
            plat_fail_read = plat_fail_write = 0;
        }
    }
    // With no fault set, the same descriptor still gives a full backup, so the failed tries left
    // it usable.
    EXPECT_EQ(make_backup(f, -1, ".bak", buf_size), 0);
    EXPECT_EQ(read_file(dst + ".bak"), bytes);
    EXPECT_EQ(read_file(dst), bytes);
    plat_close(f.fd);
}

TEST(Backup, FailedDirectoryFlushSaysTheEarlierBackupIsReplaced) {
    // The directory's flush is the copy's last change; failing it leaves the
    // new backup at the name, and the log must not claim nothing changed.
    std::string dir = make_temp_dir();
    std::string log = dir + "/test.log";
    write_file(dir + "/dst.xml", destination);
    write_file(dir + "/dst.xml.bak", "an earlier backup\n");
    setup_log(log.c_str());
    std::string dst = dir + "/dst.xml";
    open_file f = {plat_open_rw(dst.c_str()), dst.c_str()};
    ASSERT_GE(f.fd, 0);
    // The recorder is a lambda without captures, which can reach these counters only because they
    // are static. They keep their values between calls, hence the reset.
    static int changes, dir_flush;
    changes = dir_flush = 0;
    // A first copy that succeeds finds the number of the change to fail: if the directory's flush
    // came fifth, dir_flush would be 5, and the second copy would fail at its fifth change.
    plat_recorder = [](const plat_change &c) {
        changes++;
        if (c.kind == plat_synced_dir) dir_flush = changes;
    };
    ASSERT_EQ(make_backup(f, -1, ".bak", buf_size), 0);
    plat_recorder = nullptr;
    ASSERT_EQ(dir_flush, changes);
    // The first copy replaced the earlier backup. It is put back so that the second copy starts
    // from the same files and makes the same changes in the same order.
    write_file(dir + "/dst.xml.bak", "an earlier backup\n");
    plat_fail_change = dir_flush;
    EXPECT_EQ(make_backup(f, -1, ".bak", buf_size), 1);
    plat_fail_change = 0;
    plat_close(f.fd);
    EXPECT_EQ(read_file(dst), destination);
    // The call returned 1, yet the new copy already stands at the backup's name: a failure this
    // late doesn't bring the earlier backup back.
    EXPECT_EQ(read_file(dst + ".bak"), destination);
    std::string lines = read_file(log);
    EXPECT_NE(lines.find("an earlier backup is replaced"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("nothing changed"), std::string::npos) << lines;
}

} // namespace
