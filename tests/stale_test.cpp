// Stale translations through the built tool: the reference texts that
// ref_lang names, compared between the files, and what stale makes of an
// entry whose reference text changed.
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Every setting here ends with a line end, so a test can append further settings directly. The
// texts stand between <R> and </R> in both files, the reference texts between <E> and </E>.
const char *markers = "in_lang=<R>,</R>\nout_lang=<R>,</R>\nref_lang=<E>,</E>\n";

// The position behind "<Tag>" of the entry of tag t in f, as the log
// writes it.
std::string position(const std::string &f, const std::string &t) {
    // The format pads to eight digits but does not cut longer numbers. A 64-bit size_t needs at
    // most sixteen hex digits and the NUL, which fit into 20 bytes.
    char b[20];
    // The 5 is the length of "<Tag>". In "<TEXT><Tag>t</Tag>" the element is found at 6, so the
    // tag itself starts at 11, written 0000000B. Of a repeated tag the first entry is found, and f
    // must contain the tag.
    snprintf(b, sizeof b, "%08zX", f.find("<Tag>" + t + "</Tag>") + 5);
    return b;
}

// Compares whole lines: a log line that merely contains or begins with the given text does not
// count.
bool has(const std::vector<std::string> &lines, const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Runs the tool once for every pair of mode and case. The expected file, log lines and summary are
// all derived from two facts: whether the case is stale, and whether the mode keeps stale texts.
TEST(Stale, AnEntryIsStaleWhenItsReferenceTextChangedAndIsCopiedOrKeptAsStaleSays) {
    // Entry t carries the case's reference texts; u, behind it, the same
    // reference text in both files, so that it is never stale.
    const struct {
        const char *what;
        // An element without its end marker counts as missing. In the case "missing in the
        // destination" the next </E> belongs to entry u, so the search for the end must not run on
        // into the following entry.
        std::string src_ref, dst_ref; // the reference elements in front of the texts
        const char *reason;           // the log line's reason, or null: not stale
    } cases[] = {
        {"equal", "<E>Open the door</E>", "<E>Open the door</E>", nullptr},
        {"differing by one byte", "<E>Open the door</E>", "<E>Open the doer</E>",
         "its reference text differs"},
        {"one byte longer", "<E>Open the door</E>", "<E>Open the door.</E>",
         "its reference text differs"},
        {"missing in the source", "", "<E>Open the door</E>",
         "it has a reference text in dst.xml only"},
        {"missing in the destination", "<E>Open the door</E>", "<E>Open the door",
         "it has a reference text in src.xml only"},
        {"empty in both", "<E></E>", "<E></E>", nullptr},
        {"missing in both", "", "", nullptr},
        {"empty in one, missing in the other", "<E></E>", "",
         "it has a reference text in src.xml only"},
    };
    // Empty settings and stale=copy expect the same result, which makes copying the default. The
    // last two modes show that the conversions apply to what is copied and do not change which
    // entries are stale.
    const struct {
        const char *settings;
        bool keep;
        // With insert_tab the text gets "[TAB]" in front, and with uuencode the byte C8, 200 in
        // decimal, becomes "&#200;".
        const char *text; // the text copied
    } modes[] = {
        {"", false, "new \xC8"},
        {"stale=copy\n", false, "new \xC8"},
        {"stale=keep\n", true, "new \xC8"},
        {"insert_tab=1\nuuencode=1\n", false, "[TAB]new &#200;"},
        {"stale=keep\ninsert_tab=1\nuuencode=1\n", true, "[TAB]new &#200;"},
    };
    for (const auto &m : modes)
        for (const auto &c : cases) {
            const std::string what = std::string(c.what) + ", " + m.settings;
            const std::string src = "<TEXT><Tag>t</Tag>" + c.src_ref +
                                    "<R>new \xC8</R></TEXT>\n"
                                    "<TEXT><Tag>u</Tag><E>Close</E><R>new \xC8</R></TEXT>\n";
            // The line end and the space in front of the tag shift it against the source: t is at
            // 0000000B in src.xml and at 0000000D in dst.xml, so a log line with the two positions
            // swapped would not pass. The old texts differ so that each can be found on its own
            // below.
            const std::string dst = "<TEXT>\n <Tag>t</Tag>" + c.dst_ref +
                                    "<R>old t</R></TEXT>\n"
                                    "<TEXT><Tag>u</Tag><E>Close</E><R>old u</R></TEXT>\n";
            std::string dir = tool_dir((std::string(markers) + m.settings).c_str());
            write_file(dir + "/src.xml", src);
            write_file(dir + "/dst.xml", dst);
            run_result r = run_tool(dir, {"src.xml", "dst.xml"});
            ASSERT_EQ(r.status, 0) << what << r.err;

            const bool stale = c.reason != nullptr, kept = stale && m.keep;
            // The expectation starts as a copy of dst and changes nothing but the texts, so
            // spacing, reference elements and even an unfinished <E> must come through byte for
            // byte.
            std::string want = dst;
            want.replace(want.find("old u"), 5, m.text);
            if (!kept) want.replace(want.find("old t"), 5, m.text);
            EXPECT_EQ(read_file(dir + "/dst.xml"), want) << what;

            std::vector<std::string> log = log_messages(read_file(dir + "/retextor.log"));
            // For a case that is not stale this line ends behind the colon and matches nothing
            // useful, so the count of lines beginning with "Stale:" below is what proves the log
            // silent. That count also shows that u is never reported.
            const std::string line = "Stale: tag 't' at " + position(src, "t") + " in src.xml, " +
                                     position(dst, "t") + " in dst.xml: " + (stale ? c.reason : "");
            EXPECT_EQ(has(log, line), stale) << what;
            EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                    [](const std::string &l) { return l.rfind("Stale:", 0) == 0; }),
                      stale ? 1 : 0)
                << what;
            // A kept entry is neither copied nor missing, and its source
            // entry counts as used.
            EXPECT_EQ(has(log, "<Tag>t"), !kept) << what;
            EXPECT_FALSE(has(log, "Tag 't' not found in the source")) << what;
            EXPECT_FALSE(has(log, "Warning: Tag 't' absents at destination")) << what;

            // A count of zero is no line of the summary.
            // Each kind of stale entry is named as its own.
            const std::string summary =
                !stale ? "" : c.reason[2] == 's' ? "its reference text differs"
                                                 : "its reference text stands in one file only";
            // The summary's wording was picked by the third byte of the reason, which is 's' in
            // "its reference text differs" and a space in "it has a reference text in ...".
            EXPECT_EQ(r.err.find("retextor: 1 text is stale: " + summary + "\n") !=
                          std::string::npos,
                      stale)
                << what << r.err;
            // At most one entry is stale in any case, so the plural form must not appear.
            EXPECT_EQ(r.err.find("are stale"), std::string::npos) << what << r.err;
            // Entry u is replaced in every run and t unless it is kept, which gives 1 or 2 and
            // with it the singular or the plural.
            EXPECT_NE(r.err.find(kept ? "retextor: replaced 1 text in dst.xml\n"
                                      : "retextor: replaced 2 texts in dst.xml\n"),
                      std::string::npos)
                << what << r.err;
            EXPECT_EQ(r.err.find("retextor: 0 "), std::string::npos) << what << r.err;
        }
}

TEST(Stale, TheSourceEntryComparedIsTheOneTheTextComesFrom) {
    // The first source entry of t with a text is used; the others' reference
    // texts do not count, nor does the entry without a text in front.
    std::string dir = tool_dir((std::string(markers) + "stale=keep\n").c_str());
    const std::string src = "<TEXT><Tag>t</Tag><E>B</E></TEXT>\n"
                            "<TEXT><Tag>t</Tag><E>A</E><R>first</R></TEXT>\n"
                            "<TEXT><Tag>t</Tag><E>B</E><R>second</R></TEXT>\n";
    const std::string dst = "<TEXT><Tag>t</Tag><E>B</E><R>old</R></TEXT>\n"
                            "<TEXT><Tag>t</Tag><E>A</E><R>old</R></TEXT>\n";
    write_file(dir + "/src.xml", src);
    write_file(dir + "/dst.xml", dst);
    run_result r = run_tool(dir, {"src.xml", "dst.xml"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The first entry stays although two source entries carry its reference text B, because the
    // text would come from the one with A. The second entry matches that A and gets "first".
    EXPECT_EQ(read_file(dir + "/dst.xml"), "<TEXT><Tag>t</Tag><E>B</E><R>old</R></TEXT>\n"
                                           "<TEXT><Tag>t</Tag><E>A</E><R>first</R></TEXT>\n");
    std::vector<std::string> log = log_messages(read_file(dir + "/retextor.log"));
    // The first source line is 34 bytes long with its line end, and the tag stands 11 bytes into
    // the second: 45 is 0000002D. The position logged is thus that of the entry with the text, not
    // of the first entry named t.
    EXPECT_TRUE(has(log, "Stale: tag 't' at 0000002D in src.xml, 0000000B in dst.xml: its "
                         "reference text differs"));
    EXPECT_NE(r.err.find("retextor: 1 text is stale"), std::string::npos) << r.err;
}

TEST(Stale, ADryRunTellsTheStaleEntriesAndWouldKeepTheirTexts) {
    std::string dir = tool_dir((std::string(markers) + "stale=keep\ndry_run=1\n").c_str());
    const std::string dst = "<TEXT><Tag>t</Tag><E>Old</E><R>old</R></TEXT>\n"
                            "<TEXT><Tag>u</Tag><E>Same</E><R>old</R></TEXT>\n";
    write_file(dir + "/src.xml", "<TEXT><Tag>t</Tag><E>New</E><R>new</R></TEXT>\n"
                                 "<TEXT><Tag>u</Tag><E>Same</E><R>new</R></TEXT>\n");
    write_file(dir + "/dst.xml", dst);
    run_result r = run_tool(dir, {"src.xml", "dst.xml"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Entry u is not stale and would be replaced, so an unchanged file shows that the dry run
    // wrote nothing.
    EXPECT_EQ(read_file(dir + "/dst.xml"), dst);
    std::vector<std::string> log = log_messages(read_file(dir + "/retextor.log"));
    EXPECT_TRUE(has(log, "Stale: tag 't' at 0000000B in src.xml, 0000000B in dst.xml: its "
                         "reference text differs"));
    EXPECT_TRUE(has(log, "would replace <Tag>u: 3 bytes by 3 bytes"));
    // Searches inside every line, unlike has, so that no wording of a replacement of t gets
    // through.
    for (const std::string &l : log) EXPECT_EQ(l.find("<Tag>t"), std::string::npos) << l;
    // Both lines are looked for as one string: the stale summary has to follow the replacement
    // summary directly.
    EXPECT_NE(r.err.find("retextor: would replace 1 text in dst.xml (dry run: nothing written)\n"
                         "retextor: 1 text is stale: its reference text differs\n"),
              std::string::npos)
        << r.err;
}

TEST(Stale, WithoutRefLangNothingIsComparedOrSaid) {
    const std::string src = "<TEXT><Tag>t</Tag><E>New</E><R>new</R></TEXT>\n";
    const std::string dst = "<TEXT><Tag>t</Tag><E>Old</E><R>old</R></TEXT>\n";
    // The reference texts differ in both runs, yet the text is copied even with stale=keep, since
    // without ref_lang there is nothing to tell that an entry is stale.
    for (const char *settings : {"", "stale=keep\n"}) {
        std::string dir =
            tool_dir((std::string("in_lang=<R>,</R>\nout_lang=<R>,</R>\n") + settings).c_str());
        write_file(dir + "/src.xml", src);
        write_file(dir + "/dst.xml", dst);
        run_result r = run_tool(dir, {"src.xml", "dst.xml"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(dir + "/dst.xml"), "<TEXT><Tag>t</Tag><E>Old</E><R>new</R></TEXT>\n");
        EXPECT_EQ(r.err.find("stale"), std::string::npos) << r.err;
        EXPECT_EQ(read_file(dir + "/retextor.log").find("Stale"), std::string::npos);
    }
}

TEST(Stale, AWordThatStaleDoesNotTakeOrAHalfRefLangStopsTheRunBeforeAnyRead) {
    // The value "%s" has to come back literally, which it would not if the message were used as a
    // format string. For ref_lang, a start without an end and an end without a start are refused
    // alike.
    const struct {
        const char *settings, *said;
    } cases[] = {
        {"stale=kept\n", "retextor: stale does not take 'kept' (it takes copy and keep); "
                         "nothing changed\n"},
        {"stale=%s\n", "retextor: stale does not take '%s' (it takes copy and keep); "
                       "nothing changed\n"},
        {"ref_lang=<E>\n", "retextor: ref_lang needs a start and an end marker "
                           "(ref_lang=<start>,<end>); nothing changed\n"},
        {"ref_lang=,</E>\n", "retextor: ref_lang needs a start and an end marker "
                             "(ref_lang=<start>,<end>); nothing changed\n"},
    };
    const std::string dst = "<TEXT><Tag>t</Tag><E>Old</E><R>old</R></TEXT>\n";
    for (const auto &c : cases) {
        std::string dir =
            tool_dir((std::string("in_lang=<R>,</R>\nout_lang=<R>,</R>\n") + c.settings).c_str());
        write_file(dir + "/src.xml", "<TEXT><Tag>t</Tag><E>New</E><R>new</R></TEXT>\n");
        write_file(dir + "/dst.xml", dst);
        run_result r = run_tool(dir, {"src.xml", "dst.xml"});
        EXPECT_EQ(r.status, 1) << c.settings;
        // The message must be the very first output on stderr, not just occur somewhere in it.
        EXPECT_EQ(r.err.rfind(c.said, 0), 0u) << c.settings << r.err;
        EXPECT_EQ(read_file(dir + "/dst.xml"), dst) << c.settings;
        std::vector<std::string> log = log_messages(read_file(dir + "/retextor.log"));
        // The line "source:" in the log stands for the reading of the source, so its absence shows
        // that the run stopped earlier.
        EXPECT_FALSE(has(log, "source:")) << c.settings;
    }
}

TEST(Stale, TheNewKeysAreNoUnknownSettings) {
    std::string dir = tool_dir((std::string(markers) + "stale=keep\n").c_str());
    // Empty files are valid input and the run still ends with 0, so stderr is examined for the
    // settings alone.
    write_file(dir + "/src.xml", "");
    write_file(dir + "/dst.xml", "");
    run_result r = run_tool(dir, {"src.xml", "dst.xml"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.find("unknown setting"), std::string::npos) << r.err;
}

} // namespace
