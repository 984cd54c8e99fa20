// Access to the two files: only regular files, never one file twice, the
// destination locked for the whole run, the source locked against other
// runs and watched for changes.
//
// Call open_files once, before the directories are built; ask the
// source_watch it filled, once the pass has read the source for the last
// time, whether the source is unchanged.
#ifndef ACCESS_H
#define ACCESS_H

#include "io/open_file.h"
#include "platform.h"

#include <string>

// What identifies the source and tells whether it changed: its identity,
// length and modification time when it was noted.
class source_watch {
  public:
    // Notes the open source fd. Returns 0, or -1 with errno set.
    int note(int fd);

    // True when fd, the source noted, still has the identity, length and
    // modification time noted; false when it has not, when nothing was
    // noted, or when it cannot be examined.
    bool unchanged(int fd) const;

  private:
    plat_file_id id_ = {};
    bool noted_ = false;
};

// Opens the file src->name as src->fd for reading and the file dst->name
// as dst->fd for reading and writing, without blocking on a FIFO or
// device. Takes an exclusive lock on the destination and a shared one on
// the source, both held until the process ends; notes the source in
// *watch. Returns 0, or 1 after a report when the run must stop, nothing
// having changed: a file that cannot be opened ("Unable to open <name>",
// on the console only), one that is not a regular file ("<name> is not a
// regular file"), the same file twice, or a file that another run holds
// ("<name> is in use by another run; nothing changed"). Descriptors opened
// stay in src and dst for the caller to close. The stop's reason, the line
// said, goes into *why when why is given. The caller recovers the
// destination from its journal next (journal_recover).
int open_files(open_file *src, open_file *dst, source_watch *watch, std::string *why = nullptr);

#endif
