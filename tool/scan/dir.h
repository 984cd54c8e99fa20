// Entry directories: for every "<TEXT>" entry of a file, its tag and where
// its language text lies, found with the marker search.
//
// Build a directory with get_dir, list it with list_dir, and look entries up
// by name with find_tag. Records and names stay allocated until the
// directory's arena goes.
#ifndef DIR_H
#define DIR_H

#include "console/progress.h"
#include "io/open_file.h"
#include "scan/entry.h"
#include "scan/store.h"
#include "text/text_form.h"
#include "text/text_style.h"

#include <cstdint>
#include <string>

struct forward_window;

// Told of the texts a scan finds, while their bytes are at hand.
class text_observer {
  public:
    // The text of entry e (with reference, its reference text): the n
    // bytes at off, which w holds or reads. Must not move w's keep.
    virtual void seen(forward_window &w, const tag_entry *e, int64_t off, int64_t n,
                      bool reference) = 0;

    // Whether it is to be told of more texts: once it is not, the scan
    // tells it of none. Cannot fail.
    bool listening() const { return listening_; }

  protected:
    ~text_observer() = default;
    bool listening_ = true;
};

// What a scan takes of every text besides its place.
struct scan_options {
    const text_form *form = nullptr; // the form whose growth goes to extra, or null (extra 0)
    bool checksums = false;          // the text's text_sum goes to sum (else it stays 0)
    bool findings = false;           // keep the entries behind dir's counts in dir->findings
    // The markers of the reference text, whose digest goes to dir->refs
    // (both given), or null: no digests are taken.
    const char *ref_start = nullptr, *ref_end = nullptr;
    int64_t piece = default_piece;   // the size of the pieces the file is read in
    progress *told = nullptr;        // told of the bytes scanned, piece by piece, or null
    // Told of every text region, and with the reference markers of every
    // reference text, or null.
    text_observer *texts = nullptr;
};

// The options of the source's scan for a pass in style, reading in pieces
// of piece bytes: what the form adds to each text, and each text's
// checksum, by which the pass tells that the source did not change.
scan_options source_scan(const text_style &style, int64_t piece);

// Scans the whole file fd and appends one record per entry to the directory
// dir, logging what it finds wrong (a missing "</Tag>", a repeated name, a
// missing marker). An entry's markers must lie before the next "<TEXT>"
// behind its "<Tag>"; an entry without them is kept without a text region.
// Takes of every text what opts asks, and with opts.ref_start and
// opts.ref_end the digest of every entry's reference text, the bytes
// between those markers found as the text's markers are (tag_has_ref when
// there are both), from the same bytes read; tells opts.texts of each
// entry's reference text, then of its text region. Reads the file forward in
// pieces of opts.piece bytes through a buffer of its own, and keeps dir's
// index by name for find_tag, starting it afresh when dir is empty (a
// directory that is not empty must hold the last records taken, since the
// records of one directory follow each other by id). Tells opts.told,
// when given, of the bytes it has gone through, a piece at a time, up to
// the file's length at the end (the caller names the step). Returns 0, or
// -1 when a read failed (logged with its position; the directory then
// holds the entries found before), or -2 when the arena ran out of record
// ids or a name has max_same entries already, with the reason ("more than
// ...; nothing changed", not logged) in *why when why is given; the
// directory then holds the entries found before, and the scan must not go
// on.
int get_dir(int fd, tag_dir *dir, const char *start_marker, const char *end_marker,
            const scan_options &opts = scan_options(), std::string *why = nullptr);

// Logs the directory from first on, one line per entry ("tag_off text_off
// text_len name" in hexadecimal), then "Total: <count>". Cannot fail.
void list_dir(const tag_entry *first);

// The first entry of dir named name, whose hash is hash (tag_hash), that
// has a text region, or null when there is none.
tag_entry *find_tag(const tag_dir &dir, const char *name, uint32_t hash);

// Starts fetching what find_tag will read in dir for a name of hash hash,
// so that a lookup issued a little later does not wait for memory.
void prefetch_tag(const tag_dir &dir, uint32_t hash);

#endif
