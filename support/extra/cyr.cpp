// The Cyrillic code pages: KOI8-R to Unicode, Unicode to CP866, the escaped
// form "%uXXXX" / "%XX", and upper-casing in KOI8-R and in CP866.
#include "micro_extra.h"

// KOI8-R bytes 0x80 to 0xFF. Only the letters are kept; box drawing and the
// other symbols all become '~'.
const int32_t koi2uni[128] = {
    // 0x80 to 0xBF: symbols, but for yo (0xA3) and its capital (0xB3)
    126, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126,   //
    126, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126,   //
    126, 126, 126, 0x451, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126, //
    126, 126, 126, 0x401, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126, //
    // 0xC0 to 0xDF: small letters in KOI8-R's order
    0x44E, 0x430, 0x431, 0x446, 0x434, 0x435, 0x444, 0x433, //
    0x445, 0x438, 0x439, 0x43A, 0x43B, 0x43C, 0x43D, 0x43E, //
    0x43F, 0x44F, 0x440, 0x441, 0x442, 0x443, 0x436, 0x432, //
    0x44C, 0x44B, 0x437, 0x448, 0x44D, 0x449, 0x447, 0x44A, //
    // 0xE0 to 0xFF: the capitals in the same order
    0x42E, 0x410, 0x411, 0x426, 0x414, 0x415, 0x424, 0x413, //
    0x425, 0x418, 0x419, 0x41A, 0x41B, 0x41C, 0x41D, 0x41E, //
    0x41F, 0x42F, 0x420, 0x421, 0x422, 0x423, 0x416, 0x412, //
    0x42C, 0x42B, 0x417, 0x428, 0x42D, 0x429, 0x427, 0x42A, //
};

// Code points U+0400 to U+0451. Only the Russian letters are kept; the
// others all become '_'.
const unsigned char u2koi[82] = {
    '_',  0xF0, '_',  '_',  '_',  '_',  '_',  '_',  // U+0400: Yo at U+0401
    '_',  '_',  '_',  '_',  '_',  '_',  '_',  '_',  //
    0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, // U+0410: capitals
    0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, //
    0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, //
    0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, //
    0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, // U+0430: small letters
    0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, //
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, // U+0440: CP866 resumes at 0xE0
    0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, //
    '_',  0xF1,                                     // U+0450: yo at U+0451
};

int unicode(int c) {
    return c >= 0x80 && c <= 0xFF ? koi2uni[c - 0x80] : c;
}

int uni2koi(int u) {
    int b = u >= 0x400 && u <= 0x451 ? u2koi[u - 0x400] : '_';
    return b >= 0x80 ? b - 0x100 : b;
}

void oem2unicode(const char *src, char *dst) {
    static const char hex[] = "0123456789ABCDEF";
    for (; *src; src++) {
        unsigned char c = static_cast<unsigned char>(*src);
        if (c < 0x80) {
            *dst++ = static_cast<char>(c);
            continue;
        }
        int u = unicode(c);
        *dst++ = '%';
        *dst++ = 'u';
        for (int shift = 12; shift >= 0; shift -= 4) *dst++ = hex[(u >> shift) & 0xF];
    }
    *dst = '\0';
}

namespace {
// Value of an escape's digit, without validation: the code taken as a signed
// byte, less 48 up to '9' and less 55 above it.
int digit(char c) {
    int v = static_cast<signed char>(c);
    return v <= '9' ? v - 48 : v - 55;
}
} // namespace

void unescape(char *s) {
    const char *r = s;
    char *w = s;
    while (*r) {
        if (*r != '%') {
            *w++ = *r++;
            continue;
        }
        bool wide = r[1] == 'u' || r[1] == 'U';
        int len = wide ? 6 : 3;
        int have = 1;
        while (have < len && r[have]) have++;
        if (have < len) {
            // Cut short by the end of the string: kept as it stands.
            while (*r) *w++ = *r++;
            break;
        }
        int v = 0;
        for (int i = wide ? 2 : 1; i < len; i++) v = v * 16 + digit(r[i]);
        if (wide) v = uni2koi(v);
        *w++ = static_cast<char>(static_cast<unsigned char>(v & 0xFF));
        r += len;
    }
    *w = '\0';
}

void struprr(char *s) {
    for (; *s; s++) {
        unsigned char c = static_cast<unsigned char>(*s);
        if (c >= 'a' && c <= 'z')
            c -= 0x20;
        else if (c >= 0xC0 && c <= 0xDF)
            c += 0x20;
        else if (c == 0xA3)
            c = 0xB3;
        *s = static_cast<char>(c);
    }
}

int toupperr(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 0xA0 && c <= 0xAF)) return c - 0x20;
    if (c >= 0xE0 && c <= 0xEF) return c - 0x50;
    if (c == 0xF1) return 0xF0;
    return c;
}
