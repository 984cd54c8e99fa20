// The shared string routines: copying and trimming line ends.
#include "micro.h"

#include <cstring>

char *xstrcpy(const char *s) {
    size_t n = std::strlen(s) + 1;
    char *p = new char[n];
    std::memcpy(p, s, n);
    return p;
}

void uneol(char *s) {
    size_t n = std::strlen(s);
    while (n > 0 && (s[n - 1] == '\r' || s[n - 1] == '\n' || s[n - 1] == '\t' || s[n - 1] == ' '))
        --n;
    s[n] = '\0';
}
