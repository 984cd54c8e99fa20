// The unified diff of what a pass changes in the destination (the "diff"
// setting): its hunks built from the regions the plan replaces, reading
// the lines around each, never the whole files into memory.
//
// Open the diff before anything changes; the pass (or the dry run) writes
// it once the plan knows which regions change and before the destination
// is written; finish it when the run has completed, or drop it.
#ifndef DIFF_H
#define DIFF_H

#include "io/new_file.h"
#include "rewrite/job.h"

#include <cstdint>
#include <string>

class unified_diff {
  public:
    // Creates the new file for the diff at path beside it, exclusively and
    // never through a link (as the report's); path "-" writes it to
    // standard output instead. Returns 0, or -1 with the reason in why.
    int open(const char *path, std::string &why);

    // Writes the diff of the destination of job before and after the
    // pass that the plan made: every region of job.dst_dir with a match
    // and without tag_same gets its new text, with three lines of context
    // around each changed stretch of lines. Lines are the file's own,
    // ended by LF (a CR before it is a byte of the line); a last line
    // without one is marked "\ No newline at end of file". Both files'
    // bytes go out as they are. Reads the destination (which must not
    // have been written yet) and the source; the memory it takes is bounded
    // by the number of stretches, not their length. Returns 0, or -1 with
    // why set when a read or a write failed or a source text is no longer
    // what the plan counted.
    int write(const merge_job &job, std::string &why);

    // Flushes the new file, renames it to the diff's name and flushes the
    // directory (new_file::commit). Returns 0; or -1 with why set, the new
    // file then removed; or 1 with why set when only the directory's flush
    // failed, the diff then in place. At once 0 for standard output.
    int finish(std::string &why);

    bool is_open() const { return file_.state() == nf_open || to_stdout_; }

  private:
    int put(const char *p, size_t n);

    new_file file_; // removed, when never finished, as the diff goes
    bool to_stdout_ = false;
    int64_t at_ = 0;
    int err_ = 0;
    std::string path_;
};

#endif
