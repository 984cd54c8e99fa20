// Runs the built tool on many generated source/destination pairs and
// compares the destination and the run log, byte for byte, with what a
// direct in-memory computation says they must be. The generator favours
// what breaks byte-level merges: odd markers, duplicate and missing tags,
// entries without the language element, stray "<TEXT>" and "<Tag>", NULs,
// high bytes, long texts and names around the 8192-byte buffers.
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// The expected result, computed on whole files in memory.

struct settings {
    std::string in_start, in_end, out_start, out_end;
    bool tab = false, uu = false;
};

struct entry {
    std::string name;
    size_t tag_off = 0;
    bool has_region = false;
    size_t text_off = 0, text_len = 0;
    bool used = false;
};

const std::string text1 = "<TEXT>", text2 = "<Tag>", text3 = "</Tag>";
const size_t window = 8192;

std::string hex(size_t v, int width = 1) {
    char b[32];
    snprintf(b, sizeof b, "%0*zX", width, v);
    return b;
}

std::string hex8(size_t v) {
    return hex(v, 8);
}

// Position just behind the first m at or after off, or npos.
size_t behind(const std::string &f, size_t off, const std::string &m) {
    size_t p = off > f.size() ? std::string::npos : f.find(m, off);
    return p == std::string::npos ? p : p + m.size();
}

// The entry directory of f and the messages that building it logs. The
// language markers of an entry must end at or before the entry's bound: the
// next "<TEXT>" behind its "<Tag>", or the end of the file.
std::vector<entry> directory(const std::string &f, const std::string &start, const std::string &end,
                             std::vector<std::string> &log) {
    std::vector<entry> dir;
    size_t off = 0;
    for (;;) {
        size_t a = behind(f, off, text1);
        if (a == std::string::npos) break;
        off = behind(f, a, text2);
        if (off == std::string::npos) break;
        std::string look = f.substr(off, window - 1);
        look = look.substr(0, look.find('\0'));
        size_t close = look.find(text3);
        if (close == std::string::npos) {
            log.push_back("Error: </Tag> not found at " + hex8(off) + "\n");
            continue;
        }
        entry e;
        e.name = look.substr(0, close);
        e.tag_off = off;
        for (const entry &d : dir)
            if (d.name == e.name) log.push_back("Warning: Tag '" + e.name + "' already exists\n");
        size_t bound = f.find(text1, off);
        if (bound == std::string::npos) bound = f.size();
        size_t s = behind(f, off, start);
        bool has_start = s != std::string::npos && s <= bound;
        size_t t = has_start ? behind(f, s, end) : std::string::npos;
        if (has_start) e.text_off = s;
        if (t == std::string::npos || t > bound) {
            log.push_back("get_dir: " + (has_start ? end : start) + " not found\n");
            log.push_back("get_dir: in tag '" + e.name + "' at " + hex8(e.tag_off) + "\n");
            dir.push_back(e);
            off = bound;
            continue;
        }
        e.has_region = true;
        e.text_len = t - s - end.size();
        dir.push_back(e);
        off = t;
    }
    return dir;
}

void listing(const std::vector<entry> &dir, std::vector<std::string> &log) {
    for (const entry &e : dir)
        log.push_back(hex8(e.tag_off) + " " + hex8(e.text_off) + " " + hex8(e.text_len) + " " +
                      e.name + "\n");
    log.push_back("Total: " + std::to_string(dir.size()) + "\n");
}

// What the copy of one text into its region logs: a line per flush of the
// full output buffer, and the break when the source text runs out. The
// prefix is written apart and does not count here.
void copy_lines(const std::string &text, const settings &st, std::vector<std::string> &log) {
    size_t d2 = text.size(), al1 = text.size(), cl1 = 0, bl1 = 0, cl2 = 0, taken = 0;
    if (st.uu)
        for (unsigned char c : text) d2 += c >= 0x80 ? 5 : 0;
    while (d2 != 0) {
        if (al1 == 0 && cl1 == bl1) {
            log.push_back("break at [1]d2=" + std::to_string(d2) + "\n");
            break;
        }
        if (cl1 == bl1) {
            bl1 = std::min(al1, window);
            cl1 = 0;
            al1 = al1 >= window ? al1 - window : 0;
        }
        size_t n = st.uu ? 1 : std::min(bl1 - cl1, window - cl2);
        if (st.uu)
            cl2 += static_cast<unsigned char>(text[taken]) >= 0x80 ? 6 : 1;
        else
            cl2 += n;
        cl1 += n;
        taken += n;
        if (cl2 >= window - 9) {
            log.push_back("write bytes: " + std::to_string(cl2) + "(0x" + hex(cl2) + ")\n");
            d2 -= cl2;
            cl2 = 0;
        }
    }
}

std::string encoded(const std::string &text, bool uu) {
    if (!uu) return text;
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            char b[8];
            snprintf(b, sizeof b, "&#%03d;", c);
            out += b;
        }
    }
    return out;
}

struct outcome {
    std::string dst;
    std::vector<std::string> log; // messages from "source:" on
    int status = 0;
};

// A file with entries none of which has a region names the wrong markers:
// logged, and the run ends with status 1 before the pass. file is the name
// the tool is given.
bool markers_nowhere(const std::vector<entry> &dir, const char *file, const std::string &start,
                     const std::string &end, outcome &r) {
    for (const entry &e : dir)
        if (e.has_region) return false;
    if (dir.empty()) return false;
    r.log.push_back("None of the " + std::to_string(dir.size()) + " entries of " + file +
                    " holds " + start + " and " + end + "; nothing changed\n");
    r.status = 1;
    return true;
}

// The destination after the merge, and the run's log from "source:" on.
outcome merge(const std::string &src, const std::string &dst, const settings &st) {
    outcome r;
    r.log.push_back("source:\n");
    std::vector<entry> sdir = directory(src, st.in_start, st.in_end, r.log);
    listing(sdir, r.log);
    r.log.push_back("destination:\n");
    std::vector<entry> ddir = directory(dst, st.out_start, st.out_end, r.log);
    listing(ddir, r.log);
    bool nowhere = markers_nowhere(sdir, "source.xml", st.in_start, st.in_end, r);
    nowhere |= markers_nowhere(ddir, "destination.xml", st.out_start, st.out_end, r);
    if (nowhere) {
        r.dst = dst;
        return r;
    }

    std::map<std::string, size_t> first;
    for (size_t i = 0; i < sdir.size(); i++)
        if (sdir[i].has_region) first.emplace(sdir[i].name, i);

    std::vector<std::string> texts(ddir.size());
    std::vector<bool> replaced(ddir.size());
    for (size_t i = ddir.size(); i-- > 0;) {
        const entry &d = ddir[i];
        if (!d.has_region) continue;
        auto m = first.find(d.name);
        if (m == first.end()) {
            r.log.push_back("Tag '" + d.name + "' not found in the source\n");
            continue;
        }
        entry &s = sdir[m->second];
        std::string text = src.substr(s.text_off, s.text_len);
        r.log.push_back("<Tag>" + d.name + "\n");
        copy_lines(text, st, r.log);
        texts[i] = (st.tab ? "[TAB]" : "") + encoded(text, st.uu);
        replaced[i] = true;
        s.used = true;
    }
    for (const entry &s : sdir)
        if (s.has_region && !s.used)
            r.log.push_back("Warning: Tag '" + s.name + "' absents at destination\n");

    size_t at = 0;
    for (size_t i = 0; i < ddir.size(); i++) {
        if (!replaced[i]) continue;
        r.dst += dst.substr(at, ddir[i].text_off - at) + texts[i];
        at = ddir[i].text_off + ddir[i].text_len;
    }
    r.dst += dst.substr(at);
    return r;
}

// ---------------------------------------------------------------------------
// The run log's messages, without their time-stamp prefixes. A message ends
// where the next line starts with a prefix, so tag names that hold line
// ends stay within their message.

bool prefix_at(const std::string &t, size_t i, size_t &len) {
    const char *shape = "dd/dd/dddd dd:dd:dd [";
    size_t k = 0;
    for (; shape[k]; k++) {
        if (i + k >= t.size()) return false;
        char c = t[i + k];
        if (shape[k] == 'd' ? !(c >= '0' && c <= '9') : c != shape[k]) return false;
    }
    while (i + k < t.size() && t[i + k] >= '0' && t[i + k] <= '9') k++;
    if (t.compare(i + k, 2, "] ") != 0) return false;
    len = k + 2;
    return true;
}

std::vector<std::string> messages(const std::string &t) {
    std::vector<std::string> out;
    size_t len = 0;
    for (size_t i = 0; i < t.size();) {
        size_t body = prefix_at(t, i, len) ? i + len : i, j = body;
        for (;;) {
            j = t.find('\n', j);
            if (j == std::string::npos || prefix_at(t, j + 1, len)) break;
            j++;
        }
        size_t stop = j == std::string::npos ? t.size() : j + 1;
        out.push_back(t.substr(body, stop - body));
        i = stop;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Generated pairs.

struct rng {
    uint64_t s;
    uint64_t next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    size_t below(size_t n) { return n ? static_cast<size_t>(next() % n) : 0; }
    size_t range(size_t lo, size_t hi) { return lo + below(hi - lo + 1); }
    bool chance(unsigned percent) { return below(100) < percent; }
};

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

std::string make_file(rng &r, const std::vector<std::string> &pool, const marker_pair &own,
                      const std::vector<marker_pair> &others, const profile &p) {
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
        for (size_t j = parts.size(); j > 1; j--) std::swap(parts[j - 1], parts[r.below(j)]);
        f += "<TEXT>\n  <Tag>" + pool[r.below(pool.size())] + "</Tag>\n";
        for (const std::string &e : parts) f += "  " + e + "\n";
        f += "</TEXT>\n";
        if (r.chance(p.long_filler_pct)) f += bytes(r, r.range(0, p.max_filler));
    }
    if (r.chance(80)) f += "</TEXTS>\n";
    return f;
}

struct pair_case {
    settings st;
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
    std::vector<std::string> pool = name_pool(r, p);
    std::vector<marker_pair> others = {in, out, {"<Comment>", "</Comment>"}};
    c.src = make_file(r, pool, in, others, p);
    c.dst = make_file(r, pool, out, others, p);
    return c;
}

std::string settings_text(const settings &st) {
    return "in_lang=" + st.in_start + "," + st.in_end + "\nout_lang=" + st.out_start + "," +
           st.out_end + "\ninsert_tab=" + (st.tab ? "1" : "0") +
           "\nuuencode=" + (st.uu ? "1" : "0") + "\n";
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
    write_file(dir + "/retextor.ini", settings_text(c.st));
    write_file(dir + "/source.xml", c.src);
    write_file(dir + "/destination.xml", c.dst);
    unlink((dir + "/retextor.log").c_str());
    run_result run = run_tool(dir, {"source.xml", "destination.xml"});
    outcome want = merge(c.src, c.dst, c.st);

    if (run.status != want.status)
        return "exit status " + std::to_string(run.status) + "\n" + run.err;
    std::string got = read_file(dir + "/destination.xml");
    if (got != want.dst) return "destination differs: " + first_difference(want.dst, got);
    if (run.out.find("Error!") != std::string::npos) return "copy check on the console";

    std::vector<std::string> log = messages(read_file(dir + "/retextor.log"));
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
    mkdir(where.c_str(), 0755);
    write_file(where + "/retextor.ini", settings_text(c.st));
    write_file(where + "/source.xml", c.src);
    write_file(where + "/destination.xml", c.dst);
    write_file(where + "/expected.xml", merge(c.src, c.dst, c.st).dst);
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
    c.st = {"<De>", "</De>", "<De>", "</De>", true, true};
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
    outcome model = merge(c.src, c.dst, c.st);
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
