// The kinds of byte that the checks' readers tell apart, and how a finding
// names a byte's position.
#ifndef TEXT_BYTES_H
#define TEXT_BYTES_H

#include "console/console.h"

#include <cstdint>
#include <string>

inline bool digit(unsigned char c) {
    return c >= '0' && c <= '9';
}
inline bool letter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// The whitespace that the whitespace check compares.
inline bool space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The hexadecimal position of a byte as the log writes them ("%08llX").
inline std::string where(int64_t at) {
    static const char digits[] = "0123456789ABCDEF";
    char b[16];
    int n = 0;
    for (uint64_t v = static_cast<uint64_t>(at); n < 8 || v; v >>= 4) b[n++] = digits[v & 15];
    std::string s(static_cast<size_t>(n), '0');
    for (int i = 0; i < n; i++) s[static_cast<size_t>(i)] = b[n - 1 - i];
    return s;
}

#endif
