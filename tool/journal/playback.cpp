// Playing a journal back: acting on the verdict that examining it gave
// (examine.cpp says which verdict each file at the journal's name gets).
// A complete journal's saved bytes go back into the destination, and the
// journal goes; an incomplete one goes; anything else is left alone and
// the run stops. A dry run changes nothing: it says that a complete journal
// waits to be played back and stops, and leaves an incomplete one for the
// next run.
#include "journal/journal.h"

#include "console/console.h"
#include "journal/journal_file.h"
#include "micro.h"
#include "platform.h"

#include <cerrno>

namespace {
// Plays back the complete journal at path of verdict v into dst, in
// pieces of piece bytes, and removes it, as settle_journal does.
int play_complete(const std::string &path, const journal_verdict &v, open_file dst, int64_t piece,
                  std::string &why) {
    // The journal is read from the file examined, not from whatever its
    // name holds now.
    int jfd = plat_open_read_nofollow(path.c_str());
    if (jfd < 0) {
        why = "Unable to open " + path + ": " + err_text(errno) + "; nothing changed";
        return -1;
    }
    closer closes{jfd};
    plat_file_id now;
    if (plat_identify(jfd, &now) != 0) {
        why = "Unable to examine " + path + ": " + err_text(errno) + "; nothing changed";
        return -1;
    }
    if (!same_file(now, v.id) || now.size != v.id.size || now.mtime_ns != v.id.mtime_ns) {
        why = path + " changed since it was examined; nothing changed";
        return -1;
    }
    if (play_back(jfd, path, dst.fd, dst.name, v.from, v.count, v.length, piece, why) != 0) {
        why += std::string("; ") + dst.name + " is left incomplete; " + path +
               " holds its old bytes for the next run";
        return -1;
    }
    plat_close(jfd);
    jfd = -1;
    report_line(std::string(dst.name) +
                " restored from its journal: an earlier run was interrupted");
    if (remove_same(path, now, why) != 0) {
        why += std::string("; ") + dst.name + " holds its old bytes; nothing merged";
        return -1;
    }
    return 0;
}

// What journal_recover does with the verdict v on the journal at path of
// dst before anything is written: 0 when the run goes on without settling
// it, -1 when it stops (reported), 1 when the journal is to be settled.
// With dry set nothing is to be settled. A stop's line goes into *why when
// why is given.
int before_settling(const std::string &path, const journal_verdict &v, open_file dst, bool dry,
                    std::string *why) {
    switch (v.kind) {
    case journal_none:
        return 0;
    case journal_foreign:
        report_with(why, v.why + "; nothing changed");
        return -1;
    case journal_incomplete:
        if (!dry) return 1;
        wrlog("%s was left by an interrupted run that had not changed %s; a run without "
              "dry_run removes it\n",
              path.c_str(), dst.name);
        return 0;
    case journal_complete:
        if (!dry) return 1;
        report_with(why, "a journal of an interrupted run stands beside " + std::string(dst.name) +
                             "; a run without dry_run restores the old bytes before it merges");
        return -1;
    }
    return 1;
}
} // namespace

int settle_journal(const std::string &path, const journal_verdict &v, open_file dst, int64_t piece,
                   std::string &why) {
    switch (v.kind) {
    case journal_none:
        return 0;
    case journal_foreign:
        why = v.why;
        return -1;
    case journal_incomplete:
        if (remove_same(path, v.id, why) != 0) {
            why += "; nothing changed";
            return -1;
        }
        wrlog("%s was incomplete and is removed: %s had not been changed\n", path.c_str(),
              dst.name);
        return 0;
    case journal_complete:
        break;
    }
    return play_complete(path, v, dst, piece, why);
}

int journal_recover(open_file dst, int src, int64_t piece, bool dry, bool restore_old,
                    std::string *said) {
    const std::string path = journal_path(dst.name);
    journal_verdict v = examine_journal(path, dst, src, piece);
    if (v.on_purpose && restore_old) {
        wrlog("%s: journal_v1=restore plays back the journal of an older release\n", path.c_str());
        v.kind = journal_complete;
    }
    const int next = before_settling(path, v, dst, dry, said);
    if (next <= 0) return next;
    std::string why;
    if (settle_journal(path, v, dst, piece, why) == 0) return 0;
    report_with(said, why);
    return -1;
}
