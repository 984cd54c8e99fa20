// The moves of the replacement pass, called directly: every stretch of the
// destination goes to its final place, with the new text in front of it
// when the text maker carries it, and a failed read, write or text stops
// them.
#include "rewrite/move.h"

#include "rewrite/plan.h"
#include "rewrite_files.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Carries the texts of the source up to carry_max bytes long (at most a
// piece, as the moves need), read from the source's bytes; fails the
// fail_at-th text it makes (from 1).
class source_texts : public text_maker {
  public:
    source_texts(const std::string &src, int64_t carry_max) : src_(src), max_(carry_max < buf_size ? carry_max : int64_t{buf_size}) {}
    bool carries(int64_t len) override { return len <= max_; }
    int make(const tag_entry *d, char *out, int64_t n) override {
        if (++made == fail_at) return -1;
        std::memcpy(out, src_.data() + d->match->text_off, static_cast<size_t>(n));
        return 0;
    }
    int made = 0, fail_at = 0;

  private:
    const std::string &src_;
    int64_t max_;
};

class Move : public rewrite_files {
  protected:
    // Plans the pass and runs the moves with texts.
    int run_moves(source_texts &texts, bool *wrote, io_fault *fault) {
        std::string why;
        plan = pass_plan();
        EXPECT_EQ(make_plan(job, &plan, &why), 0) << why;
        tag_entry *first = nullptr;
        for (tag_entry *d = dst_dir.first; d && !first; d = d->next)
            if (d->match && d->match->text_len != d->text_len) first = d;
        return move_stretches(job.dst.fd, dst_dir, first, plan.ll0, texts, job.style, job.piece,
                              wrote, fault);
    }
    // Writes the texts the moves left to their final places, as the copy
    // loop does, and gives the file its final length.
    void fill_the_rest(const std::string &src) {
        int64_t shift = plan.final_len - plan.ll0;
        for (tag_entry *d = dst_dir.last; d; d = d->prev) {
            if (!d->match) continue;
            shift -= d->match->text_len - d->text_len;
            if (d->flags & tag_filled) continue;
            int64_t n = d->match->text_len;
            ASSERT_EQ(plat_write_at(job.dst.fd, d->text_off + shift, src.data() + d->match->text_off,
                                    static_cast<size_t>(n)),
                      n);
        }
        ASSERT_EQ(plat_set_length(job.dst.fd, plan.final_len), 0);
    }
    pass_plan plan;
};

TEST_F(Move, EveryStretchEndsInItsFinalPlace) {
    const std::string piece(buf_size, 'p'), half(buf_size / 2, 'h'), big(3 * buf_size + 7, 'B');
    struct {
        const char *what;
        std::vector<std::pair<const char *, std::string>> src, dst;
        std::string between; // behind every entry of both files
    } cases[] = {
        {"growth", {{"a", "longer"}, {"b", big}}, {{"a", "x"}, {"b", "y"}}, ""},
        {"shrink", {{"a", ""}, {"b", "y"}}, {{"a", big}, {"b", "yyy"}}, ""},
        {"growth then shrink", {{"a", big}, {"b", "1"}, {"c", big}},
         {{"a", "1"}, {"b", big}, {"c", "1"}}, half},
        {"shrink then growth", {{"a", "1"}, {"b", big}, {"c", "1"}},
         {{"a", big}, {"b", "1"}, {"c", big}}, half},
        {"stretches longer than a piece", {{"a", "12345"}, {"b", ""}, {"c", half}},
         {{"a", "1"}, {"b", half}, {"c", "1"}}, piece + piece},
        {"the first regions keep their lengths", {{"a", "same"}, {"b", "grown text"}},
         {{"a", "SAME"}, {"b", "short"}}, half},
        {"a region the source lacks moves with its stretch", {{"a", big}, {"c", ""}},
         {{"a", ""}, {"b", "kept"}, {"c", half}}, half},
    };
    // The texts carried: all that fit a piece, none, and the short ones.
    for (int64_t carry : {int64_t{buf_size}, int64_t{-1}, int64_t{buf_size / 4}})
        for (const auto &c : cases) {
            std::string what = std::string(c.what) + ", texts up to " + std::to_string(carry);
            std::string src = entries_file(c.src, c.between);
            std::vector<std::pair<const char *, std::string>> merged = c.dst;
            for (auto &m : merged)
                for (const auto &s : c.src)
                    if (!std::strcmp(m.first, s.first)) m.second = s.second;
            prepare(src, entries_file(c.dst, c.between));
            source_texts texts(src, carry);
            bool wrote = false;
            io_fault fault = {};
            ASSERT_EQ(run_moves(texts, &wrote, &fault), 0) << what;
            EXPECT_TRUE(wrote) << what;
            fill_the_rest(src);
            std::string got = destination(), want = entries_file(merged, c.between);
            size_t at = 0;
            while (at < got.size() && at < want.size() && got[at] == want[at]) at++;
            EXPECT_TRUE(got == want) << what << ": " << got.size() << " bytes for " << want.size()
                                     << ", the first different at " << at;
        }
}

TEST_F(Move, NothingMovesWithoutAChange) {
    prepare(entries_file({{"a", "new"}}), entries_file({{"a", "old"}}));
    std::string src = read_file(src_name), dst = read_file(dst_name);
    source_texts texts(src, 1 << 20);
    bool wrote = false;
    io_fault fault = {};
    EXPECT_EQ(run_moves(texts, &wrote, &fault), 0);
    EXPECT_FALSE(wrote);
    EXPECT_EQ(texts.made, 0);
    EXPECT_EQ(destination(), dst);
}

TEST_F(Move, AFailedReadWriteOrTextStopsTheMovesAndSaysWhich) {
    const std::string big(3 * buf_size, 'B'), half(buf_size / 2, 'h');
    const std::string src = entries_file({{"a", "1"}, {"b", big}, {"c", "1"}}, half);
    const std::string dst = entries_file({{"a", big}, {"b", "1"}, {"c", big}}, half);
    struct {
        const char *what;
        int read, write, text; // the failing call of each, 0 for none
        bool wrote;            // a byte was written before
    } cases[] = {
        {"the first read", 1, 0, 0, false},   {"a later read", 2, 0, 0, true},
        {"the first write", 0, 1, 0, false},  {"a later write", 0, 2, 0, true},
        {"the first text", 0, 0, 1, false},
    };
    for (const auto &c : cases) {
        prepare(src, dst);
        source_texts texts(src, 1 << 20);
        texts.fail_at = c.text;
        bool wrote = false;
        io_fault fault = {};
        plat_fail_read = c.read;
        plat_fail_write = c.write;
        EXPECT_EQ(run_moves(texts, &wrote, &fault), -1) << c.what;
        plat_fail_read = plat_fail_write = 0;
        EXPECT_EQ(wrote, c.wrote) << c.what;
        EXPECT_EQ(fault.text, c.text != 0) << c.what;
        if (!c.text) {
            EXPECT_EQ(fault.write, c.write != 0) << c.what;
            EXPECT_EQ(fault.err, EIO) << c.what;
            EXPECT_GE(fault.at, 0) << c.what;
            EXPECT_LT(fault.at, static_cast<int64_t>(dst.size()) + 2 * buf_size) << c.what;
        }
    }
}

} // namespace
