// Windowed reading of an open file: a stretch of it held in a buffer and
// refilled with positional reads. The scans, the moves and the pass's reads
// of the source all read through a window.
#ifndef WINDOW_H
#define WINDOW_H

#include <cstddef>
#include <cstdint>
#include <memory>

// Up to cap bytes of the open file fd, held in the caller's buffer buf: the
// bytes [base, base + len). Place it with fill; test what it holds with
// holds and reach a byte with at.
struct window {
    window(int file, char *buffer, size_t capacity) : fd(file), buf(buffer), cap(capacity) {}

    // Places the window at start and reads until it holds size bytes (at
    // most cap) or the file ends. Bytes it already holds from start on are
    // kept, not read again, and so are those a window placed in front of
    // them still covers: only its front is read then. Returns the count held, fewer than size (with
    // ended set) when the file ends first. Returns -1 when a read failed,
    // with errno set and ended set; err and err_at keep the window's first
    // failure, and the window holds the bytes read before it.
    int64_t fill(int64_t start, size_t size);

    // Whether the n bytes from position p on are held.
    bool holds(int64_t p, int64_t n) const {
        return p >= base && p + n <= base + static_cast<int64_t>(len);
    }
    // The byte at position p, which must be held (or just behind them).
    const char *at(int64_t p) const { return buf + (p - base); }

    int fd;
    char *buf;
    size_t cap;
    int64_t base = 0;
    size_t len = 0;
    bool ended = false; // the last fill stopped at the end of the file or on a failure
    int err = 0;        // errno of the first failed read, 0 while none failed
    int64_t err_at = 0; // position of that read
};

// Positional reads of one open file through a window of piece bytes of its
// own. On a miss the window is placed for the direction of the previous
// read: starting at the bytes asked for when the reads go forward, ending
// with them when they go back; when the reads changed direction while the
// window before served them, it takes in an eighth of itself on the side
// they came from too, so that reads that go one way but step back and forth
// a little (the texts of entries in a slightly different order) stay in
// one window, and reads that keep one direction move no bytes. It
// shrinks to page_size bytes when the window before served only the read
// that filled it, so that reads in no useful order cost little more than
// plain reads. Memory: one window, taken on the first read.
class cached_reader {
  public:
    cached_reader(int fd, int64_t piece) : win_(fd, nullptr, 0), piece_(piece) {}

    // Copies the n bytes (at most piece) at position off into out.
    // Returns 0, or -1 with errno set (0 when the file ends too soon).
    int read(int64_t off, char *out, size_t n);

    // The n bytes (at most piece) at position off, in place in the
    // window: valid until the next call on this reader. Returns nullptr
    // with errno set (0 when the file ends too soon).
    const char *view(int64_t off, size_t n);

  private:
    static constexpr int64_t page_size = 4096;
    std::unique_ptr<char[]> mem_;
    window win_;
    int64_t piece_;
    int64_t last_ = -1;   // position of the previous read
    bool back_ = false;   // the previous read went back from the one before
    bool turned_ = false; // the reads changed direction since the window was placed
    bool used_ = false;   // the window served a read besides the one that filled it
};

#endif
