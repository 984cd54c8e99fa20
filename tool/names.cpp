// Name indexes and the arena of the entry directories. Records and names are
// cut from large blocks: a directory costs its records, its names and about
// two pointers per distinct name, with no allocator overhead per entry.
#include "names.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

uint32_t tag_hash(const char *name) {
    // FNV-1a.
    uint32_t h = 2166136261u;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; p++)
        h = (h ^ *p) * 16777619u;
    return h;
}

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

name_index &dir_index(tag_entry *const *first, bool fresh) {
    // A program keeps two directories; a list of them is enough. Like the
    // records, the indexes live until the process ends.
    static auto &all = *new std::vector<std::pair<tag_entry *const *, name_index *>>;
    for (auto &d : all)
        if (d.first == first) {
            if (fresh) d.second->clear();
            return *d.second;
        }
    all.emplace_back(first, new name_index);
    return *all.back().second;
}

namespace {
enum { block_size = 256 * 1024 };
char *block_at = nullptr;
size_t block_left = 0;

void *arena(size_t n, size_t align) {
    if (n > block_size / 2) return new char[n];
    size_t pad = (align - reinterpret_cast<uintptr_t>(block_at) % align) % align;
    if (!block_at || pad + n > block_left) {
        block_at = new char[block_size];
        block_left = block_size;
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
