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

// The hexadecimal position of a byte as the log writes them.
inline std::string where(int64_t at) {
    return format("%08llX", hex(at));
}

#endif
