// The report's JSON writer and the texts it writes: a stream into an open
// file, written in pieces, and each text as a JSON string when its bytes
// are valid UTF-8, else as {"hex": "<two lower-case digits a byte>"}.
#ifndef JSON_TEXT_H
#define JSON_TEXT_H

#include "io/new_file.h"
#include "report/text_spool.h"

#include <rapidjson/writer.h>

#include <cstddef>
#include <cstdint>

// An output stream for the writer into an open file, written in pieces.
// The first failure is kept; what follows is dropped.
class file_stream {
  public:
    typedef char Ch;
    explicit file_stream(new_file &to) : to_(to) {}
    void Put(char c) {
        if (n_ == sizeof buf_) Flush();
        buf_[n_++] = c;
    }
    // Writes what the buffer holds at the file's next offset.
    void Flush();
    int error() const { return err_; }

  private:
    new_file &to_;
    int64_t at_ = 0;
    size_t n_ = 0;
    int err_ = 0;
    char buf_[64 * 1024];
};

typedef rapidjson::Writer<file_stream> json_writer;

// Writes the n bytes at s as a text. Cannot fail (the stream keeps a
// failure).
void json_text(json_writer &w, const char *s, size_t n);

// Writes the string s as a text. Cannot fail.
void json_text(json_writer &w, const char *s);

// Writes the len bytes at off in spool as a text, as json_text writes one,
// a piece at a time, straight into out behind the writer's separator.
// Returns 0, or -1 with errno set when the spool cannot be read.
int spooled_text(json_writer &w, file_stream &out, const text_spool &spool, int64_t off,
                 int64_t len);

// True when the n bytes at s are valid UTF-8: no stray continuation byte,
// no sequence cut short, overlong or beyond U+10FFFF, no surrogate.
bool valid_utf8(const char *s, size_t n);

#endif
