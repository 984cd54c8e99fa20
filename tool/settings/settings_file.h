// Opening the settings file that locate_files chose, deciding whether it
// may be trusted, and loading it from the very descriptor that was checked.
//
// A settings file is a regular file: a FIFO, a device or anything else is
// refused, never waited on. One found rather than named (in the current
// directory or beside the program) is read only when it belongs to the
// running user or to the system, and no one but its owner may write it;
// naming it in RETEXTOR_INI is the way to use any other on purpose. What
// "the system" is: POSIX the superuser (uid 0). Windows the local system
// account and the Administrators group, which an elevated administrator's
// files get, and a volume that keeps no owners (FAT), on which every user
// may write every file anyway; Windows tells no write right of others as
// one bit, so there only the owner is checked.
#ifndef SETTINGS_FILE_H
#define SETTINGS_FILE_H

#include "platform.h"
#include "settings/locate.h"

#include <string>

// What opening the settings file gave.
struct settings_file {
    enum { loaded, unopened, refused } state = unopened;
    int err = 0;       // unopened: the system's error (ENOENT for a missing file)
    std::string why;   // refused: the line that says why, ending "; nothing changed"
    plat_file_id id{}; // loaded: the identity of the file read
};

// Opens the settings file where.settings when where.found, checks it as
// above, and loads it into the settings store from the open descriptor.
// Logs and says nothing, for it runs before the log is open: the caller
// reports a refusal (why) and an unopened file (cfg_load_stream with a
// null stream logs it as the store does). The store is left as the load
// leaves it; untouched for a file that is not loaded. Cannot fail.
settings_file load_settings_file(const located &where);

#endif
