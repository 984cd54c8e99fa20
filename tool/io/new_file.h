// A file written new beside its name and renamed into place, so that a
// reader of the name sees the old file or the new one, never part of one:
// the backup, the report and the diff.
//
// open creates the new file "<name>.new" (new_file_name), exclusively and
// never through a link; write to it through write_at (or fd() for a
// routine that takes a descriptor); commit flushes it, closes it, renames
// it to its name and flushes the directory; abort removes it. The new
// file's name is fixed, so that one left by a run that was cut short
// stops the next run until someone removes it, and two runs never write
// one file at once. A new file that is never committed is removed by the
// destructor, and by a signal that ends the process while it is open
// (plat_remove_on_interrupt); only a crash or a kill that cannot be caught
// leaves it.
//
// A call out of turn (write_at or commit on a new file that is not open,
// open on one opened before) is a programming error: it fails with EBADF
// and changes no file, in every build.
#ifndef NEW_FILE_H
#define NEW_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

// Where a new file stands, in the order it goes through them.
enum new_file_state {
    nf_unused,    // never opened, or its open failed: nothing created
    nf_open,      // created, being written
    nf_committed, // renamed to its name (its directory flushed or not)
    nf_aborted,   // removed; the file at its name as it was
};

class new_file {
  public:
    // Creates the new file for path; what names it in messages ("report").
    // like -1: the rights a new file gets; an open file: that file's rights,
    // owner and group (plat_create_new_as). Returns 0, or -1 with errno set
    // and the reason in why: "Unable to create the report <new file>: ..."
    // or, when something stands at the new file's name already, a line that
    // names it and says to remove it when no other run is writing it.
    // Nothing is then created.
    int open(const std::string &path, const char *what, int like, std::string &why);

    // Writes the n bytes at p at position off of the open new file. Returns
    // 0, or -1 with errno set (EBADF when it is not open).
    int write_at(int64_t off, const void *p, size_t n);

    // The new file's descriptor while it is open, else -1.
    int fd() const { return state_ == nf_open ? fd_ : -1; }

    new_file_state state() const { return state_; }

    // Ends the open new file: err is 0, or the errno value of a failure that
    // spoils it (a write that failed). Flushes it, closes it, renames it to
    // its name and flushes the directory. Returns:
    //  0: done;
    // -1: with errno set and the reason in why ("Unable to write the report
    //     <path>: ..."): err was not 0, or a flush or the rename failed, or
    //     it is not open; the new file is removed (aborted) and a file of
    //     the name stays as it was;
    //  1: with errno set and the reason in why ("Unable to flush the
    //     directory of the report <path>: ...; the report is in place but
    //     may not survive a power cut"): only the directory's flush failed;
    //     the new file has replaced what stood at its name (committed).
    int commit(int err, std::string &why);

    // Removes the open new file; a file of its name stays as it was. Does
    // nothing when it is not open. Cannot fail.
    void abort();

    ~new_file() { abort(); }

  private:
    new_file_state state_ = nf_unused;
    int fd_ = -1;
    int slot_ = -1; // the new file's note for an interrupt, or -1
    const char *what_ = "";
    std::string path_, fresh_;
};

#endif
