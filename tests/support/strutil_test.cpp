// The string helpers: addslash, the three splitters and xtoi.
#include "micro.h"
#include "micro_extra.h"

#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// An empty path must become ".\", since a lone backslash would name the root. A forward slash does
// not count as the ending.
TEST(Addslash, EndsPathWithOneBackslash) {
    struct {
        const char *path;
        const char *result;
    } cases[] = {
        {"", ".\\"},
        {"C:\\dir\\", "C:\\dir\\"},
        {"C:", "C:\\"},
        {"dir/", "dir/\\"},
    };
    for (const auto &c : cases) {
        char buf[16];
        // The fill shows afterwards whether addslash wrote past its terminator.
        std::memset(buf, 'x', sizeof buf);
        std::strcpy(buf, c.path);
        addslash(buf);
        EXPECT_STREQ(buf, c.result) << c.path;
        // strlen(c.result) is the index of the terminator. For "C:" the result ends with the NUL
        // at 3, so byte 4 must still be the fill.
        EXPECT_EQ(buf[std::strlen(c.result) + 1], 'x') << c.path;
    }
}

// "\263" is the byte 0xB3, a separator byte above 0x7F.
TEST(CopyBytes, CopiesEveryLengthWithoutTouchingABytePastIt) {
    char from[64];
    // The bytes run from 'A' to 'r' and repeat after 50, so no run of 40 holds a byte twice and
    // none equals the '.' fill; a shifted copy cannot match.
    for (size_t i = 0; i < sizeof from; i++) from[i] = static_cast<char>('A' + i % 50);
    for (size_t n = 0; n <= 40; n++) {
        char to[64];
        std::memset(to, '.', sizeof to);
        // The start at to + 1 leaves a guard byte in front, and the longest copy, 40 bytes, leaves
        // 23 behind it.
        EXPECT_EQ(copy_bytes(to + 1, from + 3, n), to + 1 + n) << n;
        EXPECT_EQ(std::string(to + 1, n), std::string(from + 3, n)) << n;
        EXPECT_EQ(to[0], '.') << n;
        EXPECT_EQ(std::string(to + 1 + n, sizeof to - 1 - n), std::string(sizeof to - 1 - n, '.'))
            << n;
    }
}

// The table fixes how the splitters differ. split1 and split2 skip runs of separators, while
// split3 keeps empty pieces. At its limit split2 leaves the rest uncut in the last piece, but
// split3 cuts that piece too and drops what follows. The byte 0xB3 is 179 unsigned and -77 as a
// signed char: split1 and split2 must find it as -77 alone, split3 as either.
TEST(Split, CutsStringIntoPiecesInPlace) {
    struct {
        int splitter; // 1, 2 or 3
        std::string s;
        int sep;
        int limit; // not used by split1
        std::vector<std::string> pieces;
        // Cut strings are built with an explicit length, as a plain literal would stop at its
        // first NUL.
        std::string after; // the string's bytes after the call
    } cases[] = {
        {1, ",,a,,b,,", ',', 0, {"a", "b"}, std::string(",,a\0,b\0,", 8)},
        {1, "", ',', 0, {}, ""},
        {1, ",,,", ',', 0, {}, ",,,"},
        {1, "abc", ',', 0, {"abc"}, "abc"},
        {1, "a\263b", -77, 0, {"a", "b"}, std::string("a\0b", 3)},
        {1, "a\263b", 179, 0, {"a\263b"}, "a\263b"},
        {1, "a b", 0, 0, {"a b"}, "a b"},
        {2, "x y z", ' ', 2, {"x", "y z"}, std::string("x\0y z", 5)},
        {2, "  a  b  ", ' ', 2, {"a", "b  "}, std::string("  a\0 b  ", 8)},
        {2, " a b ", ' ', 0, {"a b "}, " a b "},
        {2, " a b ", ' ', -3, {"a b "}, " a b "},
        {2, "  ", ' ', 0, {}, "  "},
        {2, ",,a,,b,,", ',', 5, {"a", "b"}, std::string(",,a\0,b\0,", 8)},
        {2, "a\263b", -77, 5, {"a", "b"}, std::string("a\0b", 3)},
        {2, "a\263b", 179, 5, {"a\263b"}, "a\263b"},
        {2, "a,b", 0, 5, {"a,b"}, "a,b"},
        {3, "a,,b", ',', 8, {"a", "", "b"}, std::string("a\0\0b", 4)},
        {3, "", ',', 8, {""}, ""},
        {3, ",a,", ',', 8, {"", "a", ""}, std::string("\0a\0", 3)},
        {3, "x,y,z", ',', 2, {"x", "y"}, std::string("x\0y\0z", 5)},
        {3, "a,b", ',', 0, {"a"}, std::string("a\0b", 3)},
        {3, "a,b", ',', -1, {"a"}, std::string("a\0b", 3)},
        {3,
         "C:\\DIR\\FILE.TXT",
         '\\',
         256,
         {"C:", "DIR", "FILE.TXT"},
         std::string("C:\0DIR\0FILE.TXT", 15)},
        {3, "a\263b", -77, 8, {"a", "b"}, std::string("a\0b", 3)},
        {3, "a\263b", 179, 8, {"a", "b"}, std::string("a\0b", 3)},
        {3, "a,b", 256 + ',', 8, {"a", "b"}, std::string("a\0b", 3)},
        {3, "a,b", 0, 8, {"a,b"}, "a,b"},
        {3, "a,b", 256, 8, {"a,b"}, "a,b"},
    };
    for (const auto &c : cases) {
        std::string what = "split" + std::to_string(c.splitter) + " '" + c.s + "' sep " +
                           std::to_string(c.sep) + " limit " + std::to_string(c.limit);
        // The splitters write NULs into their input, so each case gets its own writable copy.
        std::vector<char> buf(c.s.begin(), c.s.end());
        buf.push_back('\0');
        char unused = 0;
        char *pieces[16];
        // Each slot starts at a known address, so that slot n, checked below, shows whether a
        // pointer was stored beyond the returned count.
        for (char *&p : pieces) p = &unused;
        int n = c.splitter == 1   ? split1(buf.data(), c.sep, pieces)
                : c.splitter == 2 ? split2(buf.data(), c.sep, c.limit, pieces)
                                  : split3(buf.data(), c.sep, c.limit, pieces);
        // This has to end the test on a mismatch, because the loop below indexes c.pieces up to n.
        ASSERT_EQ(n, static_cast<int>(c.pieces.size())) << what;
        for (int i = 0; i < n; i++) {
            // Pieces must point into the buffer itself. The empty last piece of ",a," points at
            // the terminator, which buf.size() includes.
            EXPECT_TRUE(pieces[i] >= buf.data() && pieces[i] < buf.data() + buf.size()) << what;
            EXPECT_EQ(pieces[i], c.pieces[static_cast<size_t>(i)]) << what << " piece " << i;
        }
        EXPECT_EQ(pieces[n], &unused) << what;
        EXPECT_EQ(std::string(buf.data(), c.s.size()), c.after) << what;
    }
}

// Reading stops at the first character that is no hex digit, so "12G4" gives 0x12 = 18 and "0x10"
// gives 0. Past eight digits the low 32 bits remain: "123456789" loses its leading 1.
TEST(Xtoi, ReadsLeadingHexDigitsIn32Bits) {
    struct {
        const char *s;
        int32_t value;
    } cases[] = {
        {"1F", 31},
        {"ff", 255},
        {"aB", 171},
        {"12G4", 18},
        {"0x10", 0},
        {"", 0},
        {" 1", 0},
        {"-1", 0},
        {"\xb3", 0},
        {"7fffffff", INT32_MAX},
        {"80000000", INT32_MIN},
        {"FFFFFFFF", -1},
        {"123456789", 0x23456789},
    };
    for (const auto &c : cases) EXPECT_EQ(xtoi(c.s), c.value) << c.s;
}

} // namespace
