// The name index and the arena of the entry directories.
#include "store.h"

#include "console.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// Probes slot by slot from the hash's own place, wrapping at the end. A slot's ref is the entry's
// id + 1, so 0 marks an empty slot, which ends the search. The table must therefore keep an empty
// slot, or a missing name would be sought forever.
tag_entry *name_index::find(const char *name, uint32_t hash) const {
    if (!slots_) return nullptr;
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
        slot s = slots_[i];
        if (!s.ref) return nullptr;
        if (s.hash != hash) continue;
        tag_entry *e = entry_by_id(s.ref - 1);
        if (std::strcmp(e->name, name) == 0) return e;
    }
}

// With old given, e takes over old's slot and used_ stays as it is. Old must be in the table under
// this same hash, for the loop has no other way out.
void name_index::put(tag_entry *e, uint32_t hash, tag_entry *old) {
    if (old) {
        for (size_t i = hash & mask_;; i = (i + 1) & mask_)
            if (slots_[i].ref == old->id + 1) {
                slots_[i].ref = e->id + 1;
                return;
            }
    }
    // Keep the load at three quarters at most.
    if (!slots_ || full()) reserve(used_ + 1);
    size_t i = hash & mask_;
    while (slots_[i].ref) i = (i + 1) & mask_;
    slots_[i] = {hash, e->id + 1};
    used_++;
}

void name_index::clear() {
    delete[] slots_;
    slots_ = nullptr;
    mask_ = used_ = 0;
}

// Grows the table for n entries, never shrinking it. Asking for at least twice used_ keeps
// regrowth rare: with 48 used, a request for 49 becomes 96, which 128 slots hold at three
// quarters.
void name_index::reserve(size_t n) {
    if (n < 2 * used_) n = 2 * used_;
    size_t cap = 64;
    while (cap / 4 * 3 < n) cap *= 2;
    if (!slots_ || cap > mask_ + 1) grow(cap);
}

// cap must be a power of two, since cap - 1 serves as the mask, and must exceed the entries held.
// The stored hashes place them anew without reading a name.
void name_index::grow(size_t cap) {
    slot *slots = new slot[cap]();
    for (size_t j = 0; slots_ && j <= mask_; j++) {
        if (!slots_[j].ref) continue;
        size_t i = slots_[j].hash & (cap - 1);
        while (slots[i].ref) i = (i + 1) & (cap - 1);
        slots[i] = slots_[j];
    }
    delete[] slots_;
    slots_ = slots;
    mask_ = cap - 1;
}

namespace {
enum { block_size = 256 * 1024 };

// Every block starts with a link to the block taken before it, so that a
// reset can find them all.
struct block {
    block *prev;
};
block *blocks = nullptr;
char *block_at = nullptr;
size_t block_left = 0;

// A new block of size bytes (its link included), linked in.
char *take_block(size_t size) {
    char *mem = new char[size];
    blocks = new (mem) block{blocks};
    return mem + sizeof(block);
}

void *arena(size_t n, size_t align) {
    // A large request gets a block of its own, and the current block stays in use for later small
    // ones.
    if (n > block_size / 2) return take_block(sizeof(block) + n);
    // The bytes up to the next multiple of align: an address that leaves 5 modulo 8 needs 3.
    size_t pad = (align - reinterpret_cast<uintptr_t>(block_at) % align) % align;
    if (!block_at || pad + n > block_left) {
        block_at = take_block(block_size);
        block_left = block_size - sizeof(block);
        pad = 0;
    }
    void *p = block_at + pad;
    block_at += pad + n;
    block_left -= pad + n;
    return p;
}
} // namespace

namespace {
// Records stand in blocks of their own, records_per_block each, so that a
// record's id gives its place.
enum { records_per_block = 4096 };
std::vector<tag_entry *> record_blocks;
uint32_t records = 0;
} // namespace

tag_entry *new_entry() {
    // The highest id is UINT32_MAX - 1, so id + 1 in the name index never wraps to 0, the empty
    // mark.
    if (records == UINT32_MAX) {
        say("more than %u entries; nothing changed", UINT32_MAX - 1);
        exit(1);
    }
    if (records % records_per_block == 0)
        record_blocks.push_back(reinterpret_cast<tag_entry *>(
            take_block(sizeof(block) + records_per_block * sizeof(tag_entry))));
    tag_entry *e = new (record_blocks.back() + records % records_per_block) tag_entry();
    e->id = records++;
    return e;
}

// Undoes new_entry's placing: id 5000 is record 904 of block 1. The id must have been given since
// the last store_reset; nothing checks it.
tag_entry *entry_by_id(uint32_t id) {
    return record_blocks[id / records_per_block] + id % records_per_block;
}

char *new_name(const char *s, size_t len) {
    // The length stands in the two bytes before the name, capped at 65535. They may lie at an odd
    // address, hence the memcpy.
    const uint16_t kept = len < UINT16_MAX ? static_cast<uint16_t>(len) : UINT16_MAX;
    char *p = static_cast<char *>(arena(sizeof kept + len + 1, 1)) + sizeof kept;
    std::memcpy(p - sizeof kept, &kept, sizeof kept);
    std::memcpy(p, s, len);
    p[len] = '\0';
    return p;
}

// Frees every entry and name at once, without running destructors. Pointers to them dangle
// afterwards, so dirs must list each directory still in use.
void store_reset(std::initializer_list<tag_dir *> dirs) {
    for (tag_dir *d : dirs) {
        d->first = d->last = d->hint = nullptr;
        d->entries = d->with_text = d->duplicates = d->too_long = 0;
        d->findings = scan_findings();
        d->refs = ref_table();
        d->index.clear();
    }
    while (blocks) {
        block *prev = blocks->prev;
        delete[] reinterpret_cast<char *>(blocks);
        blocks = prev;
    }
    // Without this, arena would go on handing out memory from a freed block.
    block_at = nullptr;
    block_left = 0;
    record_blocks.clear();
    records = 0;
}
