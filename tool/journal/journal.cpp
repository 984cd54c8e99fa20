// Writing the journal: the protocol of a run that changes the destination
// D, whose journal is J (its name and format: journal_file.cpp).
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
// A journal that cannot be removed after a commit is spoilt through the
// descriptor that wrote it, its header zeroed, so that no later run plays
// it back.
//
// Power cuts: D is not touched before the journal and its name are on
// stable storage (step 2), and the journal goes only once D's new bytes
// are (step 4), so D is after recovery either old or new, whichever of
// its writes and of the journal's writes reached the disk.
#include "journal/journal.h"

#include "console/console.h"
#include "console/progress.h"
#include "journal/journal_file.h"
#include "journal/mark.h"
#include "micro.h"
#include "platform.h"

#include <cerrno>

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
                 int64_t new_length, journal_header *h, std::string &why) {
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
                 int64_t from, int64_t length, int64_t piece, journal_header *h, std::string &why,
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
    refused_ =
        fd_ < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ENAMETOOLONG);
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
    journal_header h;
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
    if (play_back(fd_, path_, dst_, dst_name_, from_, length_ - from_, length_, piece_, why) != 0) {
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
