// The rollback journal of the destination: the destination's original bytes
// from the first position that a run changes to its old end, kept in a file
// beside it until the run's new bytes are on stable storage. After a crash
// or a power cut the next run plays the journal back, so that the
// destination is always either its old bytes or its new bytes.
//
// A run calls journal_recover once the destination is open and locked, then
// journal_begin before its first change to the destination, and at the end
// journal_commit, or journal_rollback after a failure. With use_journal off
// journal_begin and journal_commit do nothing and journal_rollback fails.
#ifndef JOURNAL_H
#define JOURNAL_H

#include <cstdint>
#include <string>

// The "journal" setting: non-zero (the default) keeps a journal.
extern int32_t use_journal;

// The journal's path for the destination path dst: dst with "-journal"
// appended.
std::string journal_path(const char *dst);

// Looks for a journal that an earlier run left beside the destination dst,
// open as fd and locked. A complete journal of this file is played back
// (console and log: "<dst> restored from its journal: an earlier run was
// interrupted"); an incomplete one, or one whose saved bytes fail their
// checksum, is removed with a log line, the destination being untouched.
// Returns 0 when the run can go on. Returns -1 after a report on the
// console and in the log when it must stop: a journal that names another
// file (left alone), one that is not a regular file, or one that cannot be
// read, played back or removed.
int journal_recover(int fd, const char *dst);

// Saves the bytes [from, length) of the destination dst, open as fd and
// length bytes long, in its journal, with their checksum, and flushes the
// journal and its directory to stable storage. Returns 0 (also at once
// when use_journal is off), or -1 with the reason in why; a journal begun
// is then removed, and the destination has not been touched.
int journal_begin(int fd, const char *dst, int64_t from, int64_t length, std::string &why);

// Ends a rewrite begun with journal_begin: flushes the destination to
// stable storage and removes the journal. Returns 0 (at once when no
// journal was begun), or -1 with the reason in why: when the flush failed
// the journal is kept, for journal_rollback; when the journal could not be
// removed, the destination holds its new bytes and the journal is spoilt
// where the system allows, so that no later run plays it back.
int journal_commit(std::string &why);

// Puts back the destination's original bytes and length from the journal,
// flushes them and removes the journal. Returns 0, or -1 when there is no
// journal or the rollback failed; a journal then stays, with the bytes for
// the next run to restore.
int journal_rollback();

// True between a successful journal_begin and the commit or rollback that
// ends it.
bool journal_active();

#endif
