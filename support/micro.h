// micro: the support library of retextor.
//
// Strings are NUL-terminated byte strings; no character set is assumed.
// Routines report failures through the run log (wrlog) and never throw.
// The library keeps process-wide state (the open log, the settings store)
// and is meant for single-threaded programs.
#ifndef MICRO_H
#define MICRO_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

// Lets the compiler check the arguments of printf-style routines.
#if defined(__GNUC__)
#define MICRO_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define MICRO_PRINTF(f, a)
#endif

// ---------------------------------------------------------------------------
// Shared string routines

// Returns a newly allocated copy of s (strlen(s) + 1 bytes). The copy is
// never freed by the library.
char *xstrcpy(const char *s);

// Removes in place every trailing CR, LF, TAB and space of s.
void uneol(char *s);

// Whitespace as the POSIX locale classifies it: space, TAB, LF, VT, FF, CR.
// Bytes of 0x80 and above and NUL are never whitespace.
inline bool xisspace(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// ---------------------------------------------------------------------------
// Run log
//
// Call setup_log once, then wrlog for every line; lines made without a
// format (a message given whole, or built in place) go through the entries
// behind it. Each line is prefixed with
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
void wrlog(const char *fmt, ...) MICRO_PRINTF(1, 2);

// Writes one line whose message is the len bytes at text, taken as they
// are (no format), as wrlog("%s", text) does for a string of that length.
// Messages longer than the line buffer are written whole.
void wrlog_text(const char *text, size_t len);

// Writes one line whose message is the n bytes at s between the strings
// head and tail, each taken as it is (no format), as wrlog("%s%.*s%s",
// head, n, s, tail) does. s need not end in a NUL; head and tail are
// head_len and tail_len bytes long, or, in the four-argument form, strings.
void wrlog_join_n(const char *head, size_t head_len, const char *s, size_t n, const char *tail,
                  size_t tail_len);
inline void wrlog_join(const char *head, const char *s, size_t n, const char *tail) {
    wrlog_join_n(head, std::strlen(head), s, n, tail, std::strlen(tail));
}

// Writes one line whose message is the strings head, s and tail, each taken
// as it is (no format), as wrlog("%s%s%s", head, s, tail) does.
inline void wrlog_join(const char *head, const char *s, const char *tail) {
    wrlog_join(head, s, std::strlen(s), tail);
}

// A line built in place, without a format: log_room(n) makes the prefix
// and returns where the message goes in the line buffer, with room for n
// bytes, or null when a message of n bytes does not fit there (then use
// wrlog_text). log_send(end) writes the prefix and the message up to end as
// one line, as wrlog does. Nothing else may be logged between the two
// calls.
char *log_room(size_t n);
void log_send(const char *end);

// Writes v in decimal, as "%lld" does, at p (at most 20 bytes) and returns
// the position behind it. Cannot fail.
char *log_dec(char *p, long long v);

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
    char *text;      // a text entry's text (comment or empty); null in a key entry
    char *key;       // a key entry's key; null in a text entry
    char *values[8]; // value slots 0 to 7, each a string or null
    int32_t count;   // number of values (1 to 8) in a key entry, 0 in a text entry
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

// ---------------------------------------------------------------------------
// String helpers
//
// None of them allocates, keeps state or can fail; the sizes of buffers and
// piece arrays are the caller's to guarantee. The splitters store pointers
// into s, each piece NUL-terminated in place, and write no array slot beyond
// the count they return. A separator of 0 never matches.

// Completes a directory path with a trailing backslash (only '\' counts as
// one); an empty path becomes ".\". The buffer must have room for two more
// bytes (three when empty).
void addslash(char *path);

// Cuts s in place at sep into the pieces array; runs of separators count as
// one and no piece is empty. Returns the number of pieces, at most
// (strlen(s) + 1) / 2. Bytes compare as signed characters: pass a high
// separator byte as a plain char value (0xB3 as -77; 179 matches nothing).
int split1(char *s, int sep, char **pieces);

// As split1, but stops at limit pieces (a limit below 1 counts as 1); the
// last piece then runs unsplit to the end of s, separators included.
int split2(char *s, int sep, int limit, char **pieces);

// Cuts s in place at every sep (its low 8 bits: -77 and 179 both match
// 0xB3), empty pieces included, into at most limit pieces (at least 1; a
// limit below 1 counts as 1). Returns the number of pieces. When the limit
// is reached the text behind the last piece's separator belongs to no piece.
int split3(char *s, int sep, int limit, char **pieces);

// Value of the hexadecimal digits at the start of s (no whitespace, sign or
// "0x" is skipped), held in 32 bits: only the last eight digits count.
int32_t xtoi(const char *s);

// ---------------------------------------------------------------------------
// Cyrillic code pages and escapes (KOI8-R, CP866, Unicode escapes)
//
// A KOI8-R text passed through oem2unicode and then unescape comes out with
// its Russian letters in CP866 (a '%' already in the text is decoded too).
// None of these routines can fail.

// Unicode code points of the KOI8-R bytes 0x80 to 0xFF (index: byte - 0x80);
// bytes that are not letters hold '~'.
extern const int32_t koi2uni[128];

// CP866 bytes of the code points U+0400 to U+0451 (index: code point -
// 0x400); code points that are not Russian letters hold '_'.
extern const unsigned char u2koi[82];

// Unicode code point of the KOI8-R byte c (0x80 to 0xFF), '~' for a byte
// that is not a letter. Any other value of c is returned unchanged.
int unicode(int c);

// CP866 letter of the code point u as a signed character value (bytes 0x80
// to 0xFF come back as -128 to -1; keep the low 8 bits). '_' for every code
// point that is not a Russian letter.
int uni2koi(int u);

// Copies src to dst with every byte of 0x80 and above written as "%uXXXX"
// (upper-case hex of its unicode code point). dst must not overlap src and
// must hold 6 bytes per such byte, 1 per other byte and the terminator.
void oem2unicode(const char *src, char *dst);

// Decodes s in place: "%uXXXX" or "%UXXXX" becomes the CP866 byte of the
// code point (uni2koi), "%XX" the byte XX. Every '%' starts an escape and
// the digits are not validated: a character other than 0-9 and A-F counts
// as its code less 55 (so lower-case hex is wrong). An escape cut short by
// the end of the string is kept as it stands. Never lengthens s.
void unescape(char *s);

// Upper-cases s in place in KOI8-R: ASCII and the Cyrillic letters, yo
// included. Other bytes stay.
void struprr(char *s);

// Upper-cased CP866 character c (0 to 255): ASCII and the Russian letters,
// yo included. Other bytes come back unchanged.
int toupperr(unsigned char c);

// ---------------------------------------------------------------------------
// Date and time helpers

// Reads "Y-M-D" ('-' or '/' after each of year and month), then after a
// space optionally whitespace and "h:m:s" (anything behind the seconds is
// ignored), into tm: year - 1900, month - 1, day, and the time (midnight
// when there is none). Numbers are runs of 0-9, possibly empty (0); one too
// large for 32 bits reads as 2147483647. The record is then normalised with
// mktime in the local zone, tm_isdst taken as the caller left it. Returns 0,
// or the first character that does not fit: 1 after the year, 2 after the
// month, 3 after the day (neither space nor end; tm is untouched for 1 to
// 3), 4 after the hour, 5 after the minute (for 4 and 5 tm holds the date
// and the time 00:00:00, not normalised).
int cv_time(struct tm *tm, const char *text);

// Writes tm as "YYYY-MM-DD hh:mm:ss" (the year padded with spaces, the rest
// with zeros; fields as they stand, not normalised) into out and returns
// the number of characters written without the terminator: 19 for the
// years 0 to 9999 with the other fields in range. out must hold the text:
// 20 bytes in that case. Cannot fail.
int tm2ora(char *out, const struct tm *tm);

// Yekaterinburg time of *t in the asctime layout without its line end,
// marked " YEKT" (UTC+5) or " YEKST" (UTC+6, from 02:00 standard time on the
// last Sunday of March to 03:00 daylight time on the last Sunday of
// October): "Sun Mar 28 03:00:00 2004 YEKST". Does not depend on the
// process's time zone and cannot fail; the text lies in a static buffer
// that the next call overwrites.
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
