// Building, listing and looking up the entry directories.
#include "scan/dir.h"

#include "console/console.h"
#include "micro.h"
#include "platform.h"
#include "scan/search.h"

#include <cstring>
#include <memory>
#include <string>

// What only a rare case runs is kept out of the loop of every entry.
#if defined(__GNUC__)
#define RARE_PATH __attribute__((noinline, cold))
#else
#define RARE_PATH
#endif

namespace {
const marker text1("<TEXT>");
const marker text2("<Tag>");
const marker text3("</Tag>");

// The number of names to make room for in a full index that holds names
// names from the part of a file in front of position at, when the file is
// length bytes long (-1 when that is not known): as many as the whole file
// holds at the same density and a sixteenth more, so that the table seldom
// grows again, but at most max_growth times as many as now, so that a file
// whose entries grow longer further on does not leave most of it empty.
size_t expected_names(size_t names, int64_t at, int64_t length) {
    const size_t max_growth = 8;
    if (at <= 0 || length <= at) return 2 * names;
    double all = static_cast<double>(names) * static_cast<double>(length) / static_cast<double>(at);
    all += all / 16;
    if (all > static_cast<double>(max_growth * names)) return max_growth * names;
    return static_cast<size_t>(all);
}

// Keeps in refs the digest of the reference text of entry e, between the
// markers start and end found as its text's are: from behind its "<Tag>"
// on, before the "<TEXT>" that ends at next (-1: none, the file's end).
// Marks e tag_has_ref when both markers are there, and tells texts, when
// given, of the reference text; the digest is 0 when they are not.
void take_reference(forward_window &w, tag_entry *e, int64_t next, const marker &start,
                    const marker &end, ref_table *refs, text_observer *texts) {
    const int64_t bound = next < 0 ? no_limit : next - static_cast<int64_t>(text1.len);
    const int64_t s = w.find(e->tag_off, start, bound);
    const int64_t t = s < 0 ? -1 : w.find(s, end, bound);
    uint64_t digest = 0;
    if (t >= 0) {
        w.text_facts(s, t - s - static_cast<int64_t>(end.len), nullptr, nullptr, nullptr, &digest);
        e->flags |= tag_has_ref;
        if (texts && texts->listening())
            texts->seen(w, e, s, t - s - static_cast<int64_t>(end.len), true);
    }
    refs->put(e, digest);
}
} // namespace

scan_options source_scan(const text_style &style, int64_t piece) {
    scan_options o;
    o.form = style.form->verbatim() ? nullptr : style.form;
    o.checksums = true;
    o.piece = piece;
    return o;
}

namespace {
// One scan of a file into a directory: what get_dir keeps from one entry
// to the next. An entry with a text region waits in held until the next
// entry's markers are found, so that its slot is in memory by then;
// whatever is logged next comes after it is settled, so the warnings keep
// their place in the log.
struct dir_scan {
    dir_scan(int fd, tag_dir *d, const char *start_marker, const char *end_marker,
             const scan_options &o)
        : dir(d), opts(o), buf(new char[static_cast<size_t>(o.piece)]),
          w(fd, buf.get(), static_cast<size_t>(o.piece)), start(start_marker),
          end(end_marker), refs(o.ref_start && o.ref_end),
          ref_start(refs ? o.ref_start : ""), ref_end(refs ? o.ref_end : ""),
          length(plat_length(fd)), keep(o.findings ? &d->findings : nullptr),
          say_at(o.told ? o.piece : INT64_MAX), start_name(start_marker),
          end_name(end_marker) {}

    tag_dir *dir;
    const scan_options &opts;
    std::unique_ptr<char[]> buf;
    forward_window w;
    const marker start, end;
    const bool refs;
    const marker ref_start, ref_end;
    const int64_t length;
    scan_findings *keep;
    tag_entry *held = nullptr;
    uint32_t held_hash = 0;
    // The observer hears of the bytes behind each piece's worth, so that
    // without one an entry costs a comparison.
    int64_t said = 0, say_at;
    const char *start_name, *end_name;
    const char *full = nullptr; // the name of which there were too many entries, or null

    bool settle(tag_entry *e, uint32_t hash);
    RARE_PATH bool repeat(tag_entry *e, tag_entry *rep, uint32_t hash);
    bool settle_held();
    void tell(int64_t a);
    bool take_name(int64_t off, const char **at, size_t *size, uint32_t *hash);
    bool unnamed(int64_t off);
    tag_entry *add_record(int64_t off, const char *at, size_t size);
    bool take_text(tag_entry *e, uint32_t hash, const forward_window::marks &found);
};

// Empties dir and its index, unless it holds records already.
void start_dir(tag_dir *dir) {
    if (dir->first) return;
    dir->index.clear();
    dir->entries = dir->with_text = dir->duplicates = dir->too_long = 0;
    dir->findings = scan_findings();
    dir->refs = ref_table();
}

// Puts entry e, whose name has the hash hash, in the index, after a
// warning for every earlier entry of its name. Returns false, with full
// set, when the name has max_same entries already.
bool dir_scan::settle(tag_entry *e, uint32_t hash) {
    name_index &index = dir->index;
    if (index.full()) index.reserve(expected_names(index.size(), e->tag_off, length));
    tag_entry *rep = index.find_or_put(e, hash);
    if (!rep) {
        e->same = 1;
        return true;
    }
    return repeat(e, rep, hash);
}

// Settles e, whose name has the hash hash and whose name's representative
// is rep, as a repeat of that name, as settle does.
bool dir_scan::repeat(tag_entry *e, tag_entry *rep, uint32_t hash) {
    if (rep->same == max_same) {
        full = e->name;
        return false;
    }
    for (uint32_t i = 0; i < rep->same; i++)
        wrlog("Warning: Tag '%s' already exists\n", e->name);
    // The first repeat makes the name's first entry a duplicate too.
    dir->duplicates += rep->same == 1 ? 2 : 1;
    if (keep) {
        if (rep->same == 1) keep->duplicates.push_back(rep);
        keep->duplicates.push_back(e);
    }
    rep->same++;
    if ((e->flags & tag_has_text) && !(rep->flags & tag_has_text)) {
        e->same = rep->same;
        rep->same = 0;
        dir->index.put(e, hash, rep);
    }
    return true;
}

bool dir_scan::settle_held() {
    tag_entry *e = held;
    held = nullptr;
    return !e || settle(e, held_hash);
}

// Notes the tag whose "<Tag>" ends at off and whose name was not found,
// once what is held is settled. Returns false, with full set, when a name
// has too many entries.
bool dir_scan::unnamed(int64_t off) {
    if (!settle_held()) return false;
    wrlog("Error: </Tag> not found at %08llX\n", hex(off));
    dir->too_long++;
    if (keep) keep->too_long.push_back(off);
    return true;
}

// Tells the observer of the bytes up to a, once a piece's worth is behind.
void dir_scan::tell(int64_t a) {
    if (a < say_at) return;
    opts.told->advance(a - said);
    said = a;
    say_at = a + opts.piece;
}

// The name behind the "<Tag>" that ends at off: the bytes up to "</Tag>"
// among the buf_size - 1 bytes behind it, where a NUL byte ends the look:
// a NUL in front of the first "</Tag>" leaves none to be found. Sets *at,
// *size and *hash to it, its length and its tag_hash, or *at to null when
// there is none. Returns false when a read failed.
bool dir_scan::take_name(int64_t off, const char **at, size_t *size, uint32_t *hash) {
    w.keep = off;
    *at = nullptr;
    const int64_t close = w.find_near(off, text3, off + (buf_size - 1));
    if (close < 0) return true;
    const char *name = nullptr;
    const size_t n = static_cast<size_t>(close - static_cast<int64_t>(text3.len) - off);
    if (w.get(off, n, &name) < n) return false;
    bool nul;
    *hash = tag_hash_nul(name, n, &nul);
    if (nul) return true;
    *at = name;
    *size = n;
    return true;
}

// A new record for the entry named by the size bytes at at whose "<Tag>"
// ends at off, put behind dir's last, or null when the store holds as many
// records as it can.
tag_entry *dir_scan::add_record(int64_t off, const char *at, size_t size) {
    tag_entry *e = dir->arena->new_entry();
    if (!e) return nullptr;
    e->name = dir->arena->new_name(at, size);
    e->tag_off = off;
    // The records of a directory follow each other by id.
    if (dir->last)
        dir->last->flags &= ~static_cast<uint32_t>(tag_last);
    else
        dir->first = e, e->flags |= tag_first;
    e->flags |= tag_last;
    dir->last = e;
    dir->entries++;
    return e;
}

// Settles what is held and keeps of e, whose name has the hash hash, the
// text region between the markers found, or notes that it has none. An
// entry with a text region is held in its turn. Returns false, with full
// set, when a name has too many entries.
bool dir_scan::take_text(tag_entry *e, uint32_t hash, const forward_window::marks &found) {
    const int64_t s = found.s, t = found.t;
    if (!settle_held()) return false;
    if (t < 0) {
        if (!settle(e, hash)) return false;
        if (keep) keep->bare.push_back(e);
        if (s >= 0) e->text_off = s;
        wrlog("get_dir: %s not found\n", s < 0 ? start_name : end_name);
        wrlog("get_dir: in tag '%s' at %08llX\n", e->name, hex(e->tag_off));
        return true;
    }
    e->text_off = s;
    e->text_len = t - s - static_cast<int64_t>(end.len);
    e->flags |= tag_has_text;
    dir->with_text++;
    if (opts.form || opts.checksums) {
        form_state st;
        w.text_facts(s, e->text_len, opts.form, &st, opts.checksums ? &e->sum : nullptr);
        e->extra = st.grown;
        if (st.invalid) e->flags |= tag_bad_text;
    }
    if (opts.texts && opts.texts->listening()) opts.texts->seen(w, e, s, e->text_len, false);
    held = e;
    held_hash = hash;
    return true;
}

// The failure of a scan whose store is full, or in which the name name
// has too many entries: -2, with why into *why when why is given.
int stop_full(const char *name, std::string *why) {
    if (why)
        *why = name ? format("more than %u entries named '%s'; nothing changed", max_same, name)
                    : format("more than %u entries; nothing changed", UINT32_MAX - 1);
    return -2;
}
} // namespace

int get_dir(int fd, tag_dir *dir, const char *start_marker, const char *end_marker,
            const scan_options &opts, std::string *why) {
    start_dir(dir);
    dir_scan sc(fd, dir, start_marker, end_marker, opts);
    forward_window &w = sc.w;
    if (sc.refs) dir->refs.taken = true;
    const mark_set marks(text1, sc.start, sc.end);
    int64_t off = 0, next = -1;
    for (;;) {
        // The next "<TEXT>" is known when the last entry looked for it.
        w.keep = -1;
        const int64_t a = next >= 0 ? next : w.find(off, text1, no_limit);
        if (a < 0) break;
        sc.tell(a);
        off = w.find_near(a, text2, no_limit);
        if (off < 0) break;
        next = -1;
        const char *at;
        size_t name_size = 0;
        uint32_t hash = 0;
        if (!sc.take_name(off, &at, &name_size, &hash)) break; // a read failed
        if (!at) {
            if (!sc.unnamed(off)) return stop_full(sc.full, why);
            continue;
        }
        tag_entry *e = sc.add_record(off, at, name_size);
        if (!e) return stop_full(nullptr, why);
        // The index's slot for the name is fetched while the markers of
        // this entry and of the next one are looked for.
        dir->index.prefetch(hash);
        // Both markers must lie before the next entry's "<TEXT>", so that
        // an entry without them never takes the next entry's text.
        const forward_window::marks found = w.find_marks(off, marks);
        next = found.next;
        if (sc.refs) take_reference(w, e, next, sc.ref_start, sc.ref_end, &dir->refs, opts.texts);
        if (!sc.take_text(e, hash, found)) return stop_full(sc.full, why);
        if (next < 0) break;
    }
    if (!sc.settle_held()) return stop_full(sc.full, why);
    if (opts.told && sc.length > sc.said) opts.told->advance(sc.length - sc.said);
    if (w.w.err) {
        wrlog("get_dir: read failed at %08llX: %s\n", hex(w.w.err_at), plat_errtext(w.w.err));
        return -1;
    }
    return 0;
}

void list_dir(const tag_entry *first) {
    // A directory has as many lines as entries: each line is put together
    // in the log's line buffer, or in a string of its own when its name is
    // too long for that, and logged whole.
    std::string big;
    long long count = 0;
    for (const tag_entry *e = first; e; e = e->next, count++) {
        size_t len = name_len(e->name);
        size_t size = 3 * 17 + len + 1;
        char *line = log_room(size);
        const bool own = !line;
        if (own) {
            big.resize(size);
            line = &big[0];
        }
        char *p = log_hex3(line, static_cast<uint64_t>(e->tag_off),
                           static_cast<uint64_t>(e->text_off), static_cast<uint64_t>(e->text_len));
        p = copy_bytes(p, e->name, len);
        *p++ = '\n';
        if (own)
            wrlog_text(line, static_cast<size_t>(p - line));
        else
            log_send(p);
    }
    wrlog("Total: %lld\n", count);
}

void prefetch_tag(const tag_dir &dir, uint32_t hash) {
    dir.index.prefetch(hash);
}

tag_entry *find_tag(const tag_dir &dir, const char *name, uint32_t hash) {
    // Lookups in the order of a file much like this one find their entries
    // one behind the other: the entry behind the last one found is tried
    // first, so that the index, whose slots lie far apart, is seldom read.
    tag_entry *e = dir.hint;
    if (!e || !e->same || std::strcmp(e->name, name) != 0) e = dir.index.find(name, hash);
    if (!e || !(e->flags & tag_has_text)) return nullptr;
    dir.hint = e->next;
    return e;
}
