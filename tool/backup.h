// The destination's previous bytes kept in a file of their own before the
// destination changes (the "backup" setting).
#ifndef BACKUP_H
#define BACKUP_H

// Copies the whole destination f2 into nm2 followed by suffix, replacing
// a file of that name, and flushes the copy and its directory to stable
// storage, so that the copy is whole on disk before the destination's
// first byte changes; copies in pieces of piece_size bytes through a
// buffer of its own. Returns 0; or, when the copy cannot be made (it would
// be the source or the destination itself, or a read, write or flush
// fails), removes what it wrote, logs and says why and returns 1; the
// destination is then unchanged.
int make_backup(const char *suffix);

#endif
