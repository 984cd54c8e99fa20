// The settings store: reading a settings file, selecting sections and
// looking values up.
#include "micro.h"
#include "testutil.h"

#include <filesystem>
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

// Loading example gives this text. The second [view] header appends to the section already made,
// so its 'copies' '1' stands before [print] although the file has it last. Of the ten colours the
// first eight are kept, so teal and lime are gone. 'mode' ends in an empty value because its line
// ends in a comma. 'just a line', '=orphan' and the word margin behind '[ print ]' leave nothing.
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
    std::string s;
    for (cfg_part *p = first_part; p; p = p->next) {
        s += std::string("[") + p->name + "]\n";
        for (cfg_param *e = p->first_param; e; e = e->next) {
            // A non-null text decides the kind of the entry, so key and values are read for key
            // entries alone.
            if (e->text) {
                s += std::string("text '") + e->text + "'\n";
                continue;
            }
            s += std::string("key '") + e->key + "'";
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

// Moves the whole store to the front of the retired chain and leaves the three store pointers
// null. After stores A and then B, retired runs through B's sections and on into A's. This needs
// last_part to be the end of the chain that first_part begins.
void empty_store() {
    if (first_part) {
        // Must come before retired is overwritten, or the sections of earlier tests would drop out
        // of the chain.
        last_part->next = retired;
        retired = first_part;
    }
    first_part = last_part = cur_part = nullptr;
}

// The fixture shares one temporary directory and one log file among its tests, while the store
// starts empty for each. The log keeps the messages of earlier tests, so a test reads it from the
// size it had in SetUp.
class Cfg : public ::testing::Test {
  protected:
    // Static because SetUpTestSuite fills it before a fixture object exists; path() and load() can
    // then be static too.
    static std::string dir;

    static void SetUpTestSuite() {
        dir = make_temp_dir();
        setup_log((dir + "/test.log").c_str());
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir); }

    void SetUp() override {
        empty_store();
        // Taken before the test's body runs, so that messages of earlier tests stay out of
        // logged().
        log_mark = read_file(dir + "/test.log").size();
    }

    // The messages logged since the test began.
    std::vector<std::string> logged() const {
        // The log must not shrink during a test: substr throws when log_mark lies beyond the end
        // of what was read.
        return log_messages(read_file(dir + "/test.log").substr(log_mark));
    }

    static std::string path(const char *name) { return dir + "/" + name; }

    // Writes bytes as a settings file and loads it.
    static void load(const std::string &bytes, const char *name = "in.ini") {
        // The bytes come as a std::string, so a NUL inside them counts as content, which the NUL
        // case of ReadsLineKinds needs. Loads without a name reuse in.ini; the store still keeps
        // what the earlier load put there.
        write_file(path(name), bytes);
        cfg_load(path(name).c_str());
    }

  private:
    size_t log_mark = 0;
};

std::string Cfg::dir;

TEST_F(Cfg, LoadsExampleIntoSectionsAndEndsInLastHeadersSection) {
    load(example);
    EXPECT_EQ(describe(), example_store);
    ASSERT_NE(cur_part, nullptr);
    // [print] is the last section made, yet [view] is current, since the file's last header names
    // it again.
    EXPECT_STREQ(cur_part->name, "view");
    EXPECT_TRUE(logged().empty());
}

TEST_F(Cfg, LooksUpValuesInCurrentSection) {
    load(example);
    // The rows run in order and depend on it: a null part keeps the section that is current, at
    // first [view] from the load. There 'width' gives "" because a lookup does not fall back to
    // the root section. For 'mode', index 2 is a stored empty value and index 3 lies behind the
    // last one; both read as "". The last row shows that a comment's text is not found as a key.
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

// An entry holds at most eight values, so 8 is the first invalid index. The second lookup shows
// that the index is checked even when the key does not exist, and that the message prints it as
// signed: 4294967295 appears as -1.
TEST_F(Cfg, InvalidIndexIsLoggedAndGivesEmpty) {
    load(example);
    EXPECT_EQ(cfg_get_param("mode", 8), empty);
    EXPECT_EQ(cfg_get_param("no such key", 4294967295u), empty);
    EXPECT_EQ(logged(), (std::vector<std::string>{"cfg_get_param: invalid index 8",
                                                  "cfg_get_param: invalid index -1"}));
}

// 'View' differs from 'view' by case and 'margin' is text behind a header's ']', so neither
// selects a section.
TEST_F(Cfg, UnknownSectionLeavesCurrentSection) {
    load(example);
    EXPECT_EQ(cfg_set_part("View"), 0);
    EXPECT_EQ(cfg_set_part("margin"), 0);
    EXPECT_STREQ(cur_part->name, "view");
    EXPECT_STREQ(cfg_get_param("copies", 0), "1");
}

// Nothing is loaded here: selecting and looking up must cope with null store pointers, and must
// not create the root section as a side effect.
TEST_F(Cfg, EmptyStoreHasNoSectionsAndNoValues) {
    EXPECT_EQ(cfg_set_part(""), 0);
    EXPECT_EQ(cfg_get_param("width", 0), empty);
    EXPECT_EQ(first_part, nullptr);
    EXPECT_EQ(cur_part, nullptr);
}

TEST_F(Cfg, CrLfLineEndsGiveSameStore) {
    std::string crlf;
    for (const char *c = example; *c; c++) crlf += *c == '\n' ? "\r\n" : std::string(1, *c);
    load(crlf);
    EXPECT_EQ(describe(), example_store);
    EXPECT_STREQ(cur_part->name, "view");
}

TEST_F(Cfg, ReadsLineKinds) {
    // With the '#' in front this makes 255 bytes, the longest line that is read in one piece. One
    // more byte starts a second piece, which is then read as a line of its own: a '#' there
    // becomes a second text entry, and '[s]' a header.
    const std::string c254(254, 'c');
    // Each expected store begins with "[]" because a load makes the root section even from an
    // empty file. The NUL case gives its length, 11, since the literal would otherwise end at the
    // NUL.
    struct {
        const char *what;
        std::string file;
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
        // SetUp runs once for the whole test, so the store is emptied here between the cases.
        empty_store();
        load(c.file);
        EXPECT_EQ(describe(), c.store) << c.what;
        EXPECT_STREQ(cur_part->name, c.current) << c.what;
    }
    EXPECT_TRUE(logged().empty());
}

TEST_F(Cfg, SecondLoadAddsToStore) {
    load(example);
    load("width=90\n#more\n[view]\nextra=1\n[new]\nk=v\n", "second.ini");
    EXPECT_STREQ(cur_part->name, "new");
    // The load left [new] current, and lookups search the current section alone. Of the two
    // 'width' entries the first one wins, so 80 is found and not 90.
    ASSERT_EQ(cfg_set_part(""), 1);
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
    // The load before left [print] current. The key still lands in the root section, since each
    // load starts there.
    load("noheader=1\n", "fourth.ini");
    EXPECT_STREQ(cur_part->name, "");
    EXPECT_STREQ(cfg_get_param("noheader", 0), "1");
}

TEST_F(Cfg, UnopenableFileIsLoggedAndLeavesRootCurrent) {
    std::string missing = path("missing.ini");
    cfg_load(missing.c_str());
    EXPECT_EQ(describe(), "[]\n");
    EXPECT_EQ(cur_part, first_part);
    EXPECT_EQ(logged(), std::vector<std::string>{"cfg_load: unable to open " + missing});

    // Leaves [s] current, so that the failed load below has something to reset: it selects the
    // root section and keeps the entries already stored.
    load("k=v\n[s]\n");
    cfg_load(missing.c_str());
    EXPECT_EQ(cur_part, first_part);
    EXPECT_STREQ(cfg_get_param("k", 0), "v");
}

} // namespace
