// The run's own settings end to end: how each key is read or refused, the
// switches that fail closed, a key twice, lists past the store's limit,
// lines the store cuts, which settings files are trusted, and the documents
// that name every key.
#include "report/fail_on.h"
#include "settings/settings.h"
#include "testutil.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const char *const markers = "in_lang=<A>,</A>\nout_lang=<B>,</B>\n";
// Both files declare their encoding, so that transcode may be on.
const std::string source = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                           "<TEXT><Tag>t</Tag><A>new</A></TEXT>\n";
// Differs from merged only in the text of <B>, so comparing whole files tells an untouched
// destination from a merged one and also catches a stray change anywhere else.
const std::string destination = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                "<TEXT><Tag>t</Tag><B>old</B></TEXT>\n";
const std::string merged = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                           "<TEXT><Tag>t</Tag><B>new</B></TEXT>\n";

// A copy of the tool with the settings beside it and the pair of files.
std::string pair_dir(const std::string &settings) {
    // Whatever settings holds becomes the whole file, so a caller that needs the markers must put
    // them in itself.
    std::string dir = tool_dir(settings.c_str());
    write_file(dir + "/src.xml", source);
    write_file(dir + "/dst.xml", destination);
    return dir;
}

bool holds(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// The log's messages, one string.
std::string log_of(const std::string &dir) {
    // Each message ends in a newline here, so a searched text without one can only match within a
    // single message, not across two.
    std::string all;
    for (const std::string &m : log_messages(read_file(dir + "/retextor.log"))) all += m + "\n";
    return all;
}

// The member key of the report's settings object as JSON text, "" when the
// report or the member is missing.
std::string reported(const std::string &report, const char *key) {
    rapidjson::Document d;
    d.Parse(report.c_str());
    // The order of the tests matters: RapidJSON asserts when HasMember is called on a value that
    // is no object, so a report that failed to parse must be turned away first.
    if (d.HasParseError() || !d.IsObject() || !d.HasMember("settings") ||
        !d["settings"].HasMember(key))
        return "";
    rapidjson::StringBuffer b;
    rapidjson::Writer<rapidjson::StringBuffer> w(b);
    // The writer puts no spaces between tokens and leaves '/' unescaped, so the expected texts
    // must be written just so: a list as ["<A>","</A>"], a string with its quotes, a number bare.
    d["settings"][key].Accept(w);
    return b.GetString();
}

// A run that stopped on its settings: status 1, the destination as it was,
// and the line on standard error and in the log.
void expect_refused(const std::string &dir, const run_result &r, const std::string &line,
                    const std::string &what) {
    // The line is looked for behind the "retextor: " prefix on standard error but without it in
    // the log. Both are substring searches, so a caller may give just the start of a message.
    EXPECT_EQ(r.status, 1) << what << r.err;
    EXPECT_EQ(read_file(dir + "/dst.xml"), destination) << what;
    EXPECT_TRUE(holds(r.err, "retextor: " + line)) << what << "\n" << r.err;
    EXPECT_TRUE(holds(log_of(dir), line)) << what;
}

TEST(Settings, EveryKeyOfTheTableIsReadOrRefusedAsItSays) {
    // A row has either read or refusal, the other being null. A row that is read must also end
    // with status 0, so its fail_on words have to be ones that this pair does not trigger:
    // "changes" would give status 2, because the merge changes a text.
    struct {
        const char *line;    // a line of the settings
        const char *key;     // the key in the report's settings object
        const char *read;    // what it holds there, or null when the run stops
        const char *refusal; // the start of the refusal, for a run that stops
    } cases[] = {
        {"in_lang=<A>,</A>", "in_lang", "[\"<A>\",\"</A>\"]", nullptr},
        {"out_lang=<B>,</B>", "out_lang", "[\"<B>\",\"</B>\"]", nullptr},
        // The design's numbers are read as atoi reads them.
        {"insert_tab=yes", "insert_tab", "0", nullptr},
        {"uuencode=2x", "uuencode", "2", nullptr},
        {"journal=off", "journal", "0", nullptr},
        {"journal=2", "journal", nullptr, "setting journal=2 is no switch's value"},
        {"backup=.orig", "backup", "\".orig\"", nullptr},
        {"backup=.a,.b", "backup", nullptr, "\"backup=.a,.b\" (line 4) holds more than one value"},
        {"dry_run=On", "dry_run", "1", nullptr},
        {"report=r.json", "report", "\"r.json\"", nullptr},
        {"report_texts=yes", "report_texts", "1", nullptr},
        {"report_texts=2", "report_texts", nullptr, "setting report_texts=2 is no switch's value"},
        {"diff=d.patch", "diff", "\"d.patch\"", nullptr},
        {"diff=a,b", "diff", nullptr, "\"diff=a,b\" (line 4) holds more than one value"},
        {"fail_on=duplicates, no_region", "fail_on", "[\"duplicates\",\"no_region\"]", nullptr},
        {"fail_on=missing,typo", "fail_on", nullptr, "fail_on does not take 'typo'"},
        {"charset=utf-8", "charset", "\"utf-8\"", nullptr},
        {"charset=utf-8,x", "charset", nullptr, "\"charset=utf-8,x\" (line 4) holds more than"},
        {"transcode=TRUE", "transcode", "1", nullptr},
        {"ref_lang=<R>,</R>", "ref_lang", "[\"<R>\",\"</R>\"]", nullptr},
        {"ref_lang=<R>", "ref_lang", nullptr, "ref_lang needs a start and an end marker"},
        {"ref_lang=<R>,</R>,<S>", "ref_lang", nullptr, "ref_lang takes 2 values"},
        {"stale=keep", "stale", "\"keep\"", nullptr},
        {"stale=maybe", "stale", nullptr, "stale does not take 'maybe'"},
        {"check=printf, whitespace", "check", "[\"printf\",\"whitespace\"]", nullptr},
        {"check=all", "check", "[\"all\"]", nullptr},
        {"check=braces,curly", "check", nullptr, "check does not take 'curly'"},
        {"check_action=keep", "check_action", "\"keep\"", nullptr},
        {"check_action=drop", "check_action", nullptr, "check_action does not take 'drop'"},
        {"fail_on=untranslated,checks", "fail_on", "[\"untranslated\",\"checks\"]", nullptr},
        {"log_max=5", "log_max", "5", nullptr},
        {"log_keep=3", "log_keep", "3", nullptr},
        {"progress=no", "progress", "0", nullptr},
        {"journal_v1=restore", "journal_v1", "\"restore\"", nullptr},
        {"journal_v1=maybe", "journal_v1", nullptr, "journal_v1 does not take 'maybe'"},
    };
    std::set<std::string> covered;
    std::string all_keys;
    for (const auto &c : cases) {
        // Refused rows count as covered too, though a key that is refused shows up in no report of
        // its own run.
        covered.insert(c.key);
        // The line stands after the markers and the report, which it may
        // repeat with the same value.
        std::string dir = pair_dir(std::string(markers) + "report=r.json\n" + c.line + "\n");
        run_result r = run_tool(dir, {"src.xml", "dst.xml"});
        std::string report = read_file(dir + "/r.json");
        if (c.read) {
            EXPECT_EQ(r.status, 0) << c.line << "\n" << r.err;
            EXPECT_EQ(reported(report, c.key), c.read) << c.line;
        } else {
            expect_refused(dir, r, c.refusal, c.line);
        }
        // The first report that is not empty is enough, since a report's settings object is
        // expected to hold the keys left at their defaults as well as those that were set.
        if (all_keys.empty()) all_keys = report;
    }
    // Every setting that the report holds has its row here.
    rapidjson::Document d;
    d.Parse(all_keys.c_str());
    ASSERT_TRUE(d.IsObject() && d.HasMember("settings"));
    // This finds a reported key without a row. The other direction is checked in the loop above,
    // where reported gives "" for a key that the report lacks and the comparison fails.
    for (auto m = d["settings"].MemberBegin(); m != d["settings"].MemberEnd(); ++m)
        EXPECT_TRUE(covered.count(m->name.GetString())) << m->name.GetString();
}

// The keys that the schema's settings object names: its properties, or
// with required the keys it requires.
std::set<std::string> schema_keys(bool required) {
    rapidjson::Document d;
    d.Parse(read_file(RETEXTOR_REPORT_SCHEMA).c_str());
    std::set<std::string> keys;
    // A schema that does not parse gives an empty set, which then shows up as a difference from
    // the table instead of an assertion inside RapidJSON.
    if (d.HasParseError()) return keys;
    const rapidjson::Value &settings = d["properties"]["settings"];
    if (required)
        for (const auto &k : settings["required"].GetArray()) keys.insert(k.GetString());
    else
        for (auto m = settings["properties"].MemberBegin(); m != settings["properties"].MemberEnd();
             ++m)
            keys.insert(m->name.GetString());
    return keys;
}

// The keys of the README's table of settings: its rows "| `key` | ...".
std::set<std::string> readme_keys() {
    const std::string readme = read_file(RETEXTOR_SOURCE_DIR "/README.md");
    std::set<std::string> keys;
    size_t at = readme.find("\n| key | meaning |\n");
    if (at == std::string::npos) return keys;
    // The search hit starts at the newline before the header, so searching from at + 1 finds the
    // header's own end, and at moves to the row below it.
    at = readme.find('\n', at + 1) + 1;
    // The table ends at the first empty line, where end equals at. A last row without a newline
    // after it would not be read.
    for (size_t end; (end = readme.find('\n', at)) != std::string::npos && end > at; at = end + 1) {
        const std::string row = readme.substr(at, end - at);
        // The dashes under the header do not start with "| `" and are passed over. In "| `fail_on`
        // |" the key starts at 3 and the closing backtick stands at 10, which gives 7 characters.
        if (row.rfind("| `", 0) == 0) keys.insert(row.substr(3, row.find('`', 3) - 3));
    }
    return keys;
}

// The keys of the manual page's SETTINGS: each tagged paragraph ".TP" whose
// tag is ".BI key=".
std::set<std::string> manual_keys() {
    const std::string page = read_file(RETEXTOR_SOURCE_DIR "/doc/retextor.1");
    std::set<std::string> keys;
    // The end is searched from from + 1, or it would find the heading of SETTINGS itself.
    const size_t from = page.find("\n.SH SETTINGS\n"), to = page.find("\n.SH ", from + 1);
    const std::string tag = "\n.TP\n.BI ";
    // When no tag is left, find gives npos, which is not below to even if to is npos because
    // SETTINGS is the last section, so the loop ends either way. A page without the section gives
    // an empty set.
    for (size_t at = page.find(tag, from); at < to; at = page.find(tag, at + 1)) {
        const size_t key = at + tag.size();
        keys.insert(page.substr(key, page.find('=', key) - key));
    }
    return keys;
}

// The key table is the reference, and the other five sets are each compared with it for equality,
// so both a forgotten key and a leftover one fail. A new key therefore has to be added to the
// report, to the schema's properties and required list, to the README and to the manual page
// together.
TEST(Settings, TheReportTheSchemaTheReadmeAndTheManualPageNameEveryKeyOfTheTableAndNoOther) {
    std::set<std::string> table, reported;
    const char *help;
    // Both walks end at the null that follows the last key. The help text is asked for only
    // because the call takes a place for it.
    for (size_t i = 0; const char *key = setting_key(i, &help); i++) table.insert(key);
    setting_value v;
    size_t n = 0;
    for (run_settings s; const char *key = reported_setting(n, s, &v); n++) reported.insert(key);
    // The set swallows a repeated key, so only the count of calls can reveal one. That is why n is
    // declared outside the loop.
    EXPECT_EQ(n, table.size()) << "a key the report gives twice";
    const struct {
        const char *what;
        std::set<std::string> keys;
    } named[] = {
        {"the report's settings", reported},
        {"the schema's settings", schema_keys(false)},
        {"the schema's required settings", schema_keys(true)},
        {"the README's table", readme_keys()},
        {"the manual page's SETTINGS", manual_keys()},
    };
    for (const auto &d : named) EXPECT_EQ(d.keys, table) << d.what;
}

TEST(Settings, TheReadmeAndTheManualPageNameEveryWordOfFailOn) {
    const std::string readme = read_file(RETEXTOR_SOURCE_DIR "/README.md");
    const std::string page = read_file(RETEXTOR_SOURCE_DIR "/doc/retextor.1");
    const size_t row = readme.find("\n| `fail_on` |"), tag = page.find("\n.BI fail_on=");
    ASSERT_NE(row, std::string::npos);
    ASSERT_NE(tag, std::string::npos);
    const std::string in_readme = readme.substr(row, readme.find('\n', row + 1) - row);
    // The paragraph runs to the next .TP. If none follows, the length becomes huge and substr
    // stops at the end of the page.
    const std::string in_page = page.substr(tag, page.find("\n.TP\n", tag) - tag);
    // The array has no length of its own here: an entry whose word is null ends it.
    for (const fail_on_word *f = fail_on_words; f->word; f++) {
        const std::string w = f->word;
        // The backticks, and the macro with the newline or space around the word, keep a word from
        // being found inside a longer one. The .BR form is for a word with punctuation set right
        // behind it.
        EXPECT_TRUE(holds(in_readme, "`" + w + "`")) << w;
        EXPECT_TRUE(holds(in_page, "\n.B " + w + "\n") || holds(in_page, "\n.BR " + w + " ")) << w;
    }
}

TEST(Settings, SwitchesTakeTheirWordsInAnyCaseAndRefuseEverythingElse) {
    // The 14 values below are tried on each of these, which makes 56 runs of the tool.
    const char *const switches[] = {"dry_run", "journal", "progress", "transcode"};
    struct {
        const char *value;
        int read; // 0 or 1, -1 refused
    } values[] = {{"0", 0},      {"1", 1},  {"yes", 1}, {"no", 0},  {"true", 1},
                  {"false", 0},  {"on", 1}, {"off", 0}, {"YES", 1}, {"2", -1},
                  {"maybe", -1}, {"", -1},  {"01", -1}, {"1,0", -1}};
    for (const char *key : switches)
        for (const auto &v : values) {
            std::string line = std::string(key) + "=" + v.value;
            std::string dir = pair_dir(std::string(markers) + "report=r.json\n" + line + "\n");
            run_result r = run_tool(dir, {"src.xml", "dst.xml"});
            if (v.read < 0) {
                // The expected message depends on the value: "1,0" is refused for its comma before
                // its words matter, "" is called empty, and the rest are no switch's value. With
                // dry_run and "2" this gives "setting dry_run=2 is no switch's value: dry_run
                // takes 1, yes, true or on, or 0, no, false or off".
                std::string why =
                    std::string(v.value).find(',') != std::string::npos
                        ? "\"" + line + "\" (line 4) holds more than one value"
                        : "setting " + line + " is " + (*v.value ? "no switch's value" : "empty") +
                              ": " + key + " takes 1, yes, true or on, or 0, no, false or off";
                expect_refused(dir, r, why, line);
                // The message expected for "1,0" stops short of its end, so the closing words are
                // checked here for all refusals alike.
                EXPECT_TRUE(holds(r.err, "; nothing changed\n")) << line << r.err;
                continue;
            }
            EXPECT_EQ(r.status, 0) << line << "\n" << r.err;
            // The report holds the state and not the word, so "YES", "on" and "true" all have to
            // come back as 1.
            EXPECT_EQ(reported(read_file(dir + "/r.json"), key), std::to_string(v.read)) << line;
            // Of the four switches only dry_run=1 keeps the destination as it was. Its report is
            // written all the same, or the check above would fail.
            bool dry = std::string(key) == "dry_run" && v.read == 1;
            EXPECT_EQ(read_file(dir + "/dst.xml"), dry ? destination : merged) << line;
        }
}

TEST(Settings, AKeyOfTheRunsOwnTwiceMustSayOneThing) {
    struct {
        const char *lines;
        const char *said; // on standard error and in the log
        int status;
        bool changed; // the destination was merged
    } cases[] = {
        {"dry_run=0\ndry_run=1\n",
         "dry_run stands twice with different values, \"dry_run=0\" (line 3) and \"dry_run=1\" "
         "(line 4): write it once; nothing changed",
         1, false},
        {"dry_run=1\n#\ndry_run=1\n",
         "dry_run stands twice with the same value, \"dry_run=1\" (line 3) and \"dry_run=1\" "
         "(line 5)",
         0, false},
        // A switch's words are its states: yes and 1 say one thing.
        {"journal=yes\njournal=1\n", "journal stands twice with the same value", 0, true},
        {"journal=yes\njournal=off\n", "journal stands twice with different values", 1, false},
        {"fail_on=missing\nfail_on=unused\n",
         "fail_on stands twice with different values, \"fail_on=missing\" (line 3) and "
         "\"fail_on=unused\" (line 4)",
         1, false},
        {"report=r.json\nreport=dst.xml\n", "report stands twice with different values", 1, false},
    };
    for (const auto &c : cases) {
        std::string dir = pair_dir(std::string(markers) + c.lines);
        run_result r = run_tool(dir, {"src.xml", "dst.xml"});
        EXPECT_EQ(r.status, c.status) << c.lines << r.err;
        EXPECT_TRUE(holds(r.err, std::string("retextor: ") + c.said)) << c.lines << r.err;
        EXPECT_TRUE(holds(log_of(dir), c.said)) << c.lines;
        // The second row succeeds without a change because dry_run=1 is in force, not because the
        // repeat stops the run.
        EXPECT_EQ(read_file(dir + "/dst.xml"), c.changed ? merged : destination) << c.lines;
        // Only the last row names r.json. It is refused, so the first of two differing values must
        // not be acted on either.
        EXPECT_FALSE(file_exists(dir + "/r.json")) << c.lines;
    }
    // The design's markers keep their first line, as they always did.
    std::string dir = pair_dir(std::string(markers) + "in_lang=<Z>,</Z>\n");
    run_result r = run_tool(dir, {"src.xml", "dst.xml"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir + "/dst.xml"), merged);
}

TEST(Settings, AListLongerThanTheStoreKeepsStopsTheRunNamingWhatWouldBeDropped) {
    // The eight words hold "missing" twice, and the refused rows add words already in the list, so
    // the limit goes by places in the list and not by distinct words.
    const std::string eight = "missing,unused,duplicates,no_region,changes,encoding,stale,missing";
    struct {
        std::string line;
        const char *refusal; // null: read
    } cases[] = {
        {"fail_on=" + eight, nullptr},
        {"fail_on=" + eight + ",", nullptr}, // an empty ninth word drops nothing
        {"fail_on=" + eight + ",unused",
         "fail_on holds more than the 8 words that the settings reader keeps: 'unused' would be "
         "dropped; nothing changed"},
        {"fail_on=" + eight + ", unused ,,stale",
         "fail_on holds more than the 8 words that the settings reader keeps: 'unused', 'stale' "
         "would be dropped"},
    };
    // In the last row the ninth and tenth words are named without their blanks, and the empty
    // place between them is not mentioned.
    for (const auto &c : cases) {
        std::string dir = pair_dir(std::string(markers) + c.line + "\n");
        run_result r = run_tool(dir, {"src.xml", "dst.xml"});
        if (c.refusal) {
            expect_refused(dir, r, c.refusal, c.line);
            continue;
        }
        // The merge changed a text, which fail_on names.
        EXPECT_EQ(r.status, 2) << c.line << r.err;
        EXPECT_TRUE(holds(r.err, "fail_on names what the run found: missing, changes") ||
                    holds(r.err, "fail_on names what the run found: changes"))
            << r.err;
    }
}

TEST(Settings, ALineTheStoreCutsIsNamedAndAFileNameOnOneStopsTheRun) {
    // 257 bytes, in a folder that exists: the cut name would be d.../re.
    const std::string folder(245, 'd'), long_name = folder + "/report.json";
    // "report=" is 7 bytes and the name 257, which gives the 264 in the message. A cut at 255
    // leaves 248 bytes of the name: the 245 of the folder and "/re". The "\r\n" of the second row
    // is not counted. In the third, 16 bytes of setting and 300 blanks make 316. In the last, "#"
    // and 254 dashes fill the 255 exactly, so the 9 bytes of "journal=0" fall past the cut.
    struct {
        std::string lines;
        const char *said;
        int status;
    } cases[] = {
        {"report=" + long_name + "\n",
         "setting report names a file on line 3, which is 264 bytes long, past the 255 that a "
         "settings line holds: the name would be cut; nothing changed",
         1},
        {"backup=" + long_name + "\r\n",
         "setting backup names a file on line 3, which is 264 bytes long", 1},
        // A marker's line cut past its value: named, and the run goes on.
        {"in_lang=<A>,</A>" + std::string(300, ' ') + "\n" + "out_lang=<B>,</B>\n",
         "setting in_lang stands on line 1, which is 316 bytes long, past the 255 that a "
         "settings line holds: its value is cut",
         0},
        // What the store reads as a line of its own from a comment's end.
        {"#" + std::string(254, '-') + "journal=0\n",
         "line 3 is 264 bytes long, past the 255 that a settings line holds, and its bytes from "
         "there on read as the setting \"journal=0\" (line 3); nothing changed",
         1},
    };
    for (const auto &c : cases) {
        bool own_markers = c.lines.rfind("in_lang", 0) == 0;
        std::string dir = pair_dir(own_markers ? c.lines : markers + c.lines);
        std::string cut_name = dir + "/" + folder + "/re";
#ifndef _WIN32
        // Where the cut name would land (a path this long needs more than
        // the test helpers give on Windows).
        ASSERT_EQ(mkdir((dir + "/" + folder).c_str(), 0755), 0);
#endif
        run_result r = run_tool(dir, {"src.xml", "dst.xml"});
        EXPECT_EQ(r.status, c.status) << c.said << r.err;
        EXPECT_TRUE(holds(r.err, std::string("retextor: ") + c.said)) << c.said << "\n" << r.err;
        EXPECT_TRUE(holds(log_of(dir), c.said)) << c.said;
        EXPECT_EQ(read_file(dir + "/dst.xml"), c.status ? destination : merged) << c.said;
        // Neither the cut name nor the full one may appear. The folder made above gives this check
        // its force: without it a file could not be created under the cut name, and its absence
        // would prove nothing.
        EXPECT_FALSE(file_exists(cut_name)) << c.said;
        EXPECT_FALSE(file_exists(dir + "/" + long_name)) << c.said;
    }
}

#ifndef _WIN32
// The test program runs as root.
bool as_root() {
    return geteuid() == 0;
}
#endif

// Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody does
// so here. The file therefore has to be recognised for what it is before anything waits on it,
// whether it was named by the environment or found beside the program.
TEST(Settings, ASettingsFileThatIsNoRegularFileIsRefusedWithoutWaiting) {
    SKIP_ON_WINDOWS("needs a FIFO");
#ifndef _WIN32
    for (bool named : {true, false}) {
        std::string dir = pair_dir("");
        std::string fifo = dir + "/" + (named ? "merge.ini" : "retextor.ini");
        // mkfifo fails on a path that exists, so the settings file that pair_dir wrote must go
        // first. For merge.ini there is nothing to remove, and the result is not looked at.
        std::remove(fifo.c_str());
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        set_env("RETEXTOR_INI", named ? fifo : "");
        int in = -1;
        run_result r = run_program_fd(dir + "/" + tool_exe, {"src.xml", "dst.xml"}, dir, in, 30);
        set_env("RETEXTOR_INI", "");
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(holds(r.err, "retextor: the settings file " + fifo + " is not a regular file"))
            << r.err;
        EXPECT_EQ(read_file(dir + "/dst.xml"), destination);
    }
#endif
}

TEST(Settings, AFoundSettingsFileOfAnotherUserIsRefusedAndTheNamedOneIsUsed) {
    SKIP_ON_WINDOWS("needs a second user and the group's write right");
#ifndef _WIN32
    // Each row breaks one rule alone: the owner with a harmless mode 0644, or the mode with the
    // running user as owner. In 0664 the middle digit gives the group the write right, in 0646 the
    // last digit gives it to everyone else.
    struct {
        const char *what;
        bool beside; // beside the program, else in the current directory
        bool nobody; // owned by nobody (uid 65534), else by the running user
        mode_t mode;
        const char *said; // the refusal's part
    } cases[] = {
        {"another user's, here", false, true, 0644, " belongs to nobody, not to you"},
        {"another user's, beside", true, true, 0644, " belongs to nobody, not to you"},
        {"group-writable, here", false, false, 0664, " may be written by users other than"},
        {"others-writable, beside", true, false, 0646, " may be written by users other than"},
    };
    for (const auto &c : cases) {
        // Only the rows that change the owner are left out without root; the mode rows still run.
        if (c.nobody && !as_root()) {
            std::printf("skipped %s: changing a file's owner needs root\n", c.what);
            continue;
        }
        // The tool's directory starts without settings, so the file written below is the only one
        // that can be found, and a refusal must be about it.
        std::string dir = tool_dir(nullptr), here = make_temp_dir();
        std::string where = c.beside ? dir : here;
        std::string ini = where + "/retextor.ini";
        write_file(ini, markers);
        // The run takes place in here, and the relative names mean the pair there. The checks read
        // that copy for both places of the settings file.
        for (const std::string &d : {dir, here}) {
            write_file(d + "/src.xml", source);
            write_file(d + "/dst.xml", destination);
        }
        // The mode is set by chmod because the umask could strip the write bits from a newly
        // created file, while chmod is not subject to it.
        ASSERT_EQ(chmod(ini.c_str(), c.mode), 0);
        if (c.nobody) {
            ASSERT_EQ(chown(ini.c_str(), 65534, 65534), 0);
        }
        run_result r = run_program(dir + "/" + tool_exe, {"src.xml", "dst.xml"}, here);
        EXPECT_EQ(r.status, 1) << c.what << r.err;
        EXPECT_TRUE(holds(r.err, "retextor: the settings file " + ini)) << c.what << r.err;
        EXPECT_TRUE(holds(r.err, c.said)) << c.what << r.err;
        // The refusal spells out the setting that would accept this file, and the second run does
        // exactly that.
        EXPECT_TRUE(holds(r.err, "RETEXTOR_INI=" + ini + ")")) << c.what << r.err;
        EXPECT_EQ(read_file(here + "/dst.xml"), destination) << c.what;

        // Named, it is the user's choice.
        set_env("RETEXTOR_INI", ini);
        // Neither the file's owner nor its mode has changed since the refusal, so the different
        // outcome comes from the naming alone.
        r = run_program(dir + "/" + tool_exe, {"src.xml", "dst.xml"}, here);
        set_env("RETEXTOR_INI", "");
        EXPECT_EQ(r.status, 0) << c.what << r.err;
        EXPECT_EQ(read_file(here + "/dst.xml"), merged) << c.what;
    }
    // Skipping comes last so that the rows that need no root have run by then. A failure among
    // them still counts, since GoogleTest ranks it above the skip.
    if (!as_root()) GTEST_SKIP() << "the files of another user need root to be made";
#endif
}

} // namespace
