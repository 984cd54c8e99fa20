// The destination's previous bytes kept in a file of their own before the
// destination changes (the "backup" setting).
#ifndef BACKUP_H
#define BACKUP_H

#include "job.h"

// Copies the whole destination dst into dst's name followed by suffix,
// replacing a file of that name, and flushes the copy and its directory to
// stable storage, so that the copy is whole on disk before the
// destination's first byte changes; copies in pieces of piece bytes
// through a buffer of its own. src is the source's descriptor. Returns 0;
// or, when the copy cannot be made (it would be the source or the
// destination itself, or a read, write or flush fails), removes what it
// wrote, logs and says why and returns 1; the destination is then
// unchanged.
int make_backup(open_file dst, int src, const char *suffix, int64_t piece);

#endif
