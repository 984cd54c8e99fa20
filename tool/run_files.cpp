// The run's files and whether any two of them are one.
#include "run_files.h"

#include "journal/journal.h"
#include "platform.h"

namespace {
// How far a file is the one to blame when it is another file of the run:
// the report and the backup come from a setting, the log from the
// environment or the tool's own name, the journal from the destination's;
// 0 for the files the run only reads. What stands at the journal's name
// is the journal's own to judge (journal_recover leaves alone whatever is
// not a journal of this file), so the journal is weighed against the
// other outputs only.
int blame(run_role r) {
    switch (r) {
    case role_diff:
        return 11;
    case role_diff_new:
        return 10;
    case role_report:
        return 9;
    case role_report_new:
    case role_report_texts:
        return 8;
    case role_backup:
        return 7;
    case role_backup_new:
        return 6;
    case role_log:
        return 5;
    case role_old_log:
        return 4;
    case role_journal:
        return 3;
    default:
        return 0;
    }
}

// The file f as the subject of a message: how the user named it.
std::string as_subject(const run_file &f) {
    switch (f.role) {
    case role_report_new:
    case role_backup_new:
    case role_diff_new:
        return f.label + ": its new file " + f.path;
    case role_report_texts:
        return f.label + ": its spool " + f.path;
    case role_old_log:
        return f.label + ": its old log " + f.path;
    case role_journal:
        return "the journal " + f.path;
    default:
        return f.label;
    }
}

// The file f as what another one names.
std::string as_object(const run_file &f) {
    switch (f.role) {
    case role_source:
        return "the source";
    case role_destination:
        return "the destination";
    case role_settings:
        return "the settings file";
    case role_log:
        return f.label.compare(0, 4, "the ") == 0 ? "the log" : "the log (" + f.label + ")";
    case role_old_log:
        return "the old log " + f.path;
    case role_journal:
        return "the journal";
    case role_backup:
        return "the backup (" + f.label + ")";
    case role_backup_new:
        return "the backup's new file (" + f.label + ")";
    case role_report:
        return "the report (" + f.label + ")";
    case role_report_new:
        return "the report's new file (" + f.label + ")";
    case role_report_texts:
        return "the report's spool (" + f.label + ")";
    case role_diff:
        return "the diff (" + f.label + ")";
    case role_diff_new:
        return "the diff's new file (" + f.label + ")";
    }
    return f.path;
}

// What stands at a file's path: its identity when something does, and the
// place its path resolves to.
struct place {
    bool exists = false;
    plat_file_id id = {};
    std::string resolved;
};

place place_of(const std::string &path) {
    place p;
    p.exists = plat_identify_path(path.c_str(), 1, &p.id) == 0;
    p.resolved = plat_resolved_path(path.c_str());
    return p;
}

// True when the places a and b are one file. by_place: by their paths
// alone, for the log and its old logs: another run that moves the log
// aside meanwhile gives the file seen at one name a moment later the
// next, and the renames of the log's own rotation touch no other file.
bool one_file(const place &a, const place &b, bool by_place) {
    if (a.resolved == b.resolved) return true;
    return !by_place && a.exists && b.exists && a.id.dev == b.id.dev && a.id.ino == b.id.ino;
}

bool of_the_log(run_role r) {
    return r == role_log || r == role_old_log;
}
} // namespace

std::string new_file_name(const std::string &path) {
    return path + ".new";
}

std::string spool_file_name(const std::string &path) {
    return path + "." + std::to_string(plat_pid()) + ".texts";
}

std::vector<run_file> run_files(const run_names &n) {
    std::vector<run_file> files;
    files.push_back({role_source, n.source, n.source});
    files.push_back({role_destination, n.destination, n.destination});
    if (n.settings) files.push_back({role_settings, n.settings, n.settings});
    std::string log_label = (n.log_named ? "RETEXTOR_LOG=" : "the log ") + std::string(n.log);
    files.push_back({role_log, n.log, log_label});
    if (n.log_max > 0 && n.log_keep > 0)
        for (int32_t k = 1; k <= n.log_keep; k++) {
            std::string old = std::string(n.log) + "." + std::to_string(k);
            files.push_back({role_old_log, old, log_label});
            if (plat_path_kind(old.c_str()) == 0) break;
        }
    files.push_back({role_journal, journal_path(n.destination), ""});
    if (*n.backup) {
        std::string path = std::string(n.destination) + n.backup;
        std::string label = "backup=" + std::string(n.backup);
        files.push_back({role_backup, path, label});
        files.push_back({role_backup_new, new_file_name(path), label});
    }
    if (*n.report) {
        std::string label = "report=" + std::string(n.report);
        files.push_back({role_report, n.report, label});
        files.push_back({role_report_new, new_file_name(n.report), label});
        files.push_back({role_report_texts, spool_file_name(n.report), label});
    }
    if (*n.diff && std::string(n.diff) != "-") {
        std::string label = "diff=" + std::string(n.diff);
        files.push_back({role_diff, n.diff, label});
        files.push_back({role_diff_new, new_file_name(n.diff), label});
    }
    return files;
}

std::string check_run_files(const std::vector<run_file> &files) {
    for (const run_file &f : files)
        if ((f.role == role_backup || f.role == role_report || f.role == role_diff) &&
            plat_path_kind(plat_final_path(f.path.c_str()).c_str()) == 2)
            return f.label + " names a directory: " + f.path + "; nothing changed";
    std::vector<place> places;
    for (const run_file &f : files) places.push_back(place_of(f.path));
    for (size_t i = 0; i < files.size(); i++)
        for (size_t j = i + 1; j < files.size(); j++) {
            const run_file &a = files[i], &b = files[j];
            if (blame(a.role) <= blame(role_journal) && blame(b.role) <= blame(role_journal))
                continue;
            if (!one_file(places[i], places[j], of_the_log(a.role) && of_the_log(b.role))) continue;
            const bool a_speaks = blame(a.role) >= blame(b.role);
            const run_file &subject = a_speaks ? a : b, &object = a_speaks ? b : a;
            return as_subject(subject) + " names " + as_object(object) + "; nothing changed";
        }
    return "";
}
