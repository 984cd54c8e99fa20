// The command-line driver: checks the arguments, opens the log, the files
// and the settings, then runs the directories and the replacement pass.
// The process-wide state lives here and goes down as parameters.
#include "retextor.h"

#include "check/checks.h"
#include "console/console.h"
#include "console/progress.h"
#include "io/access.h"
#include "journal/journal.h"
#include "journal/mark.h"
#include "micro.h"
#include "platform.h"
#include "report/diff.h"
#include "report/pass_log.h"
#include "report/run_report.h"
#include "report/summary.h"
#include "rewrite/dry_run.h"
#include "rewrite/pass.h"
#include "run_files.h"
#include "scan/dir.h"
#include "scan/store.h"
#include "settings/help.h"
#include "settings/locate.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "settings/settings_help.h"
#include "text/charset.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

char *nm0, *nm_log, *nm1, *nm2;
int f1 = -1, f2 = -1;
char *buf1, *buf2;
int64_t piece_size = default_piece;
char *in_lang1, *in_lang2, *out_lang1, *out_lang2;
int32_t insert_tab, uuencode, tab_len;
const char txt_tab[] = "[TAB]";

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

// A marker setting, copied; null (after logging and saying why) when it is
// empty. where tells where the settings were looked for.
static char *marker(const located &where, const char *key, uint32_t index, const char *what) {
    const char *v = cfg_get_param(key, index);
    if (!*v) {
        wrlog("%s is empty. exiting\n", what);
        if (where.found)
            explain_missing_marker(nm0, key, index);
        else if (same_path(where.beside, where.here))
            stop("no settings file: tried %s", where.beside.c_str());
        else
            stop("no settings file: tried %s and %s", where.beside.c_str(), where.here.c_str());
        return nullptr;
    }
    return xstrcpy(v);
}

// What the run found that fail_on names, in the order of fail_on_words.
static std::vector<std::string> findings(const run_settings &own, const run_counts &c,
                                         const text_checks *checks) {
    // Encodings that differ stop the run before the merge.
    bool found[] = {c.not_in_source > 0,       c.unused > 0,
                    c.duplicates > 0,          c.bare_src + c.bare_dst > 0,
                    c.replaced > c.up_to_date, false,
                    c.stale > 0,               false,
                    false,                     false,
                    false,                     false,
                    false,                     checks && !checks->found.empty()};
    for (int k = 0; checks && k < check_kinds; k++) found[7 + k] = checks->counts[k] > 0;
    std::vector<std::string> words;
    for (int i = 0; fail_on_words[i]; i++)
        if (found[i] && fails_on(own, fail_on_words[i])) words.push_back(fail_on_words[i]);
    return words;
}

// What the first bytes of the open file fd, named name, tell of its
// encoding, into *e. Returns 0, or 1 after the report of a failed read.
static int encoding_of(int fd, const char *name, file_encoding *e) {
    char head[1024];
    int64_t n = plat_read_at(fd, 0, head, sizeof head);
    if (n < 0) {
        std::string line = io_failed(false, name, 0, errno) + "; nothing changed";
        wrlog("%s\n", line.c_str());
        return stop("%s", line.c_str());
    }
    *e = detect_encoding(head, static_cast<size_t>(n));
    return 0;
}

// A file's encoding as messages name it.
static std::string named(const file_encoding &e) {
    if (e.by_default) return "utf-8 (it declares no encoding)";
    return e.set ? e.set->name : e.name.empty() ? "of an encoding that cannot be read" : e.name;
}

// True when the files' encodings src and dst differ: their sets, or their
// names where the tool knows neither.
static bool differ(const file_encoding &src, const file_encoding &dst) {
    if (src.set || dst.set) return src.set != dst.set;
    return src.name.size() != dst.name.size() ||
           !std::equal(src.name.begin(), src.name.end(), dst.name.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// The form of the copied texts that the settings and the files' encodings
// give, into *form (kept by the caller); the charset's name into *name.
// With a set, named or the destination's, a text is checked to be one of
// the set even when it is copied as it is. Says when the files' encodings
// differ, and stops (status 2) when fail_on names it. Returns 0, or the
// exit status of a stop.
static int choose_form(const run_settings &own, report_facts *facts,
                       std::unique_ptr<text_form> *form, const char **name) {
    file_encoding src, dst;
    if (encoding_of(f1, nm1, &src) != 0 || encoding_of(f2, nm2, &dst) != 0) return 1;
    facts->source_encoding = src.set ? src.set->name : src.name;
    facts->destination_encoding = dst.set ? dst.set->name : dst.name;
    facts->source_by_default = src.by_default;
    facts->destination_by_default = dst.by_default;
    for (const auto *e : {&src, &dst})
        if (e->utf16) {
            const char *file = e == &src ? nm1 : nm2;
            wrlog("%s is UTF-16; the tool reads files whose markers are single bytes (UTF-8 or a "
                  "code page); nothing changed\n",
                  file);
            return stop("%s is UTF-16; the tool reads files whose markers are single bytes "
                        "(UTF-8 or a code page): convert it first; nothing changed",
                        file);
        }
    facts->encodings_differ = differ(src, dst);
    std::string wanted = own.charset;
    const charset *set = nullptr;
    if (wanted == "auto") {
        set = dst.set;
        if (!set)
            wrlog("charset=auto: %s declares no encoding the tool knows; texts are bytes\n", nm2);
        else if (dst.by_default)
            wrlog("charset=auto: %s declares no encoding: texts are utf-8, as XML has it\n", nm2);
    } else if (wanted != "bytes") {
        set = find_charset(wanted);
        if (!set) {
            std::string line = format("charset=%s is not a character set the tool knows (it knows "
                                      "bytes, auto, %s); nothing changed",
                                      own.charset, charset_names);
            wrlog("%s\n", line.c_str());
            return stop("%s", line.c_str());
        }
    }
    *name = set ? set->name : "bytes";
    const charset *from = src.set ? src.set : set, *to = dst.set ? dst.set : set;
    if (own.transcode) {
        if (!from || !to) {
            std::string line = format("transcode=1 needs the encodings of both files: %s declares "
                                      "none the tool knows; set charset; nothing changed",
                                      from ? nm2 : nm1);
            wrlog("%s\n", line.c_str());
            return stop("%s", line.c_str());
        }
        // A conversion into the same set checks that the texts are of it.
        *form = uuencode ? character_reference_form(*from) : transcoding_form(*from, *to);
        *name = from->name;
        return 0;
    }
    if (set) *form = uuencode ? character_reference_form(*set) : transcoding_form(*set, *set);
    if (facts->encodings_differ) {
        std::string line = format("%s is %s, %s is %s: texts are %s", nm1, named(src).c_str(), nm2,
                                  named(dst).c_str(),
                                  set ? "read as the charset setting says" : "copied as bytes");
        wrlog("%s\n", line.c_str());
        say("%s", line.c_str());
        if (fails_on(own, "encoding")) {
            facts->findings.push_back("encoding");
            wrlog("exit status 2: fail_on names what the run found: encoding; nothing changed\n");
            say("exit status 2: fail_on names what the run found: encoding; nothing changed");
            return 2;
        }
    }
    return 0;
}

// The directories dir_f1 and dir_f2 of the source and the destination,
// then the pass, the dry run or the stop that the settings and the
// directories call for; what a report tells goes to *facts. Returns the
// exit status.
static int merge(const run_settings &own, const source_watch &watch, report_facts *facts,
                 unified_diff *diff, tag_dir &dir_f1, tag_dir &dir_f2) {
    std::unique_ptr<text_form> coded;
    const char *set_name = "bytes";
    if (int stopped = choose_form(own, facts, &coded, &set_name)) return stopped;
    merge_job job;
    job.src = {f1, nm1};
    job.dst = {f2, nm2};
    job.src_dir = &dir_f1;
    job.dst_dir = &dir_f2;
    job.style.prefix = txt_tab;
    job.style.prefix_len = tab_len;
    job.style.form = coded           ? coded.get()
                     : uuencode      ? &byte_reference_form()
                                     : &verbatim_form();
    job.charset = set_name;
    job.in = buf1;
    job.out = buf2;
    job.piece = piece_size;
    job.journal = own.journal != 0;
    job.watch = &watch;
    job.keep_stale = std::strcmp(own.stale, "keep") == 0;
    if (diff->is_open()) job.diff = diff;
    job.texts = facts->texts;
    // The settings refused a word that names no check.
    unsigned check_set = 0;
    std::string unknown;
    check_set_of(own.check, 8, &check_set, &unknown);
    const bool refs = *own.ref_lang[0] != '\0';
    if (check_set) {
        facts->checks.reset(new text_checks(check_set, std::strcmp(own.check_action, "keep") == 0,
                                            own.ref_lang[0], own.ref_lang[1]));
        job.checks = facts->checks.get();
    }

    // A report lists the entries behind the counts.
    const bool listing = *own.report != '\0';
    run_lists *l = listing ? &facts->lists : nullptr;
    facts->src_dir = &dir_f1;
    facts->dst_dir = &dir_f2;

    // The progress line, on a console only, and not when the log's lines go
    // to standard error and would cut through it.
    std::unique_ptr<console_progress> shown;
    const int width = own.progress && Log ? plat_stderr_console() : 0;
    if (width > 0) shown.reset(new console_progress(width));
    progress *told = shown.get();
    job.told = told;

    scan_options src_scan = source_scan(job.style, piece_size);
    src_scan.findings = listing;
    src_scan.told = told;
    scan_options dst_scan;
    dst_scan.piece = piece_size;
    dst_scan.findings = listing;
    // Both scans take the reference texts' digests when they are asked for.
    if (refs)
        for (scan_options *o : {&src_scan, &dst_scan}) {
            o->ref_start = own.ref_lang[0];
            o->ref_end = own.ref_lang[1];
        }
    dst_scan.told = told;
    wrlog("source:\n");
    const char *unread = nullptr; // a directory that a read failure cut short
    if (told) told->step("reading the source", plat_length(f1));
    // More entries than the arena or a name holds stop the run at once,
    // said as they are.
    std::string full;
    int got = get_dir(f1, &dir_f1, in_lang1, in_lang2, src_scan, &full);
    if (got == -2) return say("%s", full.c_str()), 1;
    if (got != 0) unread = nm1;
    list_dir(dir_f1.first);
    wrlog("destination:\n");
    if (told) told->step("reading the destination", plat_length(f2));
    got = get_dir(f2, &dir_f2, out_lang1, out_lang2, dst_scan, &full);
    if (got == -2) return say("%s", full.c_str()), 1;
    if (got != 0 && !unread) unread = nm2;
    list_dir(dir_f2.first);
    if (unread) {
        clear_status();
        printf("Unable to read %s; nothing changed\n", unread);
        wrlog("Unable to read %s; nothing changed\n", unread);
        return stop("cannot read %s; nothing changed", unread);
    }
    if (markers_found_nowhere(job, {in_lang1, in_lang2, "in_lang"},
                              {out_lang1, out_lang2, "out_lang"}, nm0))
        return 1;
    run_counts &c = facts->counts;
    int status;
    if (own.dry_run) {
        status = dry_run(job, &facts->before, &facts->after);
        if (status != 0) return status;
        c = count_destination_dir(dir_f2, l);
        count_source_dir(&c, dir_f1, report_absent(dir_f1, l ? &l->unused : nullptr));
        count_scans(&c, dir_f1, dir_f2);
        if (job.checks) job.checks->say_counts(true);
        say_summary(c, 1, nm1, nm2, refs);
        facts->outcome = "dry run";
    } else {
        job.backup = own.backup;
        // An interrupt waits until the destination is whole again and the
        // summary told; one that came after the rewrite was committed is
        // said.
        plat_hold_signals();
        facts->before = plat_length(f2);
        int done = run_pass(job, &c, l);
        // The pass walks the destination from its end: its lists too.
        if (l)
            for (auto *v : {&l->replaced, &l->up_to_date, &l->missing, &l->stale})
                std::reverse(v->begin(), v->end());
        if (done >= 0) {
            facts->after = plat_length(f2);
            count_source_dir(&c, dir_f1, report_absent(dir_f1, l ? &l->unused : nullptr));
            count_scans(&c, dir_f1, dir_f2);
            if (job.checks) job.checks->say_counts(false);
            say_summary(c, 0, nm1, nm2, refs);
            facts->outcome = c.replaced > c.up_to_date ? "replaced" : "up to date";
        }
        status = done > 0 ? stop("a copy's counts came out inconsistent") : done < 0 ? 1 : 0;
        if (done < 0) say_see_log();
        if (done >= 0 && plat_signal_pending()) {
            wrlog("interrupted after the merge was complete\n");
            say("interrupted: the merge of %s was complete when the interrupt came", nm2);
        }
        plat_release_signals();
        if (done < 0) return status;
    }
    facts->counted = true;
    if (status == 0) {
        facts->findings = findings(own, c, facts->checks.get());
        if (!facts->findings.empty()) {
            std::string words;
            for (const std::string &w : facts->findings) words += (words.empty() ? "" : ", ") + w;
            wrlog("exit status 2: fail_on names what the run found: %s\n", words.c_str());
            say("exit status 2: fail_on names what the run found: %s", words.c_str());
            status = 2;
        }
    }
    return status;
}

// The files of the run that the command line, where and the settings
// loaded name: log_named, RETEXTOR_LOG names the log.
static std::vector<run_file> files_of(const char *src, const char *dst, const located &where,
                                      bool log_named) {
    const run_settings bounds = log_settings();
    run_names n;
    n.source = src;
    n.destination = dst;
    n.settings = where.found ? nm0 : nullptr;
    n.log = nm_log;
    n.log_named = log_named;
    n.log_max = bounds.log_max;
    n.log_keep = bounds.log_keep;
    n.backup = sound_setting("backup");
    n.report = sound_setting("report");
    n.diff = sound_setting("diff");
    return run_files(n);
}

// Reads the markers and switches and the run's own settings into *own,
// from the settings that where tells of. Returns 0, or 1 after saying why
// the run must stop.
static int read_all_settings(const located &where, run_settings *own) {
    if (!(in_lang1 = marker(where, "in_lang", 0, "in_lang1")) ||
        !(out_lang1 = marker(where, "out_lang", 0, "out_lang1")) ||
        !(in_lang2 = marker(where, "in_lang", 1, "in_lang2")) ||
        !(out_lang2 = marker(where, "out_lang", 1, "out_lang2")))
        return 1;
    insert_tab = setting_number("insert_tab");
    uuencode = setting_number("uuencode");
    if (insert_tab == 0) tab_len = 0;
    if (read_settings(own) != 0) {
        say_see_log();
        return 1;
    }
    return 0;
}

// The run once the log is open: the settings, the files, the journal and
// the merge. settings: what opening the settings file before the log gave.
// Sets *banner when the run got as far as to end with the banner; what a
// report tells goes to *facts, the run's own settings to *own, the
// directories to dirs[0] (the source's) and dirs[1]. Returns the exit
// status.
static int run(const located &where, const settings_file &settings, bool log_named,
               run_settings *own, run_report *report, unified_diff *diff, report_facts *facts,
               tag_dir *const dirs[2], bool *banner) {
    // A settings file that the environment names is the only one taken.
    if (where.named && !where.found) {
        const char *what = plat_path_kind(nm0) == 2 ? "is a directory" : "does not exist";
        wrlog("the settings file %s named by RETEXTOR_INI %s\n", nm0, what);
        return stop("the settings file %s named by RETEXTOR_INI %s", nm0, what);
    }
    if (settings.state == settings_file::refused) {
        wrlog("%s\n", settings.why.c_str());
        return stop("%s", settings.why.c_str());
    }
    // No file the run writes may be another of its files; the report is
    // made ready before anything else, so that a report that cannot be
    // written stops the run before anything changes; then the settings are
    // read, so that settings that stop the run stop it before a file is
    // opened, and the report of a run that stops later holds them as they
    // were read.
    if (where.found && settings.state != settings_file::loaded) cfg_load_stream(nullptr, nm0);
    std::string clash = check_run_files(files_of(nm1, nm2, where, log_named));
    if (!clash.empty()) {
        wrlog("%s\n", clash.c_str());
        return stop("%s", clash.c_str());
    }
    if (where.found) {
        const char *path = sound_setting("report");
        std::string why;
        if (*path && report->open(path, why) != 0) {
            wrlog("%s; nothing changed\n", why.c_str());
            return stop("%s; nothing changed", why.c_str());
        }
        const char *diff_path = sound_setting("diff");
        if (*diff_path && diff->open(diff_path, why) != 0) {
            wrlog("%s; nothing changed\n", why.c_str());
            return stop("%s; nothing changed", why.c_str());
        }
        // The markers and switches as they were read, also empty ones.
        for (int i = 0; i < 2; i++) {
            facts->in_lang[i] = cfg_get_param("in_lang", i);
            facts->out_lang[i] = cfg_get_param("out_lang", i);
        }
        facts->insert_tab = setting_number("insert_tab");
        facts->uuencode = setting_number("uuencode");
        if (read_all_settings(where, own) != 0) return 1;
        // The replaced texts wait in a spool beside the report until it is
        // written: a real run has overwritten the old ones by then.
        if (report->is_open() && own->report_texts) {
            if (report->open_texts(why) != 0) {
                wrlog("%s; nothing changed\n", why.c_str());
                return stop("%s; nothing changed", why.c_str());
            }
            facts->texts = report->texts();
        }
    }
    open_file src = {-1, nm1}, dst = {-1, nm2};
    source_watch watch;
    int opened = open_files(&src, &dst, &watch);
    f1 = src.fd;
    f2 = dst.fd;
    if (opened != 0) return 1;

    buf1 = new char[buf_size];
    buf2 = new char[buf_size];

    // Without a settings file the markers are missing, which is said once
    // the files are known to open.
    if (!where.found) {
        cfg_load_stream(nullptr, nm0);
        if (read_all_settings(where, own) != 0) return 1;
    }
    // The mark first: it finds the journal of an interrupted run on any
    // name of the file, the journal beside this name only on this one.
    if (mark_check(dst, f1, piece_size, own->dry_run != 0) != 0 ||
        journal_recover(dst, f1, piece_size, own->dry_run != 0,
                        std::strcmp(own->journal_v1, "restore") == 0) != 0) {
        say_see_log();
        return 1;
    }
    *banner = true;
    return merge(*own, watch, facts, diff, *dirs[0], *dirs[1]);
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
    // The log is chosen first: a log that is another file of the run, and
    // any other clash of the run's files that the settings read so far
    // tell, is refused before anything is opened for writing.
    std::string clash = check_run_files(files_of(argv[1], argv[2], where, !named.log.empty()));
    if (!clash.empty()) return stop("%s", clash.c_str());
    // A refused log stops the run before anything is read or written.
    if (!start_log(log_settings())) return 1;

    nm1 = xstrcpy(argv[1]);
    nm2 = xstrcpy(argv[2]);
    run_settings own;
    run_report report;
    unified_diff diff;
    report_facts facts;
    // The run's arena, which both directories take their records from.
    entry_arena arena;
    tag_dir src_dir(arena), dst_dir(arena);
    tag_dir *const dirs[2] = {&src_dir, &dst_dir};
    facts.source = nm1;
    facts.destination = nm2;
    facts.own = &own;
    bool banner = false;
    int status =
        run(where, settings, !named.log.empty(), &own, &report, &diff, &facts, dirs, &banner);
    // A diff is of a run that completed; another's new file goes.
    if (diff.is_open() && status != 1) {
        std::string why;
        if (diff.finish(why) != 0) {
            wrlog("%s\n", why.c_str());
            status = stop("%s", why.c_str());
        }
    }
    if (report.is_open()) {
        facts.status = status;
        if (status == 1) facts.reason = console_last_line();
        if (status == 1 && !facts.counted) facts.outcome = "stopped";
        std::string why;
        if (report.finish(facts, why) != 0) {
            wrlog("%s\n", why.c_str());
            status = stop("%s", why.c_str());
        }
    }
    if (banner) {
        plat_close(f1);
        plat_close(f2);
        copyright();
        key_wait();
    }
    return status;
}
