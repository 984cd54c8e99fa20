// The name index and the arena of the entry directories.
#include "scan/store.h"

#include "micro.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

// Looks names up in an open-addressing hash table and cuts the records and names it refers to from
// large blocks. A slot pairs the hash with the record's id plus one, so a walk compares strings
// only where the hashes agree. Each walk starts at the hash's home slot and steps on, wrapping
// around; the load limit leaves empty slots that end it. Names leave the table only all together,
// so no gap ever cuts a walk short. Slots refer to records by id, so a reset empties the indexes
// before their arenas.
tag_entry *name_index::find(const char *name, uint32_t hash) const {
    if (!slots_) return nullptr;
    for (size_t i = home(hash);; i = next(i)) {
        slot s = slots_[i];
        if (!s.ref) return nullptr;
        if (s.hash != hash) continue;
        tag_entry *e = record_in(*records_, s.ref - 1);
        if (std::strcmp(e->name, name) == 0) return e;
    }
}

tag_entry *name_index::find_or_put(tag_entry *e, uint32_t hash) {
    // Growing moves the slots, so it must come before the walk that picks one.
    if (!slots_ || full()) reserve(used_ + 1);
    for (size_t i = home(hash);; i = next(i)) {
        slot s = slots_[i];
        if (!s.ref) {
            slots_[i] = {hash, e->id + 1};
            used_++;
            return nullptr;
        }
        if (s.hash != hash) continue;
        tag_entry *rep = record_in(*records_, s.ref - 1);
        if (std::strcmp(rep->name, e->name) == 0) return rep;
    }
}

void name_index::put(tag_entry *e, uint32_t hash, tag_entry *old) {
    if (old) {
        // No empty slot stops this walk: old has to be in the table. The slot keeps its hash, as
        // both entries share the name.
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
    // The first put gets 64 slots, which take 48 names; the 49th asks for 49, raised here to 96,
    // which gives 192 slots.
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
        // A home depends on the capacity, so every slot is placed anew, from its stored hash and
        // without reading a record.
        size_t i = home(old[j].hash);
        while (slots_[i].ref) i = next(i);
        slots_[i] = old[j];
    }
    delete[] old;
}

namespace {
enum { block_size = 256 * 1024 };
} // namespace

// A new block, linked in, with room for n bytes behind its link: the
// address of that room.
char *entry_arena::take_block(size_t n) {
    char *mem = new char[sizeof(block) + n];
    blocks_ = new (mem) block{blocks_};
    return mem + sizeof(block);
}

void *entry_arena::take(size_t n) {
    // A large piece gets a block of its own, and the current block goes on being filled.
    if (n > block_size / 2) return take_block(n);
    if (!at_ || n > left_) {
        left_ = block_size - sizeof(block);
        at_ = take_block(left_);
    }
    void *p = at_;
    at_ += n;
    left_ -= n;
    return p;
}

tag_entry *entry_arena::new_entry() {
    if (count_ == UINT32_MAX) return nullptr;
    // A multiple here means that the last block is full or that there is none yet.
    if (count_ % records_per_block == 0) {
        char *mem = take_block(sizeof(record_head) + records_per_block * sizeof(tag_entry));
        new (mem) record_head{&records_, nullptr};
        records_.blocks.push_back(reinterpret_cast<tag_entry *>(mem + sizeof(record_head)));
    }
    tag_entry *e = new (records_.blocks.back() + count_ % records_per_block) tag_entry();
    e->id = count_++;
    return e;
}

void set_entry_extra(tag_entry *e, int64_t v) {
    record_head *head = head_of(e);
    if (!head->extra) {
        // A new table holds zeros, so a zero needs none made.
        if (v == 0) return;
        // The arena gives it back with the block (clear).
        head->extra = new int64_t[records_per_block]();
    }
    head->extra[e->id % records_per_block] = v;
}

char *entry_arena::new_name(const char *s, size_t len) {
    // Lengths from 65535 up are all kept as 65535, which sends name_len to strlen.
    const uint16_t kept = len < UINT16_MAX ? static_cast<uint16_t>(len) : UINT16_MAX;
    char *p = static_cast<char *>(take(sizeof kept + len + 1)) + sizeof kept;
    std::memcpy(p - sizeof kept, &kept, sizeof kept);
    copy_bytes(p, s, len)[0] = '\0';
    return p;
}

void entry_arena::clear() {
    // The extra tables are reached through heads inside the blocks, so they go first.
    for (tag_entry *first : records_.blocks) delete[] head_of(first)->extra;
    while (blocks_) {
        block *prev = blocks_->prev;
        delete[] reinterpret_cast<char *>(blocks_);
        blocks_ = prev;
    }
    at_ = nullptr;
    left_ = 0;
    records_.blocks.clear();
    count_ = 0;
}

void store_reset(std::initializer_list<tag_dir *> dirs) {
    for (tag_dir *d : dirs) {
        d->first = d->last = d->hint = nullptr;
        d->entries = d->with_text = d->duplicates = d->too_long = 0;
        d->findings = scan_findings();
        d->refs = ref_table();
        d->index.clear();
    }
    // Directories may share an arena; clearing it again finds no blocks and changes nothing.
    for (tag_dir *d : dirs) d->arena->clear();
}
