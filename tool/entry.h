// One entry of a file's directory: the record, its flags and the hash of its
// name.
#ifndef ENTRY_H
#define ENTRY_H

#include <cstddef>
#include <cstdint>
#include <cstring>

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
};

// One entry of a file's directory, in a doubly linked list in file order.
struct tag_entry {
    tag_entry *next;
    tag_entry *prev;
    char *name;       // every byte between "<Tag>" and "</Tag>", untrimmed
    int64_t tag_off;  // position just behind "<Tag>"
    int64_t text_off; // position just behind the start marker (0 when it was not found)
    int64_t text_len; // bytes between the start and the end marker (0 without a region)
    int64_t extra;    // the bytes the text's form adds to it (text_form::count), else 0
    uint32_t flags;   // tag_copied, tag_has_text, tag_filled, tag_same, tag_bad_text,
                      // tag_has_ref, tag_stale, tag_kept
    union {
        uint32_t sum;       // source entries (scanned from f1): text_sum of the text
        uint32_t stale_src; // destination entries with tag_stale: the source entry's id
    };
    uint32_t same;    // in the entry the index holds for its name: entries of that name so
                      // far; 0 in every other entry
    uint32_t id;      // the record's number in the arena, by which the name index holds it
    tag_entry *match; // destination entries: the source entry the pass copies from, or null
};

// The hash of the n bytes at name that the directories' indexes use: eight
// bytes at a time, each piece multiplied in, then the bits mixed so that
// the low ones depend on all of them. Cannot fail.
inline uint32_t tag_hash(const char *name, size_t n) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(name);
    const uint64_t k = 0x9E3779B97F4A7C15u;
    uint64_t h = n * k;
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * k;
        h ^= h >> 32;
    }
    uint64_t w = 0;
    for (size_t i = 0; i < n; i++) w |= static_cast<uint64_t>(p[i]) << (8 * i);
    h = (h ^ w) * k;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9u;
    h ^= h >> 32;
    return static_cast<uint32_t>(h);
}

// The same hash of the string name. Cannot fail.
inline uint32_t tag_hash(const char *name) {
    return tag_hash(name, std::strlen(name));
}

#endif
