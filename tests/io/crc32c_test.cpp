#include "io/crc32c.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

// CRC-32C one bit at a time, as its definition gives it.
uint32_t crc_by_bits(const std::string &s) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : s) {
        c ^= b;
        for (int k = 0; k < 8; k++) c = c & 1 ? (c >> 1) ^ 0x82F63B78u : c >> 1;
    }
    return ~c;
}

TEST(Crc32c, IsTheStandardCheckValue) {
    EXPECT_EQ(crc32c(0, "123456789", 9), 0xE3069283u);
    EXPECT_EQ(crc32c_by_table(0, "123456789", 9), 0xE3069283u);
    EXPECT_EQ(crc32c(0, "", 0), 0u);
}

TEST(Crc32c, PiecesOfAnyLengthAndPlaceGiveTheCrcOfTheWhole) {
    std::mt19937 r(7);
    for (int round = 0; round < 200; round++) {
        std::string s(r() % 300, '\0');
        for (char &c : s) c = static_cast<char>(r());
        uint32_t want = crc_by_bits(s);
        // Both ways of computing it, whole and cut at a random place; the cut
        // leaves the second piece at any alignment.
        size_t cut = s.empty() ? 0 : r() % (s.size() + 1);
        EXPECT_EQ(crc32c(0, s.data(), s.size()), want);
        EXPECT_EQ(crc32c_by_table(0, s.data(), s.size()), want);
        EXPECT_EQ(crc32c(crc32c(0, s.data(), cut), s.data() + cut, s.size() - cut), want);
        EXPECT_EQ(crc32c_by_table(crc32c(0, s.data(), cut), s.data() + cut, s.size() - cut), want);
    }
}

} // namespace
