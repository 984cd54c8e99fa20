// Copying a range of bytes between two open files in large pieces, with an
// optional checksum of what passes.
#ifndef FILECOPY_H
#define FILECOPY_H

#include <cstddef>
#include <cstdint>

class progress;

// Reads exactly n bytes at position off of fd into buf. Returns 0, or -1
// with errno set (0 for a file that ends too soon).
int read_full(int fd, int64_t off, char *buf, size_t n);

// Copies count bytes from position from of in to position to of out, or
// only reads them when out is -1, in pieces of up to size bytes through buf,
// and adds them to *sum (crc32c) when sum is not null; tells told of every
// piece done when it is given. Returns 0, or -1 with errno set (0 when in
// ends too soon) and *write_failed telling whether the write (else the
// read) failed; what was written before stays.
int copy_bytes(int in, int64_t from, int out, int64_t to, int64_t count, char *buf, size_t size,
               uint32_t *sum, bool *write_failed, progress *told = nullptr);

#endif
