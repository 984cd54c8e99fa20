// The rollback journal of the destination: the destination's original bytes
// from the first position that a run changes to its old end, kept in a file
// beside it until the run's new bytes are on stable storage. After a crash
// or a power cut the next run plays the journal back, so that the
// destination is always either its old bytes or its new bytes.
//
// A run calls journal_recover once the destination is open and locked
// (after mark_check, which finds the journal from any name of the file);
// the pass then holds a journal object: begin before its first change to
// the destination, and at the end commit, or rollback after a failure.
// From begin to the end of commit or rollback the destination carries the
// mark of the rewrite (mark.h), where its file system keeps marks.
#ifndef JOURNAL_H
#define JOURNAL_H

#include <cstdint>
#include <string>

#include "io/open_file.h"
#include "platform.h"

class progress;

// The journal's path for the destination path dst: dst with the links of
// its last component resolved (plat_final_path), and "-journal" appended.
std::string journal_path(const char *dst);

// False when the journal's name for dst is too long for the system to
// make (a name that cannot take "-journal"), else true. Never fails.
bool journal_name_fits(const char *dst);

// What stands at a journal's name, as examine_journal finds it.
enum journal_kind { journal_none, journal_foreign, journal_incomplete, journal_complete };

struct journal_verdict {
    journal_kind kind = journal_none;
    std::string why;        // journal_foreign: why it is left alone (a sentence to report,
                            // to which "; nothing changed" may be added)
    int version = 0;        // format of a whole header of ours, else 0
    int64_t length = 0;     // the destination's length when the run began
    int64_t from = 0;       // where in the destination the saved bytes go back
    int64_t count = 0;      // how many bytes the journal saved
    int64_t new_length = 0; // the length the rewrite gives it (version 2, else 0)
    plat_file_id id = {};   // the journal's own identity when it was examined
    // A journal of the older format (version 1) that cannot prove the
    // destination the file it was written for, while every check it allows
    // holds: journal_foreign, and played back only on purpose, as a
    // complete one.
    bool on_purpose = false;
};

// Examines the file at path as a journal of the open, locked destination
// dst; src is the source's descriptor (-1 for none). Changes nothing; reads
// in pieces of piece bytes. The verdict is journal_none when nothing stands
// at path (nor can: a name too long to be made); journal_complete for a
// whole journal of this tool written for dst as it is now (a crash came
// while dst was rewritten); journal_incomplete for one of this tool that a
// crash left before dst was touched, whatever its header says of the file;
// journal_foreign, with why, for anything else, which is to be left alone:
// a link, a file that is not this tool's journal (the source among them),
// one that someone other than the running user or dst's owner may have
// written, the journal of another file or of dst before it changed, and a
// journal that cannot be read (it stays for a run that can). Facts the
// header holds that this system cannot check (a birth of 0) are told in
// the log, and the decision rests on the rest.
journal_verdict examine_journal(const std::string &path, open_file dst, int src, int64_t piece);

// Acts on a verdict of examine_journal on path: plays a complete journal
// back into dst (saved bytes, old length, flush; console and log: "<dst>
// restored from its journal: an earlier run was interrupted") and removes
// it, or removes an incomplete one, with a log line. A journal is removed,
// and its directory flushed, only while its name still holds the file
// examined; else the name is left alone. A complete journal is read only
// while the file at path is the one examined (identity, length and
// modification time); else nothing changes. Copies in pieces of piece
// bytes. Returns 0 (at once for journal_none), or -1 with why (a sentence
// to report as it is): for journal_foreign its why; a playback that failed
// leaves the journal for the next run; playing back is repeatable.
int settle_journal(const std::string &path, const journal_verdict &v, open_file dst, int64_t piece,
                   std::string &why);

// Looks for a journal that an earlier run left beside the destination dst,
// open and locked (examine_journal at journal_path), and settles it
// (settle_journal): a complete one is played back, an incomplete one
// removed; anything else is left alone and the run stops. With dry set
// nothing is written: a complete journal stops the run, saying that a run
// without dry_run restores the destination, and an incomplete one stays.
// With restore_old set, a journal of the older format that may be played
// back on purpose (journal_verdict's on_purpose) is. Returns 0 when the
// run can go on, or -1 after a report on the console and in the log when
// it must stop, the report's line, its reason, also in *why when why is
// given.
int journal_recover(open_file dst, int src, int64_t piece, bool dry, bool restore_old = false,
                    std::string *why = nullptr);

// The journal of one rewrite of the destination.
class journal {
  public:
    // Saves the bytes [from, length) of the destination dst, length bytes
    // long and to be new_length bytes long after the rewrite, in its
    // journal, with their checksum and what ties the journal to this file,
    // copying in pieces of piece bytes (the step "saving the journal" for
    // told, when given); flushes the journal and its directory to stable
    // storage. Returns 0, or -1 with the reason in why; a journal begun is
    // then removed, and the destination has not been touched.
    int begin(open_file dst, int64_t from, int64_t length, int64_t new_length, int64_t piece,
              std::string &why, progress *told = nullptr);

    // Ends the rewrite: flushes the destination to stable storage, marks it
    // whole, closes the journal and removes it, then the mark. Returns 0
    // (at once when none was begun), or -1 with the reason in why: when the
    // flush or the mark failed the journal is kept, for rollback; when the
    // journal could not be removed, the destination holds its new bytes and
    // the journal is spoilt where the system allows, so that no later run
    // plays it back; when only the mark stayed, it says that the file is
    // whole, and the next run removes it.
    int commit(std::string &why);

    // Puts back the destination's original bytes and length from the
    // journal, flushes them and removes the journal. Returns 0, or -1 when
    // none was begun or the rollback failed; a journal then stays, with the
    // bytes for the next run to restore.
    int rollback();

    // True between a successful begin and the commit or rollback that ends
    // it.
    bool active() const { return state_ == begun; }

    // The journal's path, once begun.
    const std::string &path() const { return path_; }

    // True when the last begin failed because the journal could not be
    // created where it must stand, for want of a right to write there or
    // because its name is too long.
    bool refused() const { return refused_; }

    // Closes the journal's descriptor; the file stays as it is.
    ~journal();

  private:
    // Where the journal stands: none begun (or the one begun was ended, or
    // removed when its begin failed); begun, whole on disk and open, for
    // commit or rollback to end; left on disk for the next run after a
    // commit or rollback that failed. begin starts from any of them; commit
    // and rollback act on a journal begun only.
    enum state { idle, begun, left };
    void close_file();
    // Creates the journal at path_, exclusively, as fd_. Returns 0, or -1
    // with the reason in why (refused_ tells whether it was for want of a
    // right or of room for the name).
    int create(std::string &why);
    // Removes the journal while its name holds the file fd_ wrote, closes
    // fd_ and flushes the directory. Returns 0, or -1 with the reason in
    // why; fd_ stays open when the name is kept.
    int release(std::string &why);
    // Removes the destination's mark, once the journal is gone. Returns 0,
    // or -1 with the reason in why; the mark then says that the file is
    // whole, and the next run removes it.
    int unmark(std::string &why);
    int dst_ = -1, fd_ = -1;
    std::string dst_name_, path_;
    int64_t from_ = 0, length_ = 0, piece_ = default_piece;
    bool refused_ = false;
    int marked_ = 0; // mark_begin's result: 1 when the destination carries the mark
    state state_ = idle;
};

#endif
