// The plan of the replacement pass, called directly: which region takes
// which text, the lengths that follow, and the ways it fails.
#include "rewrite/plan.h"

#include "console/console.h"
#include "rewrite_files.h"
#include "text/charset.h"

#include <gtest/gtest.h>

namespace {

// The fixture's prepare() writes and opens the two files and lists their entries. make_plan() then
// matches them and adds up the lengths without changing the destination, and check_texts() follows
// on a finished plan to report a text that is not valid in its character set.
class Plan : public rewrite_files {};

TEST_F(Plan, MatchesTheRegionsAndAddsUpTheLengths) {
    const std::string wide(3 * buf_size, 'w'), pad(buf_size - 5, ' ');
    struct {
        const char *what;
        text_style style;
        std::string src, dst;
        const char *matched; // per destination entry: m matched, - not
        // Sums over the matched regions alone: l2 of their old lengths, l3 of their new ones with
        // prefix and references. In the last case l3 is 5 for the prefix plus 6 + 6 + 1 for C0, C1
        // and z.
        int64_t l2, l3;
        int moved;        // the destination entry first moved or resized, -1 for none
        // In the case of changes that cancel out, d keeps its place, a grows by 1 and b shrinks by
        // 1, so c is back where it stood. That makes 2 in place, although the first moved entry is
        // number 1.
        int64_t in_place; // matched regions that keep their length and place
    } cases[] = {
        {"growth", {}, entries_file({{"a", "longer"}, {"b", wide}}),
         entries_file({{"a", "x"}, {"b", "y"}}), "mm", 2, 6 + 3 * buf_size, 0, 0},
        {"shrink", {}, entries_file({{"a", ""}, {"b", "y"}}),
         entries_file({{"a", wide}, {"b", "yyy"}}), "mm", 3 * buf_size + 3, 1, 0, 0},
        {"a tag the source lacks keeps its region", {}, entries_file({{"b", "new"}}),
         entries_file({{"a", "old"}, {"b", "old"}, {"c", "old"}}), "-m-", 3, 3, -1, 1},
        {"regions across the pieces", {}, entries_file({{"a", "1"}, {"b", "22"}}, pad),
         entries_file({{"a", wide}, {"b", wide}, {"a", "3"}}, pad), "mmm", 6 * buf_size + 1, 4,
         0, 0},
        {"changes that cancel out give the place back", {},
         entries_file({{"a", "12"}, {"b", "3"}, {"c", "zz"}, {"d", "4"}}),
         entries_file({{"d", "5"}, {"a", "1"}, {"b", "33"}, {"c", "yy"}}), "mmmm", 6, 6, 1, 2},
        {"the prefix and the references count", {"[TAB]", 5, &byte_reference_form()},
         entries_file({{"a", "\xC0\xC1z"}}), entries_file({{"a", "x"}}), "m", 1, 5 + 13, 0, 0},
    };
    for (const auto &c : cases) {
        job.style = c.style;
        prepare(c.src, c.dst);
        pass_plan p;
        std::string why;
        ASSERT_EQ(make_plan(job, &p, &why), 0) << c.what << ": " << why;
        std::string matched;
        // make_plan() leaves its matches in the destination's own entries, so they are read from
        // the list.
        for (const tag_entry *d = dst_dir.first; d; d = d->next) matched += d->match ? 'm' : '-';
        EXPECT_EQ(matched, c.matched) << c.what;
        EXPECT_EQ(p.ll0, static_cast<int64_t>(c.dst.size())) << c.what;
        EXPECT_EQ(p.sum_l2, c.l2) << c.what;
        EXPECT_EQ(p.sum_l3, c.l3) << c.what;
        EXPECT_EQ(p.final_len, p.ll0 + c.l3 - c.l2) << c.what;
        EXPECT_EQ(p.bad, nullptr) << c.what;
        // The plan points at an entry; its index in file order is easier to state in the table.
        // Without a moved entry the loop finds nothing and -1 stays.
        int moved = -1, i = 0;
        for (const tag_entry *d = dst_dir.first; d; d = d->next, i++)
            if (d == p.moved) moved = i;
        EXPECT_EQ(moved, c.moved) << c.what;
        EXPECT_EQ(p.in_place, c.in_place) << c.what;
        EXPECT_EQ(check_texts(job, p, &why), 0) << c.what;
    }
}

TEST_F(Plan, FailsWhenTheDestinationIsShorterThanItsRegionsOrHasNoLength) {
    prepare(entries_file({{"a", "new"}, {"b", "new"}}), entries_file({{"a", "old"}, {"b", "old"}}));
    // Leaves one of the three bytes of the last text, as if the file had been cut after it was
    // scanned. The length is still recorded in the plan when it fails.
    const int64_t cut = dst_dir.last->text_off + 1;
    ASSERT_EQ(plat_set_length(job.dst.fd, cut), 0);
    pass_plan p;
    std::string why;
    EXPECT_EQ(make_plan(job, &p, &why), -1);
    EXPECT_EQ(p.ll0, cut);
    EXPECT_EQ(why, dst_name + " is shorter than when it was scanned");

    const int fd = job.dst.fd;
    // An invalid descriptor makes the length query fail. The real one is kept in fd and put back
    // at the end, so that it is not lost to the fixture.
    job.dst.fd = -1;
    pass_plan none;
    EXPECT_EQ(make_plan(job, &none, &why), -1);
    EXPECT_EQ(none.ll0, -1);
    // Just the start is compared; what follows the colon is left open.
    EXPECT_EQ(why.rfind("Unable to get the length of " + dst_name + ": ", 0), 0u) << why;
    job.dst.fd = fd;
}

TEST_F(Plan, ATextThatIsNoTextOfItsSetIsNamedWhereItsFirstBadCharacterStarts) {
    const charset *utf8 = find_charset("utf-8");
    ASSERT_NE(utf8, nullptr);
    auto form = character_reference_form(*utf8);
    // The job gets a bare pointer, so form has to stay in scope until the last check below.
    job.style.form = form.get();
    job.charset = "utf-8";
    // The bad sequence of "bad" stands behind good characters, near the
    // end of the first piece; the text of "good" is good.
    const std::string pad(buf_size - 40, 'p');
    // E2 82 opens a three byte sequence, and the q behind it cannot complete it. It starts at
    // buf_size - 34 in the text, and the text runs 8 bytes past buf_size. The report must name the
    // E2, not the q where decoding gives up.
    std::string bad = pad + "\xD0\x96 ok \xE2\x82" + std::string(40, 'q');
    std::string src = entries_file({{"good", "\xD0\x96"}, {"bad", bad}, {"worse", "\xFF"}});
    prepare(src, entries_file({{"other", "x"}, {"good", "x"}, {"worse", "x"}, {"bad", "x"}}));
    pass_plan p;
    std::string why;
    // An invalid text does not make the plan fail: it is noted in p.bad, and check_texts() turns
    // it into an error.
    ASSERT_EQ(make_plan(job, &p, &why), 0) << why;
    ASSERT_NE(p.bad, nullptr);
    EXPECT_STREQ(p.bad->name, "worse"); // the first region in the destination's order
    EXPECT_EQ(check_texts(job, p, &why), -1);
    // The position reported counts from the start of the source file, not of the text. FF cannot
    // occur in UTF-8, so the first one found is the text of worse.
    const size_t at = src.find('\xFF');
    EXPECT_EQ(why, "the text of tag 'worse' in " + src_name + " is not valid utf-8 at " +
                       format("%08llX", static_cast<unsigned long long>(at)));

    // Without the region of "worse" the bad text of "bad" is the first.
    prepare(src, entries_file({{"good", "x"}, {"bad", "x"}}));
    pass_plan q;
    ASSERT_EQ(make_plan(job, &q, &why), 0) << why;
    EXPECT_EQ(check_texts(job, q, &why), -1);
    const size_t start = src.find("\xE2\x82");
    EXPECT_EQ(why, "the text of tag 'bad' in " + src_name + " is not valid utf-8 at " +
                       format("%08llX", static_cast<unsigned long long>(start)));
}

} // namespace
