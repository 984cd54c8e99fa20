// The run's JSON report and fail_on, through the built tool: every report
// is parsed and checked against the schema in doc/.
#include "platform.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/schema.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// The opening and closing marker of each language, as two settings lines: a merge puts what stands
// between <A> and </A> in the source between <B> and </B> in the destination. Both lines end in a
// line break, so that further settings can be appended directly, as most tests do.
const char *markers = "in_lang=<A>,</A>\nout_lang=<B>,</B>\n";

// Source: a twice (taken from its first entry), u never used, a tag of
// bytes that are no UTF-8, one of quotes, a backslash, a control byte and
// a line end, one without a text, and a tag too long to read.
const std::string source = "<TEXT><Tag>a</Tag><A>new a</A></TEXT>\n"
                           "<TEXT><Tag>a</Tag><A>second a</A></TEXT>\n"
                           "<TEXT><Tag>u</Tag><A>unused</A></TEXT>\n"
                           "<TEXT><Tag>k\xFF\xFE</Tag><A>bytes</A></TEXT>\n"
                           "<TEXT><Tag>\"q\"\\\x01\n</Tag><A>odd</A></TEXT>\n"
                           "<TEXT><Tag>bare</Tag></TEXT>\n"
                           "<TEXT><Tag>" +
                           std::string(9000, 'l') + "</Tag><A>too long</A></TEXT>\n";
// Destination: a and the odd tag get texts, x is not in the source.
const std::string destination = "<TEXT><Tag>a</Tag><B>old a</B></TEXT>\n"
                                "<TEXT><Tag>x</Tag><B>old x</B></TEXT>\n"
                                "<TEXT><Tag>\"q\"\\\x01\n</Tag><B>old q</B></TEXT>\n";

std::string pair_dir(const std::string &settings) {
    std::string dir = tool_dir(settings.c_str());
    write_file(dir + "/src.xml", source);
    write_file(dir + "/dst.xml", destination);
    return dir;
}

// The report at path, parsed; the test fails when it is no JSON or does
// not hold to the schema.
rapidjson::Document report_at(const std::string &path) {
    // The schema is parsed and compiled once, at the first call, and shared by all later ones. The
    // compiled form doesn't need the document d afterwards, so d may go when the lambda returns.
    static const rapidjson::SchemaDocument schema = [] {
        rapidjson::Document d;
        d.Parse(read_file(RETEXTOR_REPORT_SCHEMA).c_str());
        EXPECT_FALSE(d.HasParseError()) << rapidjson::GetParseError_En(d.GetParseError());
        return rapidjson::SchemaDocument(d);
    }();
    rapidjson::Document r;
    std::string bytes = read_file(path);
    // Parsing from a const pointer copies the strings into r, so the result stays valid after
    // bytes is gone.
    r.Parse(bytes.c_str());
    EXPECT_FALSE(r.HasParseError()) << rapidjson::GetParseError_En(r.GetParseError()) << bytes;
    // After a parse error r is still the null value it was constructed as. Callers therefore
    // assert IsObject() before they look up a member, because RapidJSON asserts on a lookup in
    // anything but an object.
    if (r.HasParseError()) return r;
    // A validator gathers state while it walks a document, so each report gets its own; the
    // compiled schema is only read.
    rapidjson::SchemaValidator v(schema);
    // Accept sends the whole document through the validator as events. A breach is added as a
    // failure that doesn't end the test, so the caller's own expectations still run and show what
    // else differs.
    if (!r.Accept(v)) {
        rapidjson::StringBuffer where;
        v.GetInvalidDocumentPointer().StringifyUriFragment(where);
        ADD_FAILURE() << "the report breaks the schema's " << v.GetInvalidSchemaKeyword() << " at "
                      << where.GetString() << "\n"
                      << bytes;
    }
    return r;
}

// An entry of a list as its file and ":" when it has one, its tag as its
// string or, for bytes, "hex:" and digits, and "@position".
std::string tags_of_one(const rapidjson::Value &e) {
    // Every part but the position is optional. An entry of a by-file list gives "source:a@11", one
    // of bytes that are no UTF-8 "hex:6bfffe@129", and one whose tag was too long to read has no
    // tag at all and gives "source:@239".
    std::string t;
    if (e.HasMember("file")) t += std::string(e["file"].GetString()) + ":";
    if (e.HasMember("tag")) {
        const auto &tag = e["tag"];
        // The length is passed along because a JSON string may hold a zero byte, at which a plain
        // C string would end.
        t += tag.IsString() ? std::string(tag.GetString(), tag.GetStringLength())
                            : "hex:" + std::string(tag["hex"].GetString());
    }
    return t + "@" + std::to_string(e["position"].GetInt64());
}

// The entries of a list, each as tags_of_one gives it.
std::vector<std::string> tags(const rapidjson::Value &list) {
    // The list's order is kept, so comparing the result with a vector also checks the order in
    // which the tool lists its entries.
    std::vector<std::string> out;
    for (const auto &e : list.GetArray()) out.push_back(tags_of_one(e));
    return out;
}

// Reads one number from the report's counts. The name must exist there and hold an integer, or
// RapidJSON asserts; the schema check in report_at comes first.
int64_t count(const rapidjson::Document &r, const char *name) {
    return r["counts"][name].GetInt64();
}

// One merge that fills each list once. Positions are the byte offset of the tag's text:
// <TEXT><Tag> takes 11 bytes, so the first tag stands at 11, and as the first source line is 38
// bytes long, the second stands at 38 + 11 = 49.
TEST(Report, AMergeListsEveryTagBehindItsCounts) {
    std::string dir = pair_dir(std::string(markers) + "report=r.json\n");
    run_result r = run_tool(dir, {"src.xml", "dst.xml"});
    ASSERT_EQ(r.status, 0) << r.err;
    rapidjson::Document j = report_at(dir + "/r.json");
    // Fatal, unlike the expectations after it, since every lookup below needs an object.
    ASSERT_TRUE(j.IsObject());
    EXPECT_EQ(j["format"].GetInt(), 1);
    EXPECT_STREQ(j["source"].GetString(), "src.xml");
    EXPECT_STREQ(j["destination"].GetString(), "dst.xml");
    EXPECT_EQ(j["status"].GetInt(), 0);
    EXPECT_STREQ(j["outcome"].GetString(), "replaced");
    EXPECT_TRUE(j["reason"].IsNull());
    EXPECT_FALSE(j["dry_run"].GetBool());
    EXPECT_STREQ(j["settings"]["in_lang"][1].GetString(), "</A>");
    // These keys are not in the settings written above, so the values are the ones that the tool
    // reports when nothing is set.
    EXPECT_EQ(j["settings"]["log_max"].GetInt(), 0);
    EXPECT_EQ(j["settings"]["log_keep"].GetInt(), 1);
    EXPECT_EQ(j["settings"]["progress"].GetInt(), 1);
    EXPECT_STREQ(j["settings"]["journal_v1"].GetString(), "keep");
    // The two replaced are a and the odd tag. The three unused are the second a, which lost to the
    // first, u, and the tag of bytes; bare and the overlong tag are counted under their own names
    // instead.
    EXPECT_EQ(count(j, "replaced"), 2);
    EXPECT_EQ(count(j, "missing_in_source"), 1);
    EXPECT_EQ(count(j, "unused_in_source"), 3);
    EXPECT_EQ(count(j, "without_region_source"), 1);
    EXPECT_EQ(count(j, "duplicates"), 2);
    EXPECT_EQ(count(j, "tag_too_long"), 1);
    // The destination's lines are 38, 38 and 43 bytes long, so the length before is 119. The
    // length after is compared with the file as it now is on disk.
    EXPECT_EQ(j["length"]["before"].GetInt64(), static_cast<int64_t>(destination.size()));
    EXPECT_EQ(j["length"]["after"].GetInt64(),
              static_cast<int64_t>(read_file(dir + "/dst.xml").size()));
    // The quotes, the backslash, the control byte and the line end come back as they were once the
    // JSON is parsed, which shows that the report escapes them. The tag stands at 38 + 38 + 11 =
    // 87.
    EXPECT_EQ(tags(j["replaced"]), (std::vector<std::string>{"a@11", "\"q\"\\\x01\n@87"}));
    EXPECT_EQ(tags(j["missing_in_source"]), (std::vector<std::string>{"x@49"}));
    EXPECT_EQ(tags(j["unused_in_source"]),
              (std::vector<std::string>{"a@49", "u@90", "hex:6bfffe@129"}));
    // Both entries of a repeated tag are listed, including the first, whose text was used. The
    // second one is also among the unused above.
    EXPECT_EQ(tags(j["duplicates"]), (std::vector<std::string>{"source:a@11", "source:a@49"}));
    EXPECT_EQ(tags(j["without_region"]), (std::vector<std::string>{"source:bare@210"}));
    EXPECT_EQ(tags(j["tag_too_long"]), (std::vector<std::string>{"source:@239"}));
    // No reference texts were compared.
    EXPECT_EQ(j["settings"]["ref_lang"].Size(), 0u);
    EXPECT_STREQ(j["settings"]["stale"].GetString(), "copy");
    EXPECT_EQ(count(j, "stale"), 0);
    EXPECT_EQ(j["stale"].Size(), 0u);
    // The summary says the same.
    EXPECT_NE(r.err.find("retextor: replaced 2 texts in dst.xml\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("retextor: 1 entry with a tag too long to read"), std::string::npos)
        << r.err;
}

// Each row is one run with its own settings. The report has to tell a run with nothing to do, a
// run that only looked and a run that stopped apart by status, outcome and reason.
TEST(Report, ARerunADryRunAndAStopEachSayWhatTheyWere) {
    struct {
        const char *what, *settings;
        bool merged_first; // the destination holds the merge already
        int status;
        const char *outcome, *reason; // the reason's start, or null
    } cases[] = {
        {"rerun", "", true, 0, "up to date", nullptr},
        {"dry run", "dry_run=1\n", false, 0, "dry run", nullptr},
        {"markers found nowhere", "in_lang=<Z>,</Z>\nout_lang=<B>,</B>\n", false, 1, "stopped",
         "none of the 6 entries of src.xml holds <Z> and </Z>"},
        {"an unknown fail_on word", "fail_on=missing,typo\n", false, 1, "stopped",
         "fail_on does not take 'typo'"},
        {"an unknown stale word", "stale=maybe\n", false, 1, "stopped",
         "stale does not take 'maybe'"},
    };
    for (const auto &c : cases) {
        std::string settings = std::string("report=r.json\n") + c.settings;
        // A row that brings its own markers must not get the standard ones as well.
        if (settings.find("in_lang") == std::string::npos) settings += markers;
        std::string dir = pair_dir(settings);
        // The first run has the same settings and leaves a report of its own at the same path, so
        // the report read below must be the second run's: it says "up to date" where the first one
        // replaced texts.
        if (c.merged_first) {
            ASSERT_EQ(run_tool(dir, {"src.xml", "dst.xml"}).status, 0);
        }
        // Taken after the optional first merge, so that for the rerun it is the merged file and
        // not the original text that must stay unchanged.
        std::string before = read_file(dir + "/dst.xml");
        run_result r = run_tool(dir, {"src.xml", "dst.xml"});
        EXPECT_EQ(r.status, c.status) << c.what << r.err;
        rapidjson::Document j = report_at(dir + "/r.json");
        ASSERT_TRUE(j.IsObject()) << c.what;
        EXPECT_EQ(j["status"].GetInt(), c.status) << c.what;
        EXPECT_STREQ(j["outcome"].GetString(), c.outcome) << c.what;
        if (c.reason) {
            ASSERT_TRUE(j["reason"].IsString()) << c.what;
            // rfind with position 0 can match only at the very start, so a result of 0 means that
            // the reason begins with the expected words. What follows them is left open and
            // printed when the check fails.
            EXPECT_EQ(std::string(j["reason"].GetString()).rfind(c.reason, 0), 0u)
                << c.what << ": " << j["reason"].GetString();
        } else {
            EXPECT_TRUE(j["reason"].IsNull()) << c.what;
        }
        // A stop, a dry run and a run that finds everything up to date all leave the destination's
        // bytes as they were.
        if (c.status == 1 || std::string(c.outcome) != "replaced") {
            EXPECT_EQ(read_file(dir + "/dst.xml"), before) << c.what;
        }
    }
}

// Four stops at different early points, each in a fresh directory so that no report of an earlier
// run can be taken for the new one. In each case the report must still be written.
TEST(Report, AStopBeforeTheFilesAreReadIsReported) {
    // Settings without markers, and a destination another run holds.
    std::string dir = pair_dir("report=r.json\n");
    run_result r = run_tool(dir, {"src.xml", "dst.xml"});
    EXPECT_EQ(r.status, 1);
    rapidjson::Document j = report_at(dir + "/r.json");
    ASSERT_TRUE(j.IsObject());
    EXPECT_STREQ(j["outcome"].GetString(), "stopped");
    EXPECT_EQ(std::string(j["reason"].GetString()).rfind("in_lang is missing in", 0), 0u)
        << j["reason"].GetString();

    // A source that cannot be opened: the settings are in the report as
    // they were read.
    dir = pair_dir(std::string(markers) +
                   "report=r.json\nuuencode=1\nstale=keep\ncharset=auto\njournal=0\n");
    // The pair's src.xml exists, but the run is given another name. Each setting chosen here is
    // then looked up in the report of the stopped run.
    r = run_tool(dir, {"nosuch.xml", "dst.xml"});
    EXPECT_EQ(r.status, 1);
    j = report_at(dir + "/r.json");
    ASSERT_TRUE(j.IsObject());
    EXPECT_STREQ(j["settings"]["in_lang"][0].GetString(), "<A>");
    EXPECT_STREQ(j["settings"]["out_lang"][1].GetString(), "</B>");
    EXPECT_EQ(j["settings"]["uuencode"].GetInt(), 1);
    EXPECT_STREQ(j["settings"]["stale"].GetString(), "keep");
    EXPECT_STREQ(j["settings"]["charset"].GetString(), "auto");
    EXPECT_EQ(j["settings"]["journal"].GetInt(), 0);

    // Settings that stop the run stop it before a file is opened.
    dir = pair_dir(std::string(markers) + "report=r.json\nstale=maybe\n");
    // Two causes to stop at once, a missing source and a refused word. Standard error must not
    // mention the source at all, which shows that the settings were judged first.
    r = run_tool(dir, {"nosuch.xml", "dst.xml"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find("nosuch.xml"), std::string::npos) << r.err;
    j = report_at(dir + "/r.json");
    ASSERT_TRUE(j.IsObject());
    // The refused word is reported as it was written, not replaced by a default.
    EXPECT_STREQ(j["settings"]["stale"].GetString(), "maybe");
    EXPECT_EQ(std::string(j["reason"].GetString()).rfind("stale does not take 'maybe'", 0), 0u)
        << j["reason"].GetString();

    dir = pair_dir(std::string(markers) + "report=r.json\n");
    // The test itself plays the other run: it holds the lock on an open descriptor while the tool
    // runs as a process of its own.
    int fd = plat_open_rw((dir + "/dst.xml").c_str());
    ASSERT_EQ(plat_lock(fd, 1), 0);
    r = run_tool(dir, {"src.xml", "dst.xml"});
    // The descriptor is closed only after the tool has returned, since the lock must last for the
    // whole run.
    plat_close(fd);
    EXPECT_EQ(r.status, 1);
    j = report_at(dir + "/r.json");
    ASSERT_TRUE(j.IsObject());
    EXPECT_STREQ(j["reason"].GetString(), "dst.xml is in use by another run; nothing changed");
    // The run stopped before it had read the destination, so there is no length, and null says so
    // where a 0 would claim an empty file.
    EXPECT_TRUE(j["length"].IsNull());
}

// The reason of the last line that the run said on standard error, before
// the one that says where the log is; "" when there is none.
static std::string last_said(const std::string &err) {
    // Walks over each occurrence of the prefix and keeps the latest line that doesn't begin with
    // "see ". From "retextor: a" followed by "retextor: see b" it returns "a".
    const std::string head = "retextor: ";
    std::string last;
    for (size_t at = 0; (at = err.find(head, at)) != std::string::npos;) {
        size_t end = err.find('\n', at);
        // On a last line without a line end, end is npos and the count becomes very large. substr
        // cuts it at the end of the string, so the line is still taken whole.
        std::string line = err.substr(at + head.size(), end - at - head.size());
        if (line.rfind("see ", 0) != 0) last = line;
        // Going on from the line end skips a second prefix within the same line; at the end of the
        // text the next find returns npos and the loop ends.
        at = end == std::string::npos ? err.size() : end;
    }
    return last;
}

// Compares the report's reason with the last line on standard error, word for word, for stops from
// the settings to the backup. A message that is changed in one place but not in the other fails
// here.
TEST(Report, EachStopsReasonIsTheLineItEndedOn) {
    const struct {
        const char *what, *settings; // settings: after the report's line
        // Empty stands for the usual src.xml and dst.xml.
        std::vector<std::string> args;
        // A plain function pointer is enough because the lambdas below capture nothing; they get
        // the directory as their argument.
        bool (*prepare)(const std::string &dir); // or null; false: cannot be made here
        // An empty string is the start of any reason. For such a row only the comparison with
        // standard error says anything about the wording.
        const char *reason;                      // the reason's start
    } cases[] = {
        {"a marker key in another section",
         "[one]\nin_lang=<A>,</A>\nout_lang=<B>,</B>\n[two]\nreport=r.json\n",
         {},
         nullptr,
         "in_lang stands under [one]"},
        {"a source that cannot be opened",
         "",
         {"nosuch.xml", "dst.xml"},
         nullptr,
         "cannot open the source nosuch.xml"},
        {"a destination that is a directory",
         "",
         {"src.xml", "sub"},
         [](const std::string &dir) { return std::filesystem::create_directory(dir + "/sub"); },
         "sub is not a regular file"},
        {"the same file twice", "", {"dst.xml", "dst.xml"}, nullptr, ""},
        {"a journal beside it that is none",
         "",
         {},
         [](const std::string &dir) {
             write_file(dir + "/dst.xml-journal", "no journal\n");
             return true;
         },
         "dst.xml-journal is not a journal"},
        {"a destination of two names with a journal",
         "",
         {},
         [](const std::string &dir) {
             std::error_code e;
             // The overload with an error code doesn't throw, so a file system without hard links
             // makes prepare return false and the row is skipped.
             std::filesystem::create_hard_link(dir + "/dst.xml", dir + "/second.xml", e);
             return !e;
         },
         "dst.xml has 2 names (hard links)"},
        {"markers that neither file holds",
         "in_lang=<Z>,</Z>\nout_lang=<Y>,</Y>\n",
         {},
         nullptr,
         "none of the 3 entries of dst.xml holds <Y> and </Y>"},
        {"a backup whose new file stands in the way",
         "backup=.bak\n",
         {},
         [](const std::string &dir) {
             write_file(dir + "/dst.xml.bak.new", "left\n");
             return true;
         },
         "Unable to create the backup's new file dst.xml.bak.new"},
    };
    for (const auto &c : cases) {
        // Names the row in every failure of this pass, including those raised inside report_at.
        SCOPED_TRACE(c.what);
        std::string settings = c.settings;
        // A row with sections has its report line under one of them already. A line put in front
        // would stand outside every section and change what the row tests.
        if (settings.find('[') == std::string::npos) settings = "report=r.json\n" + settings;
        if (settings.find("in_lang") == std::string::npos) settings += markers;
        std::string dir = pair_dir(settings);
        if (c.prepare && !c.prepare(dir)) {
            // Goes on with the next row; GTEST_SKIP would end the whole test and leave the
            // remaining rows untested.
            printf("skipped here: %s\n", c.what);
            continue;
        }
        std::vector<std::string> args = c.args;
        if (args.empty()) args = {"src.xml", "dst.xml"};
        run_result r = run_tool(dir, args);
        EXPECT_EQ(r.status, 1) << r.err;
        // Holds for every row, also for the one whose destination is the directory sub: dst.xml
        // must keep its bytes whatever the run was given.
        EXPECT_EQ(read_file(dir + "/dst.xml"), destination);
        rapidjson::Document j = report_at(dir + "/r.json");
        ASSERT_TRUE(j.IsObject());
        // Checked before GetString, which may only be called on a string; a reason of null would
        // trip RapidJSON's assertion.
        ASSERT_TRUE(j["reason"].IsString());
        const std::string reason = j["reason"].GetString();
        EXPECT_EQ(reason, last_said(r.err)) << r.err;
        EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
    }
}

// Here the reason and the last line differ. The unknown key stail gives a note that comes after
// the refusal of stale, and the report has to keep the refusal, since that is why the run stopped.
TEST(Report, TheReasonOfRefusedSettingsIsTheRefusalNotANoteAfterIt) {
    std::string dir = pair_dir(std::string(markers) + "report=r.json\nstale=maybe\nstail=1\n");
    run_result r = run_tool(dir, {"src.xml", "dst.xml"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(last_said(r.err), "unknown setting 'stail' is ignored") << r.err;
    rapidjson::Document j = report_at(dir + "/r.json");
    ASSERT_TRUE(j.IsObject());
    EXPECT_STREQ(j["reason"].GetString(),
                 "stale does not take 'maybe' (it takes copy and keep); nothing changed");
}

// The settings in the report must be those read from the file even when the run ends early, so
// each row sets journal and stale and looks for these values again.
TEST(Report, ARunThatStopsBeforeItsSettingsAreCheckedReportsThemAsTheyWereRead) {
    const struct {
        const char *why, *settings;
    } cases[] = {
        {"an end marker missing", "in_lang=<A>\nout_lang=<B>,</B>\n"},
        {"a diff that cannot be created", "diff=nosuch/d.patch\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        std::string settings = std::string("report=r.json\njournal=0\nstale=keep\n") + c.settings;
        if (settings.find("in_lang") == std::string::npos) settings += markers;
        std::string dir = pair_dir(settings);
        run_result r = run_tool(dir, {"src.xml", "dst.xml"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(read_file(dir + "/dst.xml"), destination);
        rapidjson::Document j = report_at(dir + "/r.json");
        ASSERT_TRUE(j.IsObject());
        EXPECT_STREQ(j["settings"]["report"].GetString(), "r.json");
        EXPECT_EQ(j["settings"]["journal"].GetInt(), 0);
        EXPECT_STREQ(j["settings"]["stale"].GetString(), "keep");
        // Only the opening marker is looked at, because the first row's in_lang has no closing
        // one. The closing marker is checked on out_lang, which is complete in both rows.
        EXPECT_STREQ(j["settings"]["in_lang"][0].GetString(), "<A>");
        EXPECT_STREQ(j["settings"]["out_lang"][1].GetString(), "</B>");
    }
}

// JSON text has to be valid UTF-8, so a word with the byte FF can't stand in it as a string. The
// report gives an object with the bytes in hexadecimal instead: t, y, FF, p, o become 74 79 ff 70
// 6f.
TEST(Report, ARefusedWordOfBytesThatAreNoUtf8IsReportedInHexadecimal) {
    for (const char *key : {"fail_on", "check", "stale"}) {
        SCOPED_TRACE(key);
        std::string dir = pair_dir(std::string(markers) + "report=r.json\n" + key + "=ty\xFFpo\n");
        run_result r = run_tool(dir, {"src.xml", "dst.xml"});
        EXPECT_EQ(r.status, 1) << r.err;
        rapidjson::Document j = report_at(dir + "/r.json");
        ASSERT_TRUE(j.IsObject());
        const rapidjson::Value &v = j["settings"][key];
        // fail_on and check take several words and are reported as arrays, stale takes one and is
        // reported as a plain value. This picks the word from either form.
        const rapidjson::Value &word = v.IsArray() ? v[0] : v;
        ASSERT_TRUE(word.IsObject());
        EXPECT_STREQ(word["hex"].GetString(), "7479ff706f");
    }
}

// Runs the same pair with transcode off and on, twice each. Only the first run with transcode on
// converts a text, so it is the only one with something to count.
TEST(Report, EncodingsAndReferencesWrittenAreCountedAsTheyHappened) {
    // An undeclared UTF-8 source, a windows-1251 destination: "Жé", of
    // which windows-1251 holds only the first.
    const std::string dst = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
                            "<TEXT><Tag>t</Tag><B>old</B></TEXT>\n";
    for (const char *transcode : {"0", "1"}) {
        std::string dir = tool_dir(
            (std::string(markers) + "report=r.json\ntranscode=" + transcode + "\n").c_str());
        // D0 96 is Ж and C3 A9 is é. The file has no XML declaration, hence source_default is true
        // below, while the destination declares its encoding.
        write_file(dir + "/src.xml", "<TEXT><Tag>t</Tag><A>\xD0\x96\xC3\xA9</A></TEXT>\n");
        write_file(dir + "/dst.xml", dst);
        const bool converts = *transcode == '1';
        // The first run writes the reference; a rerun finds the text up to
        // date and writes nothing.
        for (int run = 0; run < 2; run++) {
            run_result r = run_tool(dir, {"src.xml", "dst.xml"});
            ASSERT_EQ(r.status, 0) << r.err;
            rapidjson::Document j = report_at(dir + "/r.json");
            ASSERT_TRUE(j.IsObject());
            const auto &e = j["encodings"];
            EXPECT_STREQ(e["source"].GetString(), "utf-8");
            EXPECT_STREQ(e["destination"].GetString(), "windows-1251");
            EXPECT_TRUE(e["differ"].GetBool()) << transcode;
            EXPECT_TRUE(e["source_default"].GetBool());
            EXPECT_FALSE(e["destination_default"].GetBool());
            // é is the one character without a place in windows-1251, so the converting run counts
            // 1. With transcode off nothing is converted, and the rerun writes nothing; both give
            // 0.
            const int64_t written = converts && run == 0 ? 1 : 0;
            EXPECT_EQ(count(j, "unmappable"), written) << transcode << " run " << run;
            // Compares two truth values: the message has to be there when a reference was written
            // and has to be absent otherwise.
            EXPECT_EQ(r.err.find("written as references") != std::string::npos, written == 1)
                << r.err;
        }
    }
}

// Every row names kinds of findings, and the status is 2 when the run has at least one of them.
// The merge itself still succeeds.
TEST(Report, FailOnGivesStatusTwoForWhatItNames) {
    struct {
        const char *fail_on;
        bool up_to_date; // run on a merged destination
        int status;
        // The order is the tool's and not that of the setting: "unused,missing,changes" is
        // answered with "missing, unused, changes". In the row "missing,changes" on a merged pair
        // only missing is named, since x is still not in the source but nothing changes any more.
        const char *said; // the findings, as the summary names them
    } cases[] = {
        {"missing", false, 2, "missing"},
        {"unused", false, 2, "unused"},
        {"duplicates", false, 2, "duplicates"},
        {"no_region", false, 2, "no_region"},
        {"changes", false, 2, "changes"},
        {"changes", true, 0, nullptr},
        {"missing,changes", true, 2, "missing"},
        {"unused,missing,changes", false, 2, "missing, unused, changes"},
    };
    for (const auto &c : cases) {
        std::string dir =
            pair_dir(std::string(markers) + "report=r.json\nfail_on=" + c.fail_on + "\n");
        if (c.up_to_date) {
            // The merge that prepares the pair runs without fail_on. With it, this run would
            // itself end with status 2 and the assertion below would stop the test.
            write_file(dir + "/retextor.ini", std::string(markers));
            ASSERT_EQ(run_tool(dir, {"src.xml", "dst.xml"}).status, 0);
            write_file(dir + "/retextor.ini",
                       std::string(markers) + "report=r.json\nfail_on=" + c.fail_on + "\n");
        }
        run_result r = run_tool(dir, {"src.xml", "dst.xml"});
        EXPECT_EQ(r.status, c.status) << c.fail_on << r.err;
        rapidjson::Document j = report_at(dir + "/r.json");
        ASSERT_TRUE(j.IsObject());
        EXPECT_EQ(j["status"].GetInt(), c.status) << c.fail_on;
        if (c.said) {
            // The line end after the list is part of the search, so a further word behind the
            // expected ones makes the check fail.
            EXPECT_NE(r.err.find(std::string("exit status 2: fail_on names what the run found: ") +
                                 c.said + "\n"),
                      std::string::npos)
                << c.fail_on << r.err;
        } else {
            EXPECT_EQ(r.err.find("exit status 2"), std::string::npos) << r.err;
        }
    }
}

// A pair whose entries s and k have reference texts that changed (k's is
// missing in the source), and f one that did not.
const std::string stale_source = "<TEXT><Tag>s</Tag><E>Open</E><A>new s</A></TEXT>\n"
                                 "<TEXT><Tag>f</Tag><E>Same</E><A>new f</A></TEXT>\n"
                                 "<TEXT><Tag>k\xFF</Tag><A>new k</A></TEXT>\n";
// The entries stand in the reverse order of the source, so a list in the destination's order can
// be told from one in the source's. Each line of both files is 49 bytes long, which puts the tags
// at 11, 60 and 109 in either file.
const std::string stale_destination = "<TEXT><Tag>k\xFF</Tag><E>Now</E><B>old k</B></TEXT>\n"
                                      "<TEXT><Tag>f</Tag><E>Same</E><B>old f</B></TEXT>\n"
                                      "<TEXT><Tag>s</Tag><E>Opened</E><B>old s</B></TEXT>\n";

// The same pair is merged with stale entries copied and then with them kept. Which entries are
// stale doesn't depend on that choice; only the numbers of replaced and kept texts do.
TEST(Report, StaleEntriesAreListedWithTheirSourceEntriesPositionsAndCounted) {
    for (const char *stale : {"copy", "keep"}) {
        std::string dir = tool_dir(
            (std::string(markers) + "ref_lang=<E>,</E>\nstale=" + stale + "\nreport=r.json\n")
                .c_str());
        write_file(dir + "/src.xml", stale_source);
        write_file(dir + "/dst.xml", stale_destination);
        run_result r = run_tool(dir, {"src.xml", "dst.xml"});
        ASSERT_EQ(r.status, 0) << r.err;
        rapidjson::Document j = report_at(dir + "/r.json");
        ASSERT_TRUE(j.IsObject()) << stale;
        EXPECT_STREQ(j["settings"]["ref_lang"][0].GetString(), "<E>");
        EXPECT_STREQ(j["settings"]["ref_lang"][1].GetString(), "</E>");
        EXPECT_STREQ(j["settings"]["stale"].GetString(), stale);
        EXPECT_EQ(count(j, "stale"), 2) << stale;
        EXPECT_EQ(count(j, "stale_in_one_file"), 1) << stale;
        // The two kinds add up to the count above: s has "Open" against "Opened", and k has a
        // reference text in the destination only.
        EXPECT_NE(r.err.find("retextor: 2 texts are stale: 1 whose reference text differs, 1 "
                             "whose reference text stands in one file only\n"),
                  std::string::npos)
            << r.err;
        // In the destination's order, each with its source entry's position.
        std::vector<std::string> got;
        // Appends the source's position after "<": "s@109<11" is the entry s at 109 in the
        // destination and at 11 in the source.
        for (const auto &e : j["stale"].GetArray())
            got.push_back(tags_of_one(e) + "<" + std::to_string(e["source_position"].GetInt64()));
        EXPECT_EQ(got, (std::vector<std::string>{"hex:6bff@11<109", "s@109<11"})) << stale;
        const bool keep = std::string(stale) == "keep";
        // With keep only f is written, and the two stale ones are counted as kept. With copy all
        // three are replaced, stale or not.
        EXPECT_EQ(count(j, "replaced"), keep ? 1 : 3) << stale;
        EXPECT_EQ(j["counts"]["texts"]["kept_stale"].GetInt64(), keep ? 2 : 0) << stale;
        EXPECT_EQ(j["counts"]["texts"]["replaced"].GetInt64(), keep ? 1 : 3) << stale;
        // A kept stale entry still has its partner in the other file, so it counts neither as
        // missing nor as unused.
        EXPECT_EQ(count(j, "missing_in_source"), 0) << stale;
        EXPECT_EQ(count(j, "unused_in_source"), 0) << stale;
        const std::vector<std::string> replaced =
            keep ? std::vector<std::string>{"f@60"}
                 : std::vector<std::string>{"hex:6bff@11", "f@60", "s@109"};
        EXPECT_EQ(tags(j["replaced"]), replaced) << stale;
    }
}

TEST(Report, FailOnStaleGivesStatusTwoOnlyForAStaleEntry) {
    // The two passes differ in nothing but the destination's reference text. The text itself
    // differs from the source in both, so a replacement alone must not raise the status.
    for (bool changed : {true, false}) {
        std::string dir = tool_dir(
            (std::string(markers) + "ref_lang=<E>,</E>\nfail_on=stale\nreport=r.json\n").c_str());
        write_file(dir + "/src.xml", "<TEXT><Tag>s</Tag><E>Open</E><A>new s</A></TEXT>\n");
        write_file(dir + "/dst.xml", std::string("<TEXT><Tag>s</Tag><E>") +
                                         (changed ? "Opened" : "Open") + "</E><B>old</B></TEXT>\n");
        run_result r = run_tool(dir, {"src.xml", "dst.xml"});
        EXPECT_EQ(r.status, changed ? 2 : 0) << r.err;
        rapidjson::Document j = report_at(dir + "/r.json");
        ASSERT_TRUE(j.IsObject());
        EXPECT_EQ(j["findings"].Size(), changed ? 1u : 0u);
        if (changed) {
            EXPECT_STREQ(j["findings"][0].GetString(), "stale");
            EXPECT_NE(r.err.find("exit status 2: fail_on names what the run found: stale\n"),
                      std::string::npos)
                << r.err;
        }
    }
}

// The pair of settings answers whether a merge would change anything: 2 before the merge, 0 after
// it, with the destination's bytes the same after either check.
TEST(Report, ADryRunWithFailOnChangesIsACheck) {
    std::string dir = pair_dir(std::string(markers) + "dry_run=1\nfail_on=changes\n");
    run_result r = run_tool(dir, {"src.xml", "dst.xml"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(read_file(dir + "/dst.xml"), destination);
    // The real merge needs settings without dry_run. Afterwards the checking settings are put back
    // for the second check on the merged file.
    write_file(dir + "/retextor.ini", markers);
    ASSERT_EQ(run_tool(dir, {"src.xml", "dst.xml"}).status, 0);
    const std::string merged = read_file(dir + "/dst.xml");
    write_file(dir + "/retextor.ini", std::string(markers) + "dry_run=1\nfail_on=changes\n");
    r = run_tool(dir, {"src.xml", "dst.xml"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir + "/dst.xml"), merged);
}

TEST(Report, TheReportFileIsReplacedWholeAndNeverThroughALink) {
    std::string dir = pair_dir(std::string(markers) + "report=r.json\n");
    // A long old file of another content. Were the new report written over its first bytes, the
    // remaining letters would follow the JSON and report_at would fail to parse it.
    write_file(dir + "/r.json", std::string(100000, 'o'));
    ASSERT_EQ(run_tool(dir, {"src.xml", "dst.xml"}).status, 0);
    EXPECT_TRUE(report_at(dir + "/r.json").IsObject());
    // No file with .new in its name may be left in the directory once the run has ended.
    for (const auto &e : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".new"), std::string::npos)
            << e.path().filename().string();

#ifndef _WIN32
    write_file(dir + "/target.txt", "the link's target\n");
    std::filesystem::remove(dir + "/r.json");
    // The link's target is relative and is looked up from the directory of the link, so it names
    // the target.txt written above.
    std::filesystem::create_symlink("target.txt", dir + "/r.json");
    // The pair was merged by the first run, so this one has no text to replace. It must write its
    // report all the same, with a file of its own in place of the link and the target's bytes
    // untouched.
    ASSERT_EQ(run_tool(dir, {"src.xml", "dst.xml"}).status, 0);
    EXPECT_EQ(read_file(dir + "/target.txt"), "the link's target\n");
    EXPECT_FALSE(std::filesystem::is_symlink(dir + "/r.json"));
    EXPECT_TRUE(report_at(dir + "/r.json").IsObject());
#endif
}

// With no report to read, standard error alone tells the outcome. The message must be the very
// first thing said, so nothing was announced before the report could be created.
TEST(Report, AReportThatCannotBeCreatedStopsTheRunFirst) {
    std::string dir = pair_dir(std::string(markers) + "report=nosuch/r.json\n");
    run_result r = run_tool(dir, {"src.xml", "dst.xml"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("retextor: Unable to create the report nosuch/r.json.", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("; nothing changed\n"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir + "/dst.xml"), destination);
}

} // namespace

TEST(Report, ChecksAreListedWithTheirDetailsAndCounted) {
    // k's tag is no UTF-8, and so is the detail of the bytes of its text.
    const std::string src = "<TEXT><Tag>k\xFF</Tag><A>%d \xFF</A></TEXT>\n"
                            "<TEXT><Tag>w</Tag><A> x &amp y</A></TEXT>\n"
                            "<TEXT><Tag>n</Tag><A>fine %s</A></TEXT>\n";
    const std::string dst = "<TEXT><Tag>k\xFF</Tag><B>%s</B></TEXT>\n"
                            "<TEXT><Tag>w</Tag><B>x</B></TEXT>\n"
                            "<TEXT><Tag>n</Tag><B>gut %s</B></TEXT>\n";
    // The three entries give three findings: one for k, two for w and none for n, whose %s stands
    // in both texts. With keep the two entries with findings stay as they are and only n is
    // replaced.
    for (const char *action : {"copy", "keep"}) {
        std::string dir = tool_dir((std::string(markers) + "check=all\ncheck_action=" + action +
                                    "\nfail_on=whitespace\nreport=r.json\n")
                                       .c_str());
        write_file(dir + "/src.xml", src);
        write_file(dir + "/dst.xml", dst);
        run_result r = run_tool(dir, {"src.xml", "dst.xml"});
        EXPECT_EQ(r.status, 2) << r.err;
        rapidjson::Document j = report_at(dir + "/r.json");
        ASSERT_TRUE(j.IsObject()) << action;
        // The word all is reported as it was set, as one element and not as the list of checks it
        // stands for.
        EXPECT_EQ(j["settings"]["check"].Size(), 1u);
        EXPECT_STREQ(j["settings"]["check"][0].GetString(), "all");
        EXPECT_STREQ(j["settings"]["check_action"].GetString(), action);
        // The run also finds printf and entities, but fail_on names whitespace alone, and only
        // what it names appears among the findings.
        ASSERT_EQ(j["findings"].Size(), 1u);
        EXPECT_STREQ(j["findings"][0].GetString(), "whitespace");
        std::vector<std::string> got;
        for (const auto &e : j["checks"].GetArray())
            got.push_back(tags_of_one(e) + "<" + std::to_string(e["source_position"].GetInt64()) +
                          " " + e["check"].GetString() + ": " + e["detail"].GetString());
        // No ref_lang is set, so the reference is the destination's old text. The address is a
        // byte offset in the source in hexadecimal: w's text begins at 49 + 1 + 6 + 3 = 59, its
        // "&" is three bytes further on, and 62 is 3E.
        EXPECT_EQ(got, (std::vector<std::string>{
                           "hex:6bff@11<11 printf: %d where the reference has %s",
                           "w@47<49 entities: '&amp' at 0000003E lacks its ';'",
                           "w@47<49 whitespace: starts with \" \" where the reference starts "
                           "with no whitespace"}))
            << action;
        const auto &counts = j["counts"];
        EXPECT_EQ(counts["checks"]["printf"].GetInt64(), 1);
        EXPECT_EQ(counts["checks"]["entities"].GetInt64(), 1);
        EXPECT_EQ(counts["checks"]["whitespace"].GetInt64(), 1);
        // A check that ran and found nothing is still counted, as 0.
        EXPECT_EQ(counts["checks"]["braces"].GetInt64(), 0);
        EXPECT_EQ(counts["untranslated"].GetInt64(), 0);
        const bool keep = std::string(action) == "keep";
        EXPECT_EQ(counts["kept_by_checks"].GetInt64(), keep ? 2 : 0);
        const auto &texts = counts["texts"];
        EXPECT_EQ(texts["replaced"].GetInt64(), keep ? 1 : 3);
        EXPECT_EQ(texts["up_to_date"].GetInt64(), 0);
        EXPECT_EQ(texts["kept_by_checks"].GetInt64(), keep ? 2 : 0);
        EXPECT_EQ(texts["kept_stale"].GetInt64(), 0);
        // Counts texts and not findings: w has two findings but is one text, so the sum is 2 while
        // the checks above add up to 3.
        EXPECT_EQ(texts["with_findings"].GetInt64(), 2);
        EXPECT_EQ(count(j, "replaced"), keep ? 1 : 3) << action;
        EXPECT_EQ(count(j, "missing_in_source"), 0) << action;
    }
}

// The replaced texts in the report (report_texts): each old and new text
// against the destination's bytes before and after, the dry run's against
// the real run's, and the spool they wait in never left behind.
namespace replaced_texts {

// Within this namespace markers, source, destination and pair_dir hide the ones of the same name
// above. These markers already include the report line, so the tests here add only what is special
// to them.
const char *markers = "in_lang=<A>,</A>\nout_lang=<B>,</B>\nreport=r.json\n";

// Texts long enough to cross the report's pieces, two-byte characters cut
// at every boundary; the old one ends in a byte that is no UTF-8.
const std::string wide = [] {
    // 40000 characters of two bytes each make 80000 bytes.
    std::string s;
    for (int i = 0; i < 40000; i++) s += "\xC3\xA9";
    return s;
}();

// A text that the prefix leaves up to date (in place, in front of every
// change), a UTF-8 text, one in a code page, one of several lines with the
// characters JSON escapes, and a long one.
const std::string source = "<TEXT><Tag>s</Tag><A>same</A></TEXT>\n"
                           "<TEXT><Tag>u</Tag><A>gr\xC3\xBC\xC3\x9F"
                           "e</A></TEXT>\n"
                           "<TEXT><Tag>c</Tag><A>caf\xE9</A></TEXT>\n"
                           "<TEXT><Tag>m</Tag><A>one\r\ntwo\n\"3\"\\\x01\tend</A></TEXT>\n"
                           "<TEXT><Tag>w</Tag><A>" +
                           wide + "</A></TEXT>\n";
// The tags stand in the order s, u, c, m, w as in the source. The first text already has the
// prefix [TAB], so it is up to date with insert_tab=1 and gets replaced without it.
const std::string destination = "<TEXT><Tag>s</Tag><B>[TAB]same</B></TEXT>\n"
                                "<TEXT><Tag>u</Tag><B>old</B></TEXT>\n"
                                "<TEXT><Tag>c</Tag><B>vieux \xE8</B></TEXT>\n"
                                "<TEXT><Tag>m</Tag><B>x</B></TEXT>\n"
                                "<TEXT><Tag>w</Tag><B>" +
                                wide + "\xFF</B></TEXT>\n";

// The texts between <B> and </B> in bytes, in order.
std::vector<std::string> texts_of(const std::string &bytes) {
    std::vector<std::string> out;
    // Each round goes on from just behind the opening marker, which at += 3 steps over. Without
    // that step find would return the same marker again and the loop would not end.
    for (size_t at = bytes.find("<B>"); at != std::string::npos; at = bytes.find("<B>", at)) {
        at += 3;
        // Every <B> in the given bytes needs a </B>, and no text may hold either marker, or the
        // results would no longer match the entries one to one.
        size_t end = bytes.find("</B>", at);
        out.push_back(bytes.substr(at, end - at));
    }
    return out;
}

// A report's text as its bytes: a string, or the bytes its hex spells.
std::string bytes_of(const rapidjson::Value &t) {
    if (t.IsString()) return std::string(t.GetString(), t.GetStringLength());
    std::string hex = t["hex"].GetString(), out;
    // Two digits make one byte, so "20e8" becomes the bytes 20 and E8. An empty string gives no
    // bytes.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string json_of(const rapidjson::Value &v) {
    // Writes the value compactly, with members in the order they have in the document. Two results
    // are equal only if the order of members and entries is the same too, so the comparison is
    // stricter than one of values.
    rapidjson::StringBuffer b;
    rapidjson::Writer<rapidjson::StringBuffer> w(b);
    v.Accept(w);
    return b.GetString();
}

// The files in dir whose names hold part.
std::vector<std::string> named_with(const std::string &dir, const char *part) {
    // Looks only at the directory itself, not into subdirectories. The tests call it with ".texts"
    // and ".new" to find working files that were left behind.
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().find(part) != std::string::npos)
            out.push_back(e.path().filename().string());
    return out;
}

std::string pair_dir(const std::string &settings) {
    std::string dir = tool_dir((markers + settings).c_str());
    write_file(dir + "/src.xml", source);
    write_file(dir + "/dst.xml", destination);
    return dir;
}

TEST(ReportTexts, EachReplacedTextIsReportedAsItStoodAndAsItWasWritten) {
    const struct {
        const char *settings;
        // With insert_tab the text s already equals what would be written and 4 are left; without
        // a prefix "[TAB]same" has to become "same", so all 5 are replaced.
        size_t replaced; // s is up to date with the prefix alone
    } cases[] = {{"insert_tab=1\n", 4}, {"insert_tab=1\nuuencode=1\n", 4}, {"", 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.settings);
        const std::string settings = std::string(c.settings) + "report_texts=1\n";
        // Two directories with equal files, one run dry and one for real, so that neither run can
        // see what the other wrote.
        std::string dry = pair_dir(settings + "dry_run=1\n"), real = pair_dir(settings);
        ASSERT_EQ(run_tool(dry, {"src.xml", "dst.xml"}).status, 0);
        run_result r = run_tool(real, {"src.xml", "dst.xml"});
        ASSERT_EQ(r.status, 0) << r.err;
        rapidjson::Document d = report_at(dry + "/r.json"), j = report_at(real + "/r.json");
        ASSERT_TRUE(j.IsObject() && d.IsObject());
        EXPECT_EQ(j["settings"]["report_texts"].GetInt(), 1);
        EXPECT_EQ(read_file(dry + "/dst.xml"), destination);
        // The dry run tells what the real run did.
        EXPECT_EQ(json_of(d["texts"]), json_of(j["texts"]));

        // Every replaced text, in file order, as it stood before and after.
        const std::vector<std::string> before = texts_of(destination),
                                       after = texts_of(read_file(real + "/dst.xml"));
        // Position i of a tag in this string is also the index of its text in before and after,
        // which works because every tag is a single letter.
        const std::string order = "sucmw"; // the destination's tags
        ASSERT_EQ(before.size(), order.size());
        ASSERT_EQ(after.size(), order.size());
        std::vector<std::string> listed, replaced;
        for (const auto &e : j["replaced"].GetArray())
            replaced.push_back(std::string(e["tag"].GetString()) + "@" +
                               std::to_string(e["position"].GetInt64()));
        for (const auto &t : j["texts"].GetArray()) {
            const std::string tag = t["tag"].GetString();
            listed.push_back(tag + "@" + std::to_string(t["position"].GetInt64()));
            const size_t i = order.find(tag);
            ASSERT_NE(i, std::string::npos) << tag;
            // The plain truth value is tested because EXPECT_EQ would print both operands on a
            // failure, and the long text has 80000 bytes.
            EXPECT_TRUE(bytes_of(t["old"]) == before[i]) << tag;
            EXPECT_TRUE(bytes_of(t["new"]) == after[i]) << tag;
        }
        // The list of texts must match the list of replaced entries one by one, in number, tag,
        // position and order.
        EXPECT_EQ(listed, replaced);
        EXPECT_EQ(listed.size(), c.replaced);
        EXPECT_TRUE(named_with(real, ".texts").empty());
        EXPECT_TRUE(named_with(dry, ".texts").empty());
    }
}

TEST(ReportTexts, TextsAreStringsWhenTheyAreUtf8AndHexOtherwise) {
    std::string dir = pair_dir("insert_tab=1\nreport_texts=1\n");
    ASSERT_EQ(run_tool(dir, {"src.xml", "dst.xml"}).status, 0);
    rapidjson::Document j = report_at(dir + "/r.json");
    ASSERT_TRUE(j.IsObject());
    const auto &t = j["texts"];
    // The entry s is up to date with the prefix, so the indexes 0 to 3 stand for u, c, m and w.
    // The number is asserted first because an index past the end trips RapidJSON's assertion.
    ASSERT_EQ(t.Size(), 4u);
    EXPECT_STREQ(t[0]["tag"].GetString(), "u");
    EXPECT_STREQ(t[0]["old"].GetString(), "old");
    // The literal is split before the e because e is a hexadecimal digit: joined to \x9F, it would
    // be read as part of that escape.
    EXPECT_STREQ(t[0]["new"].GetString(), "[TAB]gr\xC3\xBC\xC3\x9F"
                                          "e");
    // The old and new text each choose their own form. Both are hexadecimal here: 76 69 65 75 78
    // 20 e8 spells "vieux " and the byte E8, and the new one begins with the bytes of [TAB].
    EXPECT_STREQ(t[1]["old"]["hex"].GetString(), "766965757820e8");
    EXPECT_STREQ(t[1]["new"]["hex"].GetString(), "5b5441425d636166e9");
    EXPECT_EQ(bytes_of(t[2]["new"]), "[TAB]one\r\ntwo\n\"3\"\\\x01\tend");
    // One byte FF at the end of 80000 bytes of valid UTF-8 turns the whole old text into
    // hexadecimal, while the new one has no such byte.
    EXPECT_TRUE(t[3]["old"].IsObject());
    EXPECT_TRUE(bytes_of(t[3]["new"]) == "[TAB]" + wide);
    EXPECT_TRUE(bytes_of(t[3]["old"]) == wide + "\xFF");
}

TEST(ReportTexts, WithoutTheSwitchTheListIsEmptyAndNoSpoolIsMade) {
    std::string dir = pair_dir("");
    ASSERT_EQ(run_tool(dir, {"src.xml", "dst.xml"}).status, 0);
    rapidjson::Document j = report_at(dir + "/r.json");
    ASSERT_TRUE(j.IsObject());
    EXPECT_EQ(j["settings"]["report_texts"].GetInt(), 0);
    // The list is present but empty, whereas replaced still names all five entries: the switch
    // governs the texts and not the list of what was replaced.
    EXPECT_EQ(j["texts"].Size(), 0u);
    EXPECT_EQ(j["replaced"].Size(), 5u);
}

TEST(ReportTexts, TheSpoolGoesWhenTheRunStops) {
    const struct {
        const char *why, *settings;
    } cases[] = {
        // before the pass: no entry has the markers
        {"markers found nowhere", "report_texts=1\nin_lang=<Z>,</Z>\n"},
        // after the spool is written: the backup cannot be created
        {"backup fails", "report_texts=1\nbackup=/x\n"},
        // refused settings
        {"refused switch", "report_texts=1\ncheck_action=maybe\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        // The row's settings go in front of the markers here, while pair_dir puts them behind. In
        // the first row the line with <Z> therefore comes before the in_lang line of the markers.
        std::string dir = tool_dir((std::string(c.settings) + markers).c_str());
        write_file(dir + "/src.xml", source);
        write_file(dir + "/dst.xml", destination);
        run_result r = run_tool(dir, {"src.xml", "dst.xml"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(read_file(dir + "/dst.xml"), destination);
        // The spool has to be gone whether the run stopped before it was written or after, and no
        // unfinished new file may remain either.
        EXPECT_TRUE(named_with(dir, ".texts").empty());
        EXPECT_TRUE(named_with(dir, ".new").empty());
        rapidjson::Document j = report_at(dir + "/r.json");
        ASSERT_TRUE(j.IsObject());
        // A stopped run replaced nothing, so its report lists no texts, even in the row whose
        // spool had already been filled.
        EXPECT_EQ(j["texts"].Size(), 0u);
    }
}

} // namespace replaced_texts
