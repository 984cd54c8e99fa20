// The vocabulary of the files a run reads and writes: an open file with
// the name messages give it, and the sizes of the buffers and pieces in
// which the files are read and written.
#ifndef OPEN_FILE_H
#define OPEN_FILE_H

#include <cstdint>

// Size of each work buffer.
enum { buf_size = 8192 };

// Size of the pieces in which the scans, the moves, the journal and the
// pass's reads of the source read and write the files, through buffers of
// their own: large (1 MiB), so that a file costs few system calls. Tests
// use smaller pieces (at least buf_size) to cross their boundaries with
// small files.
const int64_t default_piece = 1 << 20;

// An open file and the name that messages give it.
struct open_file {
    int fd = -1;
    const char *name = "";
};

#endif
