// The facts of one text that the checks on copied texts compare, and their
// comparison.
//
// The facts a check needs are gathered from a text piece by piece
// (text_facts), in state bounded whatever the text's length, so that a
// text read in pieces of any size gives the same facts; compare_facts then
// tells what differs.
#ifndef TEXT_FACTS_H
#define TEXT_FACTS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The checks, as bits of a set.
enum check_kind {
    check_printf,       // the C format directives
    check_braces,       // {0}, {name}, {0,number} placeholders
    check_markup,       // escaped markup: &lt;b&gt;...&lt;/b&gt;
    check_entities,     // every & starts a reference, and no raw <
    check_whitespace,   // leading and trailing whitespace, the kind of line ends
    check_untranslated, // the text is its reference, or empty while that is not
    check_kinds
};

// The words of the checks, in the order of check_kind, null-ended ("all"
// is none of them: it stands for every one).
extern const char *const check_words[];

// The set of checks that the words give (at most n of them, null or empty
// ones skipped; "all" for every check) into *set. Returns 0, or -1 with the
// first word no check has in *bad.
int check_set_of(const char *const *words, int n, unsigned *set, std::string *bad);

// The most placeholders, tags and whitespace bytes that the facts of one
// text keep of each kind; beyond them the facts note that they are cut.
enum { facts_cap = 64 };

// What the checks read of one text, given piece by piece.
class text_facts {
  public:
    // Facts for the checks of set; at is the file position of the text's
    // first byte, by which a finding names a byte.
    text_facts(unsigned set, int64_t at);

    // The next n bytes of the text. Cannot fail.
    void feed(const char *p, size_t n);
    // The text's end. Cannot fail.
    void end();

    struct directive {
        int pos;           // the argument's number of "%2$s", 0 for none
        std::string type;  // the length and the kind of the conversion ("ld", "s")
        std::string spelt; // as written
    };
    struct tag {
        bool close;
        std::string name;
    };

    unsigned set;
    int64_t length = 0;
    uint64_t hash = 0; // crc32c of the bytes (the untranslated check)
    std::vector<directive> directives;
    std::vector<std::string> braces; // the placeholders' names
    std::vector<tag> tags;
    bool cut = false;         // a list reached facts_cap
    std::string brace_fault;  // how the braces are unbalanced, or ""
    std::string markup_fault; // how the markup is unbalanced, or ""
    std::string entity_fault; // the first & that starts no reference, or raw <, or ""
    std::string lead, trail;  // leading and trailing whitespace (at most facts_cap bytes)
    int64_t lead_len = 0, trail_len = 0;
    bool all_space = true;
    int ends[3] = {0, 0, 0}; // line ends: CR LF, LF, CR alone

  private:
    void printf_byte(unsigned char c);
    void brace_byte(unsigned char c);
    void markup_byte(unsigned char c);
    void entity_byte(unsigned char c);
    void spaces(const unsigned char *u, size_t n);
    void line_ends(const unsigned char *u, size_t n);
    void end_entity();
    void markup_reference(const std::string &body);
    void end_markup_token();

    int64_t at_;
    int64_t here_ = 0; // the position of the byte being read
    std::string pct_;  // a directive being read, or ""
    int brace_depth_ = 0;
    bool open_due_ = false, close_due_ = false; // a { or } at depth 0 waits for its twin
    bool naming_ = false;
    std::string name_;
    std::string mk_; // escaped markup being read: from "&lt;" on, or the "&l" so far
    std::vector<std::string> open_tags_;
    bool in_ref_ = false;
    std::string ref_; // an entity being read, from its '&'
    int64_t ref_at_ = 0;
    bool prev_cr_ = false;
};

// What check k finds wrong in the copied text c against the text r it is
// compared with, or "" when it passes. reference: r is the entry's reference
// text (the untranslated check compares the two texts only then).
std::string compare_facts(int k, const text_facts &c, const text_facts &r, bool reference);

// The whitespace facts of a text as the whitespace check reads them: the
// bytes held of its leading and trailing whitespace (the first and the
// last, at most facts_cap of them) and their lengths in all.
struct space_facts {
    int64_t length = 0;
    const char *lead = "", *trail = "";
    size_t lead_held = 0, trail_held = 0;
    int64_t lead_len = 0, trail_len = 0;
    bool all_space = true;
    bool ends[3] = {false, false, false}; // line ends of each kind, as text_facts::ends
};

// The most bytes that word_spaces writes.
enum { space_words_max = 320 };

// Writes at out (room for space_words_max bytes) what the whitespace check
// finds in the facts c against r, as compare_facts says of text_facts
// that hold them. Returns the end of what it wrote: out when the check
// passes. Cannot fail.
char *word_spaces(const space_facts &c, const space_facts &r, char *out);

#endif
