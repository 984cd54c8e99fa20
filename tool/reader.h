// Positional reads of a file served from a window that one read fills.
#ifndef READER_H
#define READER_H

#include <cstddef>
#include <cstdint>
#include <memory>

// Reads of one open file through a window of window_size bytes. On a miss
// the window is placed for the direction of the previous read: starting at
// the bytes asked for when the reads go forward, ending with them when they
// go back. It shrinks to page_size bytes when the window before served only
// the read that filled it, so that reads in no useful order cost little more
// than plain reads. Memory: one window, taken on the first read.
class cached_reader {
  public:
    explicit cached_reader(int fd) : fd_(fd) {}

    // Copies the n bytes (at most window_size) at position off into out.
    // Returns 0, or -1 with errno set (0 when the file ends too soon).
    int read(int64_t off, char *out, size_t n);

  private:
    enum { window_size = 64 * 1024, page_size = 4096 };
    int fill(int64_t start, size_t size);

    int fd_;
    std::unique_ptr<char[]> buf_;
    int64_t base_ = 0, len_ = 0, last_ = -1; // the window holds [base_, base_ + len_)
    bool used_ = false; // the window served a read besides the one that filled it
};

#endif
