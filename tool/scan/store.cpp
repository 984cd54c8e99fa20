// The name index and the arena of the entry directories.
#include "scan/store.h"


#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

tag_entry *name_index::find(const char *name, uint32_t hash) const {
    if (!slots_) return nullptr;
    for (size_t i = home(hash);; i = next(i)) {
        slot s = slots_[i];
        if (!s.ref) return nullptr;
        if (s.hash != hash) continue;
        tag_entry *e = entry_by_id(s.ref - 1);
        if (std::strcmp(e->name, name) == 0) return e;
    }
}

void name_index::put(tag_entry *e, uint32_t hash, tag_entry *old) {
    if (old) {
        for (size_t i = home(hash);; i = next(i))
            if (slots_[i].ref == old->id + 1) {
                slots_[i].ref = e->id + 1;
                return;
            }
    }
    // Keep the load at three quarters at most.
    if (!slots_ || full()) reserve(used_ + 1);
    size_t i = home(hash);
    while (slots_[i].ref) i = next(i);
    slots_[i] = {hash, e->id + 1};
    used_++;
}

void name_index::clear() {
    delete[] slots_;
    slots_ = nullptr;
    cap_ = used_ = 0;
}

void name_index::reserve(size_t n) {
    if (n < 2 * used_) n = 2 * used_;
    // Room for n at a load of three quarters, in whole multiples of 64.
    size_t cap = (n / 3 * 4 + n % 3 * 4 / 3 + 64) / 64 * 64;
    if (!slots_ || cap > cap_) grow(cap);
}

void name_index::grow(size_t cap) {
    slot *old = slots_;
    const size_t old_cap = cap_;
    slots_ = new slot[cap]();
    cap_ = cap;
    for (size_t j = 0; old && j < old_cap; j++) {
        if (!old[j].ref) continue;
        size_t i = home(old[j].hash);
        while (slots_[i].ref) i = next(i);
        slots_[i] = old[j];
    }
    delete[] old;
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
    if (n > block_size / 2) return take_block(sizeof(block) + n);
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

// Records stand in blocks of their own, records_per_block each, so that a
// record's id gives its place.
std::vector<tag_entry *> record_blocks;

namespace {
uint32_t records = 0;
} // namespace

tag_entry *new_entry() {
    if (records == UINT32_MAX) return nullptr;
    if (records % records_per_block == 0)
        record_blocks.push_back(reinterpret_cast<tag_entry *>(
            take_block(sizeof(block) + records_per_block * sizeof(tag_entry))));
    tag_entry *e = new (record_blocks.back() + records % records_per_block) tag_entry();
    e->id = records++;
    return e;
}

std::vector<int64_t *> extra_blocks;

void set_entry_extra(uint32_t id, int64_t v) {
    const size_t b = id / records_per_block;
    if (b >= extra_blocks.size() || !extra_blocks[b]) {
        if (v == 0) return;
        if (b >= extra_blocks.size()) extra_blocks.resize(b + 1);
        // From the arena's blocks, which a reset gives back.
        char *mem = take_block(sizeof(block) + records_per_block * sizeof(int64_t));
        std::memset(mem, 0, records_per_block * sizeof(int64_t));
        extra_blocks[b] = reinterpret_cast<int64_t *>(mem);
    }
    extra_blocks[b][id % records_per_block] = v;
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
    block_at = nullptr;
    block_left = 0;
    record_blocks.clear();
    extra_blocks.clear();
    records = 0;
}
