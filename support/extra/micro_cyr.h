// Cyrillic code pages and escapes of the support library.
// micro.h includes this header with the rest of the library.
#ifndef MICRO_CYR_H
#define MICRO_CYR_H

#include <cstdint>

// Cyrillic code pages and escapes (KOI8-R, CP866, Unicode escapes)
//
// A KOI8-R text passed through oem2unicode and then unescape comes out with
// its Russian letters in CP866 (a '%' already in the text is decoded too).
// None of these routines can fail.

// Unicode code points of the KOI8-R bytes 0x80 to 0xFF (index: byte - 0x80);
// bytes that are not letters hold '~'.
extern const int32_t koi2uni[128];

// CP866 bytes of the code points U+0400 to U+0451 (index: code point -
// 0x400); code points that are not Russian letters hold '_'.
extern const unsigned char u2koi[82];

// Unicode code point of the KOI8-R byte c (0x80 to 0xFF), '~' for a byte
// that is not a letter. Any other value of c is returned unchanged.
int unicode(int c);

// CP866 letter of the code point u as a signed character value (bytes 0x80
// to 0xFF come back as -128 to -1; keep the low 8 bits). '_' for every code
// point that is not a Russian letter.
int uni2koi(int u);

// Copies src to dst with every byte of 0x80 and above written as "%uXXXX"
// (upper-case hex of its unicode code point). dst must not overlap src and
// must hold 6 bytes per such byte, 1 per other byte and the terminator.
void oem2unicode(const char *src, char *dst);

// Decodes s in place: "%uXXXX" or "%UXXXX" becomes the CP866 byte of the
// code point (uni2koi), "%XX" the byte XX. Every '%' starts an escape and
// the digits are not validated: a character other than 0-9 and A-F counts
// as its code less 55 (so lower-case hex is wrong). An escape cut short by
// the end of the string is kept as it stands. Never lengthens s.
void unescape(char *s);

// Upper-cases s in place in KOI8-R: ASCII and the Cyrillic letters, yo
// included. Other bytes stay.
void struprr(char *s);

// Upper-cased CP866 character c (0 to 255): ASCII and the Russian letters,
// yo included. Other bytes come back unchanged.
int toupperr(unsigned char c);

#endif
