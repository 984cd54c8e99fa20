// The shared string routines of the support library.
// micro.h includes this header with the rest of the library.
#ifndef MICRO_STR_H
#define MICRO_STR_H

#include <cstddef>
#include <cstring>

// Lets the compiler check the arguments of printf-style routines.
#if defined(__GNUC__)
#define MICRO_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define MICRO_PRINTF(f, a)
#endif

// Keeps a routine out of its callers: a rare or long path that would make
// a hot loop keep less in registers.
#if defined(__GNUC__)
#define NEVER_INLINE __attribute__((noinline))
#else
#define NEVER_INLINE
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

// Copies the n bytes at s to d, which must not overlap them, as memcpy
// does, and returns d + n. A few bytes (a name, a piece of a log line) go
// in two loads and stores that may overlap, cheaper than a call. Cannot
// fail.
inline char *copy_bytes(char *d, const char *s, size_t n) {
    if (n > 16) {
        std::memcpy(d, s, n);
    } else if (n >= 8) {
        std::memcpy(d, s, 8);
        std::memcpy(d + n - 8, s + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(d, s, 4);
        std::memcpy(d + n - 4, s + n - 4, 4);
    } else {
        for (size_t i = 0; i < n; i++) d[i] = s[i];
    }
    return d + n;
}

#endif
