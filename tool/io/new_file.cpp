// A file written new beside its name and renamed into place.
#include "io/new_file.h"

#include "console/console.h"
#include "platform.h"
#include "run_files.h"

#include <cerrno>

// Only a successful creation leaves nf_unused, so open can be tried again after a failed one but
// not once a file was created. From nf_open the object goes on through commit or abort, which both
// give up the descriptor and the interrupt's note; calls after that fail or do nothing.
int new_file::open(const std::string &path, const char *what, int like, std::string &why) {
    if (state_ != nf_unused) {
        why = std::string("The ") + what + "'s new file " + fresh_ + " is opened twice";
        errno = EBADF;
        return -1;
    }
    path_ = path;
    // Only the pointer is kept: the caller's text must live until commit has built its messages.
    what_ = what;
    fresh_ = new_file_name(path_);
    fd_ = plat_create_new_as(fresh_.c_str(), like);
    if (fd_ >= 0) {
        state_ = nf_open;
        slot_ = plat_remove_on_interrupt(fresh_.c_str());
        return 0;
    }
    int err = errno;
    // A directory in the way fails with another errno on some systems.
    if (err == EEXIST || plat_path_kind(fresh_.c_str()) > 0)
        why = std::string("Unable to create the ") + what_ + "'s new file " + fresh_ +
              ": it exists already (left by a run that was cut short, or another run is "
              "writing the " + what_ + " now; remove it when no other run is)";
    else
        why = std::string("Unable to create the ") + what_ + " " + fresh_ + ": " + err_text(err);
    errno = err;
    return -1;
}

int new_file::write_at(int64_t off, const void *p, size_t n) {
    if (state_ != nf_open) {
        errno = EBADF;
        return -1;
    }
    return plat_write_at(fd_, off, p, n) == static_cast<int64_t>(n) ? 0 : -1;
}

int new_file::commit(int err, std::string &why) {
    if (state_ != nf_open) {
        why = std::string("Unable to write the ") + what_ + " " + path_ + ": it is not open";
        errno = EBADF;
        return -1;
    }
    // Flushed before the rename, so that a power cut cannot leave the name on a file whose bytes
    // never reached the disk. A failure handed in as err skips both steps.
    if (err == 0 && plat_sync(fd_) != 0) err = errno;
    plat_close(fd_);
    fd_ = -1;
    if (err == 0 && plat_rename(fresh_.c_str(), path_.c_str()) != 0) err = errno;
    if (err != 0) plat_remove(fresh_.c_str());
    // Dropped only after the rename or the removal: a signal before that must still find the new
    // file to remove.
    plat_forget_on_interrupt(slot_);
    slot_ = -1;
    if (err != 0) {
        state_ = nf_aborted;
        why = std::string("Unable to write the ") + what_ + " " + path_ + ": " + err_text(err);
        errno = err;
        return -1;
    }
    state_ = nf_committed;
    // The old file is already replaced, so a failure here returns 1 and removes nothing.
    if (plat_sync_dir(path_.c_str()) != 0) {
        err = errno;
        why = std::string("Unable to flush the directory of the ") + what_ + " " + path_ + ": " +
              err_text(err) + "; the " + what_ + " is in place but may not survive a power cut";
        errno = err;
        return 1;
    }
    return 0;
}

void new_file::abort() {
    if (state_ != nf_open) return;
    plat_close(fd_);
    fd_ = -1;
    plat_remove(fresh_.c_str());
    plat_forget_on_interrupt(slot_);
    slot_ = -1;
    state_ = nf_aborted;
}
