#include "text/textsum.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

std::string random_text(std::mt19937 &r, size_t n) {
    std::string s(n, '\0');
    for (char &c : s) c = static_cast<char>(r());
    return s;
}

// The checksum of s fed in the pieces that end at the positions in cuts,
// through add and value, or add_by_table and value_by_table.
uint32_t sum_in_pieces(const std::string &s, std::vector<size_t> cuts, bool by_table) {
    text_sum sum;
    size_t from = 0;
    cuts.push_back(s.size());
    for (size_t to : cuts) {
        if (by_table)
            sum.add_by_table(s.data() + from, to - from);
        else
            sum.add(s.data() + from, to - from);
        from = to;
    }
    return by_table ? sum.value_by_table() : sum.value();
}

TEST(TextSum, PiecesOfAnyLengthAndPlaceGiveTheSumOfTheWholeWithOrWithoutTheInstruction) {
    std::mt19937 r(7);
    for (int round = 0; round < 400; round++) {
        // Long enough for several groups of four words, and pieces that
        // start and end anywhere in a word or a group, empty ones too.
        std::string s = random_text(r, r() % 700);
        uint32_t want = text_sum_of(s.data(), s.size());
        std::vector<size_t> cuts;
        for (size_t k = r() % 6, at = 0; k > 0 && !s.empty(); k--) {
            at += r() % (s.size() - at + 1);
            cuts.push_back(at);
        }
        EXPECT_EQ(sum_in_pieces(s, {}, true), want) << s.size();
        EXPECT_EQ(sum_in_pieces(s, cuts, false), want) << s.size();
        EXPECT_EQ(sum_in_pieces(s, cuts, true), want) << s.size();
    }
    // Every length up to past two turns of two groups, whole at once.
    for (size_t n = 0; n <= 140; n++) {
        std::string t = random_text(r, n);
        EXPECT_EQ(text_sum_of(t.data(), n), sum_in_pieces(t, {}, true)) << n;
    }
    // Byte by byte: every byte a piece of its own.
    std::string s = random_text(r, 300);
    std::vector<size_t> every(s.size());
    for (size_t i = 0; i < s.size(); i++) every[i] = i;
    EXPECT_EQ(sum_in_pieces(s, every, false), text_sum_of(s.data(), s.size()));
}

TEST(TextSum, ChangesWithAnyByteTheOrderOfTheWordsAndTheLength) {
    std::mt19937 r(11);
    const std::string text = random_text(r, 200);
    const uint32_t sum = text_sum_of(text.data(), text.size());
    for (size_t i = 0; i < text.size(); i++)
        for (int bit = 0; bit < 8; bit++) {
            std::string t = text;
            t[i] = static_cast<char>(t[i] ^ (1 << bit));
            EXPECT_NE(text_sum_of(t.data(), t.size()), sum) << i << " " << bit;
        }
    // Words exchanged between lanes, or within a lane.
    for (size_t w : {8, 32}) {
        const std::string swapped = text.substr(w, w) + text.substr(0, w) + text.substr(2 * w);
        EXPECT_NE(text_sum_of(swapped.data(), swapped.size()), sum) << w;
    }
    // Texts of zero bytes differ by their length alone.
    std::set<uint32_t> zeros;
    for (size_t n = 0; n <= 64; n++) zeros.insert(text_sum_of(std::string(n, '\0').data(), n));
    EXPECT_EQ(zeros.size(), 65u);
}

} // namespace
