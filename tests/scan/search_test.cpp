// The marker search, called directly on temporary files.
#include "scan/search.h"

#include "platform.h"
#include "rewrite/job.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// A temporary file open for reading.
class search_fixture : public ::testing::Test {
  protected:
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override {
        if (fd >= 0) plat_close(fd);
        std::filesystem::remove_all(dir);
    }
    void open_bytes(const std::string &bytes) {
        if (fd >= 0) plat_close(fd);
        write_file(dir + "/file", bytes);
        fd = plat_open_read((dir + "/file").c_str());
    }

    std::string dir;
    int fd = -1;
};

// The marks of an entry found one search after the other, each through a
// window of its own of cap bytes.
forward_window::marks marks_one_by_one(int fd, size_t cap, int64_t p, const marker &text,
                                       const marker &start, const marker &end) {
    std::vector<char> buf(cap);
    forward_window w(fd, buf.data(), buf.size());
    forward_window::marks r;
    r.next = w.find(p, text, no_limit);
    int64_t bound = r.next < 0 ? no_limit : r.next - static_cast<int64_t>(text.len);
    r.s = w.find(p, start, bound);
    r.t = r.s < 0 ? -1 : w.find(r.s, end, bound);
    return r;
}

TEST_F(search_fixture, FindMarksGivesWhatTheSearchesOneByOneGive) {
    // Markers whose pivots are those of "<TEXT>", or stand inside it, or
    // overlap each other; one too long for the smallest window.
    const std::string sets[][2] = {
        {"<L>", "</L>"},  {"X", "T"},   {"EXT>", "<T"}, {"XT", "X"},
        {"<TEXT>", "T>"}, {"L<", "L<"}, {"<L", "XT>"},  {std::string(40, 'L'), "L"}};
    for (unsigned seed = 1; seed <= 80; seed++) {
        std::mt19937 rng(seed);
        const std::string &start = sets[seed % 8][0], &end = sets[seed % 8][1];
        const marker text("<TEXT>"), ms(start.c_str()), me(end.c_str());
        const std::string pieces[] = {"<TEXT>", start, end, "<TE", "XT>", "X", "T", "L"};
        std::string f;
        for (int i = 0; i < 300; i++)
            f += rng() % 3 ? pieces[rng() % 8] : std::string(rng() % 50, "ax"[rng() % 2]);
        open_bytes(f);
        for (size_t cap : {size_t(32), size_t(64), size_t(buf_size)}) {
            std::vector<char> buf(cap);
            forward_window w(fd, buf.data(), cap);
            // Forward from entry to entry, as a scan goes, with what the
            // searches before left in the window; blocks of either width.
            w.wide = seed % 4 < 2;
            for (int64_t p = 0; p <= static_cast<int64_t>(f.size());
                 p += 1 + static_cast<int64_t>(rng() % 40)) {
                w.keep = seed % 2 ? p : -1;
                forward_window::marks got = w.find_marks(p, text, ms, me);
                forward_window::marks want = marks_one_by_one(fd, cap, p, text, ms, me);
                ASSERT_EQ(got.next, want.next) << "seed " << seed << " cap " << cap << " at " << p;
                ASSERT_EQ(got.s, want.s) << "seed " << seed << " cap " << cap << " at " << p;
                ASSERT_EQ(got.t, want.t) << "seed " << seed << " cap " << cap << " at " << p;
            }
        }
    }
}

TEST_F(search_fixture, FindMarksStopsOnlyWhereTheWholeMarkerCanStand) {
    // Markers of one byte, of two, and of lengths around the fixed-size
    // compares; files full of their pivots without the bytes that follow
    // them, and of occurrences that differ from a marker in one byte, so
    // that the walk stops in vain and must go on. Each marker also stands
    // across the places where the window's pieces meet.
    const struct {
        const char *start, *end;
    } sets[] = {{"R", "Q"},          {"<R", "R>"},       {"<Re>", "</Re>"}, {"<Rus>", "</Rus>"},
                {"<Russian>", "</Russian>"}, {"<RussianRussian>", "</RussianRussian>"},
                {"<RussianRussianRu>", "</RussianRussianRu>"}};
    for (const auto &set : sets) {
        const marker text("<TEXT>"), ms(set.start), me(set.end);
        const std::string start = set.start, end = set.end;
        std::string near_start = start, near_end = end;
        near_start.back() ^= 1;
        near_end[0] ^= 1;
        const std::string pieces[] = {"<TEXT>", "</TEXT>", "<TEXT", "X>", start, end, near_start,
                                      near_end, "R", "RRRR", "Q", start.substr(0, start.size() / 2)};
        for (unsigned seed = 1; seed <= 20; seed++) {
            std::mt19937 rng(seed);
            std::string f;
            for (int i = 0; i < 200; i++)
                f += rng() % 2 ? pieces[rng() % 12] : std::string(rng() % 40, "aR"[rng() % 2]);
            open_bytes(f);
            for (size_t cap : {size_t(32), size_t(64), size_t(buf_size)}) {
                std::vector<char> buf(cap);
                forward_window w(fd, buf.data(), cap);
                w.wide = seed % 4 < 2;
                for (int64_t p = 0; p <= static_cast<int64_t>(f.size());
                     p += 1 + static_cast<int64_t>(rng() % 30)) {
                    w.keep = seed % 2 ? p : -1;
                    forward_window::marks got = w.find_marks(p, text, ms, me);
                    forward_window::marks want = marks_one_by_one(fd, cap, p, text, ms, me);
                    const std::string at = start + " seed " + std::to_string(seed) + " cap " +
                                           std::to_string(cap) + " at " + std::to_string(p);
                    ASSERT_EQ(got.next, want.next) << at;
                    ASSERT_EQ(got.s, want.s) << at;
                    ASSERT_EQ(got.t, want.t) << at;
                }
            }
        }
    }
}

TEST_F(search_fixture, FindAndFindNearGiveTheFirstWholeMarker) {
    // The same occurrences found by the search for one marker as by a
    // plain look at every position, for markers of every length that the
    // compares treat apart; and by the search for one that stands near,
    // within a limit, which compares the sixteen starts from its first on
    // in one go where the window holds them: the window's end and the
    // limit cut into those starts.
    std::mt19937 rng(7);
    std::string f;
    const char *alphabet = "<>/RuXab";
    for (int i = 0; i < 6000; i++) f += alphabet[rng() % 8];
    open_bytes(f);
    for (size_t len = 1; len <= 20; len++) {
        const std::string m_text = f.substr(1000 + 37 * len, len);
        const marker m(m_text.c_str());
        for (size_t cap : {size_t(64), size_t(buf_size)}) {
            std::vector<char> buf(cap);
            forward_window w(fd, buf.data(), buf.size());
            for (int64_t p = 0; p < 3000; p += 1 + static_cast<int64_t>(rng() % 200)) {
                size_t at = f.find(m_text, static_cast<size_t>(p));
                const int64_t want = at == std::string::npos ? -1 : static_cast<int64_t>(at + len);
                const int64_t limit = rng() % 2 ? no_limit : p + static_cast<int64_t>(rng() % 40);
                const std::string where = "length " + std::to_string(len) + " cap " +
                                          std::to_string(cap) + " at " + std::to_string(p) +
                                          " limit " + std::to_string(limit);
                // find_near with the window as the searches before left it,
                // then as find leaves it.
                ASSERT_EQ(w.find_near(p, m, limit), want > limit ? -1 : want) << where;
                ASSERT_EQ(w.find(p, m, no_limit), want) << where;
                ASSERT_EQ(w.find_near(p, m, limit), want > limit ? -1 : want) << where;
            }
        }
    }
}

} // namespace
