// The rollback journal of the destination: the destination's original bytes
// from the first position that a run changes to its old end, kept in a file
// beside it until the run's new bytes are on stable storage. After a crash
// or a power cut the next run plays the journal back, so that the
// destination is always either its old bytes or its new bytes.
//
// A run calls journal_recover once the destination is open and locked;
// the pass then holds a journal object: begin before its first change to
// the destination, and at the end commit, or rollback after a failure.
#ifndef JOURNAL_H
#define JOURNAL_H

#include <cstdint>
#include <string>

#include "job.h"

class progress;

// The journal's path for the destination path dst: dst with the links of
// its last component resolved (plat_final_path), and "-journal" appended.
std::string journal_path(const char *dst);

// Looks for a journal that an earlier run left beside the destination dst,
// open and locked; src is the source's descriptor. A complete journal of
// this very file is played back (console and log: "<dst> restored from its
// journal: an earlier run was interrupted"); one of ours that a crash left
// incomplete, the destination being untouched, is removed with a log line.
// Anything else at the journal's name is left alone and the run stops: a
// link, a file that is not this tool's journal (the source among them), a
// journal that someone other than the running user or the destination's
// owner may have written, the journal of another file, or one written for
// the destination before it changed. With dry set nothing is written: a
// complete journal stops the run, saying that a run without dry_run
// restores the destination, and an incomplete one stays. Copies in pieces
// of piece bytes. Returns 0 when the run can go on, or -1 after a report
// on the console and in the log when it must stop.
int journal_recover(open_file dst, int src, int64_t piece, bool dry);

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

    // Ends the rewrite: flushes the destination to stable storage, closes
    // the journal and removes it. Returns 0 (at once when none was begun), or -1
    // with the reason in why: when the flush failed the journal is kept,
    // for rollback; when the journal could not be removed, the destination
    // holds its new bytes and the journal is spoilt where the system
    // allows, so that no later run plays it back.
    int commit(std::string &why);

    // Puts back the destination's original bytes and length from the
    // journal, flushes them and removes the journal. Returns 0, or -1 when
    // none was begun or the rollback failed; a journal then stays, with the
    // bytes for the next run to restore.
    int rollback();

    // True between a successful begin and the commit or rollback that ends
    // it.
    bool active() const { return fd_ >= 0; }

    // The journal's path, once begun.
    const std::string &path() const { return path_; }

    // True when the last begin failed because the journal could not be
    // created where it must stand for want of a right to write there.
    bool refused() const { return refused_; }

    // Closes the journal's descriptor; the file stays as it is.
    ~journal();

  private:
    void close_file();
    int dst_ = -1, fd_ = -1;
    std::string dst_name_, path_;
    int64_t from_ = 0, length_ = 0, piece_ = default_piece;
    bool refused_ = false;
};

#endif
