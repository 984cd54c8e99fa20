// The checks on copied texts: a table of texts for each check, compared
// piece by piece, then through the built tool with and without reference
// texts, with check_action, uuencode, a code page and fail_on.
#include "check/checks.h"
#include "platform.h"
#include "scan/dir.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// What check k finds in copied against reference, both fed in pieces of
// piece bytes (0: whole).
std::string finding(int k, const std::string &copied, const std::string &reference, bool with_ref,
                    size_t piece) {
    // The mask has the bit of check k alone, so facts that other checks collect cannot influence
    // the result.
    text_facts c(1u << k, 0), r(1u << k, 0);
    for (const auto &p : {std::make_pair(&c, &copied), std::make_pair(&r, &reference)}) {
        const std::string &s = *p.second;
        // Piece 0 makes the step the whole text. For an empty text the loop does not run at all,
        // and end() is the one call its facts get.
        const size_t step = piece ? piece : std::max<size_t>(s.size(), 1);
        for (size_t at = 0; at < s.size(); at += step)
            p.first->feed(s.data() + at, std::min(step, s.size() - at));
        // Pieces do not tell which one is the last. Facts that depend on the text's end, such as a
        // brace left open or the trailing whitespace, need this call before the comparison.
        p.first->end();
    }
    return compare_facts(k, c, r, with_ref);
}

// One text against its reference. detail is compared with the finding in full, so its wording and
// offsets must match exactly.
struct check_case {
    int check;
    std::string copied, reference;
    std::string detail; // "" when the text passes
    bool with_ref = true;
};

// 8190 bytes put what follows across offset 8192: in pad + "{0}" the '{' and '0' lie before it and
// the '}' behind. A piece size of 8192 therefore cuts the placeholder in two. It has to be defined
// before cases, which is built from it when the program starts.
const std::string pad(8190, 'x');

// Passing rows show what a check ignores: printf takes %i for %d and disregards width and
// precision, but not the length in %ld. Numbered placeholders are matched by argument, so "%2$d et
// %1$s" fits "%s and %d". Markup ignores attribute values and takes <br/> for <br>. Offsets in
// details count from the text's start: behind pad the '&' is at 8190, which is 1FFE. With with_ref
// false a text equal to its reference passes, while an empty one still fails.
const std::vector<check_case> cases = {
    {check_printf, "%s of %d", "%s von %d", ""},
    {check_printf, "%d files", "%s files", "%d where the reference has %s"},
    {check_printf, "%1$s et %2$d", "%s and %d", ""},
    {check_printf, "%2$s et %1$d", "%s and %d", "%2$s where the reference has %s"},
    {check_printf, "%2$d et %1$s", "%s and %d", ""},
    {check_printf, "100%% sur %s", "%s 100%%", ""},
    {check_printf, "%%d", "%d", "no %d where the reference has one"},
    {check_printf, "%5.2f km", "%.1f km", ""},
    {check_printf, "%i", "%d", ""},
    {check_printf, "%ld", "%d", "%ld where the reference has %d"},
    {check_printf, "50 % de %s", "50% of %s", ""},
    {check_printf, "%s %s", "%s", "%s that the reference lacks"},
    {check_printf, pad + "%1$d y", "%1$s", "%1$d where the reference has %1$s"},
    {check_printf, std::string(""), "%s", ""}, // empty: the untranslated check's
    {check_braces, "{0} Dateien", "{0} files", ""},
    {check_braces, "{1} von {0}", "{0} of {1}", ""},
    {check_braces, "{0} files", "{1} files", "{0} where the reference has {1}"},
    {check_braces, "{{0}} wörtlich", "{0}", "no {0} where the reference has one"},
    {check_braces, "{count, plural, one {# Datei} other {# Dateien}}",
     "{count, plural, one {# file} other {# files}}", ""},
    {check_braces, "{0,number} x", "{0} x", ""},
    {check_braces, "{name", "{name}", "a '{' that is not closed"},
    {check_braces, "a } b", "a b", "a '}' at 00000002 without its '{'"},
    {check_braces, "{{ }}", "x", ""},
    {check_braces, pad + "{" + "0}", "{0}", ""},
    {check_markup, "&lt;b&gt;Fett&lt;/b&gt;", "&lt;b&gt;Bold&lt;/b&gt;", ""},
    {check_markup, "&lt;b&gt;&lt;i&gt;x&lt;/b&gt;&lt;/i&gt;",
     "&lt;b&gt;&lt;i&gt;x&lt;/i&gt;&lt;/b&gt;", "&lt;/b&gt; closes &lt;i&gt;"},
    {check_markup, "&lt;b&gt;x", "&lt;b&gt;x&lt;/b&gt;", "&lt;b&gt; is not closed"},
    {check_markup, "x&lt;/b&gt;", "&lt;b&gt;x&lt;/b&gt;", "&lt;/b&gt; closes no tag"},
    {check_markup, "&lt;i&gt;x&lt;/i&gt;", "&lt;b&gt;x&lt;/b&gt;",
     "&lt;i&gt; where the reference has &lt;b&gt;"},
    {check_markup, "eins&lt;br/&gt;zwei", "one&lt;br&gt;two", ""},
    {check_markup, "&lt;a href=&quot;x&quot;&gt;Verweis&lt;/a&gt;",
     "&lt;a href=&quot;y&quot;&gt;link&lt;/a&gt;", ""},
    {check_markup, "1 &lt; 2", "1 &lt; 2", ""},
    {check_markup, "&lt;b&gt;" + pad + "&lt;/b&gt;", "&lt;b&gt;y&lt;/b&gt;", ""},
    {check_markup,
     pad + "&l"
           "t;b&gt;y",
     "&lt;b&gt;y&lt;/b&gt;", "&lt;b&gt; is not closed"},
    {check_entities, "Tom &amp; Jerry", "", ""},
    {check_entities, "&#233;t&#xE9; &nbsp;", "", ""},
    {check_entities, "Tom & Jerry", "Tom &amp; Jerry", "a bare '&' at 00000004"},
    {check_entities, "Tom &amp Jerry", "", "'&amp' at 00000004 lacks its ';'"},
    {check_entities, "a < b", "", "a raw '<' at 00000002"},
    {check_entities, "&#0;", "", "'&#0;' at 00000000 is no reference"},
    {check_entities, "&#xZZ;", "", "'&#xZZ;' at 00000000 is no reference"},
    {check_entities, "end &", "", "a bare '&' at 00000004"},
    {check_entities, pad + "&amp y", "", "'&amp' at 00001FFE lacks its ';'"},
    {check_whitespace, " Hallo", " Hello", ""},
    {check_whitespace, "Hallo", " Hello",
     "starts with no whitespace where the reference starts with \" \""},
    {check_whitespace, "Hallo\n", "Hello",
     "ends with \"\\n\" where the reference ends with no whitespace"},
    {check_whitespace, "a\r\nb", "a\nb", "its line ends are CR LF where the reference's are LF"},
    {check_whitespace, "a\nb\r\n", "a\nb\n",
     "ends with \"\\r\\n\" where the reference ends with \"\\n\""},
    {check_whitespace, "  ", "  ", ""},
    {check_whitespace, "\t x", "x",
     "starts with \"\\t \" where the reference starts with no whitespace"},
    {check_whitespace, "x", "", ""}, // a first translation
    {check_whitespace, " " + pad + "\r\n", " y\r\n", ""},
    {check_whitespace, " " + pad + "\r\n", " y\n",
     "ends with \"\\r\\n\" where the reference ends with \"\\n\""},
    {check_untranslated, "Open", "Open", "the text is its reference text"},
    {check_untranslated, "Open", "Open", "", false},
    {check_untranslated, "", "Open", "the text is empty where the reference is not"},
    {check_untranslated, "", "Open", "the text is empty where the reference is not", false},
    {check_untranslated, "", "", ""},
    {check_untranslated, "Öffnen", "Open", ""},
    {check_untranslated, pad + "a", pad + "b", ""},
    {check_untranslated, pad + "a", pad + "a", "the text is its reference text"},
};

TEST(Checks, EachCheckPassesAndFailsItsTextsAlikeInPiecesOfAnySize) {
    for (const check_case &c : cases)
        for (size_t piece : {0, 1, 3, 4096, 8192}) {
            // Texts are cut to 80 bytes in the message, since the rows with pad are over 8000
            // bytes long.
            EXPECT_EQ(finding(c.check, c.copied, c.reference, c.with_ref, piece), c.detail)
                << check_words[c.check] << ": '" << c.copied.substr(0, 80) << "' against '"
                << c.reference.substr(0, 80) << "', pieces of " << piece;
        }
}

TEST(Checks, TheFactsOfALongTextAreBoundedAndTheirCutIsSaid) {
    std::string many_s, many_d;
    // Both texts hold 1000 placeholders of a single kind, far more than the facts keep.
    for (int i = 0; i < 1000; i++) many_s += "%s ", many_d += "%d ";
    text_facts c(1u << check_printf, 0), r(1u << check_printf, 0);
    c.feed(many_s.data(), many_s.size());
    r.feed(many_d.data(), many_d.size());
    c.end();
    r.end();
    EXPECT_EQ(c.directives.size(), static_cast<size_t>(facts_cap));
    // The finding stands as usual and a remark on the cut is added to it, so that a reader knows
    // the rest was not compared.
    EXPECT_EQ(compare_facts(check_printf, c, r, true),
              "%s where the reference has %d (only the first 64 of each kind compared)");
    text_facts w(1u << check_whitespace, 0);
    // The text is whitespace throughout, so its start and its end are the same run. The bytes kept
    // of it stop at facts_cap, but the length goes on counting to 100000.
    const std::string spaces(100000, ' ');
    w.feed(spaces.data(), spaces.size());
    w.end();
    EXPECT_EQ(w.lead.size(), static_cast<size_t>(facts_cap));
    EXPECT_EQ(w.trail_len, 100000);
}

TEST(Checks, TheWordsNameTheChecksAndAllOfThem) {
    // The null between the words is skipped, not taken for the end of the list or for a wrong
    // word.
    const char *words[] = {"braces", nullptr, "untranslated"};
    unsigned set = 0;
    std::string bad;
    ASSERT_EQ(check_set_of(words, 3, &set, &bad), 0);
    EXPECT_EQ(set, (1u << check_braces) | (1u << check_untranslated));
    const char *all[] = {"all"};
    ASSERT_EQ(check_set_of(all, 1, &set, &bad), 0);
    // 'all' gives the lowest check_kinds bits, one for each check.
    EXPECT_EQ(set, (1u << check_kinds) - 1);
    // A right word in front does not help: the call fails and hands back the word it did not know.
    // Words are compared by case.
    const char *wrong[] = {"printf", "Printf"};
    EXPECT_EQ(check_set_of(wrong, 2, &set, &bad), -1);
    EXPECT_EQ(bad, "Printf");
}

// Each way of reading a text finds a starter wherever it stands, and
// takes no other byte for one: every byte value at the ends and in the
// middle of texts about the vectors' sizes, the starters at each place.
TEST(Checks, EachWayOfReadingTellsTheTextsWithStarters) {
    const std::string starters = "%{}&<\r\n";
    for (size_t len : {1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 95, 127, 128, 129, 300}) {
        std::vector<std::pair<size_t, int>> places; // where, which byte
        // Places are the first, the middle and the last byte; for length 1 the three coincide.
        // Length 16 gives 3 * 256 texts here and 16 * 7 from the loop below, 880 in all.
        for (size_t at : {size_t{0}, len / 2, len - 1})
            for (int b = 0; b < 256; b++) places.push_back({at, b});
        for (size_t at = 0; at < len; at++)
            for (char c : starters) places.push_back({at, static_cast<unsigned char>(c)});
        for (const auto &pl : places) {
            std::string t(len, 'y');
            t[pl.first] = static_cast<char>(pl.second);
            // The filler 'y' is no starter, so the one byte placed decides the answer for the
            // whole text.
            const bool want = starters.find(static_cast<char>(pl.second)) == std::string::npos;
            // The ways must agree with the plain search above, and so with one another. An ASSERT
            // ends the test at the first difference, which keeps thousands of repeated messages
            // away.
            for (read_way way : {way_widest, way_narrow, way_bytes})
                ASSERT_EQ(starter_free(t.data(), t.size(), way), want)
                    << "length " << len << ", byte " << pl.second << " at " << pl.first
                    << ", way " << way;
        }
    }
    // An empty text has no starter, and the reader gets a length of 0 here.
    EXPECT_TRUE(starter_free("", 0, way_widest));
}

// The summaries that a scan takes, in pieces of the work buffers' size so
// that texts cross them, are those of the whole texts: of the reference
// texts in place of the texts where the destination has them.
TEST(Checks, TheScansSummariesAreThoseOfTheWholeTexts) {
    const unsigned all = (1u << check_kinds) - 1;
    std::vector<std::string> texts, refs;
    std::string file;
    const std::string starters[] = {"%d", "{0}", "&lt;b&gt;", "&amp", "\r\n", " ", "\t", "x"};
    for (int i = 0; i < 40; i++) {
        // Lengths about the buffers' size and beyond, a starter near each
        // end of the text.
        const size_t len = i % 4 == 0 ? 3 : i % 4 == 1 ? 8000 + i * 7 : i % 4 == 2 ? 20000 : 900;
        // The front starter takes turns through the eight, the end one changes after eight texts,
        // so the pairs differ. For each fifth text the filler is a space, which makes long runs of
        // whitespace that go on from one piece to the next.
        std::string t = starters[i % 8] + std::string(len, i % 5 ? 'y' : ' ') + starters[i / 8];
        // Entries whose number is a multiple of 3 get no reference; for them the <E> element is
        // left out below altogether, not written empty.
        const std::string ref = i % 3 ? "ref " + starters[(i + 3) % 8] : "";
        texts.push_back(t);
        refs.push_back(ref);
        file += "<TEXT><Tag>n" + std::to_string(i) + "</Tag>" + (i % 3 ? "<E>" + ref + "</E>" : "") +
                "<L>" + t + "</L></TEXT>\n";
    }
    const std::string dir = make_temp_dir();
    write_file(dir + "/file", file);
    // The same file is scanned twice: first for the summaries of the texts, then with the
    // references taking their place where there are some.
    for (bool references : {false, true}) {
        const int fd = plat_open_read((dir + "/file").c_str());
        ASSERT_GE(fd, 0);
        // The scan fills this table through opts.texts, so it has to outlive get_dir. It is read
        // by entry afterwards, when the file is already closed.
        fact_table sums(all, true, references);
        scan_options opts;
        opts.piece = buf_size;
        opts.texts = &sums;
        if (references) opts.ref_start = "<E>", opts.ref_end = "</E>";
        // Declared before d, which is built on it, so that it is destroyed after d.
        entry_arena arena;
        tag_dir d{arena};
        ASSERT_EQ(get_dir(fd, &d, "<L>", "</L>", opts), 0);
        plat_close(fd);
        // i runs beside the chain and picks the text to compare, which relies on the entries
        // standing in file order.
        int i = 0;
        for (const tag_entry *e = d.first; e; e = e->next, i++) {
            // In the second scan an entry with a reference must show the summary of its reference.
            // Entry 3 has none and must still show that of its own text.
            const bool ref = references && i % 3;
            const std::string &t = ref ? refs[i] : texts[i];
            fact_sum got;
            ASSERT_TRUE(sums.get(e, &got)) << i;
            // The expected summary is taken from the whole text in one call, so a difference
            // points at the way the scan joins its pieces.
            const fact_sum want = sum_text(all, true, t.data(), t.size());
            EXPECT_EQ(got.shape, want.shape) << i;
            EXPECT_EQ(got.crc, want.crc) << i;
            EXPECT_EQ(got.len, want.len) << i;
            EXPECT_EQ(got.lead, want.lead) << i;
            EXPECT_EQ(got.trail, want.trail) << i;
            EXPECT_EQ(got.lead_len, want.lead_len) << i;
            EXPECT_EQ(got.trail_len, want.trail_len) << i;
            EXPECT_EQ(got.ends, want.ends) << i;
            // The bit sum_reference tells where the summary came from. sum_text cannot know that,
            // so the bit is added to its flags here.
            EXPECT_EQ(got.flags, want.flags | (ref ? sum_reference : 0)) << i;
        }
        // Without this a chain that ended early would pass, since the loop compares just what it
        // finds.
        EXPECT_EQ(i, 40);
        store_reset({&d});
    }
    std::filesystem::remove_all(dir);
}

// Through the tool.

std::string entry(const std::string &tag, const std::string &ref, const std::string &text) {
    // ref is a complete element such as <E>Open</E>, or "" for none. The text stands in the
    // language R in source and destination alike, so an old text can serve as reference.
    return "<TEXT><Tag>" + tag + "</Tag>" + ref + "<R>" + text + "</R></TEXT>\n";
}

// The offset of the tag's name, behind its <Tag>, in the form the log gives it. The first entry of
// a file without a head has its name at 6 + 5 = 11, hence 0000000B. The tag must occur in f, as a
// failed search is not noticed.
std::string position(const std::string &f, const std::string &t) {
    char b[20];
    snprintf(b, sizeof b, "%08zX", f.find("<Tag>" + t + "</Tag>") + 5);
    return b;
}

std::vector<std::string> check_lines(const std::string &dir) {
    std::vector<std::string> out;
    // rfind with position 0 tests the beginning of the line alone, so a message that has the word
    // further on is not taken.
    for (const std::string &l : log_messages(read_file(dir + "/retextor.log")))
        if (l.rfind("Check ", 0) == 0) out.push_back(l);
    return out;
}

// One entry per check that fails, and one that passes them all: the
// destination's old texts are the reference without ref_lang.
struct pair_case {
    const char *tag, *check;
    std::string text, reference, detail;
};
// The tests expect log lines in this order. Each failing entry breaks one check and satisfies the
// other five, so a run with check=all gives six lines. The detail of 'e' is empty because its
// offset depends on the file; detail_of supplies it. The byte C8 in the last text is 200, which
// shows whether uuencode was applied.
const pair_case pairs[] = {
    {"p", "printf", "%d Dateien", "%s files", "%d where the reference has %s"},
    {"b", "braces", "{1} Dateien", "{0} files", "{1} where the reference has {0}"},
    {"m", "markup", "&lt;b&gt;&lt;i&gt;x&lt;/b&gt;&lt;/i&gt;",
     "&lt;b&gt;&lt;i&gt;x&lt;/i&gt;&lt;/b&gt;", "&lt;/b&gt; closes &lt;i&gt;"},
    {"e", "entities", "Tom & Jerry", "Tom &amp; Jerry", ""},
    {"w", "whitespace", "Hallo ", "Hello",
     "ends with \" \" where the reference ends with no whitespace"},
    {"u", "untranslated", "", "Open", "the text is empty where the reference is not"},
    {"ok", "", "%s {0} &lt;b&gt;\xC8&lt;/b&gt;", "%s {0} &lt;b&gt;x&lt;/b&gt;", ""},
};

// Source and destination of the pairs; with refs, the reference texts
// stand in both files and the destination's old texts are "old".
void write_pairs(const std::string &dir, bool refs, const std::string &head = "") {
    std::string src = head, dst = head;
    for (const pair_case &c : pairs) {
        const std::string ref = refs ? "<E>" + c.reference + "</E>" : "";
        src += entry(c.tag, ref, c.text);
        // Without reference elements the destination's old text is what the checks compare with,
        // so the reference itself goes there.
        dst += entry(c.tag, ref, refs ? "old" : c.reference);
    }
    write_file(dir + "/src.xml", src);
    write_file(dir + "/dst.xml", dst);
}

// Findings of this one check give an offset in the source file, so the file is needed to work it
// out. The search cannot hit the reference text, which has &amp; where the copied text has a bare
// '&'.
std::string detail_of(const pair_case &c, const std::string &src) {
    if (std::string(c.check) != "entities") return c.detail;
    // The bare '&' of the copied text, in the source.
    char b[64];
    // The 4 steps over "Tom " to the '&' itself.
    snprintf(b, sizeof b, "a bare '&' at %08zX", src.find("Tom & Jerry") + 4);
    return b;
}

TEST(Checks, EachFindingIsALogLineAndCheckActionKeepLeavesItsEntryAsItIs) {
    // refs and keep have to agree with the settings text in the same row, for the expectations are
    // built from them. ok_text is empty for the dry run, where it is not used.
    const struct {
        const char *settings;
        bool refs, keep;
        std::string prefix, ok_text; // what the copied texts become
    } modes[] = {
        {"", false, false, "", "%s {0} &lt;b&gt;\xC8&lt;/b&gt;"},
        {"ref_lang=<E>,</E>\n", true, false, "", "%s {0} &lt;b&gt;\xC8&lt;/b&gt;"},
        {"check_action=keep\n", false, true, "", "%s {0} &lt;b&gt;\xC8&lt;/b&gt;"},
        {"ref_lang=<E>,</E>\ncheck_action=keep\n", true, true, "",
         "%s {0} &lt;b&gt;\xC8&lt;/b&gt;"},
        {"insert_tab=1\nuuencode=1\ncheck_action=keep\n", false, true, "[TAB]",
         "%s {0} &lt;b&gt;&#200;&lt;/b&gt;"},
        {"dry_run=1\ncheck_action=keep\n", false, true, "", ""},
    };
    for (const auto &m : modes) {
        const std::string settings =
            std::string("in_lang=<R>,</R>\nout_lang=<R>,</R>\ncheck=all\n") + m.settings;
        std::string dir = tool_dir(settings.c_str());
        write_pairs(dir, m.refs);
        // Both files are read before the run: the positions in the log are those of the old
        // destination, not of the rewritten one.
        const std::string src = read_file(dir + "/src.xml"), dst = read_file(dir + "/dst.xml");
        run_result r = run_tool(dir, {"src.xml", "dst.xml"});
        ASSERT_EQ(r.status, 0) << m.settings << r.err;
        const bool dry = std::string(m.settings).find("dry_run") != std::string::npos;

        std::vector<std::string> want;
        // The expected destination starts as the old one and has its entries replaced one by one,
        // so whatever the run should leave alone is compared too.
        std::string after = dst;
        for (const pair_case &c : pairs) {
            // Findings are expected in the log in each mode, also when the entry is kept or the
            // run is dry.
            if (*c.check)
                want.push_back("Check " + std::string(c.check) + ": tag '" + c.tag + "' at " +
                               position(src, c.tag) + " in src.xml, " + position(dst, c.tag) +
                               " in dst.xml: " + detail_of(c, src));
            // A dry run replaces nothing. With check_action=keep the entries that fail stay and
            // just 'ok' is replaced.
            if (dry || (m.keep && *c.check)) continue;
            const std::string old = entry(c.tag, m.refs ? "<E>" + c.reference + "</E>" : "",
                                          m.refs ? "old" : c.reference);
            // A failing text gets here only in the modes without keep, which also have no
            // uuencode, so it is expected unaltered.
            const std::string text = *c.check ? c.text : m.ok_text;
            const std::string neu =
                entry(c.tag, m.refs ? "<E>" + c.reference + "</E>" : "", m.prefix + text);
            // The tag is part of old, so the search finds the right entry. Were it missing,
            // replace would throw instead of passing silently.
            after.replace(after.find(old), old.size(), neu);
        }
        EXPECT_EQ(check_lines(dir), want) << m.settings;
        EXPECT_EQ(read_file(dir + "/dst.xml"), after) << m.settings;
        // A kept entry is no missing one; its source entry counts as used.
        const std::string log = read_file(dir + "/retextor.log");
        EXPECT_EQ(log.find("not found in the source"), std::string::npos) << m.settings;
        EXPECT_EQ(r.err.find("never used"), std::string::npos) << m.settings << r.err;
        for (const pair_case &c : pairs) {
            if (!*c.check) continue;
            // The summary on the error output has three endings: nothing without keep, "keep" when
            // entries did keep their texts, and "would keep" in a dry run.
            EXPECT_NE(r.err.find("retextor: check " + std::string(c.check) + ": 1 text fails" +
                                 (m.keep ? dry ? ", whose entries would keep their texts"
                                               : ", whose entries keep their texts"
                                         : "") +
                                 "\n"),
                      std::string::npos)
                << m.settings << r.err;
        }
    }
}

TEST(Checks, AChecksWordEachAndFailOnMakeTheStatusTwo) {
    for (const pair_case &c : pairs) {
        if (!*c.check) continue;
        // The empty string stands for the check's own word, so each check is tried by its name and
        // by the word 'checks' that covers them.
        for (const char *fail : {"", "checks"}) {
            const std::string settings =
                std::string("in_lang=<R>,</R>\nout_lang=<R>,</R>\ncheck=") + c.check +
                "\nfail_on=" + (*fail ? fail : c.check) + "\n";
            std::string dir = tool_dir(settings.c_str());
            write_pairs(dir, false);
            run_result r = run_tool(dir, {"src.xml", "dst.xml"});
            // Status 2 tells a finding named in fail_on from a run that could not work, which ends
            // with 1.
            EXPECT_EQ(r.status, 2) << settings << r.err;
            EXPECT_NE(r.err.find(std::string("fail_on names what the run found: ") +
                                 (*fail ? fail : c.check)),
                      std::string::npos)
                << settings << r.err;
            // One check runs: one line.
            EXPECT_EQ(check_lines(dir).size(), 1u) << settings;
        }
    }
    // A check that finds nothing fails nothing.
    std::string dir =
        tool_dir("in_lang=<R>,</R>\nout_lang=<R>,</R>\ncheck=printf\nfail_on=braces\n");
    write_pairs(dir, false);
    // The printf check does fail entry 'p' here, but fail_on names braces, which is not among the
    // checks run, so the status stays 0.
    EXPECT_EQ(run_tool(dir, {"src.xml", "dst.xml"}).status, 0);
}

TEST(Checks, AWordThatNamesNoCheckStopsTheRunWithNothingChanged) {
    // The four rows cover an unknown word behind a right one, a wrong case, an unknown action and
    // a misspelt word in fail_on. Each must stop the run, not be skipped.
    for (const char *settings :
         {"check=printf,spelling\n", "check=Printf\n", "check_action=skip\n", "fail_on=brace\n"}) {
        std::string dir =
            tool_dir((std::string("in_lang=<R>,</R>\nout_lang=<R>,</R>\n") + settings).c_str());
        write_pairs(dir, false);
        const std::string dst = read_file(dir + "/dst.xml");
        run_result r = run_tool(dir, {"src.xml", "dst.xml"});
        EXPECT_EQ(r.status, 1) << settings << r.err;
        EXPECT_NE(r.err.find("nothing changed"), std::string::npos) << settings << r.err;
        // The pairs include texts that would be copied, so an unchanged destination shows that the
        // words are examined before the merge writes.
        EXPECT_EQ(read_file(dir + "/dst.xml"), dst) << settings;
    }
}

TEST(Checks, TextsInACodePageAreCheckedByTheirBytes) {
    // windows-1251: the letters are bytes of 0x80 and above, the
    // placeholders ASCII.
    const std::string head = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n";
    std::string dir = tool_dir("in_lang=<R>,</R>\nout_lang=<R>,</R>\ncheck=all\ncharset=auto\n"
                               "check_action=keep\n");
    // Entry 'a' has %d where the old text has %s and is kept; 'b' has the same placeholder and is
    // copied. Both hold bytes above 0x7F, which must not be taken for placeholders or markup.
    const std::string src =
        head + entry("a", "", "\xD4\xE0\xE9\xEB %d") + entry("b", "", "\xD4\xE0\xE9\xEB\xFB %s");
    const std::string dst = head + entry("a", "", "File %s") + entry("b", "", "Files %s");
    write_file(dir + "/src.xml", src);
    write_file(dir + "/dst.xml", dst);
    run_result r = run_tool(dir, {"src.xml", "dst.xml"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(check_lines(dir),
              std::vector<std::string>{"Check printf: tag 'a' at " + position(src, "a") +
                                       " in src.xml, " + position(dst, "a") +
                                       " in dst.xml: %d where the reference has %s"});
    // The letters of 'b' arrive as the bytes they were: charset=auto without uuencode or transcode
    // converts nothing.
    EXPECT_EQ(read_file(dir + "/dst.xml"),
              head + entry("a", "", "File %s") + entry("b", "", "\xD4\xE0\xE9\xEB\xFB %s"));
}

TEST(Checks, TextsLongerThanTheBuffersAreCheckedWhole) {
    // Texts of 3 MiB cross the 8 KiB buffers and the 1 MiB pieces.
    const std::string big(3 << 20, 'y');
    std::string dir =
        tool_dir("in_lang=<R>,</R>\nout_lang=<R>,</R>\nref_lang=<E>,</E>\ncheck=all\n");
    // What fails stands behind the 3 MiB of filler, so a check that stopped at an earlier piece
    // would miss it. The reference is as long and has its %s at the same place. Entry 'u' passes,
    // which shows that nothing of the long text carries over into the next one.
    const std::string src =
        entry("t", "<E>" + big + " %s</E>", big + " %d &amp x") + entry("u", "<E>a</E>", "b");
    const std::string dst =
        entry("t", "<E>" + big + " %s</E>", "old") + entry("u", "<E>a</E>", "c");
    write_file(dir + "/src.xml", src);
    write_file(dir + "/dst.xml", dst);
    run_result r = run_tool(dir, {"src.xml", "dst.xml"});
    ASSERT_EQ(r.status, 0) << r.err;
    char amp[80];
    // The offset counts from the start of the source file, not of the text or the piece. "&amp x"
    // occurs once, so the search is unambiguous.
    snprintf(amp, sizeof amp, "'&amp' at %08zX lacks its ';'", src.find("&amp x"));
    // One text can fail several checks: 't' gives a line for each, printf before entities.
    std::vector<std::string> want = {
        "Check printf: tag 't' at " + position(src, "t") + " in src.xml, " + position(dst, "t") +
            " in dst.xml: %d where the reference has %s",
        "Check entities: tag 't' at " + position(src, "t") + " in src.xml, " + position(dst, "t") +
            " in dst.xml: " + amp};
    EXPECT_EQ(check_lines(dir), want);
}

} // namespace

namespace {
TEST(Checks, WithReferenceTextsATextThatIsItsReferenceIsUntranslated) {
    std::string dir =
        tool_dir("in_lang=<R>,</R>\nout_lang=<R>,</R>\nref_lang=<E>,</E>\ncheck=untranslated\n");
    // 'a' equals its reference and is found. 'b' has the same length and differs in the last
    // letter, so equal lengths are not enough. 'c' is empty, but so is its reference, which is no
    // finding.
    const std::string src = entry("a", "<E>Open</E>", "Open") + entry("b", "<E>Open</E>", "Opem") +
                            entry("c", "<E></E>", "");
    // The old texts differ from the references, so the one finding must come from the <E> elements
    // and not from the old text.
    const std::string dst = entry("a", "<E>Open</E>", "x") + entry("b", "<E>Open</E>", "y") +
                            entry("c", "<E></E>", "z");
    write_file(dir + "/src.xml", src);
    write_file(dir + "/dst.xml", dst);
    run_result r = run_tool(dir, {"src.xml", "dst.xml"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(check_lines(dir), std::vector<std::string>{
                                    "Check untranslated: tag 'a' at " + position(src, "a") +
                                    " in src.xml, " + position(dst, "a") +
                                    " in dst.xml: the text is its reference text"});
}
} // namespace
