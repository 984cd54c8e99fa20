// What the destination's scan finds of the texts that are in place already:
// the same verdicts as the pass's own reading, up to the first region whose
// length changes, and none where it cannot tell.
#include "rewrite/in_place.h"

#include "rewrite/copy.h"
#include "rewrite/new_text.h"
#include "rewrite/plan.h"
#include "rewrite_files.h"

#include <gtest/gtest.h>

namespace {

class InPlace : public rewrite_files {};

TEST_F(InPlace, TheScanTellsWhatThePassWouldFind) {
    const std::string big(3 * buf_size, 'b');
    const struct {
        const char *what;
        text_style style;
        std::string text, old;
        int seen;  // what the scan tells
        int holds; // what the pass's reading finds
    } cases[] = {
        {"the same bytes", {}, "same", "same", text_held, 1},
        {"one byte differs", {}, "same", "samf", text_differs, 0},
        {"another length", {}, "same", "sam", -1, 0},
        {"longer than the scan's window", {}, big, big, -1, 1},
        {"behind its prefix", {"[TAB]", 5, &verbatim_form()}, "x", "[TAB]x", text_held, 1},
        {"without its prefix", {"[TAB]", 5, &verbatim_form()}, "xxxxxx", "xxxxxx[TAB]",
         text_differs, 0},
        {"as its references", {"", 0, &byte_reference_form()}, "\xC0z", "&#192;z", text_held, 1},
        {"as its bytes, not its references", {"", 0, &byte_reference_form()}, "\xC0z",
         "\xC0zzzzzz", text_differs, 0},
    };
    for (const auto &c : cases) {
        job.style = c.style;
        in_place_texts seen(job, nullptr);
        prepare(entries_file({{"t", c.text}}), entries_file({{"t", c.old}}), &seen);
        EXPECT_EQ(seen.verdict(dst_dir.first), c.seen) << c.what;
        pass_plan plan;
        std::string why;
        ASSERT_EQ(make_plan(job, &plan, &why), 0) << why;
        copier texts(job.src, job.dst, job.in, job.out, job.style, job.piece);
        EXPECT_EQ(texts.holds_new_text(dst_dir.first), c.holds) << c.what << ": " << texts.why;
    }
}

TEST_F(InPlace, NothingIsComparedBehindALengthThatChanges) {
    in_place_texts seen(job, nullptr);
    prepare(entries_file({{"a", "same"}, {"gone", "x"}, {"b", "long"}, {"c", "same"}}),
            entries_file({{"a", "same"}, {"new", "x"}, {"b", "short"}, {"c", "same"}}), &seen);
    const tag_entry *a = dst_dir.first, *other = a->next, *b = other->next, *c = b->next;
    EXPECT_EQ(seen.verdict(a), text_held);
    EXPECT_EQ(seen.verdict(other), -1) << "no source entry of its name";
    EXPECT_EQ(seen.verdict(b), -1);
    EXPECT_EQ(seen.verdict(c), -1) << "the region moves";
    EXPECT_FALSE(seen.listening()) << "the scan need tell it of no more texts";
}

TEST_F(InPlace, AnObserverBehindItIsToldOfEveryText) {
    struct counter : text_observer {
        void seen(forward_window &, const tag_entry *, int64_t, int64_t, bool) override { n++; }
        int n = 0;
    } behind;
    in_place_texts seen(job, &behind);
    prepare(entries_file({{"a", "long"}, {"b", "x"}, {"c", "y"}}),
            entries_file({{"a", "short"}, {"b", "x"}, {"c", "y"}}), &seen);
    EXPECT_EQ(behind.n, 3);
    EXPECT_TRUE(seen.listening());
    EXPECT_EQ(seen.verdict(dst_dir.last), -1);
}

TEST_F(InPlace, ASourceThatChangedAfterItsScanIsLeftToThePass) {
    // The source's scan sums "same"; then its bytes become the destination's
    // text, so that they compare equal but are not what the scan summed.
    const std::string src = entries_file({{"t", "same"}}), dst = entries_file({{"t", "samf"}});
    std::string other = src;
    other[other.find("same") + 3] = 'f';
    prepare(src, dst);
    write_file(src_name, other);
    in_place_texts seen(job, nullptr);
    scan_options dst_scan;
    dst_scan.piece = job.piece;
    dst_scan.texts = &seen;
    tag_dir again{arena};
    ASSERT_EQ(get_dir(job.dst.fd, &again, "<L>", "</L>", dst_scan), 0);
    EXPECT_EQ(seen.verdict(again.first), -1);
    store_reset({&src_dir, &dst_dir, &again});
}

} // namespace
