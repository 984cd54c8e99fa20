// The string helpers of the support library.
// micro.h includes this header with the rest of the library.
#ifndef MICRO_STRUTIL_H
#define MICRO_STRUTIL_H

#include <cstdint>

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

#endif
