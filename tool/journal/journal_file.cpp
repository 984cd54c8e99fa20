// The journal's file.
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
// file number, from), and never played back blind (examine.cpp).
//
// A journal is complete when its header's digest holds, it is exactly
// head_size + count bytes long and its saved bytes have their checksum. The
// checksum is the one the write-ahead logs of file systems and databases
// use to tell a record that did not reach the disk whole; it is taken
// while the bytes are copied, at the speed of the copy.
//
// A journal is removed (after a commit, a rollback, a playback, or as
// incomplete) only while its name holds the file that was examined or
// written, compared by identity right before the removal; a name that
// holds something else is left alone.
#include "journal/journal_file.h"

#include "console/console.h"
#include "io/filecopy.h"
#include "io/le64.h"
#include "journal/journal.h"
#include "journal/mark.h"
#include "md5.h"
#include "micro.h"

#include <cerrno>
#include <cstring>
#include <memory>

namespace {
const unsigned char magic[7] = {'R', 'T', 'X', 'J', 'R', 'N', 'L'};
const unsigned char version = 2;

// Where a version's digest stands, and over how many bytes it is taken.
struct layout {
    int64_t digest_at;
};
const layout v1 = {64}, v2 = {96};
} // namespace

void put_header(const journal_header &h, unsigned char *out) {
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

head_kind get_header(const unsigned char *in, int64_t n, journal_header &h) {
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

int copy_range(int in, int64_t from, int out, int64_t to, int64_t count, uint32_t *sum,
               const std::string &in_name, const std::string &out_name, int64_t piece,
               std::string &why, progress *told) {
    bool write_failed = false;
    const size_t cap = static_cast<size_t>(piece);
    std::unique_ptr<char[]> buf(new char[cap]);
    if (copy_bytes(in, from, out, to, count, buf.get(), cap, sum, &write_failed, told) == 0)
        return 0;
    why = (write_failed ? "Unable to write " + out_name : "Unable to read " + in_name) + ": " +
          err_text(errno);
    return -1;
}

int sum_of(int fd, const std::string &name, int64_t from, int64_t to, uint32_t *sum,
           std::string &why) {
    *sum = 0;
    return copy_range(fd, from, -1, 0, to - from, sum, name, "", mark_size, why);
}

namespace {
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
} // namespace

bool same_file(const plat_file_id &a, const plat_file_id &b) {
    return a.dev == b.dev && a.ino == b.ino && (a.birth == 0 || b.birth == 0 || a.birth == b.birth);
}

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

int remove_same(const std::string &path, const plat_file_id &was, std::string &why) {
    return name_holds(path, was, why) ? remove_journal(path, why) : -1;
}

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

std::string journal_path(const char *dst) {
    return plat_final_path(dst) + "-journal";
}

bool journal_name_fits(const char *dst) {
    return !(plat_path_kind(journal_path(dst).c_str()) < 0 && errno == ENAMETOOLONG);
}
