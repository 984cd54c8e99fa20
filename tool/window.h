// Windowed reading of an open file: a stretch of it held in a buffer and
// refilled with positional reads, or viewed in place where the system maps
// the file. The scans, the moves and the pass's reads of the source all
// read through a window.
#ifndef WINDOW_H
#define WINDOW_H

#include "platform.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// Up to cap bytes of the open file fd: the bytes [base, base + len), at buf.
// Place it with fill; test what it holds with holds and reach a byte with
// at. A window that may map views the file in place (buf then points into
// the view, and a refill places a new view instead of reading); when the
// system refuses a view it reads into the buffer given, or into one of its
// own taken on the first read when none is given. A view shows every later
// write to the file, so a window may map only while nothing writes the file
// through another descriptor of this run: release ends the view.
struct window {
    window(int file, char *buffer, size_t capacity, bool may_map = false)
        : fd(file), buf(buffer), mem(buffer), cap(capacity), map(may_map) {}
    ~window() { plat_unmap(&view); }
    window(const window &) = delete;
    window &operator=(const window &) = delete;

    // Places the window at start and makes it hold size bytes (at most cap)
    // or the bytes up to the end of the file. Bytes it already holds from
    // start on are kept, not read again. Returns the count held, fewer than
    // size (with ended set) when the file ends first. Returns -1 when a read
    // failed or a view lost bytes (see check), with errno set and ended set;
    // err and err_at keep the window's first failure, and the window holds
    // the bytes read before it.
    int64_t fill(int64_t start, size_t size);

    // 0 while every byte the window's view gave read as the file's own;
    // else -1 with errno EIO, err and err_at set (when no failure came
    // first; at the first lost byte, or at fresh when that lies behind it)
    // and ended set: the file was cut shorter under the view, which read
    // zeros from there on.
    int check(int64_t fresh = 0) { return view.at ? check_view(fresh) : 0; }

    // Ends the view, first checking it as check does (returning -1 the
    // same way), and reads the file from then on. The window holds nothing
    // afterwards.
    int release();

    // Whether the n bytes from position p on are held.
    bool holds(int64_t p, int64_t n) const {
        return p >= base && p + n <= base + static_cast<int64_t>(len);
    }
    // The byte at position p, which must be held (or just behind them).
    const char *at(int64_t p) const { return buf + (p - base); }

    int fd;
    const char *buf; // the bytes held: in mem, or in the view
    char *mem;       // the buffer for reads, nullptr until one is needed
    size_t cap;
    int64_t base = 0;
    size_t len = 0;
    bool ended = false; // the last fill stopped at the end of the file or on a failure
    int err = 0;        // errno of the first failure, 0 while none failed
    int64_t err_at = 0; // position of that failure
    bool map;           // the window views the file in place while the system lets it

  private:
    int check_view(int64_t fresh);
    int64_t read_in(int64_t start, size_t size);
    int64_t view_in(int64_t start, size_t size);
    void fail(int e, int64_t at);

    plat_map view;
    std::unique_ptr<char[]> own_;
};

// Positional reads of one open file through a window of piece_size bytes
// of its own. On a miss the window is placed for the direction of the
// previous read: starting at the bytes asked for when the reads go forward,
// ending with them when they go back. It shrinks to page_size bytes when the
// window before served only the read that filled it, so that reads in no
// useful order cost little more than plain reads. Memory: one window, a
// view of the file when may_map is set and the system maps it, else a
// buffer taken on the first read.
class cached_reader {
  public:
    explicit cached_reader(int fd, bool may_map = false) : win_(fd, nullptr, 0, may_map) {}

    // Copies the n bytes (at most piece_size) at position off into out.
    // Returns 0, or -1 with errno set (0 when the file ends too soon, EIO
    // when the view lost the bytes copied).
    int read(int64_t off, char *out, size_t n);

    // The n bytes (at most piece_size) at position off, in place in the
    // window: valid until the next call on this reader. Returns nullptr
    // with errno set (0 when the file ends too soon). A view that lost
    // bytes since the last call fails the next one with EIO.
    const char *view(int64_t off, size_t n);

    // Ends the reader's view of the file, so that the file may be written,
    // and reads it from then on. Returns 0, or -1 with errno EIO when the
    // view lost bytes since the last call.
    int release() { return win_.release(); }

    // Position of the reader's first failure.
    int64_t failed_at() const { return win_.err_at; }

  private:
    static constexpr int64_t page_size = 4096;
    window win_;
    int64_t last_ = -1; // position of the previous read
    bool used_ = false; // the window served a read besides the one that filled it
};

#endif
