// One entry of a file's directory: the record, its flags and the hash of its
// name.
#ifndef ENTRY_H
#define ENTRY_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Bits of tag_entry.flags.
enum {
    tag_copied = 1,   // source entries: a destination entry took it (the pass copied its
                      // text, or the plan kept a stale destination text apart from it)
    tag_has_text = 2, // both language markers were found: the entry has a text region
    tag_filled = 4,   // destination entries: the pass wrote the new text while moving
    tag_same = 8,     // destination entries: the region holds its new text already, in place
    tag_bad_text = 16, // source entries: the text holds bytes that are no character of its set
    tag_has_ref = 32,  // the scan took the digest of a reference text (the directory's refs)
    tag_stale = 64,    // destination entries: the plan found that the reference text differs
                       // from that of the source entry of the same tag
    tag_kept = 128,    // destination entries: a check failed on the text it would take, and
                       // the entry keeps its own (check_action=keep)
    tag_first = 256,   // the first record of its directory
    tag_last = 512,    // the last record of its directory
};

struct tag_entry;

// The records of an arena (store.h's entry_arena) by id: blocks of
// records_per_block records each, in the order taken.
enum { records_per_block = 4096 };
struct record_table {
    std::vector<tag_entry *> blocks;
};

// The record whose id is id in the table t. Cannot fail for an id that
// its arena gave.
inline tag_entry *record_in(const record_table &t, uint32_t id);

// What stands in front of every block of records: the table of the arena
// that holds it, so that a record finds its neighbours in other blocks and
// the records it names by id without a table of the process, and the extra
// values of its records by place, or null until one of them is not 0.
struct record_head {
    const record_table *table;
    int64_t *extra;
};

// The head of the block that holds e. Cannot fail.
inline record_head *head_of(const tag_entry *e);

// The record whose id is id in the arena that holds near. Cannot fail for
// an id that the arena gave.
inline tag_entry *entry_by_id(const tag_entry *near, uint32_t id);

// Keeps v as the bytes the form of the source's texts adds to the text of
// e (text_form::count). Cannot fail (running out of memory ends the
// process).
void set_entry_extra(tag_entry *e, int64_t v);

// The records of one directory stand one behind the other by id, from the
// one with tag_first to the one with tag_last: the record's neighbours
// follow from its id, and read as the members next and prev.
template <int step> struct entry_link {
    operator tag_entry *() const;
    tag_entry *operator->() const { return *this; }
};

// The bytes a source text grows by, kept beside the records by id (most
// runs have none), read and set as the member extra.
struct entry_growth {
    operator int64_t() const;
    entry_growth &operator=(int64_t v);
};

// A record named by its id + 1 (0 for none), which reads as a pointer.
struct entry_ref {
    uint32_t ref;
    operator tag_entry *() const;
    // Whether it names a record, without looking the record up.
    explicit operator bool() const { return ref != 0; }
    tag_entry *operator->() const { return *this; }
    entry_ref &operator=(const tag_entry *e);
};

// One entry of a file's directory, in file order (next and prev). 48 bytes:
// what only one side needs shares room with what only the other needs.
struct tag_entry {
    union {
        char *name;                // every byte between "<Tag>" and "</Tag>", untrimmed
        entry_link<1> next;        // the record behind it in its directory, or null
        entry_link<-1> prev;       // the record before it, or null
        entry_growth extra;        // the bytes the text's form adds to it, else 0
    };
    int64_t tag_off;  // position just behind "<Tag>"
    int64_t text_off; // position just behind the start marker (0 when it was not found)
    int64_t text_len; // bytes between the start and the end marker (0 without a region)
    union {
        uint32_t sum;       // source entries (scanned from f1): text_sum of the text
        uint32_t stale_src; // destination entries with tag_stale: the source entry's id
    };
    entry_ref match;  // destination entries: the source entry the pass copies from, or null
    uint32_t id;      // the record's number in the arena, by which the name index holds it
    uint32_t flags : 10; // tag_copied, tag_has_text, tag_filled, tag_same, tag_bad_text,
                         // tag_has_ref, tag_stale, tag_kept, tag_first, tag_last
    uint32_t same : 22;  // in the entry the index holds for its name: entries of that name
                         // so far; 0 in every other entry
};

// The most entries of one name that a directory holds.
const uint32_t max_same = (1u << 22) - 1;

// The record that holds the member at m, a member of the record's first
// union.
inline const tag_entry *entry_of(const void *m) {
    return static_cast<const tag_entry *>(m);
}

inline tag_entry *record_in(const record_table &t, uint32_t id) {
    return t.blocks[id / records_per_block] + id % records_per_block;
}

inline record_head *head_of(const tag_entry *e) {
    const tag_entry *first = e - e->id % records_per_block;
    return reinterpret_cast<record_head *>(const_cast<tag_entry *>(first)) - 1;
}

inline tag_entry *entry_by_id(const tag_entry *near, uint32_t id) {
    return record_in(*head_of(near)->table, id);
}

template <int step> entry_link<step>::operator tag_entry *() const {
    tag_entry *e = const_cast<tag_entry *>(entry_of(this));
    if (e->flags & (step > 0 ? tag_last : tag_first)) return nullptr;
    // Within a block of records the neighbour stands right beside it.
    const uint32_t id = static_cast<uint32_t>(static_cast<int64_t>(e->id) + step);
    return (step > 0 ? id : e->id) % records_per_block ? e + step : entry_by_id(e, id);
}

inline entry_growth::operator int64_t() const {
    const tag_entry *e = entry_of(this);
    const int64_t *extra = head_of(e)->extra;
    return extra ? extra[e->id % records_per_block] : 0;
}

inline entry_growth &entry_growth::operator=(int64_t v) {
    set_entry_extra(const_cast<tag_entry *>(entry_of(this)), v);
    return *this;
}

inline entry_ref::operator tag_entry *() const {
    if (!ref) return nullptr;
    const char *at = reinterpret_cast<const char *>(this) - offsetof(tag_entry, match);
    return entry_by_id(reinterpret_cast<const tag_entry *>(at), ref - 1);
}

inline entry_ref &entry_ref::operator=(const tag_entry *e) {
    ref = e ? e->id + 1 : 0;
    return *this;
}

// The hash of the n bytes at name that the directories' indexes use: eight
// bytes at a time, each piece multiplied in, then the bits mixed so that
// the low ones depend on all of them. Sets *nul to whether a NUL byte is
// among the n bytes, found in the same loads. Cannot fail.
inline uint32_t tag_hash_nul(const char *name, size_t n, bool *nul) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(name);
    const uint64_t k = 0x9E3779B97F4A7C15u;
    const uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    // A byte of a word w is 0 when its bit is set in (w - ones) & ~w & highs;
    // a borrow sets bits above a 0 byte only, so that no bit comes of none.
    auto zero_bytes = [&](uint64_t w) { return (w - ones) & ~w & highs; };
    uint64_t zeros = 0;
    uint64_t h = n * k;
    const bool long_name = n >= 8;
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        zeros |= zero_bytes(w);
        h = (h ^ w) * k;
        h ^= h >> 32;
    }
    // The last bytes, least significant first: from a name of eight bytes
    // or more, its last eight in one load with those taken shifted out.
    uint64_t w = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (long_name && n) {
        std::memcpy(&w, p + n - 8, 8);
        zeros |= zero_bytes(w);
        w >>= 8 * (8 - n);
    } else
#else
    (void)long_name;
#endif
    {
        for (size_t i = 0; i < n; i++) w |= static_cast<uint64_t>(p[i]) << (8 * i);
        // Only the n bytes taken count, not the zeros above them.
        zeros |= zero_bytes(w) & ((uint64_t(1) << (8 * n)) - 1);
    }
    *nul = zeros != 0;
    h = (h ^ w) * k;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9u;
    h ^= h >> 32;
    return static_cast<uint32_t>(h);
}

// The same hash of the n bytes at name alone. Cannot fail.
inline uint32_t tag_hash(const char *name, size_t n) {
    bool nul;
    return tag_hash_nul(name, n, &nul);
}

// The same hash of the string name. Cannot fail.
inline uint32_t tag_hash(const char *name) {
    return tag_hash(name, std::strlen(name));
}

#endif
