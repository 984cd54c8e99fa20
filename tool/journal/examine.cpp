// Examining a journal: what stands at the name J of the journal of the
// destination D, and whether it is this tool's journal of D as it is now.
//
// Recovery, when a run finds something at J after opening and locking D,
// comes in two steps: examining J gives a verdict and changes nothing;
// settling acts on it. Only a file that D's side wrote is trusted, and only
// what is provably this tool's is removed or played back; anything else is
// left alone and the run stops:
//   - a link (dangling or not), a directory or any other kind of file, a
//     file with more than one name, one that neither the running user nor
//     D's owner owns, or one that others may write: left alone.
//   - empty, or its first head_size bytes (all of it when shorter) zero: a
//     crash in step 1 before the header; D was never touched. Removed.
//   - our magic with a header cut short or failing its digest: the same.
//   - anything else without our magic and digest: not a journal of this
//     tool (a user's file, the source): left alone.
//   - length or checksum of the saved bytes not as the header says: a
//     crash in step 2 before the saved bytes reached the disk whole; D
//     was never touched. Removed, whatever the header says of the file:
//     completeness is examined before the ties to D.
//   - file number not D's (version 1: device or file number), or D
//     shorter than from: the journal of another file; left alone. The
//     device is no part of the tie: J stands beside D, on its file system,
//     which may come back under another device number (a disk attached
//     again, a loop device, a network or user space file system).
//   - D not the file that was being rewritten (version 2): its birth
//     differs, its length is neither the old nor the new length nor in
//     between, or the marked stretch changed: D has changed since; left
//     alone. A birth of 0, stored or now, is a fact this system cannot
//     check: the log says so, and the rest decide.
//   - version 1, complete: file number not D's or D shorter than from:
//     the journal of another file, left alone. D born after J (both birth
//     times known): a file made anew under the name, left alone. D not
//     written since J (its modification time before J's): played back
//     when D still holds the saved bytes and the old length (which changes
//     nothing), else left alone. D born before J on the device J names:
//     D is provably the file J was written for; played back. Otherwise
//     nothing proves D the file: left alone, the run stops naming the
//     step that plays J back on purpose (journal_v1=restore), which the
//     checks above still bound. No version 1 journal can tell an edit of
//     D made since, in place, that keeps it at least from bytes long.
//   - complete: a crash after step 2 and before step 5 ended. The saved
//     bytes are written back, the old length set, D flushed, and the
//     journal removed as in step 5. Playing back is repeatable: a crash
//     during it leaves the same complete journal for the next run.
// The steps are those of the protocol of a run that changes D (journal.cpp).
#include "journal/journal.h"

#include "console/console.h"
#include "io/filecopy.h"
#include "journal/journal_file.h"
#include "micro.h"
#include "platform.h"

#include <cerrno>
#include <cstring>

namespace {
// A verdict of journal_foreign with the reason why.
journal_verdict foreign(const std::string &why) {
    journal_verdict v;
    v.kind = journal_foreign;
    v.why = why;
    return v;
}

// The verdict on a file at path that is left alone, with why: "move it
// away or remove it".
journal_verdict leave_alone(const std::string &path, const std::string &why) {
    return foreign(path + " " + why + "; move it away or remove it");
}

// Why the open file j at the journal's name is not to be trusted as a
// journal of the destination d, or "" when it is.
std::string distrust(const plat_file_id &j, const plat_file_id &d) {
    if (j.links != 1)
        return format("has %llu names (hard links)", static_cast<unsigned long long>(j.links));
    if (j.owner != plat_user() && j.owner != d.owner)
        return "belongs to a user who is neither you nor the owner of the destination";
    if (j.others_write) return "may be written by users other than its owner";
    return std::string();
}

// Whether the whole journal jfd of jlen bytes (named path) holds the saved
// bytes its header h describes: its length and their checksum. Sets
// *whole; returns 0, or -1 with the reason in why when it cannot be read.
int check_whole(int jfd, int64_t jlen, const std::string &path, const journal_header &h,
                int64_t piece, bool *whole, std::string &why) {
    *whole = false;
    if (static_cast<uint64_t>(jlen) != head_size + h.count) return 0;
    uint32_t sum = 0;
    if (copy_range(jfd, head_size, -1, 0, static_cast<int64_t>(h.count), &sum, path, "", piece,
                   why) != 0)
        return -1;
    *whole = sum == h.sum;
    return 0;
}

// Sets *other to why the complete journal at path, of header h (version
// 2), is not the journal of the destination dst (fd, of identity id and
// length dlen) as it is now, or to "" when it is. Returns 0, or -1 with the
// reason in why when dst cannot be read.
int not_for(const std::string &path, const journal_header &h, int fd, const char *dst,
            const plat_file_id &id, int64_t dlen, std::string *other, std::string &why) {
    const std::string changed = path + " was written for " + dst +
                                " as it was before, and it has changed since; move " +
                                "it away or remove it";
    *other = path + " is the journal of another file";
    if (h.ino != id.ino || h.from > static_cast<uint64_t>(dlen)) return 0;
    *other = changed;
    if (h.birth == 0 || id.birth == 0)
        wrlog("%s: the birth of %s cannot be checked on this system; its file number, lengths and "
              "the stretch in front of the first change identify it\n",
              path.c_str(), dst);
    else if (h.birth != id.birth)
        return 0;
    uint64_t low = h.length < h.new_length ? h.length : h.new_length;
    uint64_t high = h.length < h.new_length ? h.new_length : h.length;
    if (static_cast<uint64_t>(dlen) < low || static_cast<uint64_t>(dlen) > high) return 0;
    uint32_t mark_sum = 0;
    if (sum_of(fd, dst, static_cast<int64_t>(h.mark), static_cast<int64_t>(h.from), &mark_sum,
               why) != 0)
        return -1;
    if (mark_sum == h.mark_sum) other->clear();
    return 0;
}
// The verdict on the complete journal of the older format at path (open as
// jfd, of header h and identity jid) for the destination dst (fd, of
// identity id and length dlen). Its ties are the device, the file number
// and from; the file system adds the times: dst born before the journal,
// on a system that tells birth times, is the file it was written for, and
// dst not written since the journal must still be the bytes it saved.
journal_verdict old_verdict(const std::string &path, const journal_header &h,
                            const plat_file_id &jid, int fd, const char *dst,
                            const plat_file_id &id, int64_t dlen) {
    journal_verdict v;
    v.version = 1;
    v.length = static_cast<int64_t>(h.length);
    v.from = static_cast<int64_t>(h.from);
    v.count = static_cast<int64_t>(h.count);
    v.id = jid;
    if (h.ino != id.ino || h.from > static_cast<uint64_t>(dlen))
        return foreign(path + " is the journal of another file");
    const std::string holds =
        format("%s is a journal of an older release of retextor: it holds the %lld bytes of %s "
               "from byte %lld on, of %lld bytes in all before an interrupted run",
               path.c_str(), static_cast<long long>(h.count), dst, static_cast<long long>(h.from),
               static_cast<long long>(h.length));
    const bool births = jid.born_ns != 0 && id.born_ns != 0;
    if (births && id.born_ns > jid.born_ns)
        return foreign(holds + ", and " + dst + " was made anew after it under the same name; " +
                       "move it away or remove it");
    if (id.mtime_ns < jid.mtime_ns) {
        // Not written since the journal: dst must be the bytes it saved,
        // and playing them back changes nothing.
        std::string why;
        uint32_t sum = 0;
        if (dlen == v.length && sum_of(fd, dst, v.from, dlen, &sum, why) != 0) return foreign(why);
        if (dlen != v.length || sum != h.sum)
            return foreign(holds + ", and " + dst + " has changed since, though not by that run; " +
                           "move it away or remove it");
        v.kind = journal_complete;
        return v;
    }
    if (births && id.born_ns < jid.born_ns && h.dev == id.dev) {
        v.kind = journal_complete;
        return v;
    }
    const char *unproven =
        !births ? "this system tells no birth time, which alone could prove that %s is the file "
                  "it was written for and not one made since under its name"
        : h.dev != id.dev ? "it names another device than that of %s, and a journal of that "
                            "release holds nothing else that could prove it the file it was "
                            "written for"
                          : "%s and the journal were made within one step of the file system's "
                            "clock, which leaves it unproven that it is the file it was written "
                            "for";
    v.kind = journal_foreign;
    v.on_purpose = true;
    v.why = holds + "; " + format(unproven, dst) +
            ", nor can such a journal tell an edit made since: set journal_v1=restore in the "
            "settings and run again to restore those bytes on purpose, or move it away or "
            "remove it";
    return v;
}

// What stands at path, the journal's name, says of it: true with *v set
// when that settles the verdict (nothing there, or no regular file), false
// when a regular file stands there, to be examined.
bool verdict_by_kind(const std::string &path, journal_verdict *v) {
    switch (plat_path_kind(path.c_str())) {
    case 0:
        *v = journal_verdict();
        return true;
    case 1:
        return false;
    case 3:
        *v = leave_alone(path, "is a symbolic link, not a journal of retextor");
        return true;
    case -1:
        // No file can stand at a name too long to be made.
        *v = errno == ENAMETOOLONG ? journal_verdict()
                                   : foreign("Unable to examine " + path + ": " + err_text(errno));
        return true;
    default:
        *v = foreign(path + " is not a regular file");
        return true;
    }
}

// The journal open as jfd at path and the destination dst (open as fd) as
// they are now.
struct candidate {
    int64_t jlen, dlen;   // their lengths
    plat_file_id jid, id; // their identities
};

// What the regular file open as jfd at path, the journal's name, is as a
// file: true with *v set when that settles the verdict (it cannot be
// examined, or it is not a regular file, or it is the source src, or it is
// not trusted as a journal of dst, open as fd), false with *c filled when
// its bytes are to be read.
bool verdict_by_file(const std::string &path, int jfd, int fd, int src, candidate *c,
                     journal_verdict *v) {
    c->jlen = plat_length(jfd);
    c->dlen = plat_length(fd);
    if (c->jlen < 0 || c->dlen < 0 || plat_identify(jfd, &c->jid) != 0 ||
        plat_identify(fd, &c->id) != 0) {
        *v = foreign("Unable to examine " + path + ": " + err_text(errno));
        return true;
    }
    if (!plat_is_regular(jfd)) {
        *v = foreign(path + " is not a regular file");
        return true;
    }
    if (src >= 0 && plat_same_file(jfd, src)) {
        *v = leave_alone(path, "is the source, not a journal of retextor");
        return true;
    }
    std::string untrusted = distrust(c->jid, c->id);
    if (untrusted.empty()) return false;
    *v = leave_alone(path, untrusted + ", and is not trusted as a journal");
    return true;
}

// The verdict on the bytes of the trusted file c, open as jfd at path, as
// a journal of the destination dst (fd, named dst): its header, whether
// it is whole, and then its ties to dst. Reads in pieces of piece bytes.
journal_verdict verdict_by_bytes(const std::string &path, int jfd, const candidate &c, int fd,
                                 const char *dst, int64_t piece) {
    // A header that cannot be read says nothing about the journal, which
    // must stay for a run that can read it.
    unsigned char head[head_size];
    const int64_t n = c.jlen < head_size ? c.jlen : head_size;
    journal_header h = {};
    if (read_full(jfd, 0, reinterpret_cast<char *>(head), static_cast<size_t>(n)) != 0)
        return foreign("Unable to read " + path + ": " + err_text(errno));
    journal_verdict v;
    v.id = c.jid;
    head_kind kind = get_header(head, n, h);
    if (kind == head_foreign) return leave_alone(path, "is not a journal of retextor");
    // Completeness first: an incomplete journal of ours never backed a
    // change, whatever file its header names.
    std::string why;
    bool whole = false;
    if (kind == head_ours && check_whole(jfd, c.jlen, path, h, piece, &whole, why) != 0)
        return foreign(why);
    if (kind == head_incomplete || !whole) {
        v.kind = journal_incomplete;
        return v;
    }
    if (h.version == 1) return old_verdict(path, h, c.jid, fd, dst, c.id, c.dlen);
    std::string other;
    if (not_for(path, h, fd, dst, c.id, c.dlen, &other, why) != 0) return foreign(why);
    if (!other.empty()) return foreign(other);
    v.kind = journal_complete;
    v.version = h.version;
    v.length = static_cast<int64_t>(h.length);
    v.from = static_cast<int64_t>(h.from);
    v.count = static_cast<int64_t>(h.count);
    v.new_length = static_cast<int64_t>(h.new_length);
    return v;
}
} // namespace

journal_verdict examine_journal(const std::string &path, open_file dst, int src, int64_t piece) {
    journal_verdict v;
    if (verdict_by_kind(path, &v)) return v;
    int jfd = plat_open_read_nofollow(path.c_str());
    if (jfd < 0) {
        if (errno == ENOENT) return journal_verdict();
        if (errno == ELOOP)
            return leave_alone(path, "is a symbolic link, not a journal of retextor");
        return foreign("Unable to open " + path + ": " + err_text(errno));
    }
    closer closes{jfd};
    candidate c;
    if (verdict_by_file(path, jfd, dst.fd, src, &c, &v)) return v;
    return verdict_by_bytes(path, jfd, c, dst.fd, dst.name, piece);
}
