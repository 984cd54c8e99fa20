// Opens, checks and loads the settings file.
#include "settings/settings_file.h"

#include "console/console.h"
#include "micro.h"

#include <cerrno>

namespace {
// The owner of the open file fd as a message names it.
std::string owner_named(int fd) {
    // An owner whose name comes back empty is still put in words, so that the refusal's sentence
    // stays whole.
    std::string name = plat_owner_name(fd);
    return name.empty() ? "another user" : name;
}

// Why the settings file path, open as fd with identity id, may not be
// read, or "" when it may. named: RETEXTOR_INI names it.
std::string distrust(const std::string &path, int fd, const plat_file_id &id, bool named) {
    // This check stands before the one for named, so a file named in RETEXTOR_INI must be a
    // regular one too. Naming it waives only the owner and write checks below.
    if (!plat_is_regular(fd))
        return format("the settings file %s is not a regular file (a FIFO, a device or the "
                      "like): settings are read from a regular file only; nothing changed",
                      path.c_str());
    if (named) return "";
    if (id.owner != plat_user() && !plat_owner_is_system(id.owner))
        return format("the settings file %s belongs to %s, not to you: a settings file found "
                      "in the current directory or beside the program is read only when it is "
                      "yours or the system's; to use it on purpose, name it in RETEXTOR_INI "
                      "(RETEXTOR_INI=%s); nothing changed",
                      path.c_str(), owner_named(fd).c_str(), path.c_str());
    if (id.others_write)
        return format("the settings file %s of %s may be written by users other than its "
                      "owner: a settings file found in the current directory or beside the "
                      "program is read only when no one else may change it; take their right "
                      "away (chmod go-w), or name it in RETEXTOR_INI (RETEXTOR_INI=%s) to use "
                      "it on purpose; nothing changed",
                      path.c_str(), owner_named(fd).c_str(), path.c_str());
    return "";
}
} // namespace

settings_file load_settings_file(const located &where) {
    settings_file got;
    if (!where.found) {
        // The state stays unopened, its default, so the caller sees the same result as for an open
        // that failed on a missing file.
        got.err = ENOENT;
        return got;
    }
    const std::string &path = where.settings;
    int fd = plat_open_read(path.c_str());
    if (fd < 0) {
        got.err = errno;
        return got;
    }
    if (plat_identify(fd, &got.id) != 0) {
        // The error is taken before plat_close, which may change errno.
        got.err = errno;
        plat_close(fd);
        return got;
    }
    // The checks use the descriptor and its identity; path only words the message. A file put in
    // its place after the open is therefore neither judged nor loaded.
    got.why = distrust(path, fd, got.id, where.named);
    if (!got.why.empty()) {
        got.state = settings_file::refused;
        plat_close(fd);
        return got;
    }
    FILE *f = plat_stream(fd, "r");
    if (!f) {
        got.err = errno;
        // No stream took the descriptor over, so it is closed here. Once there is one, fclose
        // closes both, and a plat_close after it would close the descriptor twice.
        plat_close(fd);
        return got;
    }
    cfg_load_stream(f, path.c_str());
    fclose(f);
    got.state = settings_file::loaded;
    return got;
}
