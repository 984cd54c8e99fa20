// The replacement pass's reports: the texts of its failures, the lines of
// its checks, and the source entries it left unused.
#ifndef PASS_LOG_H
#define PASS_LOG_H

#include "scan/store.h"

#include <cstdint>
#include <string>
#include <vector>

// Writes the failure what as one line on standard output, in the log and,
// behind "retextor: ", on standard error, followed by "; <name> is left
// incomplete" when the destination name was changed (and then, when the
// journal kept is given, "; <kept> holds its old bytes for the next run"),
// else by "; nothing changed"; the line also into *why when why is given.
void report_failure(const std::string &what, const char *name, bool changed,
                    const char *kept = nullptr, std::string *why = nullptr);

// Logs "<Tag>name", the line that heads a region's lines in the pass, for
// the entry whose name is the n bytes at name. Cannot fail.
void log_region(const char *name, size_t n);

// Writes the "Error!" line with the copy loop's counts (cl2 being 0 once
// the loop has written all it gathered) and the line saying what they
// should be, in the log and on the console.
void report_copy_check(int64_t cl1, int64_t bl1, int64_t al1, int64_t d2);

// Logs the "ERROR!" line for a destination that ended ll1 bytes long where
// a length of ll0 + l3 - l2 was due, in its form for growing or shrinking.
void report_length(int64_t ll0, int64_t ll1, int64_t l2, int64_t l3);

// Logs "Warning: Tag 'name' absents at destination" for every entry of the
// source directory src with a text region that the pass did not use, in
// file order, adding each to *unused when it is given. Returns how many it
// logged. Cannot fail.
int64_t report_absent(const tag_dir &src, std::vector<const tag_entry *> *unused = nullptr);

#endif
