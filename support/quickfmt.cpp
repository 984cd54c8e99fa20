// The log's own formatter: the printf conversions that log lines use,
// written with pairs of digits at a time, and the decimal writer
// that lines built in place use.
#include "quickfmt.h"

#include <cstdint>
#include <cstring>
#if defined(__GNUC__) && defined(__SSE2__)
#include <emmintrin.h>
#define QUICK_HEX_WIDE 1
#endif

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

char *quick_hex(char *p, uint64_t v) {
    if (v >> 32) {
        char tmp[max_digits];
        char *d = hex_digits_before(tmp + sizeof tmp, v, true);
        size_t n = static_cast<size_t>(tmp + sizeof tmp - d);
        std::memcpy(p, d, n);
        return p + n;
    }
    // Eight digits: the pairs of the four bytes, most significant first.
    for (int i = 0; i < 4; i++)
        std::memcpy(p + 2 * i, hex_upper.pairs + 2 * ((v >> (24 - 8 * i)) & 0xFF), 2);
    return p + 8;
}

char *quick_hex3(char *p, uint64_t a, uint64_t b, uint64_t c) {
#ifdef QUICK_HEX_WIDE
    if (((a | b | c) >> 32) == 0) {
        // The bytes of the three, most significant first, split into their
        // high and low halves, which the unpacking puts side by side: the
        // 24 digits' values, made characters by adding '0', and 'A' - 10
        // for those above 9.
        const __m128i x = _mm_set_epi32(0, static_cast<int>(__builtin_bswap32(c)),
                                        static_cast<int>(__builtin_bswap32(b)),
                                        static_cast<int>(__builtin_bswap32(a)));
        const __m128i low4 = _mm_set1_epi8(0x0F);
        const __m128i hi = _mm_and_si128(_mm_srli_epi16(x, 4), low4);
        const __m128i lo = _mm_and_si128(x, low4);
        auto chars = [](__m128i d) {
            const __m128i above9 = _mm_cmpgt_epi8(d, _mm_set1_epi8(9));
            return _mm_add_epi8(_mm_add_epi8(d, _mm_set1_epi8('0')),
                                _mm_and_si128(above9, _mm_set1_epi8('A' - '0' - 10)));
        };
        const __m128i ab = chars(_mm_unpacklo_epi8(hi, lo)), c0 = chars(_mm_unpackhi_epi8(hi, lo));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), ab);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p + 9), _mm_unpackhi_epi64(ab, ab));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p + 18), c0);
        p[8] = p[17] = p[26] = ' ';
        return p + 27;
    }
#endif
    p = quick_hex(p, a);
    *p++ = ' ';
    p = quick_hex(p, b);
    *p++ = ' ';
    p = quick_hex(p, c);
    *p++ = ' ';
    return p;
}

namespace {
// One conversion: the flag '0', the width, the length (-1 h, 0 none, 1 l,
// 2 ll, 3 z) and the conversion's letter.
struct spec {
    bool zero = false;
    size_t width = 0;
    int size = 0;
    char conv = 0;
};

// Reads the conversion behind a '%' at f into *sp and returns the position
// behind it, or null when its width exceeds room (it cannot fit).
const char *read_spec(const char *f, size_t room, spec *sp) {
    if (*f == '0') {
        sp->zero = true;
        f++;
    }
    while (*f >= '0' && *f <= '9') {
        sp->width = sp->width * 10 + static_cast<size_t>(*f++ - '0');
        if (sp->width > room) return nullptr; // cannot fit, and cannot overflow
    }
    if (*f == 'h') {
        sp->size = -1;
        f++;
    } else if (*f == 'l') {
        sp->size = 1;
        if (*++f == 'l') {
            sp->size = 2;
            f++;
        }
    } else if (*f == 'z') {
        sp->size = 3;
        f++;
    }
    sp->conv = *f++;
    return f;
}

// The next argument of *ap, signed or unsigned, of the length size.
int64_t take_signed(va_list *ap, int size) {
    int64_t v = size == 2   ? va_arg(*ap, long long)
                : size == 1 ? va_arg(*ap, long)
                : size == 3 ? static_cast<int64_t>(va_arg(*ap, size_t))
                            : va_arg(*ap, int);
    return size == -1 ? static_cast<short>(v) : v;
}

uint64_t take_unsigned(va_list *ap, int size) {
    uint64_t v = size == 2   ? va_arg(*ap, unsigned long long)
                 : size == 1 ? va_arg(*ap, unsigned long)
                 : size == 3 ? va_arg(*ap, size_t)
                             : va_arg(*ap, unsigned);
    return size == -1 ? static_cast<unsigned short>(v) : v;
}

// Writes s padded with spaces in front to width at p, where left bytes are
// free. Returns the position behind it, or null when it does not fit.
char *put_text(char *p, size_t left, const char *s, size_t n, size_t width) {
    size_t fill = width > n ? width - n : 0;
    if (left < fill + n) return nullptr;
    std::memset(p, ' ', fill);
    std::memcpy(p + fill, s, n);
    return p + fill + n;
}

// Writes the conversion sp of the next argument of *ap at p, where left
// bytes are free. Returns the position behind it, or null when it does not
// fit or is not one of those quick_format writes.
char *put_conversion(char *p, size_t left, const spec &sp, va_list *ap) {
    switch (sp.conv) {
    case '%':
        if (sp.zero || sp.width || sp.size || left < 1) return nullptr;
        *p = '%';
        return p + 1;
    case 'c': {
        if (sp.zero || sp.size) return nullptr;
        const char c = static_cast<char>(va_arg(*ap, int));
        return put_text(p, left, &c, 1, sp.width);
    }
    case 's': {
        if (sp.zero || sp.size) return nullptr;
        const char *s = va_arg(*ap, const char *);
        return s ? put_text(p, left, s, std::strlen(s), sp.width) : nullptr;
    }
    case 'd':
    case 'i': {
        const int64_t v = take_signed(ap, sp.size);
        uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        return put_number(p, left, mag, v < 0, false, false, sp.zero, sp.width);
    }
    case 'u':
    case 'x':
    case 'X':
        return put_number(p, left, take_unsigned(ap, sp.size), false, sp.conv != 'u',
                          sp.conv == 'X', sp.zero, sp.width);
    default:
        return nullptr;
    }
}
} // namespace

namespace {
// quick_format with the arguments at *ap, which each conversion consumes.
int format_with(char *buf, size_t room, const char *fmt, va_list *ap) {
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
        spec sp;
        if (!(f = read_spec(f, room, &sp))) return -1;
        if (end - p < fmt_end - f) return -1;
        const size_t left = static_cast<size_t>((end - p) - (fmt_end - f));
        if (!(p = put_conversion(p, left, sp, ap))) return -1;
    }
    *p = '\0';
    return static_cast<int>(p - buf);
}
} // namespace

int quick_format(char *buf, size_t room, const char *fmt, va_list ap) {
    // A copy of the list that the steps can share by its address, which a
    // va_list parameter does not have on every machine.
    va_list args;
    va_copy(args, ap);
    const int n = format_with(buf, room, fmt, &args);
    va_end(args);
    return n;
}
