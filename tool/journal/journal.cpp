// The rollback journal.
//
// Name. The journal of the destination D is the file J = F-journal, where F
// is D's path with the links of its last component resolved, so that every
// spelling of D's path and every link to D finds the same journal beside
// the file itself. A file with several names (hard links) is not rewritten
// with a journal: a journal beside one name is not found from the others.
//
// Format. J is a header block of head_size bytes, then the saved bytes.
// Numbers are unsigned 64-bit, least significant byte first.
//
//   offset  size  field
//        0     8  magic: the bytes "RTXJRNL" and the format version 2
//        8     8  device of D (volume serial where the system has one)
//       16     8  file number of D (inode, file index)
//       24     8  old length of D: its length when the run began
//       32     8  from: position in D of the first saved byte
//       40     8  count: number of saved bytes, old length - from
//       48     4  checksum of the count saved bytes: their CRC-32C
//                 (crc32c), least significant byte first
//       52     4  zero
//       56     8  new length of D: the length the rewrite gives it
//       64     8  birth of D (plat_file_id.birth; 0 where the system has
//                 none): tells D from a later file with its number
//       72     8  mark: where the marked stretch of D starts, the bytes
//                 [mark, from), up to mark_size bytes that the rewrite does
//                 not change
//       80     4  CRC-32C of the marked stretch
//       84    12  zero
//       96    16  MD5 digest of the header's bytes 0 to 95
//      112  3984  zero
//     4096 count  the bytes [from, old length) of D before the run
//
// Version 1, which earlier builds wrote, has the fields at 0 to 51 (the
// magic ending in 1), zero up to 64, the digest of the bytes 0 to 63 at 64
// and zero behind: it is read as well, its ties to D being fewer (device,
// file number, from), and never played back blind (see Recovery).
//
// A journal is complete when its header's digest holds, it is exactly
// head_size + count bytes long and its saved bytes have their checksum. The
// checksum is the one the write-ahead logs of file systems and databases
// use to tell a record that did not reach the disk whole; it is taken
// while the bytes are copied, at the speed of the copy.
//
// Protocol of a run that changes D (all under D's exclusive lock):
//   1. Create J exclusively, never through a link (it must not exist),
//      copy the bytes [from, old length) of D into it behind the header
//      block, taking their checksum, then write the header.
//   2. Flush J, then its directory, to stable storage; give D its mark,
//      naming J (mark.h), and flush D, where the file system keeps marks.
//   3. Rewrite D: grow it, write its new bytes, set its new length.
//   4. Flush D; record in its mark that it is whole, and flush D again.
//   5. Close J, remove it, then flush its directory; remove D's mark.
// A failure in 1 or 2 removes the journal: D is untouched. A failure in 3
// or 4 (and a source that changed meanwhile) rolls back: the saved bytes go
// back to from, the length to the old length, D is flushed and its mark
// says whole, and step 5 follows. A failure of the rollback keeps the
// journal for the next run. A playback marks D whole likewise.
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
//     shorter than from: the journal of another file; left alone. The device is no part of the tie: J stands beside
//     D, on its file system, which may come back under another device
//     number (a disk attached again, a loop device, a network or user
//     space file system).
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
// A journal is removed (after a commit, a rollback, a playback, or as
// incomplete) only while its name holds the file that was examined or
// written, compared by identity right before the removal; a name that
// holds something else is left alone. A journal that cannot be removed
// after a commit is spoilt through the descriptor that wrote it, its
// header zeroed, so that no later run plays it back.
// A dry run changes nothing: it says that a complete journal waits to be
// played back and stops, and leaves an incomplete one for the next run.
// Power cuts: D is not touched before the journal and its name are on
// stable storage (step 2), and the journal goes only once D's new bytes
// are (step 4), so D is after recovery either old or new, whichever of
// its writes and of the journal's writes reached the disk.
#include "journal/journal.h"

#include "console/console.h"
#include "console/progress.h"
#include "io/crc32c.h"
#include "io/filecopy.h"
#include "io/le64.h"
#include "journal/mark.h"
#include "md5.h"
#include "micro.h"
#include "platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {
const int64_t head_size = 4096;
const int64_t mark_size = 64 * 1024;
const unsigned char magic[7] = {'R', 'T', 'X', 'J', 'R', 'N', 'L'};
const unsigned char version = 2;

// Where a version's digest stands, and over how many bytes it is taken.
struct layout {
    int64_t digest_at;
};
const layout v1 = {64}, v2 = {96};

struct header {
    unsigned char version;
    uint64_t dev, ino, length, from, count;
    uint32_t sum; // of the saved bytes
    uint64_t new_length, birth, mark;
    uint32_t mark_sum; // of the bytes [mark, from) of the destination
};

void put_header(const header &h, unsigned char *out) {
    std::memset(out, 0, head_size);
    std::memcpy(out, magic, sizeof magic);
    out[7] = version;
    put64(out + 8, h.dev);
    put64(out + 16, h.ino);
    put64(out + 24, h.length);
    put64(out + 32, h.from);
    put64(out + 40, h.count);
    put64(out + 48, h.sum);
    put64(out + 56, h.new_length);
    put64(out + 64, h.birth);
    put64(out + 72, h.mark);
    put64(out + 80, h.mark_sum);
    md5_calc(out + v2.digest_at, out, static_cast<size_t>(v2.digest_at));
}

// What the first bytes of a file at the journal's name are.
enum head_kind {
    head_ours,       // a whole header of ours, fields in order
    head_incomplete, // what a crash leaves before the header is whole
    head_foreign,    // not a journal of this tool
};

// Reads the n bytes at in (the start of the file, at most head_size) into
// h when they are a header of ours.
head_kind get_header(const unsigned char *in, int64_t n, header &h) {
    bool zero = true;
    for (int64_t i = 0; i < n && zero; i++) zero = in[i] == 0;
    if (zero) return head_incomplete;
    if (n < static_cast<int64_t>(sizeof magic) + 1 || std::memcmp(in, magic, sizeof magic) != 0)
        return head_foreign;
    h.version = in[7];
    const layout *l = h.version == 1 ? &v1 : h.version == 2 ? &v2 : nullptr;
    if (!l) return head_foreign;
    if (n < head_size) return head_incomplete;
    unsigned char check[16];
    md5_calc(check, in, static_cast<size_t>(l->digest_at));
    if (std::memcmp(check, in + l->digest_at, 16) != 0) return head_incomplete;
    h.dev = get64(in + 8);
    h.ino = get64(in + 16);
    h.length = get64(in + 24);
    h.from = get64(in + 32);
    h.count = get64(in + 40);
    h.sum = static_cast<uint32_t>(get64(in + 48));
    h.new_length = h.version == 2 ? get64(in + 56) : 0;
    h.birth = h.version == 2 ? get64(in + 64) : 0;
    h.mark = h.version == 2 ? get64(in + 72) : h.from;
    h.mark_sum = h.version == 2 ? static_cast<uint32_t>(get64(in + 80)) : 0;
    // A header whose digest holds but whose fields disagree is no crash's.
    if (h.from > h.length || h.count != h.length - h.from || h.mark > h.from ||
        h.from - h.mark > static_cast<uint64_t>(mark_size))
        return head_foreign;
    return head_ours;
}

// copy_bytes in pieces of piece bytes, with the failed step in why.
int copy_range(int in, int64_t from, int out, int64_t to, int64_t count, uint32_t *sum,
               const std::string &in_name, const std::string &out_name, int64_t piece,
               std::string &why, progress *told = nullptr) {
    bool write_failed = false;
    const size_t cap = static_cast<size_t>(piece);
    std::unique_ptr<char[]> buf(new char[cap]);
    if (copy_bytes(in, from, out, to, count, buf.get(), cap, sum, &write_failed, told) == 0)
        return 0;
    why = (write_failed ? "Unable to write " + out_name : "Unable to read " + in_name) + ": " +
          err_text(errno);
    return -1;
}

// The CRC-32C of the bytes [from, to) of fd (named name), into *sum.
// Returns 0, or -1 with the reason in why.
int sum_of(int fd, const std::string &name, int64_t from, int64_t to, uint32_t *sum,
           std::string &why) {
    *sum = 0;
    return copy_range(fd, from, -1, 0, to - from, sum, name, "", mark_size, why);
}

// Removes the journal at path and flushes its directory. Returns 0, or -1
// with the reason in why.
int remove_journal(const std::string &path, std::string &why) {
    if (plat_remove(path.c_str()) != 0) {
        why = "Unable to remove " + path + ": " + err_text(errno);
        return -1;
    }
    if (plat_sync_dir(path.c_str()) != 0) {
        why = "Unable to flush the directory of " + path + ": " + err_text(errno);
        return -1;
    }
    return 0;
}

// True when a and b, both taken now, are one file.
bool same_file(const plat_file_id &a, const plat_file_id &b) {
    return a.dev == b.dev && a.ino == b.ino && (a.birth == 0 || b.birth == 0 || a.birth == b.birth);
}

// True when the name path holds the file was (not through a link), else
// false with the reason in why.
bool name_holds(const std::string &path, const plat_file_id &was, std::string &why) {
    plat_file_id now;
    if (plat_identify_path(path.c_str(), 0, &now) != 0) {
        why = "Unable to examine " + path + ": " + err_text(errno);
        return false;
    }
    if (same_file(now, was)) return true;
    why = path + " no longer holds the journal that was there a moment ago; what stands there "
                 "now is left alone";
    return false;
}

// Removes the journal at path, as remove_journal does, while the name
// holds the file was; else leaves the name alone. Returns 0, or -1 with
// the reason in why.
int remove_same(const std::string &path, const plat_file_id &was, std::string &why) {
    return name_holds(path, was, why) ? remove_journal(path, why) : -1;
}

// Puts the count bytes saved in the journal jfd (named path) back into the
// destination dst at from, sets its length and flushes it. Returns 0, or -1
// with the reason in why.
int play_back(int jfd, const std::string &path, int dst, const std::string &dst_name, int64_t from,
              int64_t count, int64_t length, int64_t piece, std::string &why) {
    if (copy_range(jfd, head_size, dst, from, count, nullptr, path, dst_name, piece, why) != 0)
        return -1;
    if (plat_set_length(dst, length) != 0) {
        why = "Unable to set the length of " + dst_name + ": " + err_text(errno);
        return -1;
    }
    if (plat_sync(dst) != 0) {
        why = "Unable to flush " + dst_name + ": " + err_text(errno);
        return -1;
    }
    return mark_whole(dst, dst_name, why);
}

// Closes fd when it is open, at the end of a scope.
struct closer {
    int &fd;
    ~closer() {
        if (fd >= 0) plat_close(fd);
    }
};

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
    if (j.links != 1) return format("has %llu names (hard links)", static_cast<unsigned long long>(j.links));
    if (j.owner != plat_user() && j.owner != d.owner)
        return "belongs to a user who is neither you nor the owner of the destination";
    if (j.others_write) return "may be written by users other than its owner";
    return std::string();
}

// Whether the whole journal jfd of jlen bytes (named path) holds the saved
// bytes its header h describes: its length and their checksum. Sets
// *whole; returns 0, or -1 with the reason in why when it cannot be read.
int check_whole(int jfd, int64_t jlen, const std::string &path, const header &h, int64_t piece,
                bool *whole, std::string &why) {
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
int not_for(const std::string &path, const header &h, int fd, const char *dst,
            const plat_file_id &id, int64_t dlen, std::string *other, std::string &why) {
    const std::string changed =
        path + " was written for " + dst + " as it was before, and it has changed since; move " +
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
journal_verdict old_verdict(const std::string &path, const header &h, const plat_file_id &jid,
                            int fd, const char *dst, const plat_file_id &id, int64_t dlen) {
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
} // namespace

std::string journal_path(const char *dst) {
    return plat_final_path(dst) + "-journal";
}

bool journal_name_fits(const char *dst) {
    return !(plat_path_kind(journal_path(dst).c_str()) < 0 && errno == ENAMETOOLONG);
}

namespace {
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
} // namespace

journal_verdict examine_journal(const std::string &path, open_file dst_file, int src,
                                int64_t piece) {
    const int fd = dst_file.fd;
    const char *dst = dst_file.name;
    std::string why;
    journal_verdict by_kind;
    if (verdict_by_kind(path, &by_kind)) return by_kind;
    int jfd = plat_open_read_nofollow(path.c_str());
    if (jfd < 0) {
        if (errno == ENOENT) return journal_verdict();
        if (errno == ELOOP) return leave_alone(path, "is a symbolic link, not a journal of retextor");
        return foreign("Unable to open " + path + ": " + err_text(errno));
    }
    closer closes{jfd};
    plat_file_id jid, id;
    int64_t jlen = plat_length(jfd), dlen = plat_length(fd);
    if (jlen < 0 || dlen < 0 || plat_identify(jfd, &jid) != 0 || plat_identify(fd, &id) != 0)
        return foreign("Unable to examine " + path + ": " + err_text(errno));
    if (!plat_is_regular(jfd)) return foreign(path + " is not a regular file");
    if (src >= 0 && plat_same_file(jfd, src))
        return leave_alone(path, "is the source, not a journal of retextor");
    std::string untrusted = distrust(jid, id);
    if (!untrusted.empty()) return leave_alone(path, untrusted + ", and is not trusted as a journal");

    // A header that cannot be read says nothing about the journal, which
    // must stay for a run that can read it.
    unsigned char head[head_size];
    const int64_t n = jlen < head_size ? jlen : head_size;
    header h = {};
    if (read_full(jfd, 0, reinterpret_cast<char *>(head), static_cast<size_t>(n)) != 0)
        return foreign("Unable to read " + path + ": " + err_text(errno));
    journal_verdict v;
    v.id = jid;
    head_kind kind = get_header(head, n, h);
    if (kind == head_foreign) return leave_alone(path, "is not a journal of retextor");
    // Completeness first: an incomplete journal of ours never backed a
    // change, whatever file its header names.
    bool whole = false;
    if (kind == head_ours && check_whole(jfd, jlen, path, h, piece, &whole, why) != 0)
        return foreign(why);
    if (kind == head_incomplete || !whole) {
        v.kind = journal_incomplete;
        return v;
    }
    if (h.version == 1) return old_verdict(path, h, jid, fd, dst, id, dlen);
    std::string other;
    if (not_for(path, h, fd, dst, id, dlen, &other, why) != 0) return foreign(why);
    if (!other.empty()) return foreign(other);
    v.kind = journal_complete;
    v.version = h.version;
    v.length = static_cast<int64_t>(h.length);
    v.from = static_cast<int64_t>(h.from);
    v.count = static_cast<int64_t>(h.count);
    v.new_length = static_cast<int64_t>(h.new_length);
    return v;
}

int settle_journal(const std::string &path, const journal_verdict &v, open_file dst, int64_t piece,
                   std::string &why) {
    switch (v.kind) {
    case journal_none:
        return 0;
    case journal_foreign:
        why = v.why;
        return -1;
    case journal_incomplete:
        if (remove_same(path, v.id, why) != 0) {
            why += "; nothing changed";
            return -1;
        }
        wrlog("%s was incomplete and is removed: %s had not been changed\n", path.c_str(), dst.name);
        return 0;
    case journal_complete:
        break;
    }
    // The journal is read from the file examined, not from whatever its
    // name holds now.
    int jfd = plat_open_read_nofollow(path.c_str());
    if (jfd < 0) {
        why = "Unable to open " + path + ": " + err_text(errno) + "; nothing changed";
        return -1;
    }
    closer closes{jfd};
    plat_file_id now;
    if (plat_identify(jfd, &now) != 0) {
        why = "Unable to examine " + path + ": " + err_text(errno) + "; nothing changed";
        return -1;
    }
    if (!same_file(now, v.id) || now.size != v.id.size || now.mtime_ns != v.id.mtime_ns) {
        why = path + " changed since it was examined; nothing changed";
        return -1;
    }
    if (play_back(jfd, path, dst.fd, dst.name, v.from, v.count, v.length, piece, why) != 0) {
        why += std::string("; ") + dst.name + " is left incomplete; " + path +
               " holds its old bytes for the next run";
        return -1;
    }
    plat_close(jfd);
    jfd = -1;
    report_line(std::string(dst.name) + " restored from its journal: an earlier run was interrupted");
    if (remove_same(path, now, why) != 0) {
        why += std::string("; ") + dst.name + " holds its old bytes; nothing merged";
        return -1;
    }
    return 0;
}

int journal_recover(open_file dst, int src, int64_t piece, bool dry, bool restore_old) {
    const std::string path = journal_path(dst.name);
    journal_verdict v = examine_journal(path, dst, src, piece);
    std::string why;
    if (v.on_purpose && restore_old) {
        wrlog("%s: journal_v1=restore plays back the journal of an older release\n", path.c_str());
        v.kind = journal_complete;
    }
    switch (v.kind) {
    case journal_none:
        return 0;
    case journal_foreign:
        report_line(v.why + "; nothing changed");
        return -1;
    case journal_incomplete:
        if (dry) {
            wrlog("%s was left by an interrupted run that had not changed %s; a run without "
                  "dry_run removes it\n",
                  path.c_str(), dst.name);
            return 0;
        }
        break;
    case journal_complete:
        if (dry) {
            report_line("a journal of an interrupted run stands beside " + std::string(dst.name) +
                        "; a run without dry_run restores the old bytes before it merges");
            return -1;
        }
        break;
    }
    if (settle_journal(path, v, dst, piece, why) == 0) return 0;
    report_line(why);
    return -1;
}

journal::~journal() {
    close_file();
}

void journal::close_file() {
    if (fd_ >= 0) plat_close(fd_);
    fd_ = -1;
}

namespace {
// The header of a journal of the bytes [from, length) of the destination
// dst, named dst_name, that is to be new_length bytes long after the
// rewrite, with the checksum of the bytes in front of from that the mark
// covers (the journal's own checksum follows as it is written). Returns 0,
// or -1 with the reason in why.
int first_header(int dst, const std::string &dst_name, int64_t from, int64_t length,
                 int64_t new_length, header *h, std::string &why) {
    plat_file_id id;
    if (plat_identify(dst, &id) != 0) {
        why = "Unable to identify " + dst_name + ": " + err_text(errno);
        return -1;
    }
    *h = {};
    h->dev = id.dev;
    h->ino = id.ino;
    h->length = static_cast<uint64_t>(length);
    h->from = static_cast<uint64_t>(from);
    h->count = static_cast<uint64_t>(length - from);
    h->new_length = static_cast<uint64_t>(new_length);
    h->birth = id.birth;
    h->mark = static_cast<uint64_t>(from > mark_size ? from - mark_size : 0);
    return sum_of(dst, dst_name, static_cast<int64_t>(h->mark), from, &h->mark_sum, why);
}

// Fills the journal jfd, named path, with the bytes [from, length) of dst,
// named dst_name, in pieces of piece bytes (the step "saving the journal"
// for told, when given), then with its header h, and flushes it and its
// directory. Returns 0, or -1 with the reason in why.
int save_journal(int dst, const std::string &dst_name, int jfd, const std::string &path,
                 int64_t from, int64_t length, int64_t piece, header *h, std::string &why,
                 progress *told) {
    if (told) told->step("saving the journal", length - from);
    if (copy_range(dst, from, jfd, head_size, length - from, &h->sum, dst_name, path, piece, why,
                   told) != 0)
        return -1;
    unsigned char head[head_size];
    put_header(*h, head);
    if (plat_write_at(jfd, 0, head, head_size) != head_size) {
        why = "Unable to write " + path + ": " + err_text(errno);
        return -1;
    }
    if (plat_sync(jfd) != 0) {
        why = "Unable to flush " + path + ": " + err_text(errno);
        return -1;
    }
    if (plat_sync_dir(path.c_str()) != 0) {
        why = "Unable to flush the directory of " + path + ": " + err_text(errno);
        return -1;
    }
    return 0;
}
} // namespace

int journal::create(std::string &why) {
    fd_ = plat_create_new(path_.c_str());
    refused_ = fd_ < 0 && (errno == EACCES || errno == EPERM || errno == EROFS ||
                           errno == ENAMETOOLONG);
    if (fd_ >= 0) return 0;
    int err = errno;
    why = "Unable to create " + path_ + ": " + err_text(err);
    if (err == EEXIST && plat_path_kind(path_.c_str()) == 3)
        why += " (a symbolic link stands at that name; move it away or remove it)";
    return -1;
}

int journal::begin(open_file dst, int64_t from, int64_t length, int64_t new_length, int64_t piece,
                   std::string &why, progress *told) {
    close_file();
    state_ = idle;
    dst_ = dst.fd;
    dst_name_ = dst.name;
    path_ = journal_path(dst.name);
    from_ = from;
    length_ = length;
    piece_ = piece;
    marked_ = 0;
    header h;
    if (first_header(dst_, dst_name_, from, length, new_length, &h, why) != 0) return -1;
    if (create(why) != 0) return -1;
    if (save_journal(dst_, dst_name_, fd_, path_, from, length, piece_, &h, why, told) != 0 ||
        (marked_ = mark_begin(dst_, dst_name_, path_, fd_, why)) < 0) {
        std::string ignored;
        release(ignored);
        close_file();
        path_.clear();
        return -1;
    }
    state_ = begun;
    return 0;
}

int journal::commit(std::string &why) {
    if (state_ != begun) return 0;
    if (plat_sync(dst_) != 0) {
        why = "Unable to flush " + dst_name_ + ": " + err_text(errno);
        return -1;
    }
    if (marked_ > 0 && mark_whole(dst_, dst_name_, why) != 0) return -1;
    if (release(why) == 0) {
        state_ = idle;
        return unmark(why);
    }
    // The destination is whole and new. A journal that stays must not undo
    // it on the next run: its header is spoilt through the descriptor that
    // wrote it, which makes it incomplete.
    state_ = fd_ >= 0 ? left : idle;
    if (fd_ >= 0) {
        unsigned char zero[head_size] = {};
        if (plat_write_at(fd_, 0, zero, sizeof zero) == head_size) plat_sync(fd_);
        close_file();
    }
    return -1;
}

int journal::release(std::string &why) {
    plat_file_id id;
    if (plat_identify(fd_, &id) != 0) {
        why = "Unable to examine " + path_ + ": " + err_text(errno);
        return -1;
    }
    if (!name_holds(path_, id, why)) return -1;
    if (plat_remove(path_.c_str()) != 0) {
        why = "Unable to remove " + path_ + ": " + err_text(errno);
        return -1;
    }
    close_file();
    if (plat_sync_dir(path_.c_str()) != 0) {
        why = "Unable to flush the directory of " + path_ + ": " + err_text(errno);
        return -1;
    }
    return 0;
}

int journal::rollback() {
    if (state_ != begun) return -1;
    std::string why;
    if (play_back(fd_, path_, dst_, dst_name_, from_, length_ - from_, length_, piece_, why) !=
        0) {
        wrlog("%s\n", why.c_str());
        close_file();
        state_ = left;
        return -1;
    }
    state_ = idle;
    if (release(why) != 0) {
        state_ = left;
        wrlog("%s\n", why.c_str());
    } else if (unmark(why) != 0) {
        wrlog("%s\n", why.c_str());
    }
    close_file();
    return 0;
}

int journal::unmark(std::string &why) {
    int r = marked_ > 0 ? mark_remove(dst_, dst_name_, why) : 0;
    marked_ = 0;
    return r;
}
