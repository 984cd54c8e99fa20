// The string helpers: completing a directory path, cutting a string into
// pieces at a separator, reading a hexadecimal number.
#include "micro_extra.h"

#include <climits>
#include <cstring>

void addslash(char *path) {
    size_t n = std::strlen(path);
    if (n == 0) {
        std::memcpy(path, ".\\", 3);
        return;
    }
    if (path[n - 1] == '\\') return;
    path[n] = '\\';
    path[n + 1] = '\0';
}

namespace {
// split1 and split2 compare each byte as a signed character with sep, so
// that a plain char variable holding a high byte matches it. The terminator
// never matches, even when sep is 0.
bool is_sep(char c, int sep) {
    return c != '\0' && static_cast<signed char>(c) == sep;
}
} // namespace

int split2(char *s, int sep, int limit, char **pieces) {
    int count = 0;
    for (;;) {
        while (is_sep(*s, sep)) s++;
        if (!*s) return count;
        pieces[count++] = s;
        if (count >= limit) return count;
        while (*s && !is_sep(*s, sep)) s++;
        if (!*s) return count;
        *s++ = '\0';
    }
}

int split1(char *s, int sep, char **pieces) {
    return split2(s, sep, INT_MAX, pieces);
}

int split3(char *s, int sep, int limit, char **pieces) {
    const char c = static_cast<char>(sep & 0xFF);
    int count = 0;
    for (;;) {
        char *end = c ? std::strchr(s, c) : nullptr;
        if (end) *end = '\0';
        pieces[count++] = s;
        if (count >= limit || !end) return count;
        s = end + 1;
    }
}

int32_t xtoi(const char *s) {
    uint32_t v = 0;
    for (;; s++) {
        unsigned d;
        if (*s >= '0' && *s <= '9')
            d = static_cast<unsigned>(*s - '0');
        else if (*s >= 'a' && *s <= 'f')
            d = static_cast<unsigned>(*s - 'a' + 10);
        else if (*s >= 'A' && *s <= 'F')
            d = static_cast<unsigned>(*s - 'A' + 10);
        else
            break;
        v = v << 4 | d;
    }
    return static_cast<int32_t>(v);
}
