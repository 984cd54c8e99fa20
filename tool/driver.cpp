// The command-line driver: checks the arguments, opens the log, the files
// and the settings, then builds the job (job_build.h), scans both files
// (scan_pair.h) and runs the pass or the dry run with its counts
// (count.h). The process-wide state lives here and goes down as
// parameters; the run's own state lives in a run_state of the run.
#include "retextor.h"

#include "console/console.h"
#include "count.h"
#include "io/access.h"
#include "job_build.h"
#include "journal/journal.h"
#include "journal/mark.h"
#include "micro.h"
#include "platform.h"
#include "report/diff.h"
#include "report/run_report.h"
#include "run_files.h"
#include "scan/store.h"
#include "scan_pair.h"
#include "settings/help.h"
#include "settings/locate.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "settings/settings_help.h"

#include <cstring>
#include <string>
#include <vector>

char *nm0, *nm_log, *nm1, *nm2;
int f1 = -1, f2 = -1;
char *buf1, *buf2;
int64_t piece_size = default_piece;
char *in_lang1, *in_lang2, *out_lang1, *out_lang2;
int32_t insert_tab, uuencode, tab_len;
const char txt_tab[] = "[TAB]";

namespace {
// The run's own state, kept here and handed down: its settings, its report
// and diff and what the report tells, the arena of both directories, and
// the reason of the stop that ended it.
struct run_state {
    run_settings own;
    run_report report;
    unified_diff diff;
    report_facts facts;
    entry_arena arena;
    tag_dir src_dir{arena}, dst_dir{arena};
    std::string why; // "" until a stop gives its reason
    bool banner = false; // the run got as far as to end with the banner
};

// Logs line and stops the run with it as its reason, into *why. Returns 1.
int refuse(std::string *why, const std::string &line) {
    wrlog("%s\n", line.c_str());
    return stop_with(why, line);
}
} // namespace

static void usage() {
    printf("Usage: retextor infile.xml outfile.xml\n");
}

static void copyright() {
    printf("retextor: merges the texts of one language between XML localization files\n");
    printf("Ver %s\n", RETEXTOR_VERSION);
}

static void key_wait() {
    printf("Press any key to continue...\n");
    fflush(stdout);
    plat_key_wait();
}

// A marker setting, copied; null (after logging and saying why, the
// reason into *why) when it is empty.
// where tells where the settings were looked for.
static char *marker(const located &where, const char *key, uint32_t index, const char *what,
                    std::string *why) {
    const char *v = cfg_get_param(key, index);
    if (!*v) {
        wrlog("%s is empty. exiting\n", what);
        if (where.found)
            explain_missing_marker(nm0, key, index, why);
        else if (same_path(where.beside, where.here))
            stop_with(why, format("no settings file: tried %s", where.beside.c_str()));
        else
            stop_with(why, format("no settings file: tried %s and %s", where.beside.c_str(),
                                  where.here.c_str()));
        return nullptr;
    }
    return xstrcpy(v);
}

// The job, both directories, then the pass, the dry run or the stop that
// the settings and the directories call for; what a report tells goes to
// r->facts. Returns the exit status.
static int merge(const source_watch &watch, run_state *r) {
    const run_settings &own = r->own;
    built_job b;
    if (int stopped = build_job(own, watch, &r->diff, &r->src_dir, &r->dst_dir, &r->facts, &b,
                                &r->why))
        return stopped;
    if (scan_pair(b.job, own, &r->why) != 0) return 1;
    const bool listing = *own.report != '\0', refs = *own.ref_lang[0] != '\0';
    int status = own.dry_run
                     ? count_dry_run(b.job, listing, refs, &r->facts, &r->why)
                     : count_pass(b.job, own.backup, listing, refs, &r->facts, &r->why);
    if (status == 0) status = fail_on_found(own, &r->facts);
    return status;
}

// The files of the run that the command line, where and the settings s
// taken name: log_named, RETEXTOR_LOG names the log.
static std::vector<run_file> files_of(const char *src, const char *dst, const located &where,
                                      bool log_named, const run_settings &s) {
    run_names n;
    n.source = src;
    n.destination = dst;
    n.settings = where.found ? nm0 : nullptr;
    n.log = nm_log;
    n.log_named = log_named;
    n.log_max = s.log_max;
    n.log_keep = s.log_keep;
    n.backup = s.backup;
    n.report = s.report;
    n.diff = s.diff;
    return run_files(n);
}

// Reads the markers and switches from the settings that where tells of,
// and checks the run's own settings *own, taken from them. Returns 0, or 1
// after saying why the run must stop, the reason into *why.
static int read_all_settings(const located &where, run_settings *own, std::string *why) {
    if (!(in_lang1 = marker(where, "in_lang", 0, "in_lang1", why)) ||
        !(out_lang1 = marker(where, "out_lang", 0, "out_lang1", why)) ||
        !(in_lang2 = marker(where, "in_lang", 1, "in_lang2", why)) ||
        !(out_lang2 = marker(where, "out_lang", 1, "out_lang2", why)))
        return 1;
    insert_tab = setting_number("insert_tab");
    uuencode = setting_number("uuencode");
    if (insert_tab == 0) tab_len = 0;
    if (check_settings(*own, why) != 0) {
        say_see_log();
        return 1;
    }
    return 0;
}

// Stops the run when the settings file that opening it before the log
// gave, settings, cannot be taken: one that the environment names is the
// only one taken, and must be there. Returns 0, or 1 after the stop.
static int refuse_settings(const located &where, const settings_file &settings,
                           std::string *why) {
    if (where.named && !where.found) {
        const char *what = plat_path_kind(nm0) == 2 ? "is a directory" : "does not exist";
        return refuse(why, format("the settings file %s named by RETEXTOR_INI %s", nm0, what));
    }
    if (settings.state == settings_file::refused) return refuse(why, settings.why);
    return 0;
}

// With a settings file: the report and the diff made ready, so that a
// report that cannot be written stops the run before anything changes;
// then the settings taken into r checked, so that settings that stop the
// run stop it before a file is opened, and the report of a run that stops
// later holds them as they were taken. Returns 0, or 1 after the stop.
static int prepare(const located &where, run_state *r) {
    std::string why;
    const run_settings &own = r->own;
    if (*own.report && r->report.open(own.report, why) != 0)
        return refuse(&r->why, why + "; nothing changed");
    if (*own.diff && r->diff.open(own.diff, why) != 0)
        return refuse(&r->why, why + "; nothing changed");
    report_facts &facts = r->facts;
    if (read_all_settings(where, &r->own, &r->why) != 0) return 1;
    // The replaced texts wait in a spool beside the report until it is
    // written: a real run has overwritten the old ones by then.
    if (r->report.is_open() && r->own.report_texts) {
        if (r->report.open_texts(why) != 0) return refuse(&r->why, why + "; nothing changed");
        facts.texts = r->report.texts();
    }
    return 0;
}

// The run once the log is open: the settings, the files, the journal and
// the merge. settings: what opening the settings file before the log gave.
// Everything the run keeps goes to *r. Returns the exit status.
static int run(const located &where, const settings_file &settings, bool log_named,
               run_state *r) {
    if (refuse_settings(where, settings, &r->why) != 0) return 1;
    // The settings are taken once. No file the run writes may be another
    // of its files; then the report, the diff and the settings (prepare).
    if (where.found && settings.state != settings_file::loaded) cfg_load_stream(nullptr, nm0);
    r->own = take_settings();
    std::string clash = check_run_files(files_of(nm1, nm2, where, log_named, r->own));
    if (!clash.empty()) return refuse(&r->why, clash);
    if (where.found && prepare(where, r) != 0) return 1;
    open_file src = {-1, nm1}, dst = {-1, nm2};
    source_watch watch;
    int opened = open_files(&src, &dst, &watch, &r->why);
    f1 = src.fd;
    f2 = dst.fd;
    if (opened != 0) return 1;

    buf1 = new char[buf_size];
    buf2 = new char[buf_size];

    // Without a settings file the markers are missing, which is said once
    // the files are known to open.
    if (!where.found) {
        cfg_load_stream(nullptr, nm0);
        r->own = take_settings();
        if (read_all_settings(where, &r->own, &r->why) != 0) return 1;
    }
    // The mark first: it finds the journal of an interrupted run on any
    // name of the file, the journal beside this name only on this one.
    const bool dry = r->own.dry_run != 0;
    if (mark_check(dst, f1, piece_size, dry, &r->why) != 0 ||
        journal_recover(dst, f1, piece_size, dry,
                        std::strcmp(r->own.journal_v1, "restore") == 0, &r->why) != 0) {
        say_see_log();
        return 1;
    }
    r->banner = true;
    return merge(watch, r);
}

// Opens the log nm_log within the bounds that s sets and logs the run's
// start. Then says when the bound leaves the log as it is, when moving it
// aside failed, and when a log without a bound has grown past a GiB.
// Returns false, having said why, when the log is refused.
static bool start_log(const run_settings &s) {
    log_bounds b;
    b.max = s.log_max > 0 ? static_cast<int64_t>(s.log_max) << 20 : 0;
    b.keep = s.log_keep > 0 ? s.log_keep : 0;
    log_opening opened = setup_log_bounded(nm_log, b);
    // There is no log to say it in: standard error alone hears of it.
    if (opened.refused) {
        say("%s", opened.why.c_str());
        return false;
    }
    console_log_name(plat_absolute_path(nm_log).c_str());
    wrlog("started\n");
    if (opened.unbounded)
        say("the log %s %s; log_max does not %s", nm_log, opened.unbounded,
            b.keep ? "move it aside" : "empty it");
    if (opened.err) {
        std::string line = format("the log %s reached log_max=%d MiB but could not be %s: %s; "
                                  "it grows on",
                                  nm_log, static_cast<int>(s.log_max),
                                  b.keep ? "moved aside" : "emptied", plat_errtext(opened.err));
        wrlog("%s\n", line.c_str());
        say("%s", line.c_str());
    }
    if (b.max == 0 && opened.found > int64_t{1} << 30)
        say("the log %s has grown to %.1f GiB; set log_max=<MiB> in %s to bound it", nm_log,
            static_cast<double>(opened.found) / (1 << 30), nm0);
    return true;
}

// Ends the run whose exit status is status: the diff of a run that
// completed put in place (another's new file goes), the report written.
// Returns the exit status, 1 when either fails.
static int finish_run(int status, run_state *r) {
    if (r->diff.is_open() && status != 1) {
        std::string why;
        if (r->diff.finish(why) != 0) status = refuse(&r->why, why);
    }
    if (r->report.is_open()) {
        report_facts &facts = r->facts;
        facts.status = status;
        if (status == 1) facts.reason = r->why;
        if (status == 1 && !facts.counted) facts.outcome = "stopped";
        std::string why;
        if (r->report.finish(facts, why) != 0) status = refuse(&r->why, why);
    }
    return status;
}

int retextor_main(int argc, char **argv) {
    plat_ignore_file_size_signal();
    // Asked for, the help and the version go to standard output alone.
    if (asks_help(argc, argv)) return print_help(argv[1], plat_self_path(argv[0]).c_str());
    if (argc != 3) {
        usage();
        copyright();
        key_wait();
        return 0;
    }
    tab_len = static_cast<int32_t>(std::strlen(txt_tab));

    // An empty variable counts as unset.
    const named_files named = {plat_getenv("RETEXTOR_INI"), plat_getenv("RETEXTOR_LOG")};
    located where = locate_files(plat_self_path(argv[0]).c_str(), named);
    nm0 = xstrcpy(where.settings.c_str());
    nm_log = xstrcpy(where.log.c_str());
    // The settings bound the log, so they are read before it is opened; a
    // file that cannot be read or is refused is told as the run goes on.
    const settings_file settings = load_settings_file(where);
    const run_settings bounds = take_settings();
    // The log is chosen first: a log that is another file of the run, and
    // any other clash of the run's files that the settings read so far
    // tell, is refused before anything is opened for writing.
    std::string clash =
        check_run_files(files_of(argv[1], argv[2], where, !named.log.empty(), bounds));
    if (!clash.empty()) return stop("%s", clash.c_str());
    // A refused log stops the run before anything is read or written.
    if (!start_log(bounds)) return 1;

    nm1 = xstrcpy(argv[1]);
    nm2 = xstrcpy(argv[2]);
    run_state r;
    r.facts.source = nm1;
    r.facts.destination = nm2;
    r.facts.own = &r.own;
    int status = finish_run(run(where, settings, !named.log.empty(), &r), &r);
    if (r.banner) {
        plat_close(f1);
        plat_close(f2);
        copyright();
        key_wait();
    }
    return status;
}
