// The files of one run, and the check that no file the run writes is
// another of its files: the source, the destination, the settings file,
// the log and the old logs it is moved aside to, the journal, the backup,
// the report, the diff, the new files that these three are written under
// before they are renamed to their names (new_file_name), and the spool
// that the report keeps the replaced texts in until it is written.
//
// Gather the files with run_files from the names the run was given, then
// call check_run_files: before the log is opened, with the settings read
// so far (the log is chosen first, and a clash found then changes no file
// at all), and again before the report is created and the source and the
// destination are opened. Two files are one when what stands at their
// paths is one file (device and file number, links followed), or, for
// what does not exist yet, when their paths resolve to one place
// (plat_resolved_path); never by their spellings alone.
#ifndef RUN_FILES_H
#define RUN_FILES_H

#include <cstdint>
#include <string>
#include <vector>

// What a file is to the run.
enum run_role {
    role_source,
    role_destination,
    role_settings,
    role_log,
    role_old_log, // a name the log is moved aside to (log_max, log_keep)
    role_journal,
    role_backup,
    role_backup_new, // the backup's new file
    role_report,
    role_report_new, // the report's new file
    role_report_texts, // the report's spool of the replaced texts (report_texts)
    role_diff,
    role_diff_new, // the diff's new file
};

struct run_file {
    run_role role;
    std::string path;  // as the run opens it
    std::string label; // how the user named it, for messages: "report=r.json"
};

// The names a run was given. settings null: no settings file was found.
// log_named: RETEXTOR_LOG names the log. log_max and log_keep as the
// settings give them; backup, report and diff "" for none.
struct run_names {
    const char *source = "", *destination = "";
    const char *settings = nullptr;
    const char *log = "";
    bool log_named = false;
    int32_t log_max = 0, log_keep = 0;
    const char *backup = "", *report = "";
    const char *diff = ""; // "-": standard output, no file
};

// The name that a file written for path is written under before it is
// renamed to path (new_file): path and ".new", the same for every run, so
// that one left by a run that was cut short is found. Cannot fail.
std::string new_file_name(const std::string &path);

// The name of the spool that the report at path keeps the replaced texts
// in while the run lasts: path, a dot, the process's identifier and
// ".texts". Cannot fail.
std::string spool_file_name(const std::string &path);

// The files of the run that n names, in the order of run_role: the old
// logs only with a bound on the log (log_max and log_keep above 0), as
// many as its rotation would rename (the ones that stand one after the
// other from "<log>.1", and the next); the backup, the report and the diff
// and their new files (and the report's spool, whether report_texts
// asks for it or not) only when they are asked for (the diff not when it
// goes to standard output). Looks at the old logs' names;
// cannot fail.
std::vector<run_file> run_files(const run_names &n);

// Checks that no file of files that the run writes (the log, the old logs,
// the journal, the backup, the report, the diff and their new files) is
// another file of files, and that the backup, the report and the diff name
// no directory. The journal is weighed against the other outputs only
// (what stands at its name is the journal's to judge), and the log and its
// old logs among themselves by their resolved paths only (another run may
// be moving them aside meanwhile). Returns "", or the line that says the
// first clash found and stops the run, naming both: "report=dst.xml names
// the destination; nothing changed", "backup=.d names a directory:
// dst.xml.d; nothing changed". Changes nothing; cannot fail (a path that
// cannot be examined is taken as one where nothing stands).
std::string check_run_files(const std::vector<run_file> &files);

#endif
