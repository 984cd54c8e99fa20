// The dry run through the built tool: what it reports, and that it writes
// nothing.
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

// Source and destination share a and b, while x is only in the destination and c only in the
// source, so one run yields both replacements and both kinds of mismatch.
TEST(DryRun, ReportsWhatWouldBeReplacedAndWritesNothing) {
    // A backup suffix is set on purpose, so that the missing .orig file below shows the dry run
    // skips the backup too. insert_tab adds five bytes to each new text.
    std::string dir =
        tool_dir("in_lang=<A>,</A>\nout_lang=<B>,</B>\ndry_run=1\nbackup=.orig\ninsert_tab=1\n");
    const char *destination = "<TEXT><Tag>a</Tag><B>old a</B></TEXT>\n"
                              "<TEXT><Tag>x</Tag><B>old x</B></TEXT>\n"
                              "<TEXT><Tag>b</Tag><B>old b</B></TEXT>\n";
    write_file(dir + "/src.xml", "<TEXT><Tag>a</Tag><A>new</A></TEXT>\n"
                                 "<TEXT><Tag>b</Tag><A>b, much longer</A></TEXT>\n"
                                 "<TEXT><Tag>c</Tag><A>unused</A></TEXT>\n");
    write_file(dir + "/dst.xml", destination);
    // Taken after the file is written and before the tool runs; it would expose a rewrite that
    // puts the same bytes back.
    auto before = std::filesystem::last_write_time(dir + "/dst.xml");

    run_result r = run_tool(dir, {"src.xml", "dst.xml"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "retextor: would replace 2 texts in dst.xml (dry run: nothing written)\n"
                     "retextor: 1 destination tag not in the source\n"
                     "retextor: 1 source tag never used\n"
                     "retextor: see " +
                         dir + "/retextor.log\n");

    EXPECT_EQ(read_file(dir + "/dst.xml"), destination);
    EXPECT_EQ(std::filesystem::last_write_time(dir + "/dst.xml"), before);
    EXPECT_FALSE(file_exists(dir + "/dst.xml.orig"));

    std::vector<std::string> log = log_messages(read_file(dir + "/retextor.log"));
    // Only the last six messages are compared, so what is logged before them is free to change.
    // The destination's entries come last first: b, x, a.
    std::vector<std::string> tail(log.end() - 6, log.end());
    // With the five bytes of the tab, "new" counts 3 + 5 = 8 and "b, much longer" 14 + 5 = 19. The
    // file grows by 3 + 14 = 17, from 114 to 131.
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "dry run: nothing is written",
                        "would replace <Tag>b: 5 bytes by 19 bytes",
                        "Tag 'x' not found in the source",
                        "would replace <Tag>a: 5 bytes by 8 bytes",
                        "would make dst.xml 131 bytes long (now 114)",
                        "Warning: Tag 'c' absents at destination",
                    }));
}

TEST(DryRun, WithAJournalBesideItSaysSoAndWritesNothing) {
    // An empty journal is what a crash leaves before the journal's first
    // byte: the dry run says that the next run removes it, and leaves it.
    std::string dir = tool_dir("in_lang=<A>,</A>\nout_lang=<B>,</B>\ndry_run=1\n");
    write_file(dir + "/src.xml", "<TEXT><Tag>a</Tag><A>new</A></TEXT>\n");
    write_file(dir + "/dst.xml", "<TEXT><Tag>a</Tag><B>old</B></TEXT>\n");
    write_file(dir + "/dst.xml-journal", "");
    run_result r = run_tool(dir, {"src.xml", "dst.xml"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(file_exists(dir + "/dst.xml-journal"));
    std::vector<std::string> log = log_messages(read_file(dir + "/retextor.log"));
    // The message must match whole but may stand anywhere in the log.
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "dst.xml-journal was left by an interrupted run that had not changed "
                        "dst.xml; a run without dry_run removes it"),
              log.end());
    // "old" and "new" are equally long, so only the bytes can show a replacement, not the file's
    // length.
    EXPECT_EQ(read_file(dir + "/dst.xml"), "<TEXT><Tag>a</Tag><B>old</B></TEXT>\n");
}

} // namespace
