// Storage of the entry directories: the arena that holds the records and
// their names, and each directory's index of its entries by name.
//
// Records and names are cut from large blocks: a directory costs its
// records, its names and about two pointers per distinct name, with no
// allocator overhead per entry. The run owns one arena, which both of its
// directories take their records from (a destination entry names its
// source entry by id); nothing is given back before the arena goes.
#ifndef STORE_H
#define STORE_H

#include "scan/entry.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

// The records and names of a run's directories. Records come in blocks of
// records_per_block, each behind its record_head; names and the records'
// extra values are cut from blocks of their own.
class entry_arena {
  public:
    entry_arena() = default;
    entry_arena(const entry_arena &) = delete;
    entry_arena &operator=(const entry_arena &) = delete;
    // Gives back every block. Records and names it gave must not be used
    // after.
    ~entry_arena() { clear(); }

    // A new record with all fields zero but its id, the number of records
    // taken before it (entry finds it by that), or null when the arena holds
    // UINT32_MAX records already and ids have run out (running out of
    // memory ends the process).
    tag_entry *new_entry();

    // A copy of the len bytes at s as a string, with its length kept in
    // front of it for name_len. Cannot fail (running out of memory ends the
    // process).
    char *new_name(const char *s, size_t len);

    // The record whose id is id. Cannot fail for an id that new_entry gave.
    tag_entry *entry(uint32_t id) const { return record_in(records_, id); }

    // The table of the records by id, for an index of them.
    const record_table &records() const { return records_; }

    // Gives back every record and name handed out; ids start at 0 again.
    // Cannot fail.
    void clear();

  private:
    struct block {
        block *prev; // every block links the one taken before it, for clear
    };
    char *take_block(size_t n);
    void *take(size_t n);
    block *blocks_ = nullptr;
    char *at_ = nullptr; // the free bytes of the last block of names
    size_t left_ = 0;
    record_table records_;
    uint32_t count_ = 0;
};

// Open-addressing table of entries by name, one slot per distinct name. The
// slot holds the name's representative: its first entry with a text region,
// or its first entry while none has one. A slot is eight bytes, the name's
// hash and the record's number, so that a probe costs one read of memory
// and reads a record only when its hash matches.
class name_index {
  public:
    // An empty index of records of the arena a.
    explicit name_index(const entry_arena &a) : records_(&a.records()) {}
    name_index(const name_index &) = delete;
    name_index &operator=(const name_index &) = delete;
    ~name_index() { clear(); }

    // The representative of name, whose hash is hash (tag_hash), or null.
    tag_entry *find(const char *name, uint32_t hash) const;

    // Makes e, whose name has the hash hash, the representative of its
    // name, in place of old when old is not null (old must be the current
    // representative of the same name).
    void put(tag_entry *e, uint32_t hash, tag_entry *old = nullptr);

    // The representative of the name of e, whose hash is hash, as find
    // gives it; when there is none, makes e the name's representative, as
    // put does, and returns null. One walk of the slots does both. Cannot
    // fail (running out of memory ends the process).
    tag_entry *find_or_put(tag_entry *e, uint32_t hash);

    // Starts fetching the slot where a lookup of hash begins.
    void prefetch(uint32_t hash) const {
#if defined(__GNUC__)
        if (!slots_) return;
        __builtin_prefetch(&slots_[home(hash)]);
#else
        (void)hash;
#endif
    }

    // The number of names held.
    size_t size() const {
        return used_;
    }

    // True when a put of a new name would have to grow the table.
    bool full() const {
        return (used_ + 1) * 4 > cap_ * 3;
    }

    // Grows the table to room for n names at least, and for twice the
    // names held, so that the puts up to n names do not grow it again.
    // Cannot fail (running out of memory ends the process).
    void reserve(size_t n);

    // Forgets every name and gives the table's memory back.
    void clear();

  private:
    struct slot {
        uint32_t hash;
        uint32_t ref; // the record's id + 1; 0 in an empty slot
    };
    void grow(size_t cap);
    // The slot where the probes for hash begin: the hash scaled to the
    // capacity, which is any multiple of 64, so that the table is sized to
    // the names and not to a power of two.
    size_t home(uint32_t hash) const {
        return static_cast<size_t>((static_cast<uint64_t>(hash) * cap_) >> 32);
    }
    size_t next(size_t i) const { return i + 1 == cap_ ? 0 : i + 1; }
    const record_table *records_;
    slot *slots_ = nullptr;
    size_t cap_ = 0;
    size_t used_ = 0;
};

// What a scan found wrong in a file, entry by entry, for a report.
struct scan_findings {
    std::vector<const tag_entry *> duplicates; // every entry whose name another entry has
    std::vector<const tag_entry *> bare;       // entries without a text region
    std::vector<int64_t> too_long;             // where tags start whose end was not found
};

// The digests of the reference texts of a directory's entries (textdigest.h),
// when its scan takes them: one slot per record, by the record's id, from
// the first record put on, so that the records need no room for them when
// no scan takes them.
class ref_table {
  public:
    // Keeps digest as that of the reference text of e, which has the
    // largest id put so far. Cannot fail (running out of memory ends the
    // process).
    void put(const tag_entry *e, uint64_t digest) {
        if (digests_.empty()) base_ = e->id;
        size_t at = e->id - base_;
        if (at >= digests_.size()) digests_.resize(at + 1);
        digests_[at] = digest;
    }

    // The digest kept for e, which put was given.
    uint64_t get(const tag_entry *e) const { return digests_[e->id - base_]; }

    bool taken = false; // the scan took a digest of every entry's reference text

  private:
    uint32_t base_ = 0;
    std::vector<uint64_t> digests_;
};

// A file's entry directory: its records in file order, from first to last
// (both null while it is empty), taken from arena, and the index of their
// names. hint is
// where find_tag looks first: the entry behind the one it found last.
// entries counts the records, with_text those with a text region,
// duplicates the entries whose name another entry has, too_long the tags
// whose end was not found in the bytes read for a name (no entry made).
// findings holds the entries behind those counts when the scan was asked
// to keep them; refs the digests of their reference texts when the scan
// took them.
struct tag_dir {
    // An empty directory whose records arena gives.
    explicit tag_dir(entry_arena &a) : arena(&a), index(a) {}

    // The record of the arena whose id is id. Cannot fail for an id that
    // the arena gave.
    tag_entry *entry(uint32_t id) const { return arena->entry(id); }

    entry_arena *const arena;
    tag_entry *first = nullptr;
    tag_entry *last = nullptr;
    name_index index;
    mutable tag_entry *hint = nullptr;
    int64_t entries = 0;
    int64_t with_text = 0;
    int64_t duplicates = 0;
    int64_t too_long = 0;
    scan_findings findings;
    ref_table refs;
};

// The length of name, which entry_arena::new_name gave: the length kept in
// front of it, or, for a name of 65535 bytes and more, strlen. Cannot
// fail.
inline size_t name_len(const char *name) {
    uint16_t n;
    std::memcpy(&n, name - sizeof n, sizeof n);
    return n < UINT16_MAX ? n : std::strlen(name);
}

// For tests, between scans with one arena: empties each directory of dirs
// (ends null, index cleared), then gives back every record and name that
// their arenas handed out. Records from before must not be used again,
// whichever directory held them. Cannot fail.
void store_reset(std::initializer_list<tag_dir *> dirs);

#endif
