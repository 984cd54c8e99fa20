// The settings store of the support library.
// micro.h includes this header with the rest of the library.
#ifndef MICRO_CFG_H
#define MICRO_CFG_H

#include <cstdint>
#include <cstdio>

// Settings store
//
// One store per process: a list of sections, each a list of entries. Load a
// file with cfg_load; the current section is then the one named by the last
// header line of the file (the root section when it has none). Select
// another with cfg_set_part, then look values up with cfg_get_param.
// Records and strings stay allocated until the process ends.
//
// A line holds 255 bytes with its line end: the bytes past them are read as
// a line of their own, and so on (each such piece may make an entry). An
// entry remembers the line it was read from and whether the line was cut,
// so that a caller can name what the format could not hold.

struct cfg_param {
    cfg_param *next;
    char *text;      // a text entry's text (comment or empty); null in a key entry
    char *key;       // a key entry's key; null in a text entry
    char *values[8]; // value slots 0 to 7, each a string or null
    int32_t count;   // number of values (1 to 8) in a key entry, 0 in a text entry
    char *rest;      // a loaded key entry's text past its eighth value's comma,
                     // trimmed as values are (the values that were not kept);
                     // null when the line had eight values or fewer
    int32_t line;    // the file's line the entry was read from, 1 for the first;
                     // 0 for an entry that cfg_set_param added
    int32_t piece;   // 0 when the entry begins its line; n when it was read
                     // from the nth piece past the first 255 bytes of a cut line
    int64_t cut;     // the length in bytes (line end not counted) of the entry's
                     // line when it was longer than a line holds; else 0
};

struct cfg_part {
    char *name; // empty for the root section
    cfg_part *next;
    cfg_param *first_param;
    cfg_param *last_param;
};

extern cfg_part *first_part;
extern cfg_part *last_part;
extern cfg_part *cur_part;

// The result of every lookup that finds no value.
extern const char empty[];

// Reads the settings file path into the store (adding to what it holds) and
// leaves the current section where the file ends. A file that cannot be
// opened is logged ("cfg_load: unable to open <path>"); the store then keeps
// what it held plus the root section, which becomes current.
void cfg_load(const char *path);

// Reads the settings file path as cfg_load does, but logs nothing: for a
// file read before the log is open. Returns 0, or -1 with errno set when
// the file cannot be opened (the store is then as cfg_load leaves it).
int cfg_load_quiet(const char *path);

// Reads the settings from f, a stream open for reading that came from path,
// as cfg_load reads a file; f stays open and the caller's. A null f stands
// for a path that could not be opened and is logged as cfg_load logs it.
// For a caller that opens and checks the file itself.
void cfg_load_stream(FILE *f, const char *path);

// Returns the value at index of the first entry with key name in the current
// section, or empty when there is none (also before any cfg_load). An index
// above 7 is logged and gives empty. The string belongs to the store.
const char *cfg_get_param(const char *name, uint32_t index);

// Makes the section called name current and returns 1; returns 0 and leaves
// the current section as it was when there is none.
int cfg_set_part(const char *name);

// Makes the section called name current, creating it at the end of the list
// when there is none. Returns 1 when it was created, 0 when it existed (the
// empty name selects the root section). Creates the root section first when
// the store is still empty.
int32_t cfg_create_part(const char *name);

// Sets the value at index (0 to 7) of key name in the current section,
// adding a key entry when there is none (logged as added). Setting index i
// leaves the entry with i + 1 values. An index outside 0 to 7 is logged and
// changes nothing. Creates the root section first when the store is empty.
void cfg_set_param(const char *name, const char *value, int32_t index);

// Writes the whole store to path (replacing its content) and makes the root
// section current. Nothing is quoted or escaped; lines end in "\n". A file
// that cannot be opened is logged ("Unable to open(create) <path>") and
// nothing changes. A write that fails is logged ("cfg_save: unable to write
// <path>"); the file may then be short.
void cfg_save(const char *path);

#endif
