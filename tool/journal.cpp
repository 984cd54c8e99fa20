// The rollback journal.
//
// Format. The journal of the destination D is the file D-journal: a header
// block of head_size bytes, then the saved bytes. Numbers are unsigned
// 64-bit, least significant byte first.
//
//   offset  size  field
//        0     8  magic: the bytes "RTXJRNL" and the format version 1
//        8     8  device of D (volume serial where the system has one)
//       16     8  file number of D (inode, file index)
//       24     8  old length of D: its length when the run began
//       32     8  from: position in D of the first saved byte
//       40     8  count: number of saved bytes, old length - from
//       48     4  checksum of the count saved bytes: their CRC-32C
//                 (crc32c), least significant byte first
//       52    12  zero
//       64    16  MD5 digest of the header's bytes 0 to 63
//       80  4016  zero
//     4096 count  the bytes [from, old length) of D before the run
//
// A journal is complete when its header's digest holds, it is exactly
// head_size + count bytes long and its saved bytes have their checksum. The
// checksum is the one the write-ahead logs of file systems and databases
// use to tell a record that did not reach the disk whole; it is taken
// while the bytes are copied, at the speed of the copy.
//
// Protocol of a run that changes D (all under D's exclusive lock):
//   1. Create D-journal (it must not exist), copy the bytes [from, old
//      length) of D into it behind the header block, taking their
//      checksum, then write the header.
//   2. Flush D-journal, then its directory, to stable storage.
//   3. Rewrite D: grow it, write its new bytes, set its new length.
//   4. Flush D.
//   5. Remove D-journal, then flush its directory.
// A failure in 1 or 2 removes the journal: D is untouched. A failure in 3
// or 4 (and a source that changed meanwhile) rolls back: the saved bytes go
// back to from, the length to the old length, D is flushed, and step 5
// follows. A failure of the rollback keeps the journal for the next run.
//
// Recovery, when a run finds D-journal after opening and locking D:
//   - header unreadable, short, or failing its digest: a crash before step
//     2 ended; D was never touched. The journal is removed.
//   - device or file number not D's, or D shorter than from: the journal is
//     not D's. It is left alone and the run stops.
//   - length or checksum of the saved bytes not as the header says: as in
//     the first case.
//   - complete: a crash after step 2 and before step 5 ended. The saved
//     bytes are written back, the old length set, D flushed, and the
//     journal removed as in step 5. Playing back is repeatable: a crash
//     during it leaves the same complete journal for the next run.
// Power cuts: D is not touched before the journal and its name are on
// stable storage (step 2), and the journal goes only once D's new bytes
// are (step 4), so D is after recovery either old or new, whichever of
// its writes and of the journal's writes reached the disk.
#include "journal.h"

#include "console.h"
#include "crc32c.h"
#include "filecopy.h"
#include "md5.h"
#include "micro.h"
#include "platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {
const int64_t head_size = 4096, head_used = 80;
const unsigned char magic[8] = {'R', 'T', 'X', 'J', 'R', 'N', 'L', 1};

struct header {
    uint64_t dev, ino, length, from, count;
    uint32_t sum; // of the saved bytes
};

void put64(unsigned char *p, uint64_t v) {
    for (int i = 0; i < 8; i++) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint64_t get64(const unsigned char *p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--) v = v << 8 | p[i];
    return v;
}

void put_header(const header &h, unsigned char *out) {
    std::memset(out, 0, head_size);
    std::memcpy(out, magic, 8);
    put64(out + 8, h.dev);
    put64(out + 16, h.ino);
    put64(out + 24, h.length);
    put64(out + 32, h.from);
    put64(out + 40, h.count);
    put64(out + 48, h.sum);
    md5_calc(out + 64, out, 64);
}

// False when the block is not a header: wrong magic or digest.
bool get_header(const unsigned char *in, header &h) {
    unsigned char check[16];
    md5_calc(check, in, 64);
    if (std::memcmp(in, magic, 8) != 0 || std::memcmp(check, in + 64, 16) != 0) return false;
    h.dev = get64(in + 8);
    h.ino = get64(in + 16);
    h.length = get64(in + 24);
    h.from = get64(in + 32);
    h.count = get64(in + 40);
    h.sum = static_cast<uint32_t>(get64(in + 48));
    return h.from <= h.length && h.count == h.length - h.from;
}

// copy_bytes in pieces of piece bytes, with the failed step in why.
int copy_range(int in, int64_t from, int out, int64_t to, int64_t count, uint32_t *sum,
               const std::string &in_name, const std::string &out_name, int64_t piece,
               std::string &why) {
    bool write_failed = false;
    const size_t cap = static_cast<size_t>(piece);
    std::unique_ptr<char[]> buf(new char[cap]);
    if (copy_bytes(in, from, out, to, count, buf.get(), cap, sum, &write_failed) == 0) return 0;
    why = (write_failed ? "Unable to write " + out_name : "Unable to read " + in_name) + ": " +
          err_text(errno);
    return -1;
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
    return 0;
}
} // namespace

std::string journal_path(const char *dst) {
    return std::string(dst) + "-journal";
}

journal::~journal() {
    close_file();
}

void journal::close_file() {
    if (fd_ >= 0) plat_close(fd_);
    fd_ = -1;
}

int journal::begin(open_file dst, int64_t from, int64_t length, int64_t piece, std::string &why) {
    close_file();
    dst_ = dst.fd;
    dst_name_ = dst.name;
    path_ = journal_path(dst.name);
    from_ = from;
    length_ = length;
    piece_ = piece;

    plat_file_id id;
    if (plat_identify(dst_, &id) != 0) {
        why = "Unable to identify " + dst_name_ + ": " + err_text(errno);
        return -1;
    }
    fd_ = plat_create_new(path_.c_str());
    if (fd_ < 0) {
        why = "Unable to create " + path_ + ": " + err_text(errno);
        return -1;
    }
    header h = {id.dev,
                id.ino,
                static_cast<uint64_t>(length),
                static_cast<uint64_t>(from),
                static_cast<uint64_t>(length - from),
                0};
    unsigned char head[head_size];
    int ok = copy_range(dst_, from, fd_, head_size, length - from, &h.sum, dst_name_, path_, piece_,
                        why);
    if (ok == 0) {
        put_header(h, head);
        if (plat_write_at(fd_, 0, head, head_size) != head_size) {
            why = "Unable to write " + path_ + ": " + err_text(errno);
            ok = -1;
        }
    }
    if (ok == 0 && plat_sync(fd_) != 0) {
        why = "Unable to flush " + path_ + ": " + err_text(errno);
        ok = -1;
    }
    if (ok == 0 && plat_sync_dir(path_.c_str()) != 0) {
        why = "Unable to flush the directory of " + path_ + ": " + err_text(errno);
        ok = -1;
    }
    if (ok != 0) {
        close_file();
        std::string ignored;
        remove_journal(path_, ignored);
        path_.clear();
        return -1;
    }
    return 0;
}

int journal::commit(std::string &why) {
    if (!active()) return 0;
    if (plat_sync(dst_) != 0) {
        why = "Unable to flush " + dst_name_ + ": " + err_text(errno);
        return -1;
    }
    if (remove_journal(path_, why) == 0) {
        close_file();
        return 0;
    }
    // The destination is whole and new. A journal that stays must not undo
    // it on the next run: its header is spoilt first.
    unsigned char zero[head_used] = {};
    if (plat_write_at(fd_, 0, zero, sizeof zero) == head_used) plat_sync(fd_);
    close_file();
    return -1;
}

int journal::rollback() {
    if (!active()) return -1;
    std::string why;
    if (play_back(fd_, path_, dst_, dst_name_, from_, length_ - from_, length_, piece_, why) !=
        0) {
        wrlog("%s\n", why.c_str());
        close_file();
        return -1;
    }
    close_file();
    if (remove_journal(path_, why) != 0) wrlog("%s\n", why.c_str());
    return 0;
}

int journal_recover(open_file dst_file, int64_t piece) {
    const int fd = dst_file.fd;
    const char *dst = dst_file.name;
    std::string path = journal_path(dst), why;
    int jfd = plat_open_read(path.c_str());
    if (jfd < 0) {
        if (errno == ENOENT) return 0;
        report_line("Unable to open " + path + ": " + err_text(errno) + "; nothing changed");
        return -1;
    }
    struct closer {
        int &fd;
        ~closer() {
            if (fd >= 0) plat_close(fd);
        }
    } closes{jfd};
    if (!plat_is_regular(jfd)) {
        report_line(path + " is not a regular file; nothing changed");
        return -1;
    }

    unsigned char head[head_size];
    header h;
    plat_file_id id;
    int64_t jlen = plat_length(jfd), dlen = plat_length(fd);
    if (jlen < 0 || dlen < 0 || plat_identify(fd, &id) != 0) {
        report_line("Unable to examine " + path + ": " + err_text(errno) + "; nothing changed");
        return -1;
    }
    // A header cut short is a crash's; one that cannot be read says nothing
    // about the journal, which must stay for a run that can read it.
    bool complete = false;
    if (read_full(jfd, 0, reinterpret_cast<char *>(head), head_size) == 0) {
        complete = get_header(head, h);
    } else if (errno != 0) {
        report_line("Unable to read " + path + ": " + err_text(errno) + "; nothing changed");
        return -1;
    }
    if (complete && (h.dev != id.dev || h.ino != id.ino || h.from > static_cast<uint64_t>(dlen))) {
        report_line(path + " is the journal of another file; nothing changed");
        return -1;
    }
    if (complete && static_cast<uint64_t>(jlen) == head_size + h.count) {
        uint32_t sum = 0;
        if (copy_range(jfd, head_size, -1, 0, static_cast<int64_t>(h.count), &sum, path, "", piece,
                       why) != 0) {
            report_line(why + "; nothing changed");
            return -1;
        }
        complete = sum == h.sum;
    } else {
        complete = false;
    }

    if (!complete) {
        plat_close(jfd);
        jfd = -1;
        if (remove_journal(path, why) != 0) {
            report_line(why + "; nothing changed");
            return -1;
        }
        wrlog("%s was incomplete and is removed: %s had not been changed\n", path.c_str(), dst);
        return 0;
    }
    if (play_back(jfd, path, fd, dst, static_cast<int64_t>(h.from), static_cast<int64_t>(h.count),
                  static_cast<int64_t>(h.length), piece, why) != 0) {
        report_line(why + "; " + dst + " is left incomplete; " + path +
                    " holds its old bytes for the next run");
        return -1;
    }
    plat_close(jfd);
    jfd = -1;
    report_line(std::string(dst) + " restored from its journal: an earlier run was interrupted");
    if (remove_journal(path, why) != 0) {
        report_line(why + "; nothing changed");
        return -1;
    }
    return 0;
}
