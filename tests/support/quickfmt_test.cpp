/*
 * Checks the fast log formatting against the C library's, so that expected texts come from
 * vsnprintf wherever both must agree. quick and libc give both formatters the same variadic form
 * and return strings, and SAME passes one argument list to the two of them. A negative count from
 * quick_format becomes a marker string, which the tests for unsupported conversions and for too
 * little room compare with. The two writers log_hex3 and log_dec are called directly, and their
 * text is cut at the end pointer they return.
 */
#include "micro.h"
#include "quickfmt.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace {

// quick_format's result, or "<declined>" when it leaves the line to the C
// library.
std::string quick(size_t room, const char *fmt, ...) {
    char out[256];
    va_list ap;
    va_start(ap, fmt);
    int n = quick_format(out, room, fmt, ap);
    va_end(ap);
    if (n < 0) return "<declined>";
    // The count leaves out the terminator, as vsnprintf's does, so it must equal the distance to
    // the first NUL.
    EXPECT_EQ(static_cast<size_t>(n), std::string(out).size());
    return out;
}

std::string libc(const char *fmt, ...) {
    char out[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(out, sizeof out, fmt, ap);
    va_end(ap);
    return out;
}

// The arguments are expanded twice, once for each formatter, so they must have no side effects.
#define SAME(...) EXPECT_EQ(quick(256, __VA_ARGS__), libc(__VA_ARGS__)) << #__VA_ARGS__

TEST(QuickFormat, MatchesTheCLibrary) {
    SAME("plain text\n");
    SAME("");
    SAME("100%% done");
    SAME("<Tag>%s\n", "menu_new_game");
    SAME("Tag '%s' not found in the source\n", "");
    SAME("%08X %08X %08X %s\n", 0x1F, 0u, 0xFFFFFFFFu, "name");
    SAME("%08llX %08llX", 0x123456789ALL, 0ULL);
    SAME("break at [1]d2=%d\n", -5);
    SAME("break at [1]d2=%lld\n", LLONG_MIN);
    SAME("%d %d %i", INT_MIN, INT_MAX, 0);
    SAME("write bytes: %lld(0x%llX)\n", 8192LL, 8192ULL);
    SAME("%u %lu %zu %x %lx", UINT_MAX, ULONG_MAX, SIZE_MAX, 0xabcu, 0xdeadbeefUL);
    SAME("%5d|%05d|%3s|%c|%3c", -42, -42, "ab", 'x', 'y');
    // 70000 does not fit 16 bits: both conversions must print 70000 - 65536 = 4464.
    SAME("%hd %hu", 70000, 70000);
    SAME("%02d/%02d/%04d", 3, 12, 2026);
    SAME("%s and %s", "%d", "%s");
}

TEST(QuickFormat, HexOfEveryLengthMatchesTheCLibrary) {
    // Each count of digits, odd and even, and each digit in each place.
    for (int bits = 0; bits <= 64; bits++) {
        // Shifting a 64-bit value by 64 is undefined, so the full width is written as ~0ULL; 4
        // bits give 16 - 1 = 0xF.
        unsigned long long top = bits == 64 ? ~0ULL : (1ULL << bits) - 1;
        for (unsigned long long v : {top, top ^ 0x5A5A5A5A5A5A5A5AULL, top & 0xFEDCBA9876543210ULL,
                                     bits ? 1ULL << (bits - 1) : 0ULL}) {
            SAME("%llX|%llx|%08llX|%3llx", v, v, v, v);
        }
    }
}

TEST(QuickFormat, ThreeHexFieldsMatchTheCLibrary) {
    // Each digit's value in each place, the bounds of 32 bits, and a value
    // past them beside small ones, which takes the way of one at a time.
    const unsigned long long values[] = {0,          9,          0xA,         0xF0,
                                         0x9ABCDEF0, 0x12345678, 0xFFFFFFFF,  0x80000000,
                                         0x100000000, 0xA9B8C7D6E5F4ULL, ~0ULL};
    for (unsigned long long a : values)
        for (unsigned long long b : values)
            for (unsigned long long c : {values[1], values[4], values[6], values[8]}) {
                // The longest text is three fields of 16 digits with a space after each, 51 bytes.
                char out[64];
                std::string got(out, static_cast<size_t>(log_hex3(out, a, b, c) - out));
                EXPECT_EQ(got, libc("%08llX %08llX %08llX ", a, b, c));
            }
}

TEST(QuickFormat, DeclinesWhatItDoesNotFormat) {
    EXPECT_EQ(quick(256, "%-5d", 1), "<declined>");
    EXPECT_EQ(quick(256, "%.3s", "abcdef"), "<declined>");
    EXPECT_EQ(quick(256, "%f", 1.0), "<declined>");
    EXPECT_EQ(quick(256, "%p", nullptr), "<declined>");
    EXPECT_EQ(quick(256, "%*d", 3, 1), "<declined>");
    EXPECT_EQ(quick(256, "%s", static_cast<const char *>(nullptr)), "<declined>");
    EXPECT_EQ(quick(256, "trailing %"), "<declined>");
}

TEST(QuickFormat, DeclinesTextThatDoesNotFit) {
    // The room includes the terminator, so five characters need 6.
    EXPECT_EQ(quick(6, "12345"), "12345");
    EXPECT_EQ(quick(5, "12345"), "<declined>");
    EXPECT_EQ(quick(5, "%s", "12345"), "<declined>");
    EXPECT_EQ(quick(5, "%08X", 1u), "<declined>");
    EXPECT_EQ(quick(1, ""), "");
    // The string alone fits, but with the literal behind it the text has 12 characters and needs
    // 13.
    EXPECT_EQ(quick(12, "%s abc", "12345678"), "<declined>");
    EXPECT_EQ(quick(13, "%s abc", "12345678"), "12345678 abc");
    EXPECT_EQ(quick(12, "%d abc", 12345678), "<declined>");
}

TEST(QuickFormat, DecimalWriterMatchesTheCLibrary) {
    for (long long v :
         {0LL, 7LL, -1LL, 10LL, 99LL, 100LL, -8183LL, 1234567890123LL, LLONG_MAX, LLONG_MIN}) {
        char out[32];
        std::string got(out, static_cast<size_t>(log_dec(out, v) - out));
        EXPECT_EQ(got, libc("%lld", v));
    }
}

} // namespace
