// Marker search and entry directory: finds literal markers in a file and
// records, for every "<TEXT>" entry, its tag and where its language text lies.
//
// Build a directory with get_dir, list it with list_dir, and look entries up
// by name with find_tag. Records and names stay allocated until the process
// ends.
#ifndef DIR_H
#define DIR_H

#include <cstdint>

// Bits of tag_entry.flags.
enum {
    tag_copied = 1,   // set by the replacement pass on a source entry it used
    tag_has_text = 2, // both language markers were found: the entry has a text region
    tag_filled = 4,   // destination entries: the pass wrote the new text while moving
};

// One entry of a file's directory, in a doubly linked list in file order.
struct tag_entry {
    tag_entry *next;
    tag_entry *prev;
    char *name;       // every byte between "<Tag>" and "</Tag>", untrimmed
    int64_t tag_off;  // position just behind "<Tag>"
    int64_t text_off; // position just behind the start marker (0 when it was not found)
    int64_t text_len; // bytes between the start and the end marker (0 without a region)
    int64_t extra;    // 5 per byte of 0x80 and above in the text when uuencode is on, else 0
    uint32_t flags;   // tag_copied, tag_has_text
    uint32_t same;    // in the entry the index holds for its name: entries of that name so far
    tag_entry *match; // destination entries: the source entry the pass copies from, or null
};

// Source directory (first_tag_f1, last_tag_f1) and destination directory
// (first_tag_f2, last_tag_f2); empty while both ends are null.
extern tag_entry *first_tag_f1, *last_tag_f1;
extern tag_entry *first_tag_f2, *last_tag_f2;

// Searches the open file fd for the string str from position off on, through
// buf2 in windows of buf_size bytes that overlap by strlen(str) - 1 bytes.
// Returns the position just behind the first occurrence at or after off, or
// -1 when there is none. A read error counts as the end of the file.
int64_t run_upto(int fd, int64_t off, const char *str);

// Scans the whole file fd and appends one record per entry to the directory
// with ends *first and *last, logging what it finds wrong (a missing
// "</Tag>", a repeated name, a missing marker). An entry's markers must lie
// before the next "<TEXT>" behind its "<Tag>"; an entry without them is
// kept without a text region. Reads the file forward through buf2 and keeps
// an index by name for find_tag. Returns 0, or -1 when a read failed (logged
// with its position; the directory then holds the entries found before).
int get_dir(int fd, tag_entry **first, tag_entry **last, const char *start_marker,
            const char *end_marker);

// Logs the directory from first on, one line per entry ("tag_off text_off
// text_len name" in hexadecimal), then "Total: <count>".
void list_dir(const tag_entry *first);

// The first entry named name, whose hash is hash (tag_hash), that has a
// text region, in the directory that get_dir built with the head first, or
// null when there is none.
tag_entry *find_tag(tag_entry *const *first, const char *name, uint32_t hash);

// Starts fetching what find_tag will read for a name of hash hash, so that
// a lookup issued a little later does not wait for memory.
void prefetch_tag(tag_entry *const *first, uint32_t hash);

// The hash of the string name that the directories' indexes use.
uint32_t tag_hash(const char *name);

#endif
