// The settings store: reading a settings file, selecting sections, looking
// values up, editing the store and writing it back.
#include "micro.h"
#include "testutil.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The settings file used throughout: sections, comments, trimming, the
// eight-value limit, dropped lines, a header with text behind its ']' and a
// section named twice.
const char example[] = "   #list settings\n"
                       "width = 80\n"
                       "[view]\n"
                       "mode=list, wide ,\n"
                       "colors=red,green,blue,cyan,white,black,gray,navy,teal,lime\n"
                       "just a line\n"
                       "=orphan\n"
                       "[ print ]  margin\n"
                       "#print options\n"
                       "copies=2\n"
                       "[view]\n"
                       "copies=1\n";

// What loading example must give. The root section, with the empty name, comes first. "just a
// line" and "=orphan" leave nothing, "teal" and "lime" are past the eighth value, and the ',' at
// the end of mode makes a third, empty value. The second [view] adds its key to the first instead
// of making a new section.
const char example_store[] =
    "[]\n"
    "text '#list settings'\n"
    "key 'width' '80'\n"
    "[view]\n"
    "key 'mode' 'list' 'wide' ''\n"
    "key 'colors' 'red' 'green' 'blue' 'cyan' 'white' 'black' 'gray' 'navy'\n"
    "key 'copies' '1'\n"
    "[print]\n"
    "text '#print options'\n"
    "key 'copies' '2'\n";

// The store as text: each section as "[name]", then its entries in order, a
// text entry as "text '<text>'", a key entry as "key '<key>'" followed by its
// values 0 to count - 1 ("(none)" for a slot without a value).
std::string describe() {
    // Walks the sections and entries by their next pointers, so the result also pins down their
    // order.
    std::string s;
    for (cfg_part *p = first_part; p; p = p->next) {
        s += std::string("[") + p->name + "]\n";
        for (cfg_param *e = p->first_param; e; e = e->next) {
            // An entry is either text or a key with values; a text that is set decides it, even if
            // it is empty.
            if (e->text) {
                s += std::string("text '") + e->text + "'\n";
                continue;
            }
            s += std::string("key '") + e->key + "'";
            // Stops at count, so values that an edit left behind in later slots do not show here,
            // although cfg_get_param may still find them.
            for (int32_t i = 0; i < e->count; i++)
                s += e->values[i] ? std::string(" '") + e->values[i] + "'" : " (none)";
            s += "\n";
        }
    }
    return s;
}

// Records are never freed: each test starts from an empty store, and the
// stores of earlier tests stay reachable through this chain.
cfg_part *retired;

// Hangs the whole current chain in front of the retired one: with sections A, B and a retired
// chain R the result is A, B, R. This needs last_part to be the true tail. All three globals are
// reset together, since a leftover cur_part would let the next test edit a retired section.
void empty_store() {
    if (first_part) {
        last_part->next = retired;
        retired = first_part;
    }
    first_part = last_part = cur_part = nullptr;
}

// The directory and the log are made once for the suite, while the store is emptied for each test.
// Tests therefore share the files written into the directory and must write a file before they
// rely on its contents.
class Cfg : public ::testing::Test {
  protected:
    static std::string dir;

    static void SetUpTestSuite() {
        dir = make_temp_dir();
        setup_log((dir + "/test.log").c_str());
    }
    static void TearDownTestSuite() {
        // The log lies in the directory removed below, and Windows does not delete a file that is
        // still open. Log is cleared so that nothing writes to the closed stream afterwards.
        if (Log) fclose(Log);
        Log = nullptr;
        std::filesystem::remove_all(dir);
    }

    void SetUp() override {
        empty_store();
        // The log keeps growing over the whole suite. Its size at this point separates the lines
        // of earlier tests from those of this one.
        log_mark = read_file(dir + "/test.log").size();
    }

    // The messages logged since the test began.
    std::vector<std::string> logged() const {
        return log_messages(read_file(dir + "/test.log").substr(log_mark));
    }

    static std::string path(const char *name) { return dir + "/" + name; }

    // Writes bytes as a settings file and loads it.
    static void load(const std::string &bytes, const char *name = "in.ini") {
        write_file(path(name), bytes);
        cfg_load(path(name).c_str());
    }

    // Writes the store with cfg_save and returns the file's bytes.
    static std::string saved() {
        cfg_save(path("out.ini").c_str());
        return from_text(read_file(path("out.ini")));
    }

    // Writes the store, reads what was written into an empty store and
    // describes that.
    static std::string read_back() {
        saved();
        empty_store();
        cfg_load(path("out.ini").c_str());
        return describe();
    }

  private:
    size_t log_mark = 0;
};

std::string Cfg::dir;

TEST_F(Cfg, LoadsExampleIntoSectionsAndEndsInLastHeadersSection) {
    load(example);
    EXPECT_EQ(describe(), example_store);
    ASSERT_NE(cur_part, nullptr);
    // The last header in the file is the second [view], so that section is current although
    // [print] stands behind it in the list.
    EXPECT_STREQ(cur_part->name, "view");
    EXPECT_TRUE(logged().empty());
}

TEST_F(Cfg, LooksUpValuesInCurrentSection) {
    load(example);
    // The order of the cases matters, as a selection lasts until the next one: those with a null
    // part rely on "view" still being current from the load. There "width" gives an empty string,
    // so a lookup does not fall back to the root section. A text entry such as "#list settings" is
    // not found as a key.
    struct {
        const char *part; // section selected first, or null for none
        const char *key;
        uint32_t index;
        const char *value;
    } cases[] = {
        {nullptr, "copies", 0, "1"},   {nullptr, "width", 0, ""},   {nullptr, "mode", 1, "wide"},
        {nullptr, "mode", 2, ""},      {nullptr, "mode", 3, ""},    {nullptr, "colors", 7, "navy"},
        {nullptr, "Copies", 0, ""},    {"print", "copies", 0, "2"}, {"", "width", 0, "80"},
        {"", "#list settings", 0, ""},
    };
    for (const auto &c : cases) {
        if (c.part) {
            ASSERT_EQ(cfg_set_part(c.part), 1) << c.part;
        }
        EXPECT_STREQ(cfg_get_param(c.key, c.index), c.value) << c.key << " " << c.index;
    }
}

TEST_F(Cfg, InvalidIndexIsLoggedAndGivesEmpty) {
    load(example);
    // These compare addresses, not contents: the shared empty string itself must be returned.
    EXPECT_EQ(cfg_get_param("mode", 8), empty);
    // The index is checked even when the key does not exist, and the log writes it as a signed
    // number, so 4294967295 appears as -1.
    EXPECT_EQ(cfg_get_param("no such key", 4294967295u), empty);
    EXPECT_EQ(logged(), (std::vector<std::string>{"cfg_get_param: invalid index 8",
                                                  "cfg_get_param: invalid index -1"}));
}

TEST_F(Cfg, UnknownSectionLeavesCurrentSection) {
    load(example);
    // Names are compared with regard to case, and "margin" is merely the text behind the ']' of [
    // print ], which belongs to no name.
    EXPECT_EQ(cfg_set_part("View"), 0);
    EXPECT_EQ(cfg_set_part("margin"), 0);
    EXPECT_STREQ(cur_part->name, "view");
    EXPECT_STREQ(cfg_get_param("copies", 0), "1");
}

TEST_F(Cfg, EmptyStoreHasNoSectionsAndNoValues) {
    // Neither selecting the empty name nor a lookup creates the root section; loads and edits do
    // that.
    EXPECT_EQ(cfg_set_part(""), 0);
    EXPECT_EQ(cfg_get_param("width", 0), empty);
    EXPECT_EQ(first_part, nullptr);
    EXPECT_EQ(cur_part, nullptr);
}

TEST_F(Cfg, CrLfLineEndsGiveSameStore) {
    std::string crlf;
    // Puts a CR in front of every LF and copies all other bytes, so the store must come out the
    // same as from example itself.
    for (const char *c = example; *c; c++) crlf += *c == '\n' ? "\r\n" : std::string(1, *c);
    load(crlf);
    EXPECT_EQ(describe(), example_store);
    EXPECT_STREQ(cur_part->name, "view");
}

TEST_F(Cfg, ReadsLineKinds) {
    // With the '#' in front this makes 255 bytes, the longest line that is read in one piece. One
    // byte more and the rest is parsed as a line of its own, so that in "three pieces" the last
    // one, "[s]", even opens a section.
    const std::string c254(254, 'c');
    struct {
        const char *what;
        // A std::string so that the NUL case can hold its 11 bytes; built without the length it
        // would end at the NUL.
        std::string file;
        // A line of spaces, tabs and CR leaves no entry, whereas one with a form feed between
        // spaces becomes a text entry with an empty text.
        std::string store;
        const char *current;
    } cases[] = {
        {"empty file", "", "[]\n", ""},
        {"blank lines only", "\n  \n\t\r\n\r\n", "[]\n", ""},
        {"last line without line end", "k=v", "[]\nkey 'k' 'v'\n", ""},
        {"nothing after '='", "k=\n", "[]\nkey 'k' ''\n", ""},
        {"',' at the end", "k=a,\n", "[]\nkey 'k' 'a' ''\n", ""},
        {"eight values", "k=1,2,3,4,5,6,7,8\n", "[]\nkey 'k' '1' '2' '3' '4' '5' '6' '7' '8'\n",
         ""},
        {"nine values", "k=1,2,3,4,5,6,7,8,9\n", "[]\nkey 'k' '1' '2' '3' '4' '5' '6' '7' '8'\n",
         ""},
        {"eight values and ','", "k=1,2,3,4,5,6,7,8,\n",
         "[]\nkey 'k' '1' '2' '3' '4' '5' '6' '7' '8'\n", ""},
        {"whitespace around key, '=', values and ','", " \t big key \t= \ta b\t ,  c \t\n",
         "[]\nkey 'big key' 'a b' 'c'\n", ""},
        {"VT and FF are leading whitespace", "\v\fk=\f\vv\n", "[]\nkey 'k' 'v'\n", ""},
        {"high bytes are not whitespace", "k\xa0=\xa0v\xa0\n", "[]\nkey 'k\xa0' '\xa0v\xa0'\n", ""},
        {"key of whitespace only", " \t= v\n", "[]\n", ""},
        {"'=' and '#' inside a value", "k==v#x\n", "[]\nkey 'k' '=v#x'\n", ""},
        {"';' starts an ordinary line", ";k=v\n;note\n", "[]\nkey ';k' 'v'\n", ""},
        {"comment trimmed", "  # a  note \t\r\n", "[]\ntext '# a  note'\n", ""},
        {"form feed and spaces", " \f \n", "[]\ntext ''\n", ""},
        {"NUL ends a line's text", std::string("k=ab\0cd\n#c\n", 11),
         "[]\nkey 'k' 'ab'\ntext '#c'\n", ""},
        {"duplicate key", "k=1\nk=2\n", "[]\nkey 'k' '1'\nkey 'k' '2'\n", ""},
        {"header without ']'", "[a b \nk=v\n", "[]\n[a b]\nkey 'k' 'v'\n", "a b"},
        {"text behind ']' ignored", "[s] k=v\n", "[]\n[s]\n", "s"},
        {"'[]' and '[' with spaces return to root", "[s]\nk=1\n[]\nr=2\n[s]\n[   \nq=3\n",
         "[]\nkey 'r' '2'\nkey 'q' '3'\n[s]\nkey 'k' '1'\n", ""},
        {"duplicate sections merge in file order", "[a]\nk=1\n[b]\nk=2\n[ a ]\nk=3\n",
         "[]\n[a]\nkey 'k' '1'\nkey 'k' '3'\n[b]\nkey 'k' '2'\n", "a"},
        {"names differ by case", "[view]\n[View]\n", "[]\n[view]\n[View]\n", "View"},
        {"comment belongs to the section above", "#top\n[s]\n#in s\n",
         "[]\ntext '#top'\n[s]\ntext '#in s'\n", "s"},
        {"255-byte line read whole", "#" + c254 + "\nk=v\n",
         "[]\ntext '#" + c254 + "'\nkey 'k' 'v'\n", ""},
        {"255-byte line with CR LF", "#" + c254 + "\r\nk=v\r\n",
         "[]\ntext '#" + c254 + "'\nkey 'k' 'v'\n", ""},
        {"256-byte line in two pieces", "#" + c254 + "#\n", "[]\ntext '#" + c254 + "'\ntext '#'\n",
         ""},
        {"three pieces", "#" + c254 + "#" + c254 + "[s]\n",
         "[]\ntext '#" + c254 + "'\ntext '#" + c254 + "'\n[s]\n", "s"},
    };
    for (const auto &c : cases) {
        empty_store();
        load(c.file);
        EXPECT_EQ(describe(), c.store) << c.what;
        EXPECT_STREQ(cur_part->name, c.current) << c.what;
    }
    // Dropped lines, dropped values and lines read in pieces are all passed over without a word in
    // the log.
    EXPECT_TRUE(logged().empty());
}

TEST_F(Cfg, SecondLoadAddsToStore) {
    load(example);
    load("width=90\n#more\n[view]\nextra=1\n[new]\nk=v\n", "second.ini");
    EXPECT_STREQ(cur_part->name, "new");
    ASSERT_EQ(cfg_set_part(""), 1);
    // The second width is appended as an entry of its own, and a lookup takes the first one, so
    // the value loaded earlier wins.
    EXPECT_STREQ(cfg_get_param("width", 0), "80");
    EXPECT_EQ(describe(), std::string("[]\n"
                                      "text '#list settings'\n"
                                      "key 'width' '80'\n"
                                      "key 'width' '90'\n"
                                      "text '#more'\n"
                                      "[view]\n"
                                      "key 'mode' 'list' 'wide' ''\n"
                                      "key 'colors' 'red' 'green' 'blue' 'cyan' 'white' 'black' "
                                      "'gray' 'navy'\n"
                                      "key 'copies' '1'\n"
                                      "key 'extra' '1'\n"
                                      "[print]\n"
                                      "text '#print options'\n"
                                      "key 'copies' '2'\n"
                                      "[new]\n"
                                      "key 'k' 'v'\n"));
    load("[print]\n", "third.ini");
    // The load before ended in [print]. This file has no header, and its key still lands in the
    // root section, because every load starts there.
    load("noheader=1\n", "fourth.ini");
    EXPECT_STREQ(cur_part->name, "");
    EXPECT_STREQ(cfg_get_param("noheader", 0), "1");
}

TEST_F(Cfg, UnopenableFileIsLoggedAndLeavesRootCurrent) {
    std::string missing = path("missing.ini");
    // Even a failed load creates the root section in an empty store, so cur_part can be used
    // afterwards.
    cfg_load(missing.c_str());
    EXPECT_EQ(describe(), "[]\n");
    EXPECT_EQ(cur_part, first_part);
    EXPECT_EQ(logged(), std::vector<std::string>{"cfg_load: unable to open " + missing});

    load("k=v\n[s]\n");
    cfg_load(missing.c_str());
    // The load above ended in [s]; the failed one keeps all entries but moves the current section
    // back to the root.
    EXPECT_EQ(cur_part, first_part);
    EXPECT_STREQ(cfg_get_param("k", 0), "v");
}

TEST_F(Cfg, QuietLoadTellsAnUnopenableFileWithoutLogging) {
    std::string missing = path("missing.ini");
    // The return value is the only notice of the failure. The effect on the store is that of
    // cfg_load: the root section exists and is current.
    EXPECT_EQ(cfg_load_quiet(missing.c_str()), -1);
    EXPECT_EQ(describe(), "[]\n");
    EXPECT_EQ(cur_part, first_part);
    std::string file = path("quiet.ini");
    write_file(file, example);
    EXPECT_EQ(cfg_load_quiet(file.c_str()), 0);
    EXPECT_EQ(describe(), example_store);
    EXPECT_STREQ(cur_part->name, "view");
    EXPECT_TRUE(logged().empty());
}

// Each entry as "<key or text>@line.piece", its cut line's length after
// "cut " and the text past its eighth value after "rest ", where it has
// them.
std::string describe_lines() {
    std::string s;
    for (cfg_part *p = first_part; p; p = p->next)
        for (cfg_param *e = p->first_param; e; e = e->next) {
            // Lines count from 1 and include blank lines and headers; pieces count from 0 within
            // their line.
            s += std::string(e->key ? e->key : e->text) + "@" + std::to_string(e->line) + "." +
                 std::to_string(e->piece);
            // The length is that of the whole line without its line end, and each piece of the
            // line carries it: 255 bytes and "j=0" give 258 for both.
            if (e->cut) s += " cut " + std::to_string(e->cut);
            // A null rest and an empty one differ: "k=1,2,3,4,5,6,7,8," has an empty ninth value
            // and shows rest '', while a line with no more than eight values shows none.
            if (e->rest) s += std::string(" rest '") + e->rest + "'";
            s += "\n";
        }
    return s;
}

TEST_F(Cfg, EntriesTellTheirLineACutAndTheValuesNotKept) {
    // "k=" and the 250 bytes leave room for "wxy" in the first 255. The "z" becomes a second piece
    // without a '=' and is dropped, so the cut of 256 on k is its only trace.
    const std::string c254(254, 'c'), v250(250, 'v');
    struct {
        const char *what;
        std::string file;
        std::string lines;
    } cases[] = {
        {"lines counted, blank and headers too", "a=1\n\n[s]\n#x\nb=2", "a@1.0\n#x@4.0\nb@5.0\n"},
        {"nine values", "k=1,2,3,4,5,6,7,8,9\n", "k@1.0 rest '9'\n"},
        {"the rest as written, trimmed", "k=1,2,3,4,5,6,7,8, 9 ,, 10 \n", "k@1.0 rest '9 ,, 10'\n"},
        {"an empty ninth value", "k=1,2,3,4,5,6,7,8,\n", "k@1.0 rest ''\n"},
        {"255 bytes are whole, CR LF or not", "#" + c254 + "\n#" + c254 + "\r\nk=v\n",
         "#" + c254 + "@1.0\n#" + c254 + "@2.0\nk@3.0\n"},
        {"a key's line one byte too long", "k=" + v250 + "wxyz\nn=1\n", "k@1.0 cut 256\nn@2.0\n"},
        {"pieces of one line keep its number and length", "#" + c254 + "j=0\r\nn=1\n",
         "#" + c254 + "@1.0 cut 258\nj@1.1 cut 258\nn@2.0\n"},
        {"a cut last line without line end", "#" + c254 + "j=0",
         "#" + c254 + "@1.0 cut 258\nj@1.1 cut 258\n"},
    };
    for (const auto &c : cases) {
        empty_store();
        load(c.file);
        EXPECT_EQ(describe_lines(), c.lines) << c.what;
    }
    // What the store keeps is as before: the describe() of ReadsLineKinds.
    empty_store();
    load("k=1,2,3,4,5,6,7,8,9\n");
    EXPECT_EQ(describe(), "[]\nkey 'k' '1' '2' '3' '4' '5' '6' '7' '8'\n");
    // An entry that an edit adds comes from no line.
    cfg_set_param("added", "1", 0);
    EXPECT_EQ(describe_lines(), "k@1.0 rest '9'\nadded@0.0\n");
}

TEST_F(Cfg, AStreamLoadsAsItsFileAndANullStreamIsLoggedAsUnopenable) {
    std::string file = path("stream.ini");
    write_file(file, example);
    FILE *f = fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    cfg_load_stream(f, file.c_str());
    // The stream still belongs to the caller: cfg_load_stream must leave it open, or this would
    // close it twice.
    fclose(f);
    EXPECT_EQ(describe(), example_store);
    EXPECT_STREQ(cur_part->name, "view");
    EXPECT_TRUE(logged().empty());

    // The name serves for the message alone, which reads the same as that of cfg_load. The root
    // section becomes current here too.
    cfg_load_stream(nullptr, "gone.ini");
    EXPECT_EQ(cur_part, first_part);
    EXPECT_EQ(logged(), std::vector<std::string>{"cfg_load: unable to open gone.ini"});
}

TEST_F(Cfg, WritesExampleBackInWrittenForm) {
    load(example);
    // Spaces around '=' and ',' are gone, as are the dropped lines and values, and the repeated
    // [view] is merged into one. Sections follow the order of their first appearance, and the
    // root's entries come first without a header.
    EXPECT_EQ(saved(), "#list settings\n"
                       "width=80\n"
                       "[view]\n"
                       "mode=list,wide,\n"
                       "colors=red,green,blue,cyan,white,black,gray,navy\n"
                       "copies=1\n"
                       "[print]\n"
                       "#print options\n"
                       "copies=2\n");
    EXPECT_EQ(cur_part, first_part);
    // Loading the written form gives the same store again, so for this example nothing is lost
    // between saving and loading.
    EXPECT_EQ(read_back(), example_store);
    EXPECT_TRUE(logged().empty());
}

TEST_F(Cfg, EditsStoreAndWritesIt) {
    struct lookup {
        const char *key;
        uint32_t index;
        const char *value;
    };
    struct {
        const char *what;
        const char *file;
        // Runs after the load, with the file's last section current unless the edit selects
        // another. Setting a value ends the written list at its index: index 0 of a,b,c writes
        // "k=x", yet lookups of 1 and 2 still give "b" and "c". Slots skipped on the way to a
        // higher index become empty values.
        std::function<void()> edit;
        const char *written;
        std::vector<lookup> lookups; // in the current section after the edit
    } cases[] = {
        {"index 0 of three values",
         "k=a,b,c\n",
         [] { cfg_set_param("k", "x", 0); },
         "k=x\n",
         {{"k", 0, "x"}, {"k", 1, "b"}, {"k", 2, "c"}}},
        {"index 1 of three values",
         "k=a,b,c\n",
         [] { cfg_set_param("k", "x", 1); },
         "k=a,x\n",
         {{"k", 1, "x"}, {"k", 2, "c"}}},
        {"index behind the last value",
         "k=a,b,c\n",
         [] { cfg_set_param("k", "x", 3); },
         "k=a,b,c,x\n",
         {{"k", 3, "x"}}},
        {"gaps become empty values",
         "k=a\n",
         [] { cfg_set_param("k", "x", 3); },
         "k=a,,,x\n",
         {{"k", 1, ""}, {"k", 2, ""}, {"k", 3, "x"}}},
        {"new key at index 2",
         "k=a\n",
         [] { cfg_set_param("n", "x", 2); },
         "k=a\nn=,,x\n",
         {{"n", 0, ""}, {"n", 1, ""}, {"n", 2, "x"}}},
        {"first of a repeated key",
         "k=1\nk=2\n",
         [] { cfg_set_param("k", "3", 0); },
         "k=3\nk=2\n",
         {{"k", 0, "3"}}},
        {"text entries never match",
         "#k\n",
         [] { cfg_set_param("#k", "v", 0); },
         "#k\n#k=v\n",
         {{"#k", 0, "v"}}},
        {"section where the file ends",
         "[a]\n[b]\n",
         [] { cfg_set_param("k", "v", 0); },
         "[a]\n[b]\nk=v\n",
         {}},
        {"root section after selecting the empty name",
         "[s]\nk=1\n",
         [] {
             // A failed ASSERT leaves just this lambda; the loop goes on and checks the case
             // regardless.
             ASSERT_EQ(cfg_set_part(""), 1);
             cfg_set_param("r", "v", 0);
         },
         "r=v\n[s]\nk=1\n",
         {{"r", 0, "v"}}},
        {"existing section",
         "[a]\nk=1\n[b]\n",
         [] {
             // A result of 0 means that the section existed and was selected. The load ended in
             // [b], so j=2 under [a] shows the selection at work.
             EXPECT_EQ(cfg_create_part("a"), 0);
             cfg_set_param("j", "2", 0);
         },
         "[a]\nk=1\nj=2\n[b]\n",
         {{"k", 0, "1"}}},
        {"empty name selects the root section",
         "[a]\n",
         [] {
             EXPECT_EQ(cfg_create_part(""), 0);
             cfg_set_param("r", "v", 0);
         },
         "r=v\n[a]\n",
         {}},
        {"new sections follow in order of creation",
         "[a]\nk=1\n",
         [] {
             // A new section gives 1, is appended at the end and becomes current, which is why k=2
             // goes into [x] and not into [a].
             EXPECT_EQ(cfg_create_part("x"), 1);
             cfg_set_param("k", "2", 0);
             EXPECT_EQ(cfg_create_part("y"), 1);
         },
         "[a]\nk=1\n[x]\nk=2\n[y]\n",
         {}},
        {"text entry with empty text", " \f \nk=v\n", [] {}, "\nk=v\n", {}},
        {"root section without entries", "", [] {}, "", {}},
    };
    for (const auto &c : cases) {
        empty_store();
        load(c.file);
        c.edit();
        // The lookups have to come before saved(), which makes the root section current.
        for (const auto &l : c.lookups)
            EXPECT_STREQ(cfg_get_param(l.key, l.index), l.value)
                << c.what << ": " << l.key << " " << l.index;
        EXPECT_EQ(saved(), c.written) << c.what;
    }
}

TEST_F(Cfg, AddedKeyIsLoggedReplacedValueIsNot) {
    load("");
    // The percent signs in key and value must reach the log unchanged, so neither may be used as a
    // format.
    cfg_set_param("100%", "%s%d", 2);
    cfg_set_param("100%", "y", 2);
    // Lowering the index to 0 drops the later value, and this is not logged either.
    cfg_set_param("100%", "z", 0);
    EXPECT_EQ(logged(), std::vector<std::string>{"cfg_set_param: '100%'='%s%d' added"});
}

TEST_F(Cfg, ValuesDroppedByAnEditStayValidForWhoLookedThemUp) {
    load("k=a,b,c\n");
    // These pointers lead to the strings looked up before the edits. An edit must neither free nor
    // overwrite the strings it drops, since callers may still hold them.
    const char *b = cfg_get_param("k", 1), *c = cfg_get_param("k", 2);
    cfg_set_param("k", "x", 0);
    cfg_set_param("k", "y", 2);
    // The first edit ended the list at index 0, so for the second one slot 1 is a gap and is
    // filled with an empty value; the old "b" does not come back.
    EXPECT_STREQ(cfg_get_param("k", 1), "");
    EXPECT_STREQ(cfg_get_param("k", 2), "y");
    EXPECT_STREQ(b, "b");
    EXPECT_STREQ(c, "c");
}

TEST_F(Cfg, InvalidSetIndexIsLoggedAndChangesNothing) {
    // The index is checked before anything is created: not even the root section appears in the
    // empty store.
    cfg_set_param("k", "x", 8);
    EXPECT_EQ(first_part, nullptr);
    load("k=a\n");
    cfg_set_param("k", "x", -1);
    // A refused index does not add the key either, so n is absent from the store below.
    cfg_set_param("n", "x", 8);
    EXPECT_EQ(describe(), "[]\nkey 'k' 'a'\n");
    EXPECT_EQ(logged(), (std::vector<std::string>{"cfg_set_param: invalid index 8",
                                                  "cfg_set_param: invalid index -1",
                                                  "cfg_set_param: invalid index 8"}));
}

TEST_F(Cfg, EditsBeforeAnyLoadCreateRootSectionFirst) {
    cfg_set_param("k", "v", 0);
    EXPECT_EQ(describe(), "[]\nkey 'k' 'v'\n");
    EXPECT_EQ(cur_part, first_part);

    empty_store();
    // The root section counts as existing even if this call has just created it, hence 0 and not
    // 1.
    EXPECT_EQ(cfg_create_part(""), 0);
    EXPECT_EQ(describe(), "[]\n");

    empty_store();
    EXPECT_EQ(cfg_create_part("s"), 1);
    EXPECT_STREQ(cur_part->name, "s");
    // Creating "s" also made the root section in front of it, so r goes there and is described
    // ahead of [s], while [t] is appended behind.
    load("r=1\n[t]\n");
    EXPECT_EQ(describe(), "[]\nkey 'r' '1'\n[s]\n[t]\n");
}

TEST_F(Cfg, NothingIsEscaped) {
    load("");
    // Each of these edits holds a character that the file format gives a meaning to: a ',' in a
    // value, spaces at its ends, a '=' in a key and a ']' in a section name.
    cfg_set_param("list", "1,2", 0);
    cfg_set_param("pad", " sp ", 0);
    cfg_set_param("a=b", "c", 0);
    cfg_create_part("x]y");
    EXPECT_EQ(saved(), "list=1,2\npad= sp \na=b=c\n[x]y]\n");
    // Reading splits the value at its ',', trims the spaces, ends the key at the first '=' and the
    // section name at the first ']'. Such contents are therefore not kept over a save and a load.
    EXPECT_EQ(read_back(), "[]\nkey 'list' '1' '2'\nkey 'pad' 'sp'\nkey 'a' 'b=c'\n[x]\n");
}

TEST_F(Cfg, EmptyStoreIsWrittenAsEmptyFile) {
    // The old contents show that saving truncates the file even when there is nothing to write.
    write_file(path("out.ini"), "old\n");
    EXPECT_EQ(saved(), "");
    // Saving does not create the root section in an empty store.
    EXPECT_EQ(first_part, nullptr);
}

TEST_F(Cfg, UnopenablePathIsLoggedAndChangesNothing) {
    load("k=v\n[s]\n");
    // The directory does not exist, and cfg_save does not create it.
    std::string bad = path("no/such/dir.ini");
    cfg_save(bad.c_str());
    EXPECT_FALSE(file_exists(bad));
    // When the file cannot be opened the current section stays, unlike after a save whose writes
    // fail, which ends in the root section.
    EXPECT_STREQ(cur_part->name, "s");
    EXPECT_EQ(describe(), "[]\nkey 'k' 'v'\n[s]\n");
    EXPECT_EQ(logged(), std::vector<std::string>{"Unable to open(create) " + bad});
}

TEST_F(Cfg, FailedWriteIsLogged) {
    SKIP_ON_WINDOWS("needs /dev/full, a POSIX device on which every write fails");
    load("k=v\n[s]\n");
    // Opening this device succeeds and the writes fail. With so few bytes stdio may hold them back
    // until the stream is flushed or closed, so the error has to be looked for there as well.
    cfg_save("/dev/full");
    EXPECT_EQ(cur_part, first_part);
    EXPECT_EQ(logged(), std::vector<std::string>{"cfg_save: unable to write /dev/full"});
}

} // namespace
