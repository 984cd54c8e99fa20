// The log's own formatter: the printf conversions that log lines use,
// written with pairs of digits at a time, and the decimal writer
// that lines built in place use.
#include "quickfmt.h"

#include <cstdint>
#include <cstring>

namespace {

// Room for the digits of any 64-bit value (20 in decimal).
const size_t max_digits = 24;

const char digit_pairs[] = "00010203040506070809"
                           "10111213141516171819"
                           "20212223242526272829"
                           "30313233343536373839"
                           "40414243444546474849"
                           "50515253545556575859"
                           "60616263646566676869"
                           "70717273747576777879"
                           "80818283848586878889"
                           "90919293949596979899";

// The two hexadecimal digits of every byte, in capitals or not.
struct hex_table {
    char pairs[512];
    constexpr explicit hex_table(const char *digits) : pairs() {
        for (int b = 0; b < 256; b++) {
            pairs[2 * b] = digits[b >> 4];
            pairs[2 * b + 1] = digits[b & 15];
        }
    }
};
constexpr hex_table hex_upper("0123456789ABCDEF"), hex_lower("0123456789abcdef");

// Writes the digits of v in base 16 so that they end just in front of end,
// and returns where they start.
char *hex_digits_before(char *end, uint64_t v, bool upper) {
    char *d = end;
    const char *xd = upper ? hex_upper.pairs : hex_lower.pairs;
    for (; v >= 0x100; v >>= 8) {
        const char *pair = xd + 2 * (v & 0xFF);
        *--d = pair[1];
        *--d = pair[0];
    }
    *--d = xd[2 * v + 1];
    if (v >= 0x10) *--d = xd[2 * v];
    return d;
}

// Writes the digits of v in base 10 so that they end just in front of end,
// and returns where they start.
char *dec_digits_before(char *end, uint64_t v) {
    char *d = end;
    while (v >= 100) {
        const char *pair = digit_pairs + 2 * (v % 100);
        v /= 100;
        *--d = pair[1];
        *--d = pair[0];
    }
    if (v >= 10) {
        *--d = digit_pairs[2 * v + 1];
        *--d = digit_pairs[2 * v];
    } else {
        *--d = static_cast<char>('0' + v);
    }
    return d;
}

// Writes v behind an optional minus sign, padded to width with zeros
// (behind the sign) or spaces (in front), at p, where left bytes are free.
// Returns the position behind it, or null when it does not fit.
char *put_number(char *p, size_t left, uint64_t v, bool negative, bool hex, bool upper, bool zero,
                 size_t width) {
    char tmp[max_digits];
    char *d = hex ? hex_digits_before(tmp + sizeof tmp, v, upper)
                  : dec_digits_before(tmp + sizeof tmp, v);
    size_t n = static_cast<size_t>(tmp + sizeof tmp - d);
    size_t len = n + negative;
    size_t fill = width > len ? width - len : 0;
    if (left < fill + len) return nullptr;
    if (!zero)
        while (fill) *p++ = ' ', fill--;
    if (negative) *p++ = '-';
    while (fill) *p++ = '0', fill--;
    while (n--) *p++ = *d++;
    return p;
}

} // namespace

char *quick_dec(char *p, long long v) {
    char tmp[max_digits];
    uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    char *d = dec_digits_before(tmp + sizeof tmp, mag);
    if (v < 0) *p++ = '-';
    size_t n = static_cast<size_t>(tmp + sizeof tmp - d);
    std::memcpy(p, d, n);
    return p + n;
}

int quick_format(char *buf, size_t room, const char *fmt, va_list ap) {
    // Each conversion leaves room for all of fmt behind it, so that the
    // plain text, which is never longer, can be copied unchecked.
    const size_t fmt_len = std::strlen(fmt);
    if (room == 0 || fmt_len >= room) return -1;
    char *p = buf, *const end = buf + room - 1;
    const char *const fmt_end = fmt + fmt_len;
    for (const char *f = fmt;;) {
        // Plain text up to the next conversion.
        const char *pct = static_cast<const char *>(std::memchr(f, '%', fmt_end - f));
        size_t text = static_cast<size_t>((pct ? pct : fmt_end) - f);
        std::memcpy(p, f, text);
        p += text;
        f += text + 1;
        if (!pct) break;
        bool zero = false;
        if (*f == '0') {
            zero = true;
            f++;
        }
        size_t width = 0;
        while (*f >= '0' && *f <= '9') {
            width = width * 10 + static_cast<size_t>(*f++ - '0');
            if (width > room) return -1; // cannot fit, and cannot overflow
        }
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
        if (end - p < fmt_end - f) return -1;
        size_t left = static_cast<size_t>((end - p) - (fmt_end - f));
        switch (conv) {
        case '%':
            if (zero || width || size || left < 1) return -1;
            *p++ = '%';
            break;
        case 'c': {
            size_t fill = width > 1 ? width - 1 : 0;
            if (zero || size || left < fill + 1) return -1;
            std::memset(p, ' ', fill);
            p += fill;
            *p++ = static_cast<char>(va_arg(ap, int));
            break;
        }
        case 's': {
            if (zero || size) return -1;
            const char *s = va_arg(ap, const char *);
            if (!s) return -1;
            size_t n = std::strlen(s);
            size_t fill = width > n ? width - n : 0;
            if (left < fill + n) return -1;
            std::memset(p, ' ', fill);
            std::memcpy(p + fill, s, n);
            p += fill + n;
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
            if (!(p = put_number(p, left, mag, v < 0, false, false, zero, width))) return -1;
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
            p = put_number(p, left, v, false, conv != 'u', conv == 'X', zero, width);
            if (!p) return -1;
            break;
        }
        default:
            return -1;
        }
    }
    *p = '\0';
    return static_cast<int>(p - buf);
}
