// One run of the tool inside the fuzzing process, on files in a temporary
// directory, with everything the run leaves in the process's state given
// back afterwards, so that runs can follow one another without end.
#ifndef MERGE_RUN_H
#define MERGE_RUN_H

#include "model.h"
#include "platform.h"

#include <functional>
#include <string>
#include <vector>

struct merge_run {
    std::string src_name, dst_name;     // the files' names on the command line
    int status = 0;                     // what the run returned
    std::string dst;                    // the destination afterwards
    std::vector<std::string> log;       // the log's messages from "source:" on
    std::vector<std::string> whole_log; // all of the log's messages
    bool read_failed = false;           // the read that fail_read named did fail
    bool write_failed = false;          // the write that fail_write named did fail
    bool journal_left = false;          // a journal stands beside the destination
};

// Makes the bytes of a journal for the destination of the identity id, or
// an empty string for none.
typedef std::function<std::string(const plat_file_id &id)> journal_maker;

// Writes the settings st (with journal=0 when journal_off is set, and
// ref_lang and stale when st has reference markers), the
// source src and the destination dst, and beside it the journal that
// journal makes, if any (a journal left by an earlier run is removed
// first), and runs the tool on them with standard input empty, making the
// fail_read-th read and the fail_write-th write of a file fail when they
// are not 0. The files lie in a directory of
// fuzz_dir() that every run uses again. Throws when a file cannot be
// written.
merge_run run_merge(const model_settings &st, const std::string &src, const std::string &dst,
                    int fail_read, int fail_write, const journal_maker &journal = nullptr,
                    bool journal_off = false);

// Runs the tool again on the files as the last run left them, the journal
// included, failing as run_merge does.
merge_run rerun_merge(int fail_read, int fail_write);

#endif
