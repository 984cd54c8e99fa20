// The run's files: no output of a run lands on another file of the run,
// however it is spelt, and the outputs get the rights users expect.
// End to end through the built tool, and in process where the files'
// names are taken from the code that makes them.
#include "journal/backup.h"
#include "micro.h"
#include "platform.h"
#include "report/run_report.h"
#include "run_files.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const char *markers = "in_lang=<A>,</A>\nout_lang=<B>,</B>\n";
const char *source = "<TEXT><Tag>t</Tag><A>a new text</A></TEXT>\n";
const char *destination = "<TEXT><Tag>t</Tag><B>old</B></TEXT>\n";

// Every file below dir but the tool, by its name relative to dir: its
// bytes, or for a link "-> " and its target.
std::map<std::string, std::string> snapshot(const std::string &dir) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
         ++it) {
        std::string name = fs::relative(it->path(), dir).generic_string();
        if (name == tool_exe) continue;
        if (it->is_symlink())
            files[name] = "-> " + fs::read_symlink(it->path()).generic_string();
        else if (it->is_regular_file())
            files[name] = read_file(it->path().string());
        else
            files[name] = "(directory)";
    }
    return files;
}

// s with every "@" replaced by name.
std::string put(const std::string &s, const std::string &name) {
    std::string out;
    for (char c : s) out += c == '@' ? name : std::string(1, c);
    return out;
}

// One way a run names another file of itself. "@" in ini, log, dst and
// says stands for the name spelt, spelt each way the test tries.
struct clash_case {
    const char *what; // which output lands on which file, for failures
    const char *ini;  // the settings behind the markers
    const char *ini_env, *log; // RETEXTOR_INI and RETEXTOR_LOG, "" for unset
    const char *src, *dst;     // the names the pair stands under
    const char *name;          // the name that "@" spells
    const char *link;          // a link to make at this name, "" for none
    const char *says;          // the line on standard error
    bool hard = false;         // the link is a hard link to name, else a symbolic one
};

// Runs c with "@" spelt as name in a directory of its own, which holds the
// pair, the settings, a log, an older backup and report, the directories
// sub and dst.xml.d and, when c asks, a link to c.name: the run stops with status 1 and its
// line, and no file in the directory changed.
void expect_refused(const clash_case &c, const std::string &name) {
    const std::string ini = std::string(markers) + put(c.ini, name);
    std::string dir = tool_dir(*c.ini_env ? nullptr : ini.c_str());
    if (*c.ini_env) write_file(dir + "/" + c.ini_env, ini);
    write_file(dir + "/" + c.src, source);
    write_file(dir + "/" + c.dst, destination);
    write_file(dir + "/retextor.log", "the old log\n");
    write_file(dir + "/dst.xml.orig", "an older backup\n");
    write_file(dir + "/r.json", "an older report\n");
    std::filesystem::create_directory(dir + "/sub");
    std::filesystem::create_directory(dir + "/dst.xml.d");
    if (*c.link && c.hard)
        std::filesystem::create_hard_link(dir + "/" + c.name, dir + "/" + c.link);
    else if (*c.link)
        std::filesystem::create_symlink(c.name, dir + "/" + c.link);
    const auto before = snapshot(dir);
    set_env("RETEXTOR_INI", c.ini_env);
    set_env("RETEXTOR_LOG", put(c.log, name));
    run_result r = run_tool(dir, {c.src, put(c.dst, name)});
    set_env("RETEXTOR_INI", "");
    set_env("RETEXTOR_LOG", "");
    const std::string spelt = c.what + std::string(", spelt ") + name;
    EXPECT_EQ(r.status, 1) << spelt << "\n" << r.err;
    EXPECT_EQ(r.err, "retextor: " + put(c.says, name) + "\n") << spelt;
    EXPECT_EQ(snapshot(dir), before) << spelt;
}

// Each output named directly: "@" is the name as the file stands, through
// "./" and through another spelling of its directory.
const clash_case direct[] = {
    {"report on the source", "report=@\n", "", "", "src.xml", "dst.xml", "src.xml", "",
     "report=@ names the source; nothing changed"},
    {"report on the destination", "report=@\n", "", "", "src.xml", "dst.xml", "dst.xml", "",
     "report=@ names the destination; nothing changed"},
    {"report on the settings", "report=@\n", "", "", "src.xml", "dst.xml", "retextor.ini", "",
     "report=@ names the settings file; nothing changed"},
    {"report on the log", "report=@\n", "", "", "src.xml", "dst.xml", "retextor.log", "",
     "report=@ names the log; nothing changed"},
    {"report on the journal", "report=@\n", "", "", "src.xml", "dst.xml", "dst.xml-journal", "",
     "report=@ names the journal; nothing changed"},
    {"report on the journal, dry run", "report=@\ndry_run=1\n", "", "", "src.xml", "dst.xml",
     "dst.xml-journal", "", "report=@ names the journal; nothing changed"},
    {"report on the backup", "report=@\nbackup=.orig\n", "", "", "src.xml", "dst.xml",
     "dst.xml.orig", "", "report=@ names the backup (backup=.orig); nothing changed"},
    {"report, a directory", "report=@\n", "", "", "src.xml", "dst.xml", "sub", "",
     "report=@ names a directory: @; nothing changed"},

    {"log on the source", "", "", "@", "src.xml", "dst.xml", "src.xml", "",
     "RETEXTOR_LOG=@ names the source; nothing changed"},
    {"log on the destination", "", "", "@", "src.xml", "dst.xml", "dst.xml", "",
     "RETEXTOR_LOG=@ names the destination; nothing changed"},
    {"log on the settings", "", "", "@", "src.xml", "dst.xml", "retextor.ini", "",
     "RETEXTOR_LOG=@ names the settings file; nothing changed"},
    {"log on the journal", "", "", "@", "src.xml", "dst.xml", "dst.xml-journal", "",
     "RETEXTOR_LOG=@ names the journal; nothing changed"},
    {"log on the backup", "backup=.orig\n", "", "@", "src.xml", "dst.xml", "dst.xml.orig", "",
     "backup=.orig names the log (RETEXTOR_LOG=@); nothing changed"},
    {"log on the report", "report=r.json\n", "", "@", "src.xml", "dst.xml", "r.json", "",
     "report=r.json names the log (RETEXTOR_LOG=@); nothing changed"},

    // The log moved aside to "<log>.1".
    {"old log on the source", "log_max=1\nlog_keep=1\n", "", "@", "s.1", "dst.xml", "s", "",
     "RETEXTOR_LOG=@: its old log @.1 names the source; nothing changed"},
    {"old log on the destination", "log_max=1\nlog_keep=1\n", "", "@", "src.xml", "s.1", "s", "",
     "RETEXTOR_LOG=@: its old log @.1 names the destination; nothing changed"},
    {"old log on the settings", "log_max=1\nlog_keep=1\n", "s.1", "@", "src.xml", "dst.xml", "s",
     "", "RETEXTOR_LOG=@: its old log @.1 names the settings file; nothing changed"},
    {"old log on the backup", "log_max=1\nlog_keep=1\nbackup=.b.1\n", "", "@", "src.xml",
     "dst.xml", "dst.xml.b", "", "backup=.b.1 names the old log @.1; nothing changed"},
    {"old log on the report", "log_max=1\nlog_keep=1\nreport=s.1\n", "", "@", "src.xml", "dst.xml",
     "s", "", "report=s.1 names the old log @.1; nothing changed"},

    // The backup's name is the destination's and the suffix: "@" spells
    // the destination.
    {"backup on the source", "backup=.t\n", "", "", "dst.xml.t", "@", "dst.xml", "",
     "backup=.t names the source; nothing changed"},
    {"backup on the settings", "backup=.t\n", "dst.xml.t", "", "src.xml", "@", "dst.xml", "",
     "backup=.t names the settings file; nothing changed"},
    {"backup on the log", "backup=.t\n", "", "dst.xml.t", "src.xml", "@", "dst.xml", "",
     "backup=.t names the log (RETEXTOR_LOG=dst.xml.t); nothing changed"},
    {"backup on the journal", "backup=-journal\n", "", "", "src.xml", "@", "dst.xml", "",
     "backup=-journal names the journal; nothing changed"},
    {"backup on the report", "backup=.t\nreport=dst.xml.t\n", "", "", "src.xml", "@", "dst.xml",
     "", "report=dst.xml.t names the backup (backup=.t); nothing changed"},
    {"backup, a directory", "backup=.d\n", "", "", "src.xml", "@", "dst.xml", "",
     "backup=.d names a directory: @.d; nothing changed"},
};

TEST(RunFiles, AnOutputOnAnotherFileOfTheRunStopsItBeforeAnythingIsWritten) {
    for (const clash_case &c : direct)
        for (const std::string &name :
             {std::string(c.name), "./" + std::string(c.name), "sub/../" + std::string(c.name)})
            expect_refused(c, name);
}

// Each output a link to another file of the run ("@" its target's name).
const clash_case linked[] = {
    {"report", "report=lnk\n", "", "", "src.xml", "dst.xml", "src.xml", "lnk",
     "report=lnk names the source; nothing changed"},
    {"report", "report=lnk\n", "", "", "src.xml", "dst.xml", "dst.xml", "lnk",
     "report=lnk names the destination; nothing changed"},
    {"report", "report=lnk\n", "", "", "src.xml", "dst.xml", "retextor.ini", "lnk",
     "report=lnk names the settings file; nothing changed"},
    {"report", "report=lnk\n", "", "", "src.xml", "dst.xml", "retextor.log", "lnk",
     "report=lnk names the log; nothing changed"},
    {"report", "report=lnk\n", "", "", "src.xml", "dst.xml", "dst.xml-journal", "lnk",
     "report=lnk names the journal; nothing changed"},
    {"report", "report=lnk\nbackup=.orig\n", "", "", "src.xml", "dst.xml", "dst.xml.orig", "lnk",
     "report=lnk names the backup (backup=.orig); nothing changed"},

    {"log", "", "", "lnk", "src.xml", "dst.xml", "src.xml", "lnk",
     "RETEXTOR_LOG=lnk names the source; nothing changed"},
    {"log", "", "", "lnk", "src.xml", "dst.xml", "dst.xml", "lnk",
     "RETEXTOR_LOG=lnk names the destination; nothing changed"},
    {"log", "", "", "lnk", "src.xml", "dst.xml", "retextor.ini", "lnk",
     "RETEXTOR_LOG=lnk names the settings file; nothing changed"},
    {"log", "", "", "lnk", "src.xml", "dst.xml", "dst.xml-journal", "lnk",
     "RETEXTOR_LOG=lnk names the journal; nothing changed"},
    {"log", "backup=.orig\n", "", "lnk", "src.xml", "dst.xml", "dst.xml.orig", "lnk",
     "backup=.orig names the log (RETEXTOR_LOG=lnk); nothing changed"},
    {"log", "report=r.json\n", "", "lnk", "src.xml", "dst.xml", "r.json", "lnk",
     "report=r.json names the log (RETEXTOR_LOG=lnk); nothing changed"},

    {"old log", "log_max=1\nlog_keep=1\n", "", "x.log", "src.xml", "dst.xml", "src.xml",
     "x.log.1", "RETEXTOR_LOG=x.log: its old log x.log.1 names the source; nothing changed"},
    {"old log", "log_max=1\nlog_keep=1\n", "", "x.log", "src.xml", "dst.xml", "dst.xml",
     "x.log.1", "RETEXTOR_LOG=x.log: its old log x.log.1 names the destination; nothing changed"},
    {"old log", "log_max=1\nlog_keep=1\n", "", "x.log", "src.xml", "dst.xml", "retextor.ini",
     "x.log.1",
     "RETEXTOR_LOG=x.log: its old log x.log.1 names the settings file; nothing changed"},
    {"old log", "log_max=1\nlog_keep=1\n", "", "x.log", "src.xml", "dst.xml", "x.log", "x.log.1",
     "RETEXTOR_LOG=x.log names the old log x.log.1; nothing changed"},
    {"old log", "log_max=1\nlog_keep=1\n", "", "x.log", "src.xml", "dst.xml", "dst.xml-journal",
     "x.log.1", "RETEXTOR_LOG=x.log: its old log x.log.1 names the journal; nothing changed"},
    {"old log", "log_max=1\nlog_keep=1\nbackup=.orig\n", "", "x.log", "src.xml", "dst.xml",
     "dst.xml.orig", "x.log.1", "backup=.orig names the old log x.log.1; nothing changed"},
    {"old log", "log_max=1\nlog_keep=1\nreport=r.json\n", "", "x.log", "src.xml", "dst.xml",
     "r.json", "x.log.1", "report=r.json names the old log x.log.1; nothing changed"},

    {"backup", "backup=.lnk\n", "", "", "src.xml", "dst.xml", "src.xml", "dst.xml.lnk",
     "backup=.lnk names the source; nothing changed"},
    {"backup", "backup=.lnk\n", "", "", "src.xml", "dst.xml", "dst.xml", "dst.xml.lnk",
     "backup=.lnk names the destination; nothing changed"},
    {"backup", "backup=.lnk\n", "", "", "src.xml", "dst.xml", "retextor.ini", "dst.xml.lnk",
     "backup=.lnk names the settings file; nothing changed"},
    {"backup", "backup=.lnk\n", "", "", "src.xml", "dst.xml", "retextor.log", "dst.xml.lnk",
     "backup=.lnk names the log; nothing changed"},
    {"backup", "backup=.lnk\n", "", "", "src.xml", "dst.xml", "dst.xml-journal", "dst.xml.lnk",
     "backup=.lnk names the journal; nothing changed"},
    {"backup", "backup=.lnk\nreport=r.json\n", "", "", "src.xml", "dst.xml", "r.json",
     "dst.xml.lnk", "report=r.json names the backup (backup=.lnk); nothing changed"},
};

TEST(RunFiles, AnOutputThroughALinkToAnotherFileOfTheRunStopsItFirst) {
    SKIP_ON_WINDOWS("needs symbolic links, which Windows gives to administrators only");
    for (const clash_case &c : linked) expect_refused(c, c.name);
}

// Each output another name of a file of the run (a hard link): only the
// files' identities tell them apart.
const clash_case hard_linked[] = {
    {"report", "report=hl\n", "", "", "src.xml", "dst.xml", "dst.xml", "hl",
     "report=hl names the destination; nothing changed", true},
    {"log", "", "", "hl", "src.xml", "dst.xml", "src.xml", "hl",
     "RETEXTOR_LOG=hl names the source; nothing changed", true},
    {"old log", "log_max=1\nlog_keep=1\n", "", "x.log", "src.xml", "dst.xml", "retextor.ini",
     "x.log.1", "RETEXTOR_LOG=x.log: its old log x.log.1 names the settings file; nothing changed",
     true},
    {"backup", "backup=.hl\n", "", "", "src.xml", "dst.xml", "src.xml", "dst.xml.hl",
     "backup=.hl names the source; nothing changed", true},
};

TEST(RunFiles, AnOutputThatIsAnotherNameOfAFileOfTheRunStopsItFirst) {
    for (const clash_case &c : hard_linked) expect_refused(c, c.name);
}

// The new files of the backup, the report and the diff, whose names are
// fixed, each at the name of another file of the run.
const clash_case new_files[] = {
    {"report's new file on the source", "report=r.json\n", "", "", "r.json.new", "dst.xml", "", "",
     "report=r.json: its new file r.json.new names the source; nothing changed"},
    {"diff's new file on the settings", "diff=d.diff\n", "d.diff.new", "", "src.xml", "dst.xml",
     "", "", "diff=d.diff: its new file d.diff.new names the settings file; nothing changed"},
    {"backup's new file on the log", "backup=.orig\n", "", "dst.xml.orig.new", "src.xml",
     "dst.xml", "", "",
     "backup=.orig: its new file dst.xml.orig.new names the log "
     "(RETEXTOR_LOG=dst.xml.orig.new); nothing changed"},
};

TEST(RunFiles, ANewFileOfAnOutputOnAnotherFileOfTheRunStopsItFirst) {
    for (const clash_case &c : new_files) expect_refused(c, c.name);
}

// What a run cut short between writing a new file and renaming it leaves:
// the next run names it, says what to do and changes nothing.
TEST(RunFiles, ANewFileThatARunCutShortLeftStopsTheNextBeforeAnythingChanges) {
    const struct {
        const char *what, *ini, *left;
    } cases[] = {
        {"report", "report=r.json\n", "r.json.new"},
        {"diff", "diff=d.diff\n", "d.diff.new"},
        {"backup", "backup=.orig\n", "dst.xml.orig.new"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = tool_dir((std::string(markers) + c.ini).c_str());
        write_file(dir + "/src.xml", source);
        write_file(dir + "/dst.xml", destination);
        write_file(dir + "/" + c.left, "left by a crash\n");
        auto before = snapshot(dir);
        run_result r = run_tool(dir, {"src.xml", "dst.xml"});
        EXPECT_EQ(r.status, 1) << r.err;
        const std::string says = "Unable to create the " + std::string(c.what) + "'s new file " +
                                 c.left + ": it exists already (left by a run that was cut " +
                                 "short, or another run is writing the " + c.what +
                                 " now; remove it when no other run is); nothing changed";
        EXPECT_EQ(r.err.rfind("retextor: " + says + "\n", 0), 0u) << r.err;
        EXPECT_NE(read_file(dir + "/retextor.log").find(says), std::string::npos);
        auto after = snapshot(dir);
        after.erase("retextor.log");
        EXPECT_EQ(after, before);
    }
}

// The new files that the report and the backup are written under and the
// report's spool (whose name holds the process's identifier), each standing
// at the name of another file of the run: in process.
TEST(RunFiles, TheNewFilesOfTheReportAndTheBackupAreFilesOfTheRunToo) {
    const std::string dir = make_temp_dir(), report = dir + "/r.json", dst = dir + "/dst.xml";
    const std::string fresh[] = {new_file_name(report), new_file_name(dst + ".orig"),
                                 spool_file_name(report)};
    const std::string subject[] = {"report=" + report, "backup=.orig", "report=" + report};
    const char *its[] = {": its new file ", ": its new file ", ": its spool "};
    const char *what[] = {"the source", "the destination", "the settings file", "the log"};
    // The run's files by their names, with a backup and a report.
    auto check = [&](const std::string (&names)[4]) {
        for (const std::string &f : names) write_file(f, "x");
        run_names n;
        n.source = names[0].c_str();
        n.destination = names[1].c_str();
        n.settings = names[2].c_str();
        n.log = names[3].c_str();
        n.backup = ".orig";
        n.report = report.c_str();
        return check_run_files(run_files(n));
    };
    const std::string apart[] = {dir + "/src.xml", dst, dir + "/retextor.ini",
                                 dir + "/retextor.log"};
    EXPECT_EQ(check(apart), "");
    for (int k = 0; k < 3; k++)
        for (int as = 0; as < 4; as++) {
            // The backup's new file is never at its destination's name.
            if (k == 1 && as == 1) continue;
            std::string names[4] = {apart[0], apart[1], apart[2], apart[3]};
            names[as] = fresh[k];
            EXPECT_EQ(check(names), subject[k] + its[k] + fresh[k] + " names " +
                                        what[as] + "; nothing changed");
            std::filesystem::remove(fresh[k]);
        }
}

std::vector<std::string> created;

void note_created(const plat_change &c) {
    if (c.kind == plat_created) created.push_back(c.path);
}

TEST(RunFiles, TheReportAndTheBackupAreWrittenUnderTheirNewFilesNames) {
    const std::string dir = make_temp_dir(), report = dir + "/r.json", dst = dir + "/dst.xml";
    write_file(dst, destination);
    setup_log((dir + "/test.log").c_str());
    open_file f = {plat_open_rw(dst.c_str()), dst.c_str()};
    ASSERT_GE(f.fd, 0);
    plat_recorder = note_created;
    EXPECT_EQ(make_backup(f, -1, ".orig", buf_size), 0);
    run_report r;
    std::string why;
    EXPECT_EQ(r.open(report.c_str(), why), 0) << why;
    plat_recorder = nullptr;
    plat_close(f.fd);
    EXPECT_EQ(created,
              (std::vector<std::string>{new_file_name(dst + ".orig"), new_file_name(report)}));
}

TEST(RunFiles, TheReportsSpoolIsCreatedBesideItAndRemovedWhateverTheEnd) {
    const std::string dir = make_temp_dir(), report = dir + "/r.json";
    setup_log((dir + "/test.log").c_str());
    for (bool finished : {false, true}) {
        created.clear();
        {
            run_report r;
            std::string why;
            plat_recorder = note_created;
            ASSERT_EQ(r.open(report.c_str(), why), 0) << why;
            ASSERT_EQ(r.open_texts(why), 0) << why;
            plat_recorder = nullptr;
            EXPECT_NE(r.texts(), nullptr);
            EXPECT_TRUE(file_exists(spool_file_name(report)));
            if (finished) {
                report_facts facts;
                EXPECT_EQ(r.finish(facts, why), 0) << why;
                EXPECT_FALSE(file_exists(spool_file_name(report)));
            }
        }
        EXPECT_EQ(created,
                  (std::vector<std::string>{new_file_name(report), spool_file_name(report)}));
        EXPECT_FALSE(file_exists(spool_file_name(report))) << finished;
        EXPECT_FALSE(file_exists(new_file_name(report))) << finished;
        EXPECT_EQ(file_exists(report), finished);
    }
    // A spool that cannot be created (its name taken) is refused, exclusively.
    write_file(spool_file_name(report), "x");
    run_report r;
    std::string why;
    ASSERT_EQ(r.open(report.c_str(), why), 0) << why;
    EXPECT_EQ(r.open_texts(why), -1);
    EXPECT_EQ(why.rfind("Unable to create the report's spool ", 0), 0u) << why;
    EXPECT_EQ(read_file(spool_file_name(report)), "x");
}

// Merges the pair in dir, whose settings ask for the backup dst.xml.orig
// and the report r.json, the destination given the rights dst_mode, under
// the mask given; the backup's and the report's status into *backup and
// *report.
#ifndef _WIN32
void merge_with_outputs(const std::string &dir, mode_t mask, mode_t dst_mode, struct stat *backup,
                        struct stat *report) {
    write_file(dir + "/src.xml", source);
    write_file(dir + "/dst.xml", destination);
    ASSERT_EQ(chmod((dir + "/dst.xml").c_str(), dst_mode), 0);
    mode_t was = umask(mask);
    run_result r = run_tool(dir, {"src.xml", "dst.xml"});
    umask(was);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(stat((dir + "/dst.xml.orig").c_str(), backup), 0);
    ASSERT_EQ(stat((dir + "/r.json").c_str(), report), 0);
}
#endif

TEST(RunFiles, ABackupHasTheDestinationsRightsAndAReportThoseOfANewFile) {
    SKIP_ON_WINDOWS("the directory's inherited access decides there, not a file's bits");
#ifndef _WIN32
    struct {
        mode_t mask, dst, backup, report;
    } cases[] = {
        {022, 0664, 0664, 0644},
        {077, 0664, 0664, 0600},
        {002, 0640, 0640, 0664},
        {027, 0755, 0755, 0640},
    };
    for (const auto &c : cases) {
        std::string dir =
            tool_dir((std::string(markers) + "backup=.orig\nreport=r.json\n").c_str());
        struct stat backup, report;
        merge_with_outputs(dir, c.mask, c.dst, &backup, &report);
        EXPECT_EQ(backup.st_mode & 07777, c.backup) << std::oct << c.dst << " under " << c.mask;
        EXPECT_EQ(report.st_mode & 07777, c.report) << std::oct << c.mask;
    }
#endif
}

TEST(RunFiles, ABackupHasTheDestinationsOwnerAndGroupWhereTheRunMayGiveThem) {
    SKIP_ON_WINDOWS("needs POSIX owners");
#ifndef _WIN32
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to give a file to another user";
    std::string dir = tool_dir((std::string(markers) + "backup=.orig\nreport=r.json\n").c_str());
    write_file(dir + "/dst.xml", destination);
    ASSERT_EQ(chown((dir + "/dst.xml").c_str(), 65534, 65534), 0);
    struct stat backup, report;
    merge_with_outputs(dir, 022, 0664, &backup, &report);
    EXPECT_EQ(backup.st_uid, 65534u);
    EXPECT_EQ(backup.st_gid, 65534u);
    EXPECT_EQ(report.st_uid, 0u);
#endif
}

} // namespace
