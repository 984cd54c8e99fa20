// The journal's file, as the journal's three parts share it: writing one
// (journal.cpp), examining one (examine.cpp) and playing one back
// (playback.cpp). Its name, format and what makes it complete are written
// down at the top of journal_file.cpp; the protocol of a run that writes
// one at the top of journal.cpp; what recovery finds and does at the top
// of examine.cpp and playback.cpp.
#ifndef JOURNAL_FILE_H
#define JOURNAL_FILE_H

#include "platform.h"

#include <cstdint>
#include <string>

class progress;

// The size of the header block, in front of the saved bytes.
const int64_t head_size = 4096;
// The most bytes in front of the first change that the mark's checksum covers.
const int64_t mark_size = 64 * 1024;

struct journal_header {
    unsigned char version;
    uint64_t dev, ino, length, from, count;
    uint32_t sum; // of the saved bytes
    uint64_t new_length, birth, mark;
    uint32_t mark_sum; // of the bytes [mark, from) of the destination
};

// Writes h as a header block of the current format, head_size bytes with
// its digest, at out. Cannot fail.
void put_header(const journal_header &h, unsigned char *out);

// What the first bytes of a file at the journal's name are.
enum head_kind {
    head_ours,       // a whole header of ours, fields in order
    head_incomplete, // what a crash leaves before the header is whole
    head_foreign,    // not a journal of this tool
};

// Reads the n bytes at in (the start of the file, at most head_size) into
// h when they are a header of ours, of either version; says what they are.
// Cannot fail.
head_kind get_header(const unsigned char *in, int64_t n, journal_header &h);

// Copies count bytes of in from from to out at to (out -1: reads only), in
// pieces of piece bytes, adding their CRC-32C to *sum when sum is given
// (told hears of the bytes, when given). Returns 0, or -1 with the failed
// step in why, naming in_name or out_name.
int copy_range(int in, int64_t from, int out, int64_t to, int64_t count, uint32_t *sum,
               const std::string &in_name, const std::string &out_name, int64_t piece,
               std::string &why, progress *told = nullptr);

// The CRC-32C of the bytes [from, to) of fd (named name), into *sum.
// Returns 0, or -1 with the reason in why.
int sum_of(int fd, const std::string &name, int64_t from, int64_t to, uint32_t *sum,
           std::string &why);

// True when a and b, both taken now, are one file. Never fails.
bool same_file(const plat_file_id &a, const plat_file_id &b);

// True when the name path holds the file was (not through a link), else
// false with the reason in why.
bool name_holds(const std::string &path, const plat_file_id &was, std::string &why);

// Removes the journal at path and flushes its directory, while the name
// holds the file was; else leaves the name alone. Returns 0, or -1 with
// the reason in why.
int remove_same(const std::string &path, const plat_file_id &was, std::string &why);

// Puts the count bytes saved in the journal jfd (named path) back into the
// destination dst at from, sets its length and flushes it, then marks it
// whole (mark_whole). Returns 0, or -1 with the reason in why.
int play_back(int jfd, const std::string &path, int dst, const std::string &dst_name, int64_t from,
              int64_t count, int64_t length, int64_t piece, std::string &why);

// Closes fd when it is open, at the end of a scope.
struct closer {
    int &fd;
    ~closer() {
        if (fd >= 0) plat_close(fd);
    }
};

#endif
