// The file helpers and digests of the support library.
// micro.h includes this header with the rest of the library.
#ifndef MICRO_FILES_H
#define MICRO_FILES_H

#include <cstdint>

// File helpers and digests

// Creates the file path, empty (an existing file is truncated), and first
// every directory on its path, in order. Pieces are separated by
// backslashes, and only by them; a first piece of two characters ending in
// ':' names a drive and is not created. Each backslash reaches the system as
// its own separator ("a\b\f" makes a, a/b and the file a/b/f where that is
// '/'). Directories get all rights and the file read and write rights, less
// the process's mask. Directories that exist or cannot be made are passed
// over, and nothing is reported. A path of 4096 characters or more, or of
// more than 256 pieces, creates nothing. Always returns 0.
int create_rec(const char *path);

// MD5 digest of len bytes at data (len -1: the string data, without its
// terminator; no other negative len), as 16 bytes in a static buffer that
// the next call overwrites; also as 32 lower-case hex digits into out (33
// bytes) when out is not null.
unsigned char *md5(const void *data, char *out, int32_t len);

// MD5 digest of the bytes of the file path as 32 lower-case hex digits into
// out (33 bytes). When the file cannot be opened ("Unable to open <path>
// with open()", then "md5fx: <system error>") or a read fails ("md5fx:
// <system error>"), that is logged and out is empty.
void md5fx(const char *path, char *out);

#endif
