// The name index and the arena of the entry directories.
#include "store.h"

#include "platform.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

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
    if (slots_) plat_free_big(slots_, (mask_ + 1) * sizeof(slot));
    slots_ = nullptr;
    mask_ = used_ = 0;
}

void name_index::reserve(size_t n) {
    if (n < 2 * used_) n = 2 * used_;
    size_t cap = 64;
    while (cap / 4 * 3 < n) cap *= 2;
    if (!slots_ || cap > mask_ + 1) grow(cap);
}

void name_index::grow(size_t cap) {
    slot *slots = static_cast<slot *>(plat_alloc_big(cap * sizeof(slot)));
    if (!slots) throw std::bad_alloc();
    for (size_t j = 0; slots_ && j <= mask_; j++) {
        if (!slots_[j].ref) continue;
        size_t i = slots_[j].hash & (cap - 1);
        while (slots[i].ref) i = (i + 1) & (cap - 1);
        slots[i] = slots_[j];
    }
    if (slots_) plat_free_big(slots_, (mask_ + 1) * sizeof(slot));
    slots_ = slots;
    mask_ = cap - 1;
}

namespace {
enum { block_size = 256 * 1024 };

// Blocks are cut from chunks taken from the system, each twice as large as
// the one before up to max_chunk, so that a large directory's memory comes
// in large pieces (large pages where the system has them) and a small one
// takes little.
const size_t min_chunk = size_t(2) << 20;
const size_t max_chunk = size_t(64) << 20;
struct chunk {
    char *mem;
    size_t size;
};
std::vector<chunk> chunks;
size_t chunk_used = 0;

// A new block of size bytes, aligned for any record.
char *take_block(size_t size) {
    size = (size + 63) / 64 * 64;
    if (chunks.empty() || chunks.back().size - chunk_used < size) {
        size_t n = chunks.empty() ? min_chunk : chunks.back().size * 2;
        if (n > max_chunk) n = max_chunk;
        if (n < size) n = size;
        char *mem = static_cast<char *>(plat_alloc_big(n));
        if (!mem) throw std::bad_alloc();
        chunks.push_back({mem, n});
        chunk_used = 0;
    }
    char *p = chunks.back().mem + chunk_used;
    chunk_used += size;
    return p;
}

char *block_at = nullptr;
size_t block_left = 0;

void *arena(size_t n, size_t align) {
    if (n > block_size / 2) return take_block(n);
    size_t pad = (align - reinterpret_cast<uintptr_t>(block_at) % align) % align;
    if (!block_at || pad + n > block_left) {
        block_at = take_block(block_size);
        block_left = block_size;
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
    if (records == UINT32_MAX) {
        fprintf(stderr, "retextor: more than %u entries; nothing changed\n", UINT32_MAX - 1);
        exit(1);
    }
    if (records % records_per_block == 0)
        record_blocks.push_back(reinterpret_cast<tag_entry *>(
            take_block(records_per_block * sizeof(tag_entry))));
    tag_entry *e = new (record_blocks.back() + records % records_per_block) tag_entry();
    e->id = records++;
    return e;
}

tag_entry *entry_by_id(uint32_t id) {
    return record_blocks[id / records_per_block] + id % records_per_block;
}

char *new_name(const char *s, size_t len) {
    const uint16_t kept = len < UINT16_MAX ? static_cast<uint16_t>(len) : UINT16_MAX;
    char *p = static_cast<char *>(arena(sizeof kept + len + 1, 1)) + sizeof kept;
    std::memcpy(p - sizeof kept, &kept, sizeof kept);
    std::memcpy(p, s, len);
    p[len] = '\0';
    return p;
}

void store_reset(std::initializer_list<tag_dir *> dirs) {
    for (tag_dir *d : dirs) {
        d->first = d->last = d->hint = nullptr;
        d->entries = d->with_text = 0;
        d->index.clear();
    }
    for (const chunk &c : chunks) plat_free_big(c.mem, c.size);
    chunks.clear();
    chunk_used = 0;
    block_at = nullptr;
    block_left = 0;
    record_blocks.clear();
    records = 0;
}
