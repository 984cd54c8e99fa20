/*
 * Holds a text digest to three rules: a text fed in pieces gives the value of the whole text, a
 * flipped bit or another length gives another value, and near-identical texts of one length do not
 * collide. The one-call digest is the measure that the piecewise one is compared with. The random
 * texts come from generators with fixed seeds, so a failure comes back on the next run.
 */
#include "text/textdigest.h"

#include <algorithm>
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

uint64_t digest(const std::string &s) {
    return text_digest_of(s.data(), s.size());
}

TEST(TextDigest, PiecesOfAnyLengthAndPlaceGiveTheDigestOfTheWhole) {
    std::mt19937 r(11);
    for (int round = 0; round < 400; round++) {
        std::string s = random_text(r, r() % 300);
        uint64_t want = digest(s);
        std::vector<size_t> cuts;
        // Up to five cuts in no order, equal ones allowed. Sorted and closed by the text's end
        // they make ascending pieces; equal cuts, or one at 0, feed an empty piece, which must
        // leave the digest unchanged.
        for (size_t n = r() % 6; n > 0; n--) cuts.push_back(s.empty() ? 0 : r() % (s.size() + 1));
        std::sort(cuts.begin(), cuts.end());
        cuts.push_back(s.size());
        text_digest d;
        size_t from = 0;
        for (size_t to : cuts) {
            d.add(s.data() + from, to - from);
            from = to;
        }
        EXPECT_EQ(d.value(), want) << "round " << round;
    }
}

TEST(TextDigest, EveryChangeOfOneByteAndEveryOtherLengthGivesAnotherDigest) {
    std::mt19937 r(12);
    const std::string base = random_text(r, 70);
    const uint64_t d = digest(base);
    for (size_t i = 0; i < base.size(); i++)
        for (int bit = 0; bit < 8; bit++) {
            std::string t = base;
            t[i] = static_cast<char>(t[i] ^ (1 << bit));
            EXPECT_NE(digest(t), d) << "byte " << i << ", bit " << bit;
        }
    // The zeros that fill the last word up are no bytes of the text.
    for (const std::string &t : {base + std::string(1, '\0'), base + std::string(10, '\0'),
                                 base.substr(0, 69), base.substr(0, 64)})
        EXPECT_NE(digest(t), d) << t.size() << " bytes";
    EXPECT_NE(digest(""), digest(std::string(1, '\0')));
    EXPECT_NE(digest(std::string(8, '\0')), digest(std::string(16, '\0')));
}

TEST(TextDigest, ManyTextsOfOneLengthGiveDistinctDigests) {
    // Sentences that differ in a word or two, as reference texts do.
    std::set<uint64_t> seen;
    // The numbers run from 1000000 to 1199999, seven digits each, so the length never helps to
    // tell two texts apart.
    const int n = 200000;
    for (int i = 0; i < n; i++)
        seen.insert(digest("Open the door number " + std::to_string(1000000 + i) + " now."));
    EXPECT_EQ(seen.size(), static_cast<size_t>(n));
}

} // namespace
