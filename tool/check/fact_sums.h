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
    sum_shaped = 128,      // the text's shape is not 0 (it has directives, braces or tags)
};

// The longest leading or trailing whitespace whose bytes a summary holds.
enum { sum_edge = 16 };

// What the summary of a text holds besides its shape and checksum: the
// part that a table of summaries keeps for every text (made as it is
// filled, as sum_core() is all 0).
struct sum_core {
    uint32_t len; // the text's length, at most UINT32_MAX
    // The first sum_edge bytes of the leading whitespace and the last of the
    // trailing, two bits a byte (' ', tab, CR, LF), the first in the lowest.
    uint32_t lead, trail;
    uint8_t lead_len, trail_len; // their lengths, at most 255
    uint8_t flags;               // sum_taken, sum_reference, ...
    uint8_t ends;                // bit i: text_facts::ends[i] is not 0
};

// The summary of one text's facts, all 0 as it is made.
struct fact_sum : sum_core {
    fact_sum() : sum_core() {}
    uint64_t shape = 0; // the multisets of directives, braces and tags of the set, hashed
    uint32_t crc = 0;   // crc32c of the bytes, when the summaries take it
};

// The summary of the facts f of a whole text; crc: with f.hash (which f's
// set must have the untranslated check for). Cannot fail.
fact_sum sum_facts(const text_facts &f, bool crc);

// The summary of the n bytes at p, a whole text, for the checks of set.
// Reads the bytes once, and their facts byte by byte only when they hold
// a byte that starts a placeholder, a reference or a line end. Cannot fail.
fact_sum sum_text(unsigned set, bool crc, const char *p, size_t n);

// Whether the n bytes at p hold none of the bytes that start a fact ("%",
// "{", "}", "&", "<", CR, LF), read by way: way_widest, the widest vectors
// the processor has, way_narrow, 16 bytes at a time where the compiler
// can, or way_bytes, a byte at a time. Cannot fail.
enum read_way { way_widest, way_narrow, way_bytes };
bool starter_free(const char *p, size_t n, read_way way);

// What the summaries c of a copied text and r of the text it is compared
// with tell of check k: that it passes, that it fails (sums_settle says
// how), or nothing (only the texts' facts tell). Cannot fail.
enum sum_verdict { sum_passes, sum_fails, sum_open };
sum_verdict sums_verdict(int k, const fact_sum &c, const fact_sum &r);

// Whether the whitespace of c and r, held whole in the summaries, is the
// same (sum_passes) or not (sum_fails); sum_open when an edge is longer
// than a summary holds. Cannot fail.
inline sum_verdict sums_spaces(const sum_core &c, const sum_core &r) {
    if (c.lead_len > sum_edge || r.lead_len > sum_edge || c.trail_len > sum_edge ||
        r.trail_len > sum_edge)
        return sum_open;
    const bool spaces = (c.flags | r.flags) & sum_all_space;
    if (c.lead_len == r.lead_len && c.lead == r.lead &&
        (spaces || (c.trail_len == r.trail_len && c.trail == r.trail)) &&
        (!c.ends || !r.ends || c.ends == r.ends))
        return sum_passes;
    return sum_fails;
}

// Whether every check of set passes by the cores of the summaries c and
// r, told whether their shapes are the same and whether their checksums
// are. Cannot fail.
inline bool sums_pass_by(unsigned set, const sum_core &c, const sum_core &r, bool same_shape,
                         bool same_crc) {
    if (set & (1u << check_untranslated)) {
        const bool same = (r.flags & sum_reference) && c.len == r.len && same_crc;
        if (c.len == 0 ? r.len != 0 : same) return false;
    }
    if ((set & (1u << check_entities)) && (c.flags & sum_entity_fault)) return false;
    if (c.len == 0 || r.len == 0) return true;
    if ((set & (1u << check_whitespace)) && sums_spaces(c, r) != sum_passes) return false;
    const unsigned faults = (set & (1u << check_braces) ? sum_brace_fault : 0) |
                            (set & (1u << check_markup) ? sum_markup_fault : 0);
    if (c.flags & ~r.flags & faults) return false;
    return same_shape && !((c.flags ^ r.flags) & sum_positioned);
}

// Whether every check of set passes by the summaries c and r: what
// sums_verdict says of each. Cannot fail.
inline bool sums_pass(unsigned set, const fact_sum &c, const fact_sum &r) {
    return sums_pass_by(set, c, r, c.shape == r.shape, c.crc == r.crc);
}

// Whether the cores c and r alone tell that every check of set passes:
// neither text has a shape, and their checksums would not count. When
// true, sums_pass is true of the whole summaries. Cannot fail.
inline bool cores_pass(unsigned set, const sum_core &c, const sum_core &r) {
    return !((c.flags | r.flags) & sum_shaped) && sums_pass_by(set, c, r, true, true);
}

// The most bytes that sums_settle writes.
enum { sum_words_max = space_words_max };

// Whether the summaries c of a copied text and r of the text it is
// compared with settle what check k finds: the length of what
// compare_facts would say (0 when it passes), written at out (room for
// sum_words_max bytes), or -1 when only the texts' facts tell. Cannot
// fail.
int sums_settle(int k, const fact_sum &c, const fact_sum &r, char *out);

// The summaries of one file's texts, by record id, taken as the scan reads
// them (scan_options::texts). With references, an entry's summary is that
// of its reference text when it has one. Memory: 16 bytes for every record
// from the block of the first one summarized on, 8 more for those of a
// block where a text has placeholders or markup, and 4 more with the
// texts' checksums.
class fact_table : public text_observer {
  public:
    fact_table(unsigned set, bool crc, bool references);

    void seen(forward_window &w, const tag_entry *e, int64_t off, int64_t n,
              bool reference) override;

    // The core of the summary of e's text, or null when none was taken
    // (its read failed).
    const sum_core *core_of(const tag_entry *e) const {
        const size_t b = e->id / records_per_block, i = e->id % records_per_block;
        if (b >= blocks_.size() || i >= blocks_[b].filled) return nullptr;
        const sum_core &c = blocks_[b].sums[i];
        return c.flags & sum_taken ? &c : nullptr;
    }

    // The summary of e's text into *s; false when none was taken.
    bool get(const tag_entry *e, fact_sum *s) const {
        const sum_core *c = core_of(e);
        if (!c) return false;
        const block &k = blocks_[e->id / records_per_block];
        const size_t i = e->id % records_per_block;
        static_cast<sum_core &>(*s) = *c;
        s->shape = k.shapes ? k.shapes[i] : 0;
        s->crc = k.crcs ? k.crcs[i] : 0;
        return true;
    }

  private:
    // The summaries of a block of records: their cores, and their shapes
    // and checksums apart. The records from filled on hold nothing yet.
    struct block {
        std::unique_ptr<sum_core[]> sums;
        std::unique_ptr<uint64_t[]> shapes; // null while every shape is 0
        std::unique_ptr<uint32_t[]> crcs;   // null without checksums
        uint32_t filled = 0;
    };
    // The block of record id, made when there is none. Cannot fail
    // (running out of memory ends the process).
    block &block_of(uint32_t id) {
        const size_t b = id / records_per_block;
        return b < blocks_.size() && blocks_[b].sums ? blocks_[b] : new_block(b);
    }
    block &new_block(size_t b);
    // The core of the i-th record of block k, the records before it
    // filled. Cannot fail.
    sum_core &core(block &k, uint32_t i);
    // Keeps s as the summary of the i-th record of block k.
    void put(block &k, uint32_t i, const fact_sum &s);
    // seen for a text that the window does not hold whole, or that holds
    // a starter.
    void sum_pieces(forward_window &w, block &k, uint32_t i, int64_t off, int64_t n,
                    bool reference);

    const unsigned set_;
    const bool crc_, references_;
    std::vector<block> blocks_;
};

#endif
