// Fuzz check of the Cyrillic code pages and escapes.
//
// The input, up to its first NUL, is a text. Every routine works on a heap
// buffer of exactly the size its contract asks for, so that the sanitizer
// sees any byte written or read beyond it. Checked: each routine against
// the rule it states, KOI8-R text through oem2unicode and unescape arriving
// as the CP866 letters, and the two upper-casings agreeing across the code
// pages.
#include "fuzz.h"
#include "micro_extra.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

std::unique_ptr<char[]> exact_copy(const std::string &s) {
    std::unique_ptr<char[]> p(new char[s.size() + 1]);
    std::memcpy(p.get(), s.c_str(), s.size() + 1);
    return p;
}

// The CP866 byte of a KOI8-R byte: the letters mapped, other high bytes '_'
// (their code point '~' is no letter), low bytes kept.
unsigned char koi_to_cp866(unsigned char c) {
    return c < 0x80 ? c : static_cast<unsigned char>(uni2koi(unicode(c)));
}

// The value of an escape digit: its code as a signed byte, less 48 up to
// '9', else less 55.
int digit(char c) {
    int v = static_cast<signed char>(c);
    return v <= '9' ? v - 48 : v - 55;
}

// unescape by its rule; an escape cut short by the end stays as it is.
std::string decoded(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        if (s[i] != '%') {
            out += s[i++];
            continue;
        }
        bool wide = i + 1 < s.size() && (s[i + 1] == 'u' || s[i + 1] == 'U');
        size_t len = wide ? 6 : 3;
        if (s.size() - i < len) {
            out += s.substr(i);
            break;
        }
        int v = 0;
        for (size_t k = wide ? 2 : 1; k < len; k++) v = v * 16 + digit(s[i + k]);
        out += static_cast<char>((wide ? uni2koi(v) : v) & 0xFF);
        i += len;
    }
    return out;
}

// buf holds what unescape must make of s: the decoded bytes (an escape may
// give a NUL among them) and a terminator.
bool unescaped(const std::string &s, const char *buf) {
    std::string want = decoded(s);
    return std::string(buf, want.size()) == want && buf[want.size()] == '\0';
}

void check_bytes() {
    // toupperr moves exactly the small letters of CP866 (and of ASCII) to
    // their capitals.
    bool small[256] = {};
    for (int u = 0x430; u <= 0x44F; u++) small[uni2koi(u) & 0xFF] = true;
    small[uni2koi(0x451) & 0xFF] = true;
    for (int c = 'a'; c <= 'z'; c++) small[c] = true;
    for (int c = 0; c < 256; c++) {
        int t = toupperr(static_cast<unsigned char>(c));
        FUZZ_REQUIRE(small[c] ? t >= 0 && t < 256 && t != c && !small[t] : t == c,
                     "toupperr of " + std::to_string(c));
    }
    for (int c = 0; c < 256; c++) {
        unsigned char b = static_cast<unsigned char>(c);
        int u = unicode(c);
        if (c < 0x80) {
            FUZZ_REQUIRE(u == c, "unicode keeps a low byte");
            continue;
        }
        bool letter = u != '~';
        FUZZ_REQUIRE(!letter || (u >= 0x401 && u <= 0x451), "unicode gives a Cyrillic letter");
        // KOI8-R upper-casing, then to CP866, equals CP866 upper-casing of
        // the converted letter.
        char one[2] = {static_cast<char>(b), '\0'};
        struprr(one);
        unsigned char upper = static_cast<unsigned char>(one[0]);
        FUZZ_REQUIRE(koi_to_cp866(upper) == toupperr(koi_to_cp866(b)),
                     "struprr and toupperr agree on byte " + std::to_string(c));
        FUZZ_REQUIRE(!letter || unicode(upper) != '~', "struprr keeps a letter a letter");
        if (letter) {
            int back = uni2koi(u) & 0xFF;
            FUZZ_REQUIRE(back >= 0x80 && back != '_', "uni2koi has every KOI8-R letter");
        }
    }
}

} // namespace

void check_codepages(const uint8_t *data, size_t size) {
    static bool bytes_checked = false;
    if (!bytes_checked) check_bytes();
    bytes_checked = true;

    std::string s(reinterpret_cast<const char *>(data), size);
    s = s.substr(0, s.find('\0'));

    // Code points from the input as 16-bit numbers, and as any int.
    for (size_t i = 0; i + 1 < size; i += 2) {
        int u = data[i] << 8 | data[i + 1];
        int got = uni2koi(u);
        int want = u >= 0x400 && u <= 0x451 ? static_cast<signed char>(u2koi[u - 0x400]) : '_';
        FUZZ_REQUIRE(got == want, "uni2koi of " + std::to_string(u));
    }
    for (size_t i = 0; i + 3 < size; i += 4) {
        int v = static_cast<int>(static_cast<uint32_t>(data[i]) << 24 | data[i + 1] << 16 |
                                 data[i + 2] << 8 | data[i + 3]);
        if (v < 0x80 || v > 0xFF)
            FUZZ_REQUIRE(unicode(v) == v, "unicode keeps " + std::to_string(v));
    }

    size_t high = 0;
    std::string want;
    for (unsigned char c : s) {
        if (c < 0x80) {
            want += static_cast<char>(c);
            continue;
        }
        high++;
        char esc[16];
        snprintf(esc, sizeof esc, "%%u%04X", static_cast<unsigned>(unicode(c)));
        want += esc;
    }
    size_t room = 6 * high + (s.size() - high) + 1;
    std::unique_ptr<char[]> escaped(new char[room]);
    oem2unicode(s.c_str(), escaped.get());
    FUZZ_REQUIRE(want == escaped.get(), "oem2unicode");
    FUZZ_REQUIRE(std::strlen(escaped.get()) + 1 == room, "oem2unicode fills its buffer exactly");

    std::string round(escaped.get());
    std::unique_ptr<char[]> back = exact_copy(round);
    unescape(back.get());
    FUZZ_REQUIRE(unescaped(round, back.get()), "unescape of oem2unicode's text");
    if (s.find('%') == std::string::npos) {
        std::string cp866;
        for (unsigned char c : s) cp866 += static_cast<char>(koi_to_cp866(c));
        FUZZ_REQUIRE(cp866 == back.get(), "KOI8-R text arrives as CP866");
    }

    std::unique_ptr<char[]> plain = exact_copy(s);
    unescape(plain.get());
    FUZZ_REQUIRE(unescaped(s, plain.get()), "unescape");

    std::unique_ptr<char[]> upper = exact_copy(s);
    struprr(upper.get());
    FUZZ_REQUIRE(std::strlen(upper.get()) == s.size(), "struprr keeps the length");
    for (size_t i = 0; i < s.size(); i++) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        unsigned char u = static_cast<unsigned char>(upper[i]);
        unsigned char w = c >= 'a' && c <= 'z'     ? c - 0x20
                          : c >= 0xC0 && c <= 0xDF ? c + 0x20
                          : c == 0xA3              ? 0xB3
                                                   : c;
        FUZZ_REQUIRE(u == w, "struprr of byte " + std::to_string(c));
    }
}
