// The name index and the arena of the entry directories.
#include "store.h"

#include <cstring>
#include <new>

tag_entry *name_index::find(const char *name, uint32_t hash) const {
    if (!slots_) return nullptr;
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
        tag_entry *e = slots_[i];
        if (!e) return nullptr;
        if (hashes_[i] == hash && std::strcmp(e->name, name) == 0) return e;
    }
}

void name_index::put(tag_entry *e, uint32_t hash, tag_entry *old) {
    if (old) {
        for (size_t i = hash & mask_;; i = (i + 1) & mask_)
            if (slots_[i] == old) {
                slots_[i] = e;
                return;
            }
    }
    // Keep the load at three quarters at most.
    if (!slots_ || (used_ + 1) * 4 > (mask_ + 1) * 3) grow();
    size_t i = hash & mask_;
    while (slots_[i]) i = (i + 1) & mask_;
    slots_[i] = e;
    hashes_[i] = hash;
    used_++;
}

void name_index::clear() {
    delete[] slots_;
    delete[] hashes_;
    slots_ = nullptr;
    hashes_ = nullptr;
    mask_ = used_ = 0;
}

void name_index::grow() {
    size_t cap = slots_ ? (mask_ + 1) * 2 : 64;
    tag_entry **slots = new tag_entry *[cap]();
    uint32_t *hashes = new uint32_t[cap];
    for (size_t j = 0; slots_ && j <= mask_; j++) {
        if (!slots_[j]) continue;
        size_t i = hashes_[j] & (cap - 1);
        while (slots[i]) i = (i + 1) & (cap - 1);
        slots[i] = slots_[j];
        hashes[i] = hashes_[j];
    }
    delete[] slots_;
    delete[] hashes_;
    slots_ = slots;
    hashes_ = hashes;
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

tag_entry *new_entry() {
    return new (arena(sizeof(tag_entry), alignof(tag_entry))) tag_entry();
}

char *new_name(const char *s, size_t len) {
    char *p = static_cast<char *>(arena(len + 1, 1));
    std::memcpy(p, s, len);
    p[len] = '\0';
    return p;
}

void store_reset(std::initializer_list<tag_dir *> dirs) {
    for (tag_dir *d : dirs) {
        d->first = d->last = nullptr;
        d->index.clear();
    }
    while (blocks) {
        block *prev = blocks->prev;
        delete[] reinterpret_cast<char *>(blocks);
        blocks = prev;
    }
    block_at = nullptr;
    block_left = 0;
}
