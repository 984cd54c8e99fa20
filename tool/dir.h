// Entry directories: for every "<TEXT>" entry of a file, its tag and where
// its language text lies, found with the marker search.
//
// Build a directory with get_dir, list it with list_dir, and look entries up
// by name with find_tag. Records and names stay allocated until the process
// ends.
#ifndef DIR_H
#define DIR_H

#include "entry.h"
#include "store.h"

#include <cstdint>

// The source's directory and the destination's.
extern tag_dir dir_f1, dir_f2;

// Scans the whole file fd and appends one record per entry to the directory
// dir, logging what it finds wrong (a missing "</Tag>", a repeated name, a
// missing marker). An entry's markers must lie before the next "<TEXT>"
// behind its "<Tag>"; an entry without them is kept without a text region.
// Reads the file forward in pieces of piece_size bytes through a buffer of
// its own, and keeps dir's index by name for find_tag, starting it afresh
// when dir is empty. Returns 0, or -1 when a read failed (logged with its
// position; the directory then holds the entries found before).
int get_dir(int fd, tag_dir *dir, const char *start_marker, const char *end_marker);

// Logs the directory from first on, one line per entry ("tag_off text_off
// text_len name" in hexadecimal), then "Total: <count>". Cannot fail.
void list_dir(const tag_entry *first);

// The first entry of dir named name, whose hash is hash (tag_hash), that
// has a text region, or null when there is none.
tag_entry *find_tag(const tag_dir &dir, const char *name, uint32_t hash);

// Starts fetching what find_tag will read in dir for a name of hash hash,
// so that a lookup issued a little later does not wait for memory.
void prefetch_tag(const tag_dir &dir, uint32_t hash);

#endif
