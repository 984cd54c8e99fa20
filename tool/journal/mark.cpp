// The mark of a rewrite.
//
// Format. The mark's bytes; numbers are unsigned 64-bit, least
// significant byte first.
//
//   offset  size  field
//        0     8  magic: the bytes "RTXMARK" and the format version 1
//        8     8  state: 1 while the destination is being rewritten, 2
//                 once its bytes are whole on stable storage
//       16     8  file number of the journal (plat_file_id.ino)
//       24     8  birth of the journal (plat_file_id.birth)
//       32     n  the journal's absolute path, 1 to max_path bytes, no zero
//
// Order. The journal is flushed, with its directory, before the mark is
// set; the mark is flushed with the destination before the first change.
// Once the destination's bytes are flushed the state becomes 2 and is
// flushed too; then the journal goes, then the mark. A crash at any point
// leaves one of: no mark (the journal, if any, is found beside the file as
// before), state 1 with a whole journal (played back), state 2 with the
// journal (played back, or removed when a failed removal spoilt it), or
// state 2 alone (the file is whole: the mark is removed). State 1 with an
// incomplete journal comes of no crash: the journal was damaged after it
// was whole, and the run stops.
#include "journal/mark.h"

#include "console/console.h"
#include "io/le64.h"
#include "journal/journal.h"
#include "micro.h"
#include "platform.h"

#include <cerrno>
#include <cstring>

const char mark_name[] = "retextor.journal";

namespace {
const unsigned char magic[8] = {'R', 'T', 'X', 'M', 'A', 'R', 'K', 1};
const size_t head = 32, max_path = 4096;
enum : uint64_t { changing = 1, whole = 2 };

struct mark {
    uint64_t state, ino, birth;
    std::string path;
};

std::string put_mark(const mark &m) {
    unsigned char h[head];
    std::memcpy(h, magic, sizeof magic);
    put64(h + 8, m.state);
    put64(h + 16, m.ino);
    put64(h + 24, m.birth);
    return std::string(reinterpret_cast<char *>(h), head) + m.path;
}

// The n bytes at in as a mark into m; false when they are none.
bool get_mark(const unsigned char *in, size_t n, mark &m) {
    if (n <= head || n > head + max_path || std::memcmp(in, magic, sizeof magic) != 0) return false;
    m.state = get64(in + 8);
    m.ino = get64(in + 16);
    m.birth = get64(in + 24);
    m.path.assign(reinterpret_cast<const char *>(in + head), n - head);
    return (m.state == changing || m.state == whole) && m.path.find('\0') == std::string::npos;
}

// Reads the mark of fd into m. Returns 1 when there is one of ours, 0 when
// there is none or marks are not kept, 2 when the mark cannot be read as
// ours (the reason in why), or -1 with errno set.
int read_mark(int fd, mark &m, std::string &why) {
    unsigned char buf[head + max_path + 1];
    int64_t n = plat_mark_read(fd, mark_name, buf, sizeof buf);
    if (n < 0 && errno == ENOTSUP) return 0;
    if (n < 0 && errno == ERANGE) {
        why = "it is longer than any mark retextor sets";
        return 2;
    }
    if (n <= 0) return static_cast<int>(n);
    if (!get_mark(buf, static_cast<size_t>(n), m)) {
        why = "it is not in the form retextor gives its marks";
        return 2;
    }
    return 1;
}

// Sets the mark m on dst and flushes dst. Returns 0, or -1 with the reason
// in why.
int write_mark(int dst, const std::string &dst_name, const mark &m, std::string &why) {
    const std::string bytes = put_mark(m);
    if (plat_mark_set(dst, mark_name, bytes.data(), bytes.size()) != 0) {
        why = "Unable to mark " + dst_name + ": " + err_text(errno);
        return -1;
    }
    if (plat_sync(dst) != 0) {
        why = "Unable to flush " + dst_name + ": " + err_text(errno);
        return -1;
    }
    return 0;
}

// Stops the run on dst, marked by an interrupted rewrite, with what is
// known of its journal and, first, what restores the file when there is
// such a step; the line said goes into *why when why is given.
int refuse(std::string *why, const char *dst, const std::string &what,
           const std::string &first = "") {
    report_with(why, std::string(dst) + " was being rewritten by a run that was interrupted, and " +
                         what + ": " + dst + " may be incomplete; nothing changed. " +
                         (first.empty() ? "Restore " : first + " Otherwise restore ") + dst +
                         " from a copy, or, once you know it is whole, remove its mark with: " +
                         plat_mark_command(dst, mark_name));
    return -1;
}

// The reason why a journal is left alone, without the advice to move it
// away or remove it: the file at the name a mark gives may be someone
// else's.
std::string without_advice(std::string why) {
    const std::string advice = "; move it away or remove it";
    size_t at = why.rfind(advice);
    if (at != std::string::npos && at + advice.size() == why.size()) why.resize(at);
    return why;
}

// Removes the mark of dst after a settled journal, or a stale one, with a
// log line saying why. Returns 0, or -1 after a report, its line in
// *said when said is given.
int clear(open_file dst, const std::string &reason, std::string *said) {
    std::string why;
    if (mark_remove(dst.fd, dst.name, why) != 0) {
        report_with(said, why + "; nothing merged");
        return -1;
    }
    wrlog("%s: its mark is removed: %s\n", dst.name, reason.c_str());
    return 0;
}
} // namespace

int mark_begin(int dst, const std::string &dst_name, const std::string &journal, int jfd,
               std::string &why) {
    plat_file_id id;
    if (plat_identify(jfd, &id) != 0) {
        why = "Unable to identify " + journal + ": " + err_text(errno);
        return -1;
    }
    const mark m = {changing, id.ino, id.birth, plat_absolute_path(journal.c_str())};
    if (m.path.size() > max_path) {
        why = "Unable to mark " + dst_name + ": the path of its journal is longer than " +
              std::to_string(max_path) + " bytes";
        return -1;
    }
    const std::string bytes = put_mark(m);
    if (plat_mark_set(dst, mark_name, bytes.data(), bytes.size()) != 0) {
        if (errno == ENOTSUP) return 0; // the run goes on as it would without marks
        why = "Unable to mark " + dst_name + ": " + err_text(errno);
        return -1;
    }
    if (plat_sync(dst) != 0) {
        why = "Unable to flush " + dst_name + ": " + err_text(errno);
        std::string ignored;
        mark_remove(dst, dst_name, ignored);
        return -1;
    }
    return 1;
}

int mark_whole(int dst, const std::string &dst_name, std::string &why) {
    mark m;
    int r = read_mark(dst, m, why);
    if (r == 0) return 0;
    if (r < 0) {
        why = "Unable to read the mark of " + dst_name + ": " + err_text(errno);
        return -1;
    }
    if (r == 2) {
        why = "The mark of " + dst_name + " cannot be read: " + why;
        return -1;
    }
    if (m.state == whole) return 0;
    m.state = whole;
    return write_mark(dst, dst_name, m, why);
}

int mark_remove(int dst, const std::string &dst_name, std::string &why) {
    if (plat_mark_remove(dst, mark_name) == 0 || errno == ENOTSUP) return 0;
    why = "Unable to remove the mark of " + dst_name + ": " + err_text(errno);
    return -1;
}

namespace {
// Reads the mark of dst into m. Returns 1 when it carries one of ours, 0
// when it carries none or marks are not kept, or -1 after a report when
// the mark cannot be read, its line in *said when said is given.
int read_for_check(open_file dst, mark &m, std::string *said) {
    std::string why;
    int r = read_mark(dst.fd, m, why);
    if (r == 0) return 0;
    if (r < 0) {
        report_with(said, "Unable to read the mark of " + std::string(dst.name) + ": " +
                              err_text(errno) + "; nothing changed");
        return -1;
    }
    if (r == 2) {
        report_with(said,
                    std::string(dst.name) + " carries a mark of retextor that cannot be read (" +
                        why +
                        "); nothing changed. Once you know it is whole, remove the mark with: " +
                        plat_mark_command(dst.name, mark_name));
        return -1;
    }
    return 1;
}

// Acts on the mark m of dst when the journal it names, of verdict v, is not
// the very file made for it (named false) or no longer backs a rewrite
// under way: a mark of a whole file is removed (with dry set, left), any
// other stops the run, its line in *why when why is given.
int unbacked(open_file dst, const mark &m, const journal_verdict &v, bool named, bool dry,
             std::string *why) {
    // A file whose bytes were whole is whole whatever the journal's name
    // holds now; what stands there is left alone.
    if (m.state == whole) {
        if (dry) {
            wrlog("%s carries the mark of a run that ended; a run without dry_run removes "
                  "it\n",
                  dst.name);
            return 0;
        }
        return clear(dst, "it was left by a run that ended, when the file was whole", why);
    }
    if (v.kind == journal_none)
        return refuse(why, dst.name,
                      "its journal " + m.path + ", which holds its old bytes, is missing",
                      "Put the journal back at that name and run again to restore them.");
    if (v.kind == journal_foreign)
        return refuse(why, dst.name, "its journal cannot be used (" + without_advice(v.why) + ")");
    if (!named) return refuse(why, dst.name, m.path + " is not the journal that was made for it");
    return refuse(why, dst.name,
                  "its journal " + m.path + " is damaged: it no longer holds all of the old bytes");
}

// Says what a run without dry_run would do with the journal of verdict v
// that the mark m of dst names and that backs it: 0 for an incomplete one
// (the file is whole), -1 for one to play back, its line in *why when why
// is given.
int dry_backed(open_file dst, const mark &m, const journal_verdict &v, std::string *why) {
    if (v.kind == journal_incomplete) {
        wrlog("%s, which the mark of %s names, is incomplete and the file whole; a run "
              "without dry_run removes it\n",
              m.path.c_str(), dst.name);
        return 0;
    }
    const std::string line = " was being rewritten by a run that was interrupted, and its "
                             "journal ";
    report_with(why, dst.name + line + m.path +
                         " holds its old bytes: a run without dry_run restores them before it "
                         "merges; nothing changed");
    return -1;
}
} // namespace

int mark_check(open_file dst, int src, int64_t piece, bool dry, std::string *said) {
    mark m;
    const int r = read_for_check(dst, m, said);
    if (r <= 0) return r;
    const journal_verdict v = examine_journal(m.path, dst, src, piece);
    // The journal the mark names must be the very file made for it.
    const bool named = v.kind != journal_none && v.kind != journal_foreign && v.id.ino == m.ino &&
                       v.id.birth == m.birth;
    // The mark is set once its journal is whole on stable storage: a
    // journal of a rewrite under way that is incomplete now was damaged
    // since, and backs the bytes no more.
    if (!named || (v.kind == journal_incomplete && m.state != whole))
        return unbacked(dst, m, v, named, dry, said);
    if (dry) return dry_backed(dst, m, v, said);
    std::string why;
    if (settle_journal(m.path, v, dst, piece, why) != 0) {
        report_with(said, why);
        return -1;
    }
    return clear(dst, "its journal " + m.path + " is settled", said);
}
