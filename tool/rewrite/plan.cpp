// Matching the destination's regions with the source's texts.
#include "rewrite/plan.h"

#include "check/checks.h"
#include "console/console.h"
#include "io/window.h"
#include "micro.h"
#include "platform.h"

#include <cerrno>

namespace {
// Why destination entry d of the directory dst is stale against its source
// entry s of src, in three parts (the file that alone has a reference text
// in the middle, else ""), or null when their reference texts are the same
// or both missing. src_name and dst_name name the files.
const char *const *stale_reason(const tag_dir &dst, const tag_entry *d, const tag_dir &src,
                                const tag_entry *s, const char *src_name, const char *dst_name,
                                const char *why[3]) {
    const bool in_dst = d->flags & tag_has_ref, in_src = s->flags & tag_has_ref;
    if (in_dst && in_src) {
        if (dst.refs.get(d) == src.refs.get(s)) return nullptr;
        why[0] = "its reference text differs", why[1] = why[2] = "";
        return why;
    }
    if (in_dst == in_src) return nullptr;
    why[0] = "it has a reference text in ", why[1] = in_src ? src_name : dst_name, why[2] = " only";
    return why;
}

// Marks the matched destination entry d of job stale, with its log line,
// when its reference text is not its source entry's; with job.keep_stale
// it then loses its match, and the source entry gets tag_copied. Returns
// true when d is left as it is.
bool stale_kept(const merge_job &job, tag_entry *d) {
    tag_entry *s = d->match;
    const char *parts[3];
    const char *const *why =
        stale_reason(*job.dst_dir, d, *job.src_dir, s, job.src.name, job.dst.name, parts);
    if (!why) return false;
    wrlog("Stale: tag '%s' at %08llX in %s, %08llX in %s: %s%s%s\n", d->name, hex(s->tag_off),
          job.src.name, hex(d->tag_off), job.dst.name, why[0], why[1], why[2]);
    d->flags |= tag_stale;
    d->stale_src = s->id;
    if (!job.keep_stale) return false;
    s->flags |= tag_copied;
    d->match = nullptr;
    return true;
}

// The hashes of the destination's names in file order, with the slots of
// the names a few entries ahead fetched early from the source's index:
// the lookups wait for memory.
struct lookahead {
    enum { ahead = 8 };
    lookahead(const tag_dir &index, tag_entry *first) : src(index), a(first) {
        for (int i = 0; i < ahead && a; i++, a = a->next) {
            hashes[i] = tag_hash(a->name, name_len(a->name));
            prefetch_tag(src, hashes[i]);
        }
    }
    // The hash of the next entry's name; fetches the slot of one more.
    uint32_t next() {
        uint32_t hash = hashes[k];
        if (a) {
            hashes[k] = tag_hash(a->name, name_len(a->name));
            prefetch_tag(src, hashes[k]);
            a = a->next;
        }
        k = (k + 1) % ahead;
        return hash;
    }
    const tag_dir &src;
    tag_entry *a;
    uint32_t hashes[ahead];
    unsigned k = 0;
};

// Plans the destination entry d of job, whose name has the hash hash: its
// match (refs: the reference texts are compared), its checks, and its
// lengths added to *p; *end is then where its region ends. Returns 0, or
// -1 with *why set when a check's read failed.
int plan_entry(const merge_job &job, tag_entry *d, uint32_t hash, bool refs, pass_plan *p,
               int64_t *end, std::string *why) {
    d->match = nullptr;
    d->flags &= ~static_cast<uint32_t>(tag_stale | tag_kept | tag_same);
    if (!(d->flags & tag_has_text)) return 0;
    tag_entry *s = find_tag(*job.src_dir, d->name, hash);
    d->match = s;
    if (!s) return 0;
    if (refs && stale_kept(job, d)) return 0;
    if (job.checks) {
        const int failed = job.checks->check(job, d, why);
        if (failed < 0) return -1;
        if (failed && job.checks->keep) {
            d->flags |= tag_kept;
            s->flags |= tag_copied;
            d->match = nullptr;
            return 0;
        }
    }
    if (!p->bad && (s->flags & tag_bad_text)) p->bad = d;
    const int64_t len = new_len(s, job.style);
    // Nothing in front has changed the file's length: the region keeps its
    // place.
    if (p->sum_l3 == p->sum_l2 && len == d->text_len)
        p->in_place++;
    else if (!p->moved)
        p->moved = d;
    p->sum_l2 += d->text_len;
    p->sum_l3 += len;
    *end = d->text_off + d->text_len;
    return 0;
}
} // namespace

int make_plan(const merge_job &job, pass_plan *p, std::string *why) {
    tag_dir *dst = job.dst_dir;
    const char *name = job.dst.name;
    const bool refs = dst->refs.taken && job.src_dir->refs.taken;
    p->ll0 = plat_length(job.dst.fd);
    if (p->ll0 < 0) {
        *why = format("Unable to get the length of %s: %s", name, plat_errtext(errno));
        return -1;
    }
    lookahead hashes(*job.src_dir, dst->first);
    int64_t end = 0;
    for (tag_entry *d = dst->first; d; d = d->next)
        if (plan_entry(job, d, hashes.next(), refs, p, &end, why) != 0) return -1;
    if (end > p->ll0) {
        *why = format("%s is shorter than when it was scanned", name);
        return -1;
    }
    p->final_len = p->ll0 + p->sum_l3 - p->sum_l2;
    return 0;
}

int check_texts(const merge_job &job, const pass_plan &p, std::string *why) {
    if (!p.bad) return 0;
    const tag_entry *s = p.bad->match;
    // Where the first character starts that the count finds to be none.
    cached_reader text(job.src.fd, job.piece);
    form_state st;
    int64_t at = s->text_off, end = s->text_off + s->text_len, start = at;
    for (; at < end && !st.invalid; at++) {
        const char *c = text.view(at, 1);
        if (!c) {
            *why = io_failed(false, job.src.name, at, errno);
            return -1;
        }
        if (!st.carry) start = at;
        job.style.form->count(c, 1, &st);
    }
    *why = format("the text of tag '%s' in %s is not valid %s at %08llX", s->name, job.src.name,
                  job.charset, hex(start));
    return -1;
}
