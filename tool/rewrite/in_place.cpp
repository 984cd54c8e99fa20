// Comparing the destination's texts with their new texts as the scan reads
// them.
#include "rewrite/in_place.h"

#include "rewrite/copy.h"
#include "rewrite/new_text.h"
#include "scan/search.h"

#include <algorithm>

// Compares destination texts with their new texts while the scan still holds the bytes, and
// remembers the outcome by record id. seen passes each text to look, which finds the source entry
// and the old bytes; compare judges them and note stores the result. verdict answers from those
// bits later.
in_place_texts::in_place_texts(const merge_job &job, text_observer *next)
    : job_(job), next_(next), flush_at_(copy_flush_at(*job.style.form)) {}

void in_place_texts::seen(forward_window &w, const tag_entry *e, int64_t off, int64_t n,
                          bool reference) {
    if (!reference && !done_) look(w, e, off, n);
    if (next_) next_->seen(w, e, off, n, reference);
}

void in_place_texts::look(forward_window &w, const tag_entry *e, int64_t off, int64_t n) {
    const tag_entry *s = find_tag(*job_.src_dir, e->name, tag_hash(e->name, name_len(e->name)));
    if (!s) return;
    // A region whose length changes moves every one behind it.
    if (new_len(s, job_.style) != n) {
        // Later texts are no longer compared, but listening_ stays on when next_ still has to be
        // told of them.
        done_ = true;
        listening_ = next_ != nullptr;
        return;
    }
    const char *old = nullptr;
    // A text larger than the window, or one that get returns short, gets no verdict.
    if (static_cast<uint64_t>(n) > w.w.cap || w.get(off, static_cast<size_t>(n), &old) <
                                                   static_cast<size_t>(n))
        return;
    compare(s, e, old);
}

void in_place_texts::compare(const tag_entry *s, const tag_entry *e, const char *old) {
    const text_style &style = job_.style;
    if (!source_) {
        // Made at the first comparison and kept for later ones; a verbatim form needs no output
        // buffer.
        source_.reset(new cached_reader(job_.src.fd, job_.piece));
        if (!style.form->verbatim()) out_.reset(new char[buf_size]);
    }
    const new_text_room room{*source_, job_.piece, out_.get(), flush_at_, buf_size};
    const int64_t start = e->text_off;
    // Turns a file position into a pointer: with start 500, position 510 is old + 10.
    auto at = [old, start](int64_t p, size_t) { return old + (p - start); };
    int64_t failed = 0;
    const int v = same_new_text(style, room, s, start, start + e->text_len, at, &failed);
    // A failure is left to the pass, which reads the texts again and says it.
    if (v == text_held || v == text_differs) note(e->id, v == text_held);
}

void in_place_texts::note(uint32_t id, bool held) {
    const size_t word = id / 64;
    // Id 130 falls in word 2, bit 2. Growing to at least double the size keeps resizes rare as ids
    // climb.
    if (word >= told_.size()) {
        const size_t more = std::max(word + 1, 2 * told_.size());
        told_.resize(more);
        held_.resize(more);
    }
    const uint64_t bit = uint64_t{1} << (id % 64);
    told_[word] |= bit;
    if (held) held_[word] |= bit;
}

int in_place_texts::verdict(const tag_entry *d) const {
    const size_t word = d->id / 64;
    const uint64_t bit = uint64_t{1} << (d->id % 64);
    // A clear bit in told_ means not compared, which a clear bit in held_ alone could not tell
    // from text_differs.
    if (word >= told_.size() || !(told_[word] & bit)) return -1;
    return held_[word] & bit ? text_held : text_differs;
}
