// The code pages are stated here once more, independently of the library's
// tables: as the letters in each code page's byte order, written as text.
#include "micro_extra.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {
// Code points of a UTF-8 text of one- and two-byte sequences.
std::vector<int> code_points(const char *utf8) {
    std::vector<int> out;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(utf8); *p;) {
        if (*p < 0x80) {
            out.push_back(*p++);
        } else {
            out.push_back((p[0] & 0x1F) << 6 | (p[1] & 0x3F));
            p += 2;
        }
    }
    return out;
}

// Assigns the letters of utf8 to consecutive bytes from first.
void place(std::map<int, int> &byte_to_cp, int first, const char *utf8) {
    for (int cp : code_points(utf8)) byte_to_cp[first++] = cp;
}

// KOI8-R: byte -> code point of its letter.
std::map<int, int> koi8r_letters() {
    std::map<int, int> m;
    place(m, 0xA3, "ё");
    place(m, 0xB3, "Ё");
    place(m, 0xC0, "юабцдефгхийклмнопярстужвьызшэщчъ");
    place(m, 0xE0, "ЮАБЦДЕФГХИЙКЛМНОПЯРСТУЖВЬЫЗШЭЩЧЪ");
    return m;
}

// CP866: code point of a Russian letter -> its byte.
std::map<int, int> cp866_letters() {
    std::map<int, int> byte_to_cp;
    place(byte_to_cp, 0x80, "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
    place(byte_to_cp, 0xA0, "абвгдежзийклмноп");
    place(byte_to_cp, 0xE0, "рстуфхцчшщъыьэюя");
    place(byte_to_cp, 0xF0, "Ёё");
    std::map<int, int> m;
    for (auto &e : byte_to_cp) m[e.second] = e.first;
    return m;
}

// The capital of a Russian letter's code point, or the code point itself.
int capital(int cp) {
    if (cp >= 0x430 && cp <= 0x44F) return cp - 0x20;
    if (cp == 0x451) return 0x401;
    return cp;
}

int ascii_upper(int c) {
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

// Runs unescape on an exactly sized heap copy, so that a read beyond the
// terminator is caught by the address sanitizer.
std::string unescaped(const std::string &in) {
    std::vector<char> v(in.c_str(), in.c_str() + in.size() + 1);
    unescape(v.data());
    return v.data();
}

std::string escaped(const std::string &in) {
    std::vector<char> out(in.size() * 6 + 1, 'X');
    oem2unicode(in.c_str(), out.data());
    return out.data();
}
} // namespace

TEST(Koi2uni, HoldsEveryKoi8rLetterAndTildeForTheOtherBytes) {
    auto letters = koi8r_letters();
    ASSERT_EQ(letters.size(), 66u);
    for (int b = 0x80; b <= 0xFF; b++) {
        int want = letters.count(b) ? letters[b] : '~';
        EXPECT_EQ(koi2uni[b - 0x80], want) << std::hex << b;
        EXPECT_EQ(unicode(b), want) << std::hex << b;
    }
}

TEST(Unicode, ReturnsValuesOutsideTheHighBytesUnchanged) {
    for (int c : {0, 0x41, 0x7F, 0x100, 0x451, -1, -128}) EXPECT_EQ(unicode(c), c);
}

TEST(U2koi, HoldsEveryCp866RussianLetterAndUnderscoreForTheOtherCodePoints) {
    auto letters = cp866_letters();
    ASSERT_EQ(letters.size(), 66u);
    for (int u = 0x400; u <= 0x451; u++) {
        int want = letters.count(u) ? letters[u] : '_';
        EXPECT_EQ(u2koi[u - 0x400], want) << std::hex << u;
        EXPECT_EQ(uni2koi(u) & 0xFF, want) << std::hex << u;
    }
}

TEST(Uni2koi, GivesSignedBytesAndUnderscoreOutsideTheTable) {
    EXPECT_EQ(uni2koi(0x410), -128);
    EXPECT_EQ(uni2koi(0x451), static_cast<signed char>(0xF1));
    EXPECT_EQ(uni2koi(0x430), static_cast<signed char>(0xA0));
    for (int u : {0x3FF, 0x452, 0x454, 0x457, 0x45E, 0x41, 0, -1, 0x10000})
        EXPECT_EQ(uni2koi(u), '_');
}

TEST(Oem2unicode, EscapesEveryHighByteAsItsCodePoint) {
    struct {
        const char *in, *out;
    } cases[] = {
        {"", ""},           {"plain text 100%", "plain text 100%"}, {"\xE1\xC2", "%u0410%u0431"},
        {"\x80", "%u007E"}, {"a\xA3z\xB3", "a%u0451z%u0401"},       {"\xFF", "%u042A"},
    };
    for (auto &c : cases) EXPECT_EQ(escaped(c.in), c.out) << c.in;
}

TEST(Unescape, DecodesByteAndUnicodeEscapes) {
    struct {
        const char *in, *out;
    } cases[] = {
        {"", ""},
        {"no escapes here", "no escapes here"},
        {"%41%42", "AB"},
        {"%25", "%"},
        {"%u0410", "\x80"},
        {"%U0451", "\xF1"},
        {"%u043F", "\xAF"},
        {"%u043f", "_"}, // lower-case hex is no digit here
        {"%u0041", "_"}, // only the letters of the table
        {"%u0404", "_"}, // CP866's further letters are never produced
        {"x%u0430y%20z", "x\xA0y z"},
        {"%zz", "s"},          // any character enters the arithmetic: 67 * 16 + 67
        {"%\xFF\x30", "\xF0"}, // a high byte is a negative digit: -49 * 16 + 0
        // Cut short by the end of the string: kept as it stands.
        {"%", "%"},
        {"a%4", "a%4"},
        {"%u", "%u"},
        {"%U04", "%U04"},
        {"%u041", "%u041"},
        {"%41%u041", "A%u041"},
    };
    for (auto &c : cases) EXPECT_EQ(unescaped(c.in), c.out) << c.in;
}

TEST(Oem2unicodeThenUnescape, TurnKoi8rLettersIntoCp866) {
    auto koi = koi8r_letters();
    auto cp866 = cp866_letters();
    std::string in, want;
    for (int b = 0x80; b <= 0xFF; b++) {
        in += static_cast<char>(b);
        want += static_cast<char>(koi.count(b) ? cp866.at(koi[b]) : '_');
    }
    EXPECT_EQ(unescaped(escaped(in)), want);
    // Text around the letters passes through unchanged.
    EXPECT_EQ(unescaped(escaped("<b>\xF0\xD2\xC9\xD7\xC5\xD4, \xED\xC9\xD2!</b>")),
              "<b>\x8F\xE0\xA8\xA2\xA5\xE2, \x8C\xA8\xE0!</b>");
}

TEST(Struprr, UpperCasesAsciiAndKoi8rLetters) {
    auto koi = koi8r_letters();
    std::map<int, int> byte_of;
    for (auto &e : koi) byte_of[e.second] = e.first;
    std::string s, want;
    for (int b = 1; b <= 0xFF; b++) {
        s += static_cast<char>(b);
        want += static_cast<char>(koi.count(b) ? byte_of.at(capital(koi[b])) : ascii_upper(b));
    }
    struprr(&s[0]);
    EXPECT_EQ(s, want);
}

TEST(Toupperr, UpperCasesAsciiAndCp866RussianLetters) {
    auto cp866 = cp866_letters();
    std::map<int, int> cp_of;
    for (auto &e : cp866) cp_of[e.second] = e.first;
    for (int b = 0; b <= 0xFF; b++) {
        int want = cp_of.count(b) ? cp866.at(capital(cp_of[b])) : ascii_upper(b);
        EXPECT_EQ(toupperr(static_cast<unsigned char>(b)), want) << std::hex << b;
    }
}
