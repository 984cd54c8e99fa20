// What the scans keep of each text for the checks on copied texts: a
// summary of its facts in 32 bytes, taken from the bytes the scan reads
// anyway, by which the checks tell most of the time, without reading the
// texts again, that no check finds anything, or what the whitespace and
// untranslated checks find.
#ifndef FACT_SUMS_H
#define FACT_SUMS_H

#include "check/text_facts.h"
#include "scan/dir.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Bits of fact_sum.flags.
enum {
    sum_taken = 1,         // the summary was taken (a record's slot is 0 before)
    sum_reference = 2,     // of the entry's reference text, not of its text
    sum_positioned = 4,    // a format directive names its argument's position
    sum_brace_fault = 8,   // the braces are unbalanced
    sum_markup_fault = 16, // the escaped markup is unbalanced
    sum_entity_fault = 32, // an '&' starts no reference, or a raw '<' stands in it
    sum_all_space = 64,    // the text is whitespace alone (or empty)
};

// The longest leading or trailing whitespace whose bytes a summary holds.
enum { sum_edge = 16 };

// The summary of one text's facts.
struct fact_sum {
    uint64_t shape = 0; // the multisets of directives, braces and tags of the set, hashed
    uint32_t crc = 0;   // crc32c of the bytes, when the summaries take it
    uint32_t len = 0;   // the text's length, at most UINT32_MAX
    // The first sum_edge bytes of the leading whitespace and the last of the
    // trailing, two bits a byte (' ', tab, CR, LF), the first in the lowest.
    uint32_t lead = 0, trail = 0;
    uint8_t lead_len = 0, trail_len = 0; // their lengths, at most 255
    uint8_t flags = 0;                   // sum_taken, sum_reference, ...
    uint8_t ends = 0;                    // bit i: text_facts::ends[i] is not 0
};

// The summary of the facts f of a whole text; crc: with f.hash (which f's
// set must have the untranslated check for). Cannot fail.
fact_sum sum_facts(const text_facts &f, bool crc);

// The summary of the n bytes at p, a whole text, for the checks of set.
// Reads the bytes once, and their facts byte by byte only when they hold
// a byte that starts a placeholder, a reference or a line end. Cannot fail.
fact_sum sum_text(unsigned set, bool crc, const char *p, size_t n);

// What the summaries c of a copied text and r of the text it is compared
// with tell of check k: that it passes, that it fails (sums_settle says
// how), or nothing (only the texts' facts tell). Cannot fail.
enum sum_verdict { sum_passes, sum_fails, sum_open };
sum_verdict sums_verdict(int k, const fact_sum &c, const fact_sum &r);

// Whether every check of set passes by the summaries c and r: what
// sums_verdict says of each. Cannot fail.
bool sums_pass(unsigned set, const fact_sum &c, const fact_sum &r);

// Whether the summaries c of a copied text and r of the text it is
// compared with settle what check k finds: true with *detail set to what
// compare_facts would say of the texts ("" when it passes), false when
// only the texts' facts tell. Cannot fail.
bool sums_settle(int k, const fact_sum &c, const fact_sum &r, std::string *detail);

// The summaries of one file's texts, by record id, taken as the scan reads
// them (scan_options::texts). With references, an entry's summary is that
// of its reference text when it has one. Memory: 32 bytes for every record
// from the block of the first one summarized on.
class fact_table : public text_observer {
  public:
    fact_table(unsigned set, bool crc, bool references);

    void seen(forward_window &w, const tag_entry *e, int64_t off, int64_t n,
              bool reference) override;

    // The summary of e's text, or null when none was taken (its read
    // failed).
    const fact_sum *get(const tag_entry *e) const;

  private:
    fact_sum &slot(uint32_t id);

    const unsigned set_;
    const bool crc_, references_;
    std::vector<std::unique_ptr<fact_sum[]>> blocks_;
};

#endif
