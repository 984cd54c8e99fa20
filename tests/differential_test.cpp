// Runs the built tool on many generated source/destination pairs and
// compares the destination and the run log, byte for byte, with what a
// direct in-memory computation says they must be. The generator favours
// what breaks byte-level merges: odd markers, duplicate and missing tags,
// entries without the language element, stray "<TEXT>" and "<Tag>", NULs,
// high bytes, long texts and names around the 8192-byte buffers.
#include "model.h"
#include "pairs.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Generated pairs.

using marker_pair = std::pair<std::string, std::string>;

// Marker pairs that users write, and some that cut across the entry syntax:
// single bytes, the same byte twice, pieces of "<TEXT>" and "</Tag>".
marker_pair pick_markers(rng &r) {
    static const marker_pair fixed[] = {
        {"<German>", "</German>"},
        {"<English>", "</English>"},
        {"<Ru>", "</Ru>"},
        {"<Lang lang=\"fr\">", "</Lang>"},
        {"[", "]"},
        {"|", "|"},
        {"\xC4\xE5>", "</\xC4\xE5>"},
        {"ag>", "</T"},
        {"T>", "</"},
        {"e", "a"},
    };
    if (r.chance(75)) return fixed[r.below(sizeof fixed / sizeof fixed[0])];
    static const char alphabet[] = "<>/|[]#=_-abcLT\xC0\xE9";
    auto word = [&](size_t n) {
        std::string w;
        while (w.size() < n) w += alphabet[r.below(sizeof alphabet - 1)];
        return w;
    };
    std::string start = word(r.range(1, 5));
    if (r.chance(50)) return {start, "</" + start.substr(1)};
    return {start, word(r.range(1, 5))};
}

std::string bytes(rng &r, size_t n) {
    static const char plain[] = "abcdefghij klmnopqrstuvwxyz ABCDEFG .,:!?'\"&;<>/";
    std::string t;
    t.reserve(n);
    while (t.size() < n) {
        size_t k = r.below(100);
        if (k < 22)
            t += static_cast<char>(0x80 + r.below(128));
        else if (k == 22 && r.chance(10))
            t += '\0';
        else if (k == 23)
            t += '\n';
        else if (k < 27) {
            // Characters of two, three and four bytes in UTF-8.
            static const char *const chars[] = {"\xC3\xA9", "\xD0\x96", "\xE2\x82\xAC",
                                                "\xF0\x9F\x98\x80"};
            t += chars[r.below(4)];
        }
        else
            t += plain[r.below(sizeof plain - 1)];
    }
    return t;
}

struct profile {
    size_t min_entries, max_entries, max_text, max_filler;
    unsigned long_text_pct, long_filler_pct, long_name_pct;
};

// A pool of tag names shared by both files, so that tags match, repeat and
// go missing on either side.
std::vector<std::string> name_pool(rng &r, const profile &p) {
    std::vector<std::string> pool;
    size_t n = r.range(1, p.max_entries);
    for (size_t i = 0; i < n; i++) {
        size_t k = r.below(100);
        if (r.chance(p.long_name_pct))
            // Around the longest name whose "</Tag>" ends within the 8191
            // bytes read behind "<Tag>".
            pool.push_back(std::string(r.range(8184, 8187), 'N'));
        else if (k < 70)
            pool.push_back("t_" + std::to_string(i));
        else if (k < 80)
            pool.push_back("n\xC8\xE9" + std::to_string(i));
        else if (k < 84)
            pool.push_back("");
        else if (k < 88)
            pool.push_back(" spaced " + std::to_string(i) + " ");
        else if (k < 90)
            pool.push_back(std::string("nul\0", 4) + std::to_string(i));
        else
            pool.push_back("menu.item-" + std::to_string(i));
    }
    return pool;
}

std::string element(rng &r, const marker_pair &m, const profile &p) {
    size_t len = r.chance(p.long_text_pct) ? r.range(8000, 20000) : r.range(0, p.max_text);
    return m.first + bytes(r, len) + m.second;
}

// The reference texts of a case with ref_lang: their markers, and for
// every name of the pool two texts, of which both files mostly take the
// first, so that reference texts are mostly the same and sometimes not.
// Their choices come from a generator of their own, so that a case without
// them is the case it was before ref_lang.
struct references {
    rng r;
    marker_pair m;
    std::vector<std::string> texts[2];

    // The reference element of an entry of name i: mostly whole, now and
    // then empty, cut short, or none.
    std::string element(size_t i) {
        size_t k = r.below(100);
        if (k < 10) return "";
        if (k < 14) return m.first + m.second;
        if (k < 18) return m.first + texts[0][i];
        return m.first + texts[r.chance(75) ? 0 : 1][i] + m.second;
    }
};

std::string make_file(rng &r, const std::vector<std::string> &pool, const marker_pair &own,
                      const std::vector<marker_pair> &others, const profile &p,
                      references *refs = nullptr) {
    std::string f;
    if (r.chance(80)) f += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TEXTS>\n";
    size_t n = r.range(p.min_entries, p.max_entries);
    for (size_t i = 0; i < n; i++) {
        if (r.chance(4)) f += "<TEXT>" + bytes(r, r.range(0, 20));
        if (r.chance(4)) f += "<Tag>" + bytes(r, r.range(0, 40));
        std::vector<std::string> parts;
        size_t k = r.below(100);
        if (k < 85)
            parts.push_back(element(r, own, p));
        else if (k < 88)
            parts.push_back(own.first + bytes(r, r.range(0, 30)));
        else if (k < 91)
            parts.push_back(bytes(r, r.range(0, 30)) + own.second);
        for (size_t j = r.below(3); j > 0; j--)
            parts.push_back(element(r, others[r.below(others.size())], p));
        size_t name = r.below(pool.size());
        if (refs)
            parts.insert(parts.begin() + static_cast<long>(refs->r.below(parts.size() + 1)),
                         refs->element(name));
        for (size_t j = parts.size(); j > 1; j--) std::swap(parts[j - 1], parts[r.below(j)]);
        f += "<TEXT>\n  <Tag>" + pool[name] + "</Tag>\n";
        for (const std::string &e : parts) f += "  " + e + "\n";
        f += "</TEXT>\n";
        if (r.chance(p.long_filler_pct)) f += bytes(r, r.range(0, p.max_filler));
    }
    if (r.chance(80)) f += "</TEXTS>\n";
    return f;
}

struct pair_case {
    model_settings st;
    std::string src, dst;
};

pair_case make_case(uint64_t seed, const profile &p) {
    rng r{seed};
    pair_case c;
    marker_pair in = pick_markers(r), out = r.chance(40) ? in : pick_markers(r);
    c.st.in_start = in.first;
    c.st.in_end = in.second;
    c.st.out_start = out.first;
    c.st.out_end = out.second;
    c.st.tab = r.chance(50);
    c.st.uu = r.chance(50);
    c.st.utf8 = r.chance(25);
    std::vector<std::string> pool = name_pool(r, p);
    std::vector<marker_pair> others = {in, out, {"<Comment>", "</Comment>"}};
    // Two cases in five compare reference texts: markers of their own, now
    // and then those of the texts.
    references refs{rng{seed ^ 0x5DEECE66Du}, {}, {}};
    const bool compared = refs.r.chance(40);
    if (compared) {
        refs.m = refs.r.chance(15) ? in : pick_markers(refs.r);
        c.st.ref_start = refs.m.first;
        c.st.ref_end = refs.m.second;
        c.st.keep = refs.r.chance(50);
        for (auto &t : refs.texts)
            for (size_t i = 0; i < pool.size(); i++)
                t.push_back(bytes(refs.r, refs.r.range(0, 30)));
    }
    c.src = make_file(r, pool, in, others, p, compared ? &refs : nullptr);
    c.dst = make_file(r, pool, out, others, p, compared ? &refs : nullptr);
    // One case in three reads its texts in a code page, or converts them
    // between the sets that the files declare. The choices come from a
    // generator of their own, so that the other cases stay what they were.
    rng sets{seed ^ 0x2545F4914F6CDD1Du};
    if (sets.chance(35)) {
        static const char *const names[] = {"windows-1251", "koi8-r",     "iso-8859-1", "cp866",
                                            "windows-1252", "iso-8859-5", "utf-8"};
        auto pick = [&sets] { return std::string(names[sets.below(7)]); };
        std::string page = pick();
        c.st.utf8 = page == "utf-8";
        c.st.page = c.st.utf8 ? "" : page;
        c.st.transcode = sets.chance(60);
        const std::string utf8 = "encoding=\"utf-8\"";
        for (std::string *f : {&c.src, &c.dst})
            if (f->compare(0, 5, "<?xml") == 0 && sets.chance(80))
                f->replace(f->find(utf8) + 10, 5, pick());
    }
    // One case in three runs checks on the copied texts, half of them
    // keeping the texts that fail one, from a generator of their own too.
    rng checks{seed ^ 0x9E3779B97F4A7C15u};
    if (checks.chance(35)) {
        static const char *const words[] = {"all", "entities", "markup,whitespace",
                                            "untranslated,printf,braces"};
        c.st.check = words[checks.below(4)];
        c.st.check_keep = checks.chance(50);
    }
    return c;
}


// ---------------------------------------------------------------------------
// Running the tool on a case and comparing.

std::string first_difference(const std::string &want, const std::string &got) {
    size_t i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i]) i++;
    return "lengths " + std::to_string(want.size()) + " and " + std::to_string(got.size()) +
           ", first difference at byte " + std::to_string(i);
}

// Runs the tool in dir on the case; returns an empty string when the tool's
// destination, log and status are what the model says, else what differs.
std::string check(const std::string &dir, const pair_case &c) {
    write_file(dir + "/retextor.ini", model_settings_file(c.st));
    write_file(dir + "/source.xml", c.src);
    write_file(dir + "/destination.xml", c.dst);
    unlink((dir + "/retextor.log").c_str());
    run_result run = run_tool(dir, {"source.xml", "destination.xml"});
    model_outcome want = model_merge(c.src, c.dst, c.st);

    if (run.status != want.status)
        return "exit status " + std::to_string(run.status) + "\n" + run.err;
    std::string got = read_file(dir + "/destination.xml");
    if (got != want.dst) return "destination differs: " + first_difference(want.dst, got);
    if (run.out.find("Error!") != std::string::npos) return "copy check on the console";

    std::vector<std::string> log = log_messages_whole(read_file(dir + "/retextor.log"));
    size_t from = 0;
    while (from < log.size() && log[from] != "source:\n") from++;
    log.erase(log.begin(), log.begin() + static_cast<long>(from));
    for (size_t i = 0; i < want.log.size() || i < log.size(); i++) {
        std::string w = i < want.log.size() ? want.log[i] : "(nothing)\n";
        std::string g = i < log.size() ? log[i] : "(nothing)\n";
        if (w != g) return "log message " + std::to_string(i) + ": expected " + w + "got " + g;
    }
    return "";
}

// Writes a failing case beside the tool so that it can be rerun by hand.
std::string keep_case(const std::string &dir, uint64_t seed, const pair_case &c) {
    std::string where = dir + "/case-" + std::to_string(seed);
    std::filesystem::create_directory(where);
    write_file(where + "/retextor.ini", model_settings_file(c.st));
    write_file(where + "/source.xml", c.src);
    write_file(where + "/destination.xml", c.dst);
    write_file(where + "/expected.xml", model_merge(c.src, c.dst, c.st).dst);
    return where;
}

// Checks the cases of count seeds from first_seed; stops at the first that
// fails and keeps it.
void run_cases(uint64_t first_seed, size_t count, const profile &p) {
    std::string dir = tool_dir(nullptr);
    for (uint64_t seed = first_seed; seed < first_seed + count; seed++) {
        pair_case c = make_case(seed, p);
        std::string diff = check(dir, c);
        if (!diff.empty())
            FAIL() << "seed " << seed << ": " << diff << "\ncase kept in "
                   << keep_case(dir, seed, c);
    }
    std::filesystem::remove_all(dir);
}

} // namespace

TEST(Differential, HandWrittenPairGivesTheExpectedDestination) {
    pair_case c;
    c.st = {"<De>", "</De>", "<De>", "</De>", true, true, false, "", "", false, "", false, "", false};
    c.src = "<TEXT><Tag>a</Tag><De>x\xC8y</De></TEXT>\n"
            "<TEXT><Tag>b</Tag><En>none</En></TEXT>\n"
            "<TEXT><Tag>b</Tag><De>B2</De></TEXT>\n"
            "<TEXT><Tag>c</Tag><De>C</De></TEXT>\n";
    c.dst = "<TEXT><Tag>b</Tag><De>old</De></TEXT>\n"
            "<TEXT><Tag>a</Tag><En>lacks</En></TEXT>\n"
            "<TEXT><Tag>a</Tag><De></De></TEXT>\n"
            "<TEXT><Tag>stray<TEXT><Tag>z</Tag><De>keep</De></TEXT>\n";
    const std::string expected = "<TEXT><Tag>b</Tag><De>[TAB]B2</De></TEXT>\n"
                                 "<TEXT><Tag>a</Tag><En>lacks</En></TEXT>\n"
                                 "<TEXT><Tag>a</Tag><De>[TAB]x&#200;y</De></TEXT>\n"
                                 "<TEXT><Tag>stray<TEXT><Tag>z</Tag><De>keep</De></TEXT>\n";
    model_outcome model = model_merge(c.src, c.dst, c.st);
    EXPECT_EQ(model.dst, expected);
    std::vector<std::string> pass(model.log.end() - 6, model.log.end());
    EXPECT_EQ(pass,
              (std::vector<std::string>{"Tag 'z' not found in the source\n", "<Tag>a\n",
                                        "break at [1]d2=8\n", "<Tag>b\n", "break at [1]d2=2\n",
                                        "Warning: Tag 'c' absents at destination\n"}));
    std::string dir = tool_dir(nullptr);
    EXPECT_EQ(check(dir, c), "");
    std::filesystem::remove_all(dir);
}

TEST(Differential, ToolMatchesTheModelOnSmallRandomPairs) {
    run_cases(1, 300, {0, 12, 120, 3000, 0, 10, 0});
}

TEST(Differential, ToolMatchesTheModelAcrossBufferBoundaries) {
    run_cases(100001, 24, {4, 10, 400, 12000, 25, 40, 10});
}

TEST(Differential, ToolMatchesTheModelOnPairsOfManyEntries) {
    // Hundreds of entries: many pieces of moved stretches and new texts per
    // write, source reads beyond one window, in both directions.
    run_cases(200001, 16, {200, 600, 700, 200, 1, 5, 0});
}

TEST(Differential, ToolMatchesTheModelOnTheBenchmarksPairs) {
    // The benchmarks' pairs, fresh, merged already and merged but for the
    // last shared tag, so that what they time is a correct merge, with the
    // reference texts compared and without.
    std::string dir = tool_dir(nullptr);
    std::string src_path = dir + "/gen-src.xml", dst_path = dir + "/gen-dst.xml";
    const unsigned n = 300;
    unsigned last = write_pair(n, 5, nullptr, nullptr, false, UINT_MAX);
    const struct {
        bool merged;
        unsigned keep;
    } states[] = {{false, UINT_MAX}, {true, UINT_MAX}, {true, last}};
    for (const auto &s : states) {
        FILE *src = fopen(src_path.c_str(), "wb"), *dst = fopen(dst_path.c_str(), "wb");
        ASSERT_TRUE(src && dst);
        write_pair(n, 5, src, dst, s.merged, s.keep);
        ASSERT_EQ(fclose(src) | fclose(dst), 0);
        pair_case c;
        c.st = {"<Russian>", "</Russian>", "<Russian>", "</Russian>", !s.merged,
                !s.merged,   false,        "",          "",           false,
                "",          false,        "",          false};
        c.src = read_file(src_path);
        c.dst = read_file(dst_path);
        EXPECT_EQ(check(dir, c), "") << "merged " << s.merged << ", keep " << s.keep;
        // With the English compared, as the benchmark's case does.
        c.st.ref_start = "<English>";
        c.st.ref_end = "</English>";
        EXPECT_EQ(check(dir, c), "") << "merged " << s.merged << ", keep " << s.keep << ", ref";
    }
    std::filesystem::remove_all(dir);
}

TEST(Differential, ToolMatchesTheModelOnPairsOfSeveralMegabytes) {
    // Thousands of entries: files that the scans, the moves and the source
    // reads go through in several pieces of a megabyte.
    run_cases(300001, 3, {1500, 3000, 1500, 2500, 5, 5, 0});
}
