// The report's spool of the replaced texts.
#include "report/text_spool.h"

#include "console/console.h"
#include "platform.h"
#include "report/region_bytes.h"

#include <cerrno>

// Keeps replaced texts in a file, with one item per entry in memory. After open, write lays down
// each changed entry's old bytes and then its new ones, and read fetches spans back by offset.
// drop, which the destructor also runs, removes the file.
int text_spool::open(const std::string &path, std::string &why) {
    path_ = path;
    fd_ = plat_create_new_as(path_.c_str(), -1);
    if (fd_ < 0) {
        why = "Unable to create the report's spool " + path_ + ": " + err_text(errno);
        return -1;
    }
    slot_ = plat_remove_on_interrupt(path_.c_str());
    return 0;
}

int text_spool::write(const merge_job &job, std::string &why) {
    region_bytes bytes(job);
    int err = 0;
    const byte_sink out = [&](const char *p, size_t n) {
        if (err || !n) return;
        // The sink returns nothing, so the first error stays in err, later pieces are skipped, and
        // the loop tests it after each entry.
        if (plat_write_at(fd_, at_, p, n) != static_cast<int64_t>(n)) err = errno ? errno : EIO;
        at_ += static_cast<int64_t>(n);
    };
    items_.clear();
    at_ = 0;
    for (const tag_entry *d = job.dst_dir->first; d; d = d->next) {
        if (!d->match || (d->flags & tag_same)) continue;
        // Pushed while at_ is still the entry's start; the new text follows at old_at + old_len.
        items_.push_back({d, at_, d->text_len, new_len(d->match, job.style)});
        if (bytes.old(d->text_off, d->text_off + d->text_len, out, why) != 0 ||
            bytes.text(d, out, why) != 0)
            return -1;
        if (err) {
            why = "Unable to write the report's spool " + path_ + ": " + err_text(err);
            return -1;
        }
    }
    return 0;
}

int text_spool::read(int64_t off, char *buf, size_t n) const {
    while (n) {
        errno = 0;
        const int64_t got = plat_read_at(fd_, off, buf, n);
        if (got <= 0) {
            if (!errno) errno = EIO;
            return -1;
        }
        off += got, buf += got, n -= static_cast<size_t>(got);
    }
    return 0;
}

void text_spool::drop() {
    if (fd_ < 0) return;
    plat_close(fd_);
    fd_ = -1;
    plat_remove(path_.c_str());
    // Forgotten only after the removal, so an interrupt before that still has the note.
    plat_forget_on_interrupt(slot_);
    slot_ = -1;
}
