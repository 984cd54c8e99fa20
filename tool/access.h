// Access to the two files: only regular files, never one file twice, the
// destination locked for the whole run and restored from its journal when
// an earlier run was interrupted, the source locked against other runs and
// watched for changes.
//
// Call open_files once, before the directories are built; call
// source_unchanged when the pass has read the source for the last time.
#ifndef ACCESS_H
#define ACCESS_H

// Opens the source nm1 as f1 for reading and the destination nm2 as f2 for
// reading and writing, without blocking on a FIFO or device. Takes an
// exclusive lock on the destination and a shared one on the source, both
// held until the process ends; recovers the destination from its journal
// (journal_recover); notes the source's identity, length and modification
// time. Returns 0, or 1 after a report when the run must stop, nothing
// having changed: a file that cannot be opened ("Unable to open <name>", on
// the console only), one that is not a regular file ("<name> is not a
// regular file"), the same file twice, a file that another run holds
// ("<name> is in use by another run; nothing changed"), or a journal that
// cannot be recovered.
int open_files();

// Notes the source's identity, length and modification time, as open_files
// does. Returns 0, or -1 with errno set.
int note_source();

// 1 when the source f1 has the identity, length and modification time that
// note_source noted, else 0 (also when it cannot be examined).
int source_unchanged();

#endif
