// The destination's previous bytes kept in a file of their own before the
// destination changes (the "backup" setting).
#ifndef BACKUP_H
#define BACKUP_H

#include "io/open_file.h"

#include <string>

class progress;

// Copies the whole destination dst into a new file beside dst's name
// followed by suffix (new_file: that name and ".new"), created exclusively
// (never through a link) with the destination's rights and, where the run
// may give them, its owner and group (plat_create_new_as), flushes it,
// renames it to that name and flushes the directory, so that the copy is
// whole on disk before the destination's first byte changes and a reader
// of the backup's name sees the old backup or the new one. A link at the
// backup's name is replaced, its target untouched. Copies in pieces of
// piece bytes through a buffer of its own; src is the source's descriptor;
// told, when given, is told of the step "saving the backup". Returns 0; or,
// when the copy cannot be made (the backup's name is the source or the
// destination itself, a new file that a run cut short left stands in the
// way, or a create, read, write, flush or rename fails), removes what it
// wrote, logs and says why and returns 1; the destination, a backup made
// before and a new file in the way are then unchanged. When only the
// directory's flush after the rename fails, it returns 1 too, the
// destination unchanged, but the new backup stands at the name in place of
// a backup made before, and its message says so. The line said, the
// failure's reason, also goes into *why when why is given.
int make_backup(open_file dst, int src, const char *suffix, int64_t piece, progress *told = nullptr,
                std::string *why = nullptr);

#endif
