// Storage of the entry directories: an index by name per directory and the
// arena that holds the records and their names.
#ifndef NAMES_H
#define NAMES_H

#include "dir.h"

#include <cstddef>
#include <cstdint>

// Open-addressing table of entries by name, one slot per distinct name. The
// slot holds the name's representative: its first entry with a text region,
// or its first entry while none has one. The hashes are kept beside the
// slots, so that a probe reads a record only when its hash matches.
class name_index {
  public:
    // The representative of name, whose hash is hash, or null.
    tag_entry *find(const char *name, uint32_t hash) const;

    // Makes e, whose name has the hash hash, the representative of its
    // name, in place of old when old is not null (old must be the current
    // representative of the same name).
    void put(tag_entry *e, uint32_t hash, tag_entry *old = nullptr);

    // Starts fetching the slot (and its hash) where a lookup of hash begins.
    void prefetch(uint32_t hash) const {
#if defined(__GNUC__)
        if (!slots_) return;
        __builtin_prefetch(&slots_[hash & mask_]);
        __builtin_prefetch(&hashes_[hash & mask_]);
#else
        (void)hash;
#endif
    }

    // Forgets every name.
    void clear();

  private:
    void grow();
    tag_entry **slots_ = nullptr;
    uint32_t *hashes_ = nullptr;
    size_t mask_ = 0; // capacity - 1; the capacity is a power of two
    size_t used_ = 0;
};

// The index of the directory with head first: created empty on first use,
// and made empty again when fresh is true (for a directory still empty).
name_index &dir_index(tag_entry *const *first, bool fresh = false);

// A new record with all fields zero. Never freed.
tag_entry *new_entry();

// A copy of the len bytes at s as a string. Never freed.
char *new_name(const char *s, size_t len);

#endif
