// Checks on the texts a merge copies: each copied text against the text it
// is compared with (the destination entry's reference text, or the text it
// replaces), for the placeholders, the escaped markup, the references, the
// whitespace and the untranslated texts.
//
// The facts a check needs are gathered from a text piece by piece
// (text_facts), in state bounded whatever the text's length, so that a
// text read in pieces of any size gives the same facts; compare_facts then
// tells what differs. text_checks reads the two texts of a destination
// entry and its source entry and keeps the findings.
#ifndef CHECKS_H
#define CHECKS_H

#include "io/window.h"
#include "rewrite/job.h"
#include "scan/entry.h"
#include "scan/search.h"

#include <cstdint>
#include <memory>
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
    void end_entity();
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

// One finding of a check: the destination entry, its source entry, the
// check and what differs.
struct check_finding {
    const tag_entry *dst, *src;
    int check;
    std::string detail;
};

// The checks of a run over the pairs that the plan makes.
class text_checks {
  public:
    // The checks of set; keep: an entry that fails one keeps its text. With
    // ref_start and ref_end (both non-empty) the texts are compared with the
    // destination entry's reference text, else with the text they replace.
    text_checks(unsigned set, bool keep, const char *ref_start, const char *ref_end);

    // Checks the text that d->match gives destination entry d of job: reads
    // both texts, logs each finding ("Check printf: tag 'x' at <source
    // position> in src.xml, <destination position> in dst.xml: <detail>")
    // and keeps it. Returns 1 when a check failed, 0 when none did, or -1
    // with *why set when a read failed.
    int check(const merge_job &job, const tag_entry *d, std::string *why);

    // Says one line for each check with findings. Cannot fail.
    void say_counts(bool dry) const;

    const unsigned set;
    const bool keep;
    std::vector<check_finding> found;
    int64_t counts[check_kinds] = {};
    int64_t failed = 0; // texts with a finding
    int64_t kept = 0;   // entries that keep their texts for a finding

  private:
    // Feeds the n bytes at off of the source (or, dst, of the destination)
    // to *f and ends it. Returns 0, or -1 with *why set.
    int read(int64_t off, int64_t n, text_facts *f, const char *name, std::string *why, bool dst);

    // 1 when the n bytes at a in the source are those at b in the
    // destination, else 0; -1 with *why set when a read failed.
    int same_bytes(int64_t a, int64_t b, int64_t n, const merge_job &job, std::string *why);

    const std::string ref_start_, ref_end_;
    std::unique_ptr<cached_reader> src_;
    std::unique_ptr<char[]> buf_;
    std::unique_ptr<forward_window> dst_;
};

#endif
