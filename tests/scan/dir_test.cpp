// Marker search and entry directories, called directly on temporary files.
#include "scan/dir.h"

#include "micro.h"
#include "model.h"
#include "platform.h"
#include "testutil.h"
#include "text/textdigest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>

namespace {

// A temporary file open for reading, work buffers, a fresh run log, and
// pieces as small as the work buffers, so that small files cross them.
class dir_fixture : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = make_temp_dir();
    }
    // The file and the log are closed before the directory is removed, since some platforms refuse
    // to delete a file that is still open.
    void TearDown() override {
        close_all();
        store_reset({&d});
        std::filesystem::remove_all(dir);
    }

    // Replaces the one scratch file and its log together: mode "w" empties the log, so log_lines
    // gives only what was logged since the last call. An earlier scan's file is closed and
    // overwritten here, and what a directory still answers afterwards comes from memory.
    int open_bytes(const std::string &bytes) {
        close_all();
        write_file(dir + "/file", bytes);
        fd = plat_open_read((dir + "/file").c_str());
        Log = fopen((dir + "/log").c_str(), "w");
        return fd;
    }
    // Can be called at any point and repeatedly: fd goes back to -1 and Log to null, and both are
    // tested before they are closed. open_bytes and TearDown both rely on this.
    void close_all() {
        if (fd >= 0) plat_close(fd);
        fd = -1;
        if (Log) fclose(Log);
        Log = nullptr;
    }
    // Log is usually still open when this reads the file by name, so a message is seen only once
    // it has reached the file.
    std::vector<std::string> log_lines() { return log_messages(read_file(dir + "/log")); }

    // The file's directory and listing: the log lines of get_dir and list_dir.
    // With ref_start and ref_end, the digests of the reference texts too.
    std::vector<std::string> scan(const std::string &bytes, const char *start, const char *end,
                                  int uu = 0, const char *ref_start = nullptr,
                                  const char *ref_end = nullptr) {
        open_bytes(bytes);
        // These are references to d.first and d.last, so this empties d's list and the new scan
        // starts a list of its own. The arena and d's counts are not reset here; a test that
        // checks the counts after a second scan calls store_reset first.
        first = last = nullptr;
        scan_options opts = small;
        // A null form adds no growth, which leaves extra at 0; with the byte form each high byte
        // of a text adds 5.
        opts.form = uu ? &byte_reference_form() : nullptr;
        opts.ref_start = ref_start;
        opts.ref_end = ref_end;
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so
        // cannot stand in a function that returns one.
        EXPECT_EQ(get_dir(fd, &d, start, end, opts), 0);
        // The listing goes into the same log behind the scan's messages, so an expected log has
        // the errors and warnings first, then one line per entry, then the total.
        list_dir(first);
        return log_lines();
    }

    std::string dir;
    int fd = -1;
    // Must stand before d, which is built on it: members are initialised in the order of their
    // declaration and destroyed in reverse.
    entry_arena arena;
    tag_dir d{arena};
    const scan_options small = [] {
        scan_options o;
        o.piece = buf_size;
        return o;
    }();
    // Short names for the ends of d's list, bound to d itself, so they follow whatever get_dir
    // stores there.
    tag_entry *&first = d.first, *&last = d.last;
};

// One file and the exact log that scan must give for it, messages and listing together; what names
// the case when it fails.
struct dir_case {
    const char *what;
    std::string file;
    std::vector<std::string> log;
};

TEST(TagHash, TellsANulByteAmongTheNameAloneAndHashesTheNameAlone) {
    // Every length up to three words, a NUL at every place or none, among
    // bytes whose arithmetic lies next to 0; a NUL and other bytes stand
    // behind the name and must count for neither answer.
    const char fillers[] = {'a', '\x01', '\x80', '\xFF', '\x7F'};
    // nul_at equal to n means that the name has no NUL. For n = 0 that is the only round, and it
    // checks the empty name.
    for (char fill : fillers)
        for (size_t n = 0; n <= 24; n++)
            for (size_t nul_at = 0; nul_at <= n; nul_at++) {
                std::string buf(n, fill);
                // Breaks up the run of equal bytes: places 1, 4, 7 and so on get 'a' + i, up to
                // 'w' at place 22, so no NUL is added by accident.
                for (size_t i = 0; i < n; i++)
                    if (i % 3 == 1) buf[i] = static_cast<char>('a' + i);
                if (nul_at < n) buf[nul_at] = '\0';
                // The length 9 is given because the literal holds NULs and would otherwise end at
                // its first byte. When the name has no NUL, one stands directly behind it, which
                // catches a word-wise look that reads past n.
                std::string behind = buf + std::string("\0\x01zz\0\0\0\0\0", 9);
                bool nul = false;
                const uint32_t h = tag_hash_nul(behind.data(), n, &nul);
                EXPECT_EQ(nul, nul_at < n) << n << " " << nul_at << " " << int(fill);
                // The name's own NUL counts towards the hash: buf is passed with its length, not
                // as a C string. Both functions must agree, as names hashed by one are compared
                // with names hashed by the other.
                EXPECT_EQ(h, tag_hash(buf.data(), n)) << n << " " << nul_at;
                // The same name before different bytes must hash the same; only the hash is
                // compared here, not the answer about the NUL.
                std::string other_behind = buf + "xyzxyzxyz";
                EXPECT_EQ(tag_hash_nul(other_behind.data(), n, &nul), h) << n << " " << nul_at;
            }
    // Names that differ in one byte or in their length hash apart.
    EXPECT_NE(tag_hash("menu_0000001"), tag_hash("menu_0000002"));
    EXPECT_NE(tag_hash("ab", 1), tag_hash("ab", 2));
}

// A listing line holds, in hexadecimal, the offset of the name, the offset of the text and the
// text's length, then the name. In e1 the name follows 11 bytes of "<TEXT><Tag>" (0000000B), and
// the text follows 7 bytes of "a</Tag>" and 3 of "<L>" at 21 (00000015), 3 bytes long. A second
// entry behind e1 has its name at 36 + 11 = 47 (0000002F).
TEST_F(dir_fixture, GetDirRecordsEntriesAndLogsWhatIsWrong) {
    const std::string e1 = "<TEXT><Tag>a</Tag><L>one</L></TEXT>\n"; // 36 bytes
    // One byte longer than the longest name that is accepted, 8185. The entry is dropped with an
    // error, and the next name is then found at 11 + 8186 + 6 + 8 + 11 = 8222, which is 0000201E.
    const std::string far_close = std::string(8186, 'n') + "</Tag>";
    // A missing start marker leaves both the text's offset and its length at 0, while a missing
    // end marker keeps the offset and gives length 0. Either way the entry stays in the listing
    // and in the total. Of three entries with one name, the second warns once and the third twice,
    // which makes three warnings.
    const dir_case cases[] = {
        {"no entry", "<Tag>a</Tag><L>x</L>", {"Total: 0"}},
        {"two entries",
         e1 + "<TEXT><Tag>bb</Tag><L></L></TEXT>",
         {"0000000B 00000015 00000003 a", "0000002F 0000003A 00000000 bb", "Total: 2"}},
        {"name of the longest length",
         "<TEXT><Tag>" + std::string(8185, 'n') + "</Tag><L>t</L>",
         {"0000000B 0000200D 00000001 " + std::string(8185, 'n'), "Total: 1"}},
        {"</Tag> one byte too far, then the scan goes on behind <Tag>",
         "<TEXT><Tag>" + far_close + "<L>t</L>" + e1,
         {"Error: </Tag> not found at 0000000B", "0000201E 00002028 00000003 a", "Total: 1"}},
        {"a NUL byte ends the look for </Tag>",
         std::string("<TEXT><Tag>a\0</Tag><L>t</L>", 27) + e1,
         {"Error: </Tag> not found at 0000000B", "00000026 00000030 00000003 a", "Total: 1"}},
        {"repeated names warn once per earlier entry",
         e1 + e1 + e1,
         {"Warning: Tag 'a' already exists", "Warning: Tag 'a' already exists",
          "Warning: Tag 'a' already exists", "0000000B 00000015 00000003 a",
          "0000002F 00000039 00000003 a", "00000053 0000005D 00000003 a", "Total: 3"}},
        {"an entry without the text between two with it",
         e1 + "<TEXT><Tag>b</Tag><M>x</M></TEXT>\n" + e1,
         {"get_dir: <L> not found", "get_dir: in tag 'b' at 0000002F",
          "Warning: Tag 'a' already exists", "0000000B 00000015 00000003 a",
          "0000002F 00000000 00000000 b", "00000051 0000005B 00000003 a", "Total: 3"}},
        {"an end marker only behind the next entry",
         "<TEXT><Tag>b</Tag><L>x</TEXT>\n" + e1,
         {"get_dir: </L> not found", "get_dir: in tag 'b' at 0000000B",
          "0000000B 00000015 00000000 b", "00000029 00000033 00000003 a", "Total: 2"}},
        {"a start marker missing in the last entry ends the scan",
         e1 + "<TEXT><Tag>b</Tag>",
         {"get_dir: <L> not found", "get_dir: in tag 'b' at 0000002F",
          "0000000B 00000015 00000003 a", "0000002F 00000000 00000000 b", "Total: 2"}},
        {"the start marker is looked for from behind <Tag>",
         "<TEXT><Tag>x<L>y</Tag></L>",
         {"0000000B 0000000F 00000007 x<L>y", "Total: 1"}},
    };
    for (const auto &c : cases) EXPECT_EQ(scan(c.file, "<L>", "</L>"), c.log) << c.what;
}

TEST_F(dir_fixture, GetDirCountsHighBytesOnlyWithUuencode) {
    // The first text has two high bytes, C8 and 80, and a plain x, so its growth is 2 * 5 = 10.
    // The second has 9000, which gives 45000 and is longer than one piece, so the count must carry
    // over from piece to piece.
    const std::string file = "<TEXT><Tag>a</Tag><L>\xC8x\x80</L><TEXT><Tag>b</Tag><L>" +
                             std::string(9000, '\xFF') + "</L>";
    scan(file, "<L>", "</L>", 1);
    // Stops the test here when an entry is missing, before the lines below follow the pointers.
    ASSERT_TRUE(first && first->next);
    EXPECT_EQ(first->extra, 10);
    EXPECT_EQ(first->next->extra, 45000);
    scan(file, "<L>", "</L>", 0);
    EXPECT_EQ(first->extra, 0);
}

// The reference texts of a directory's entries as the scan took them: each
// entry's text, or "(none)", found through its digest among the texts
// given.
std::vector<std::string> refs_of(const tag_dir &d, const std::vector<std::string> &texts) {
    std::vector<std::string> out;
    for (const tag_entry *e = d.first; e; e = e->next) {
        // "(none)" means that the scan took no digest for the entry, "(unknown)" that it took one
        // that matches none of the given texts. A wrong region therefore shows up as a difference
        // and is not mistaken for a missing one.
        std::string got = "(none)";
        if (e->flags & tag_has_ref) {
            got = "(unknown)";
            for (const std::string &t : texts)
                if (d.refs.get(e) == text_digest_of(t.data(), t.size())) got = t;
        }
        out.push_back(got);
    }
    return out;
}

TEST_F(dir_fixture, GetDirTakesTheReferenceTextsDigestsWhereTheTextsMarkersWouldBeFound) {
    // Longer than a piece of 8192 bytes. In the last case it runs from offset 8071 to 17071, so
    // its digest has to be put together from more than one piece.
    const std::string longer(9000, 'r');
    // An empty reference text differs from none: entry c has a digest, of no bytes, and entry d
    // has no digest at all. In the second case a's "</E>" lies behind the next "<TEXT>" and does
    // not count, while b gets "two" although it has no "<L>", and its first "</E>" ends the text.
    const struct {
        const char *what;
        std::string file;
        std::vector<std::string> refs;
    } cases[] = {
        {"before and behind the text, empty, none",
         "<TEXT><Tag>a</Tag><E>one</E><L>x</L></TEXT><TEXT><Tag>b</Tag><L>x</L><E>two</E>"
         "</TEXT><TEXT><Tag>c</Tag><E></E><L>x</L></TEXT><TEXT><Tag>d</Tag><L>x</L></TEXT>",
         {"one", "two", "", "(none)"}},
        {"the end marker only behind the next <TEXT>, and in an entry without a region",
         "<TEXT><Tag>a</Tag><E>one<L>x</L></TEXT><TEXT><Tag>b</Tag><E>two</E></E></TEXT>",
         {"(none)", "two"}},
        {"from behind <Tag> on, and across the pieces the file is read in",
         "<TEXT><Tag>a<E>in</Tag></E><L>x</L></TEXT>" + std::string(8000, ' ') +
             "<TEXT><Tag>b</Tag><L>x</L><E>" + longer + "</E>",
         {"in</Tag>", longer}},
    };
    for (const auto &c : cases) {
        scan(c.file, "<L>", "</L>", 0, "<E>", "</E>");
        EXPECT_TRUE(d.refs.taken) << c.what;
        EXPECT_EQ(refs_of(d, {"one", "two", "", "in</Tag>", longer}), c.refs) << c.what;
    }
    // Without the markers no digest is taken.
    scan(cases[0].file, "<L>", "</L>");
    EXPECT_FALSE(d.refs.taken);
    EXPECT_EQ(refs_of(d, {}), std::vector<std::string>(4, "(none)"));
}

TEST_F(dir_fixture, GetDirCountsItsEntriesWithAndWithoutATextRegion) {
    const std::string e1 = "<TEXT><Tag>a</Tag><L>one</L></TEXT>\n";
    // Four entries: the two copies of e1 have a text, b has another element in its place, and c
    // ends the file without one. Entries without a text count in entries but not in with_text.
    scan(e1 + "<TEXT><Tag>b</Tag><M>x</M></TEXT>\n" + e1 + "<TEXT><Tag>c</Tag>", "<L>", "</L>");
    EXPECT_EQ(d.entries, 4);
    EXPECT_EQ(d.with_text, 2);
    // A directory scanned again from empty counts afresh.
    store_reset({&d});
    scan(e1, "<L>", "</L>");
    EXPECT_EQ(d.entries, 1);
    EXPECT_EQ(d.with_text, 1);
}

TEST_F(dir_fixture, NameLenGivesTheLengthOfEveryName) {
    // 8185 is the longest name a scan accepts; 65534, 65535 and 70000 lie just below, at and above
    // the largest 16-bit number, where a length kept in two bytes would no longer fit.
    for (size_t len : {0, 1, 8185, 65534, 65535, 70000}) {
        std::string s(len, 'n');
        EXPECT_EQ(name_len(arena.new_name(s.data(), len)), len);
    }
}

TEST_F(dir_fixture, FindTagGivesTheFirstEntryWithATextRegion) {
    // The first "a" has no text and must be passed over, and of the two that have one the earlier
    // wins, so the answer is the second entry.
    scan("<TEXT><Tag>a</Tag></TEXT><TEXT><Tag>a</Tag><L>1</L><TEXT><Tag>a</Tag><L>2</L>", "<L>",
         "</L>");
    tag_entry *e = find_tag(d, "a", tag_hash("a"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e, first->next);
    EXPECT_EQ(find_tag(d, "b", tag_hash("b")), nullptr);
}

TEST_F(dir_fixture, FindTagGivesTheSameEntryWhateverWasLookedUpBefore) {
    // Repeated names and a name without any text, looked up in file order,
    // backwards and out of order.
    scan("<TEXT><Tag>a</Tag></TEXT><TEXT><Tag>a</Tag><L>1</L><TEXT><Tag>b</Tag><L>2</L>"
         "<TEXT><Tag>a</Tag><L>3</L><TEXT><Tag>c</Tag><L>4</L><TEXT><Tag>b</Tag><L>5</L>"
         "<TEXT><Tag>x</Tag></TEXT>",
         "<L>", "</L>");
    // In file order the entries are a without text, a, b, a, c, b, x. Each pointer is thus the
    // name's first entry with a text, and x has none, so its lookup gives null.
    const tag_entry *a = first->next, *b = a->next, *c = b->next->next;
    // Repeats, steps forward, steps back and a miss in the middle: an answer remembered from the
    // lookup before, or a search begun where that one ended, must not change the result.
    const struct {
        const char *name;
        const tag_entry *want;
    } lookups[] = {{"a", a}, {"a", a}, {"b", b}, {"a", a}, {"c", c}, {"b", b}, {"x", nullptr},
                   {"b", b}, {"c", c}, {"a", a}, {"b", b}, {"c", c}, {"c", c}, {"a", a}};
    for (const auto &l : lookups)
        EXPECT_EQ(find_tag(d, l.name, tag_hash(l.name)), l.want) << l.name;
}

TEST_F(dir_fixture, FindTagFindsEveryNameWhereverTheIndexWasSizedFromTheFileSoFar) {
    // Thousands of names in entries that are short at first, long in the
    // middle and short again, so that the index grows on estimates both too
    // small and too large; every tenth name stands twice.
    std::string file;
    const int count = 5000;
    for (int i = 0; i < count; i++) {
        // Entry 9 takes the name n8, entry 19 the name n18 and so on, so a repeated name directly
        // follows its first use.
        int id = i % 10 == 9 ? i - 1 : i;
        // Entries 1001 to 1999 have texts of 3000 bytes and the others 5, which shifts the number
        // of entries per byte of file twice.
        size_t len = i > 1000 && i < 2000 ? 3000 : 5;
        file += "<TEXT><Tag>n" + std::to_string(id) + "</Tag><L>" + std::string(len, 'x') +
                "</L></TEXT>\n";
    }
    open_bytes(file);
    // Called directly and not through scan, so the log holds only the warnings and no listing of
    // 5000 entries.
    ASSERT_EQ(get_dir(fd, &d, "<L>", "</L>", small), 0);
    const tag_entry *e = first;
    for (int i = 0; i < count; i++, e = e->next) {
        std::string name = "n" + std::to_string(i % 10 == 9 ? i - 1 : i);
        // A repeated name must lead to its first entry, which is the one just before.
        const tag_entry *want = i % 10 == 9 ? e->prev : e;
        ASSERT_EQ(find_tag(d, name.c_str(), tag_hash(name.c_str())), want) << name;
    }
    std::vector<std::string> log = log_lines();
    // One repeat in every ten entries gives 500 warnings, the first from entry 9 (n8) and the last
    // from entry 4999 (n4998).
    ASSERT_EQ(log.size(), static_cast<size_t>(count / 10));
    EXPECT_EQ(log[0], "Warning: Tag 'n8' already exists");
    EXPECT_EQ(log.back(), "Warning: Tag 'n4998' already exists");
}

TEST_F(dir_fixture, GetDirReportsAFailedRead) {
    std::string file;
    // 1000 entries of 37 bytes make 37000 bytes, several pieces, so that there is a second read to
    // fail.
    for (int i = 0; i < 1000; i++) file += "<TEXT><Tag>a</Tag><L>text</L></TEXT>\n";
    open_bytes(file);
    // The first piece is read and the second fails, which is why the message gives offset
    // 00002000, or 8192, the length of one piece.
    plat_fail_read = 2;
    EXPECT_EQ(get_dir(fd, &d, "<L>", "</L>", small), -1);
    // Cleared by hand, as this fixture's TearDown does not touch it.
    plat_fail_read = 0;
    std::vector<std::string> log = log_lines();
    ASSERT_FALSE(log.empty());
    // Only the last line is compared, because the repeated name "a" can have logged warnings
    // before the read failed.
    EXPECT_EQ(log.back(), "get_dir: read failed at 00002000: Input/output error");
}

// The directory's log lines as the model gives them, without their line
// ends, the extra of each entry, and its reference text with the markers
// ref_start and ref_end ("(none)" without one).
std::vector<std::string> model_dir(const std::string &f, const std::string &start,
                                   const std::string &end, bool uu, std::vector<int64_t> &extras,
                                   const std::string &ref_start, const std::string &ref_end,
                                   std::vector<std::string> &refs) {
    std::vector<std::string> log;
    std::vector<model_entry> dir = model_directory(f, start, end, log, ref_start, ref_end);
    // Same order as in scan: the messages of reading first, the listing behind them, so both logs
    // can be compared whole.
    model_listing(dir, log);
    for (std::string &line : log) line.pop_back();
    for (const model_entry &e : dir) {
        // The model counts the high bytes and the scan gives the growth, 5 for each, or 0 when no
        // form is set.
        extras.push_back(uu ? 5 * e.high : 0);
        refs.push_back(e.has_ref ? e.ref : "(none)");
    }
    return log;
}

TEST_F(dir_fixture, GetDirMatchesADirectReadingOfRandomFiles) {
    // Markers of their own, then markers that share bytes with "<TEXT>";
    // each seed takes the next set as its reference markers.
    const std::string sets[][2] = {
        {"<Lang>", "</Lang>"}, {"EXT>", "</T"}, {"X", "T"}, {"a<", "a<"}};
    for (unsigned seed = 1; seed <= 150; seed++) {
        std::mt19937 rng(seed);
        // Seed 3 takes the last set for its texts and wraps round to the first for its references.
        // In the last set the start and end markers are the same string.
        const std::string &start = sets[seed % 4][0], &end = sets[seed % 4][1];
        const std::string &ref_start = sets[(seed + 1) % 4][0], &ref_end = sets[(seed + 1) % 4][1];
        const std::string pieces[] = {"<TEXT>", "<Tag>",       "</Tag>",         start,
                                      end,      "<TEXT><Tag>", "</Tag>" + start, "n1",
                                      "n2",     "\xE9",        ref_start,        ref_end};
        std::string f;
        int count = 20 + static_cast<int>(rng() % 200);
        for (int i = 0; i < count; i++) {
            // Of 22 values, 0 to 9 add a single piece, 10 a NUL, 11 to 14 a whole entry, 15 to 18
            // a short run of one letter, 19 a run of 7000 to 9999 bytes, and 20 and 21 the
            // reference markers, pieces 10 and 11. Loose pieces make broken entries, and the long
            // runs push markers across the pieces read.
            unsigned r = rng() % 22;
            if (r >= 20)
                f += pieces[r - 10];
            else if (r < 11)
                f += r == 10 ? std::string(1, '\0') : pieces[r];
            else if (r < 15)
                f += std::string("<TEXT><Tag>n") + char('1' + rng() % 3) + "</Tag>" + start +
                     std::string(rng() % 3 ? rng() % 30 : 9000, '\xC0') + end;
            else if (r < 19)
                f += std::string(rng() % 40, static_cast<char>('a' + rng() % 3));
            else
                f += std::string(7000 + rng() % 3000, 'z');
        }
        bool uu = seed % 2;
        std::vector<int64_t> extras;
        std::vector<std::string> refs;
        std::vector<std::string> want =
            model_dir(f, start, end, uu, extras, ref_start, ref_end, refs);
        // Asserted before the entries are walked: the log lists them all, so equal logs mean
        // equally many entries, and extras[i] below stays within its bounds.
        ASSERT_EQ(scan(f, start.c_str(), end.c_str(), uu, ref_start.c_str(), ref_end.c_str()), want)
            << "seed " << seed;
        size_t i = 0;
        for (tag_entry *e = first; e; e = e->next, i++) ASSERT_EQ(e->extra, extras[i]) << seed;
        // The model's own texts serve as the candidates and as the expected result, so a digest of
        // any other text gives "(unknown)" or the wrong text and fails.
        EXPECT_EQ(refs_of(d, refs), refs) << "seed " << seed;
    }
}

TEST_F(dir_fixture, DirectoriesScannedOneAfterTheOtherKeepTheirOwnOrder) {
    // Two directories whose records follow each other in the arena, the
    // first of them across a block of records, walked both ways: each ends
    // at its own first and last entry, and keeps its own texts' growth.
    auto file = [](int n, const char *prefix) {
        std::string f;
        for (int i = 0; i < n; i++)
            f += "<TEXT><Tag>" + std::string(prefix) + std::to_string(i) + "</Tag><L>" +
                 std::string(static_cast<size_t>(i % 3), '\xC8') + "</L></TEXT>\n";
        return f;
    };
    // 5000 records fill more than one block; the 3 of the second directory then follow in the same
    // arena.
    const int counts[] = {5000, 3};
    tag_dir second{arena};
    scan_options uu = small;
    uu.form = &byte_reference_form();
    tag_dir *dirs[] = {&d, &second};
    for (int k = 0; k < 2; k++) {
        open_bytes(file(counts[k], k ? "b" : "a"));
        ASSERT_EQ(get_dir(fd, dirs[k], "<L>", "</L>", uu), 0);
    }
    // Checked only after both scans, so that damage done to the first directory by the second
    // would show.
    for (int k = 0; k < 2; k++) {
        const tag_dir &dk = *dirs[k];
        int n = 0;
        for (const tag_entry *e = dk.first; e; e = e->next, n++) {
            ASSERT_EQ(e->name, (k ? "b" : "a") + std::to_string(n));
            // Text i has i % 3 high bytes, so the growth runs 0, 5, 10 and starts again.
            ASSERT_EQ(e->extra, 5 * (n % 3)) << e->name;
        }
        EXPECT_EQ(n, counts[k]);
        // Counts back down from the number reached going forward; ending at 0 shows that both
        // directions hold the same number of entries.
        for (const tag_entry *e = dk.last; e; e = e->prev) n--;
        EXPECT_EQ(n, 0);
        EXPECT_EQ(dk.first->prev, nullptr);
        EXPECT_EQ(dk.last->next, nullptr);
    }
    // TearDown resets d alone, so the local directory is reset here while it still exists.
    store_reset({&second});
}

TEST_F(dir_fixture, DirectoriesOfTwoArenasKeepTheirRecordsApart) {
    // Two arenas hand out the same ids: each record reaches its neighbours
    // across blocks, its growth and its index through its own arena, and an
    // arena emptied leaves the other's records whole.
    auto file = [](const char *prefix) {
        std::string f;
        for (int i = 0; i < 5000; i++)
            f += "<TEXT><Tag>" + std::string(prefix) + std::to_string(i) + "</Tag><L>" +
                 std::string(static_cast<size_t>(i % 3), '\xC8') + "</L></TEXT>\n";
        return f;
    };
    entry_arena other_arena;
    tag_dir other{other_arena};
    scan_options uu = small;
    uu.form = &byte_reference_form();
    tag_dir *dirs[] = {&d, &other};
    for (int k = 0; k < 2; k++) {
        open_bytes(file(k ? "b" : "a"));
        ASSERT_EQ(get_dir(fd, dirs[k], "<L>", "</L>", uu), 0);
    }
    auto walk = [](const tag_dir &dk, const char *prefix) {
        uint32_t n = 0;
        for (const tag_entry *e = dk.first; e; e = e->next, n++) {
            // Ids start at 0 in each arena and follow file order, so id, place and the number in
            // the name agree, and entry(n) must give the very record the walk has reached.
            ASSERT_EQ(e->id, n);
            ASSERT_EQ(e->name, prefix + std::to_string(n));
            ASSERT_EQ(e->extra, 5 * (n % 3)) << e->name;
            ASSERT_EQ(dk.entry(n), e);
        }
        EXPECT_EQ(n, 5000u);
        for (const tag_entry *e = dk.last; e; e = e->prev) n--;
        EXPECT_EQ(n, 0u);
    };
    walk(d, "a");
    walk(other, "b");
    EXPECT_EQ(find_tag(d, "a4500", tag_hash("a4500")), d.entry(4500));
    // Both directories have an entry with id 4500; a lookup that went to the wrong arena would
    // find the other's name here.
    EXPECT_EQ(find_tag(d, "b4500", tag_hash("b4500")), nullptr);
    EXPECT_EQ(find_tag(other, "b4500", tag_hash("b4500")), other.entry(4500));
    // Resets the second directory and walks the first again, names, growth and links included, to
    // show that nothing of it was lost.
    store_reset({&other});
    walk(d, "a");
}

} // namespace
