// The command-line driver: checks the arguments, opens the log, the files
// and the settings, then runs the directories and the replacement pass.
#include "retextor.h"

#include "access.h"
#include "backup.h"
#include "console.h"
#include "dir.h"
#include "dry_run.h"
#include "journal.h"
#include "locate.h"
#include "micro.h"
#include "pass.h"
#include "platform.h"
#include "report.h"
#include "settings_help.h"
#include "summary.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

char *nm0, *nm_log, *nm1, *nm2;
int f1 = -1, f2 = -1;
char *buf1, *buf2;
int64_t piece_size = 1 << 20;
char *in_lang1, *in_lang2, *out_lang1, *out_lang2;
int32_t insert_tab, uuencode, tab_len;
const char txt_tab[] = "[TAB]";

static void usage() {
    printf("Usage: retextor infile.xml outfile.xml\n");
}

static void copyright() {
    printf("retextor: merges the texts of one language between XML localization files\n");
    printf("Ver %s\n", "1.0.3");
}

static void key_wait() {
    printf("Press any key to continue...\n");
    fflush(stdout);
    plat_key_wait();
}

// A numeric setting, read as atoi reads it: leading whitespace, a sign and
// digits; fallback when it is empty. Values beyond the 32-bit range keep
// their sign.
static int32_t setting_number(const char *key, int32_t fallback = 0) {
    const char *value = cfg_get_param(key, 0);
    if (!*value) return fallback;
    long long v = std::strtoll(value, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

static located settings;

// A marker setting, copied; null (after logging and saying why) when it is
// empty.
static char *marker(const char *key, uint32_t index, const char *what) {
    const char *v = cfg_get_param(key, index);
    if (!*v) {
        wrlog("%s is empty. exiting\n", what);
        if (settings.found)
            explain_missing_marker(key, index);
        else if (same_path(settings.beside, settings.here))
            stop("no settings file: tried %s", settings.beside.c_str());
        else
            stop("no settings file: tried %s and %s", settings.beside.c_str(),
                 settings.here.c_str());
        return nullptr;
    }
    return xstrcpy(v);
}

int retextor_main(int argc, char **argv) {
    plat_ignore_file_size_signal();
    if (argc != 3) {
        usage();
        copyright();
        key_wait();
        return 0;
    }
    tab_len = static_cast<int32_t>(std::strlen(txt_tab));

    settings = locate_files(plat_self_path(argv[0]).c_str());
    setup_log(nm_log);
    wrlog("started\n");

    nm1 = xstrcpy(argv[1]);
    nm2 = xstrcpy(argv[2]);
    if (open_files() != 0) return 1;

    buf1 = new char[buf_size];
    buf2 = new char[buf_size];

    cfg_load(nm0);
    if (!(in_lang1 = marker("in_lang", 0, "in_lang1")) ||
        !(out_lang1 = marker("out_lang", 0, "out_lang1")) ||
        !(in_lang2 = marker("in_lang", 1, "in_lang2")) ||
        !(out_lang2 = marker("out_lang", 1, "out_lang2")))
        return 1;
    insert_tab = setting_number("insert_tab");
    uuencode = setting_number("uuencode");
    const char *backup = cfg_get_param("backup", 0);
    int32_t dry = setting_number("dry_run");
    use_journal = setting_number("journal", 1);
    if (insert_tab == 0) tab_len = 0;

    int status = 0;
    wrlog("source:\n");
    const char *unread = nullptr; // a directory that a read failure cut short
    if (get_dir(f1, &dir_f1, in_lang1, in_lang2) != 0) unread = nm1;
    list_dir(dir_f1.first);
    wrlog("destination:\n");
    if (get_dir(f2, &dir_f2, out_lang1, out_lang2) != 0 && !unread) unread = nm2;
    list_dir(dir_f2.first);
    if (unread) {
        printf("Unable to read %s; nothing changed\n", unread);
        wrlog("Unable to read %s; nothing changed\n", unread);
        status = stop("cannot read %s; nothing changed", unread);
    } else if (markers_found_nowhere()) {
        status = 1;
    } else if (dry) {
        status = dry_run();
        if (status == 0) {
            run_counts c = count_destination_dir();
            report_absent(dir_f1, &c);
            say_summary(c, 1);
        }
    } else if (*backup && make_backup(backup) != 0) {
        status = 1;
    } else {
        run_counts c = {};
        int done = run_pass(&c);
        if (done >= 0) {
            report_absent(dir_f1, &c);
            say_summary(c, 0);
        }
        if (done > 0) status = stop("a copy's counts came out inconsistent");
        if (done < 0) status = 1, say_see_log();
    }

    plat_close(f1);
    plat_close(f2);
    copyright();
    key_wait();
    return status;
}
