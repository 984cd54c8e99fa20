// The shared string routines of the support library.
// micro.h includes this header with the rest of the library.
#ifndef MICRO_STR_H
#define MICRO_STR_H

#include <cstddef>

// Lets the compiler check the arguments of printf-style routines.
#if defined(__GNUC__)
#define MICRO_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define MICRO_PRINTF(f, a)
#endif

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

#endif
