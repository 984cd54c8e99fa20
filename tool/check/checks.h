// Checks on the texts a merge copies: each copied text against the text it
// is compared with (the destination entry's reference text, or the text it
// replaces), for the placeholders, the escaped markup, the references, the
// whitespace and the untranslated texts.
//
// The scans summarize every text they read (fact_sums.h) for the tables
// of text_checks; the plan then asks text_checks about each pair it makes,
// which compares the two summaries and reads both texts again only where
// the summaries do not settle what the checks find (text_facts.h).
#ifndef CHECKS_H
#define CHECKS_H

#include "check/fact_sums.h"
#include "check/text_facts.h"
#include "io/window.h"
#include "micro_str.h"
#include "rewrite/job.h"
#include "scan/entry.h"
#include "scan/search.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One finding of a check: the destination entry, its source entry, the
// check, and what differs: the len bytes at detail in the checks' details
// (text_checks::detail_of).
struct check_finding {
    const tag_entry *dst, *src;
    size_t detail;
    uint32_t len;
    int check;
};

// The checks of a run over the pairs that the plan makes.
class text_checks {
  public:
    // The checks of set; keep: an entry that fails one keeps its text. With
    // ref_start and ref_end (both non-empty) the texts are compared with the
    // destination entry's reference text, else with the text they replace.
    text_checks(unsigned set, bool keep, const char *ref_start, const char *ref_end);

    // Checks the text that d->match gives destination entry d of job: from
    // the summaries that the scans put in source_sums and dest_sums when
    // they settle it, else from both texts read again; logs each finding
    // ("Check printf: tag 'x' at <source position> in src.xml,
    // <destination position> in dst.xml: <detail>") and keeps it. Returns 1
    // when a check failed, 0 when none did, or -1 with *why set when a read
    // failed.
    // Kept out of line: the plan's loop runs without checks too.
    NEVER_INLINE int check(const merge_job &job, const tag_entry *d, std::string *why);

    // The words of finding f. Cannot fail.
    const char *detail_of(const check_finding &f) const { return details_.data() + f.detail; }

    // Says one line for each check with findings. Cannot fail.
    void say_counts(bool dry) const;

    const unsigned set;
    const bool keep;
    std::vector<check_finding> found;
    int64_t counts[check_kinds] = {};
    int64_t failed = 0; // texts with a finding
    int64_t kept = 0;   // entries that keep their texts for a finding
    // The summaries of the source's texts and of the destination's (their
    // reference texts, where the checks compare with those), for the
    // scans' scan_options::texts.
    fact_table source_sums, dest_sums;

  private:
    // check for a pair that the cores of its summaries do not pass.
    int check_further(const merge_job &job, const tag_entry *d, std::string *why);

    // What each check of the set finds in the texts of d and d->match,
    // read again, into detail[check]. Returns 0, or -1 with *why set.
    int read_facts(const merge_job &job, const tag_entry *d, std::string detail[],
                   std::string *why);

    // Logs and keeps that check k finds the n bytes at at in details_ in
    // the text d->match gives d.
    void keep_finding(const merge_job &job, const tag_entry *d, int k, size_t at, size_t n);

    // Where the n bytes at detail stand in details_: where they stood
    // before when they are the words of a recent finding, else behind the
    // rest.
    size_t detail_at(const char *detail, size_t n);

    // Feeds the n bytes at off of the source (or, dst, of the destination)
    // to *f and ends it. Returns 0, or -1 with *why set.
    int read(int64_t off, int64_t n, text_facts *f, const char *name, std::string *why, bool dst);

    // 1 when the n bytes at a in the source are those at b in the
    // destination, else 0; -1 with *why set when a read failed.
    int same_bytes(int64_t a, int64_t b, int64_t n, const merge_job &job, std::string *why);

    const std::string ref_start_, ref_end_;
    std::string details_; // the words of the findings, one behind the other
    // The files' names of the log lines, and their lengths.
    const char *src_name_ = nullptr, *dst_name_ = nullptr;
    size_t src_name_n_ = 0, dst_name_n_ = 0;
    // Where recent findings' words stand in details_, by a hash of their
    // bytes (len 0: none).
    struct words_at {
        size_t at, len;
    };
    enum { recent_words = 64 };
    words_at recent_[recent_words] = {};
    std::unique_ptr<cached_reader> src_;
    std::unique_ptr<char[]> buf_;
    std::unique_ptr<forward_window> dst_;
};

#endif
