// Copies the destination into its backup file, durably.
#include "journal/backup.h"

#include "console/console.h"
#include "console/progress.h"
#include "io/filecopy.h"
#include "io/new_file.h"
#include "micro.h"
#include "platform.h"

#include <cerrno>
#include <memory>
#include <string>

// Logs and says why the backup path could not be made, and then what is
// left, the line said into *said when said is given; returns 1.
static int refuse(std::string *said, const std::string &path, const char *why,
                  const char *left = "nothing changed") {
    wrlog("Unable to write the backup %s: %s; %s\n", path.c_str(), why, left);
    std::string line = format("cannot write the backup %s: %s; %s", path.c_str(), why, left);
    say("%s", line.c_str());
    if (said) *said = line;
    return 1;
}

// Copies the file from into fd in pieces of piece bytes, telling told
// when given. Returns 0, or an errno value.
static int copy_into(int from, int fd, int64_t piece, progress *told) {
    int64_t len = plat_length(from);
    const size_t cap = static_cast<size_t>(piece);
    std::unique_ptr<char[]> buf(new char[cap]);
    bool write_failed = false;
    if (told && len >= 0) told->step("saving the backup", len);
    if (len < 0 ||
        copy_bytes(from, 0, fd, 0, len, buf.get(), cap, nullptr, &write_failed, told) != 0)
        return errno ? errno : EIO;
    return 0;
}

int make_backup(open_file dst, int src, const char *suffix, int64_t piece, progress *told,
                std::string *said) {
    std::string path = std::string(dst.name) + suffix;
    // Renaming over the backup's name must never replace one of the run's
    // own files.
    int old = plat_path_kind(path.c_str()) == 1 ? plat_open_read_nofollow(path.c_str()) : -1;
    if (old >= 0) {
        bool own = plat_same_file(old, src) || plat_same_file(old, dst.fd);
        plat_close(old);
        if (own) return refuse(said, path, "it is the source or the destination itself");
    }
    new_file file;
    std::string why;
    if (file.open(path, "backup", dst.fd, why) != 0) {
        wrlog("%s; nothing changed\n", why.c_str());
        say("%s; nothing changed", why.c_str());
        if (said) *said = why + "; nothing changed";
        return 1;
    }
    int err = copy_into(dst.fd, file.fd(), piece, told);
    int done = file.commit(err, why);
    if (done < 0) return refuse(said, path, plat_errtext(errno));
    // The new backup has taken the name: an earlier one is gone already.
    if (done > 0)
        return refuse(said, path, plat_errtext(errno),
                      "the destination is unchanged, an earlier backup is replaced");
    wrlog("backup: %s\n", path.c_str());
    return 0;
}
