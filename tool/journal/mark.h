// The mark of a rewrite: from the first change of the destination to its
// commit, the destination itself carries the absolute path and the
// identity of its journal (plat_mark_set), so that a run on any name of the
// file (a hard link made afterwards, a bind mount, a rename) knows that it
// was interrupted, and where its old bytes are.
//
// The journal sets the mark once the journal is on stable storage and
// before the first change, marks it whole once the destination's new (or,
// after a rollback or a playback, old) bytes are on stable storage, and
// removes it after the journal. A run calls mark_check once the destination
// is open and locked, before anything reads or changes it. Where the file
// system keeps no marks, every call here leaves the run as it would be
// without them.
#ifndef MARK_H
#define MARK_H

#include <cstdint>
#include <string>

#include "io/open_file.h"

// The name of the mark (plat_mark_set).
extern const char mark_name[];

// Gives the destination dst the mark of a rewrite whose journal stands at
// journal (made absolute here) and is open as jfd, then flushes dst.
// Returns 1 when dst carries the mark, 0 when its file system keeps no
// marks, or -1 with the reason in why; a mark set before a failed
// flush is then removed where it can be.
int mark_begin(int dst, const std::string &dst_name, const std::string &journal, int jfd,
               std::string &why);

// Records in the mark of dst, when it carries one, that its bytes are whole
// (flushed to stable storage), then flushes dst, so that a crash before the
// mark goes leaves a file that the next run takes as it is. Returns 0 (at
// once for a file without the mark), or -1 with the reason in why.
int mark_whole(int dst, const std::string &dst_name, std::string &why);

// Removes the mark of dst; a file without it, or on a file system that
// keeps none, is no failure. Returns 0, or -1 with the reason in why.
int mark_remove(int dst, const std::string &dst_name, std::string &why);

// Reads the mark of the destination dst, open and locked (src: the
// source's descriptor; copies in pieces of piece bytes), and acts on it:
//   - no mark, or no marks kept: the run goes on (0).
//   - a mark of a run whose bytes were whole and whose journal is gone or
//     is no journal of this file: the mark is removed (with dry set, left
//     for the next run), with a log line; the run goes on (0).
//   - a mark whose journal passes every check of examine_journal as a
//     journal of dst, and is the very file that the mark names: it is
//     settled (settle_journal: a complete one played back, an incomplete
//     one removed when the mark says that dst was whole), then the mark
//     is removed, and the run goes on (0); with dry set nothing changes,
//     and a journal to play back stops the run, saying that a run without
//     dry_run restores dst.
//   - anything else (the journal missing, incomplete or failing a check
//     while dst may be incomplete, a mark that cannot be read): the run
//     stops (-1)
//     before anything changes, naming the journal and what to do; nothing
//     that the mark names is touched.
// Reports go to the console and the log; a stop's line, its reason, also
// into *why when why is given.
int mark_check(open_file dst, int src, int64_t piece, bool dry, std::string *why = nullptr);

#endif
