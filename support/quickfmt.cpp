#include "quickfmt.h"

#include <cstdint>
#include <cstring>

namespace {

struct sink {
    char *p, *end;
    bool put(char c) {
        if (p == end) return false;
        *p++ = c;
        return true;
    }
    bool put(const char *s, size_t n) {
        if (static_cast<size_t>(end - p) < n) return false;
        std::memcpy(p, s, n);
        p += n;
        return true;
    }
    bool pad(char c, size_t n) {
        if (static_cast<size_t>(end - p) < n) return false;
        std::memset(p, c, n);
        p += n;
        return true;
    }
};

// Writes the digits of v in base 10 or 16 behind an optional minus sign,
// padded to width with zeros (behind the sign) or spaces (in front).
bool put_number(sink &out, uint64_t v, bool negative, bool hex, bool upper, bool zero,
                size_t width) {
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char tmp[24];
    char *d = tmp + sizeof tmp;
    if (hex) {
        do *--d = digits[v & 15];
        while (v >>= 4);
    } else {
        do *--d = static_cast<char>('0' + v % 10);
        while (v /= 10);
    }
    size_t n = static_cast<size_t>(tmp + sizeof tmp - d);
    size_t len = n + negative;
    size_t fill = width > len ? width - len : 0;
    if (!zero && !out.pad(' ', fill)) return false;
    if (negative && !out.put('-')) return false;
    if (zero && !out.pad('0', fill)) return false;
    return out.put(d, n);
}

} // namespace

int quick_format(char *buf, size_t room, const char *fmt, va_list ap) {
    if (room == 0) return -1;
    sink out = {buf, buf + room - 1};
    for (const char *f = fmt; *f;) {
        if (*f != '%') {
            const char *pct = std::strchr(f, '%');
            size_t n = pct ? static_cast<size_t>(pct - f) : std::strlen(f);
            if (!out.put(f, n)) return -1;
            f += n;
            continue;
        }
        f++;
        bool zero = false;
        if (*f == '0') {
            zero = true;
            f++;
        }
        size_t width = 0;
        while (*f >= '0' && *f <= '9') width = width * 10 + static_cast<size_t>(*f++ - '0');
        int size = 0; // -1 h, 0 int, 1 long, 2 long long, 3 size_t
        if (*f == 'h') {
            size = -1;
            f++;
        } else if (*f == 'l') {
            size = 1;
            if (*++f == 'l') {
                size = 2;
                f++;
            }
        } else if (*f == 'z') {
            size = 3;
            f++;
        }
        char conv = *f++;
        switch (conv) {
        case '%':
            if (zero || width || size || !out.put('%')) return -1;
            break;
        case 'c':
            if (zero || size || !out.pad(' ', width > 1 ? width - 1 : 0)) return -1;
            if (!out.put(static_cast<char>(va_arg(ap, int)))) return -1;
            break;
        case 's': {
            if (zero || size) return -1;
            const char *s = va_arg(ap, const char *);
            if (!s) return -1;
            size_t n = std::strlen(s);
            if (!out.pad(' ', width > n ? width - n : 0) || !out.put(s, n)) return -1;
            break;
        }
        case 'd':
        case 'i': {
            int64_t v = size == 2   ? va_arg(ap, long long)
                        : size == 1 ? va_arg(ap, long)
                        : size == 3 ? static_cast<int64_t>(va_arg(ap, size_t))
                                    : va_arg(ap, int);
            if (size == -1) v = static_cast<short>(v);
            uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            if (!put_number(out, mag, v < 0, false, false, zero, width)) return -1;
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            uint64_t v = size == 2   ? va_arg(ap, unsigned long long)
                         : size == 1 ? va_arg(ap, unsigned long)
                         : size == 3 ? va_arg(ap, size_t)
                                     : va_arg(ap, unsigned);
            if (size == -1) v = static_cast<unsigned short>(v);
            if (!put_number(out, v, false, conv != 'u', conv == 'X', zero, width)) return -1;
            break;
        }
        default:
            return -1;
        }
    }
    *out.p = '\0';
    return static_cast<int>(out.p - buf);
}
