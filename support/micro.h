// micro: the support library of retextor.
//
// Strings are NUL-terminated byte strings; no character set is assumed.
// Routines report failures through the run log (wrlog) and never throw.
// The library keeps process-wide state (the open log, the settings store)
// and is meant for single-threaded programs.
#ifndef MICRO_H
#define MICRO_H

#include <cstdint>
#include <cstdio>
#include <ctime>

// ---------------------------------------------------------------------------
// Shared string routines

// Returns a newly allocated copy of s (strlen(s) + 1 bytes). The copy is
// never freed by the library.
char *xstrcpy(const char *s);

// Removes in place every trailing CR, LF, TAB and space of s.
void uneol(char *s);

// Whitespace as the POSIX locale classifies it: space, TAB, LF, VT, FF, CR.
// Bytes of 0x80 and above and NUL are never whitespace.
inline bool xisspace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// ---------------------------------------------------------------------------
// Run log
//
// Call setup_log once, then wrlog for every line. Each line is prefixed with
// "DD/MM/YYYY HH:MM:SS [pid] " of the local time, written with one system
// call and on disk before wrlog returns.

// The open log stream, or null when setup_log has not run or failed; lines
// then go to standard error.
extern FILE *Log;

// Opens path for appending (created if missing). On failure writes
// "Unable to open <path>" to standard error and leaves Log null.
void setup_log(const char *path);

// Formats one line (printf conventions) behind the time-stamp prefix and
// writes it to the log, or to standard error when the log is not open.
// Data must never be passed as fmt: log it with "%s". Lines longer than the
// 4096-byte line buffer are written whole.
void wrlog(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Hex dump of len bytes at data into the log, one line per 16 bytes.
// len -1 dumps the NUL-terminated string data; len 0 writes nothing.
void dump(const void *data, int32_t len);

// ---------------------------------------------------------------------------
// Settings store
//
// One store per process: a list of sections, each a list of entries. Load a
// file with cfg_load; the current section is then the one named by the last
// header line of the file (the root section when it has none). Select
// another with cfg_set_part, then look values up with cfg_get_param.
// Records and strings stay allocated until the process ends.

struct cfg_param {
    cfg_param *next;
    char *text;       // a text entry's text (comment or empty); null in a key entry
    char *key;        // a key entry's key; null in a text entry
    char *values[8];  // value slots 0 to 7, each a string or null
    int32_t count;    // number of values (1 to 8) in a key entry, 0 in a text entry
};

struct cfg_part {
    char *name;  // empty for the root section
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

// Writes the whole store to path and makes the root section current. A file
// that cannot be opened is logged ("Unable to open(create) <path>") and
// nothing changes.
void cfg_save(const char *path);

// ---------------------------------------------------------------------------
// String helpers

// Completes a directory path with a trailing backslash; an empty path
// becomes ".\". The buffer must have room for two more bytes (three when
// empty).
void addslash(char *path);

// Cuts s in place at sep into the pieces array; runs of separators count as
// one and no piece is empty. Returns the number of pieces. Bytes compare as
// signed characters: pass a high separator byte as a plain char value.
int split1(char *s, int sep, char **pieces);

// As split1, but stops at limit pieces (a limit below 1 counts as 1); the
// last piece then runs unsplit to the end of s.
int split2(char *s, int sep, int limit, char **pieces);

// Cuts s in place at every sep (low 8 bits), empty pieces included, into at
// most limit pieces (at least 1). Returns the number of pieces.
int split3(char *s, int sep, int limit, char **pieces);

// Value of the hexadecimal digits at the start of s, held in 32 bits.
int32_t xtoi(const char *s);

// ---------------------------------------------------------------------------
// Cyrillic code pages and escapes (KOI8-R, CP866, Unicode escapes)

// Unicode code point of the KOI8-R byte c (0x80 to 0xFF); other values are
// returned unchanged. Non-letters give '~'.
int unicode(int c);

// CP866 letter of the code point u as a signed character value; '_' for code
// points that are not Russian letters.
int uni2koi(int u);

// Copies src to dst with every byte of 0x80 and above written as "%uXXXX".
// dst must hold 6 bytes per such byte, 1 per other byte and the terminator.
void oem2unicode(const char *src, char *dst);

// Decodes "%uXXXX" (to CP866) and "%XX" escapes of s in place.
void unescape(char *s);

// Upper-cases s in place in KOI8-R.
void struprr(char *s);

// Upper-cased CP866 character c.
int toupperr(unsigned char c);

// ---------------------------------------------------------------------------
// Date and time helpers

// Reads "Y-M-D[ h:m:s]" ('-' or '/' between the date's numbers) into tm and
// normalises it with mktime. Returns 0, or 1 to 5 for the first character
// that does not fit (after year, month, day, hour, minute).
int cv_time(struct tm *tm, const char *text);

// Writes tm as "YYYY-MM-DD hh:mm:ss" into out (at least 20 bytes) and
// returns the number of characters written.
int tm2ora(char *out, const struct tm *tm);

// Yekaterinburg time of *t ("Sun Mar 28 03:00:00 2004 YEKST") in a static
// buffer that the next call overwrites.
char *ctime_dls(const time_t *t);

// ---------------------------------------------------------------------------
// File helpers and digests

// Creates the file path, empty (an existing file is truncated), and first
// every directory on its path, in order. Pieces are separated by
// backslashes, and only by them; a first piece of two characters ending in
// ':' names a drive and is not created. Each backslash reaches the system as
// its own separator ("a\b\f" makes a, a/b and the file a/b/f where that is
// '/'). Directories get all rights and the file read and write rights, less
// the process's mask. Directories that exist or cannot be made are passed
// over, and nothing is reported. A path of 4096 characters or more, or of
// more than 256 pieces, creates nothing. Always returns 0.
int create_rec(const char *path);

// MD5 digest of len bytes at data (len -1: the string data, without its
// terminator; no other negative len), as 16 bytes in a static buffer that
// the next call overwrites; also as 32 lower-case hex digits into out (33
// bytes) when out is not null.
unsigned char *md5(const void *data, char *out, int32_t len);

// MD5 digest of the bytes of the file path as 32 lower-case hex digits into
// out (33 bytes). When the file cannot be opened ("Unable to open <path>
// with open()", then "md5fx: <system error>") or a read fails ("md5fx:
// <system error>"), that is logged and out is empty.
void md5fx(const char *path, char *out);

#endif
