// MD5 message digest: the 16-byte digest of a byte sequence of any length.
//
// Incremental form: MD5Init on a context, MD5Update any number of times with
// the message's bytes in order, MD5Final for the digest. One-call form:
// md5_calc. The routines touch only the caller's context and buffers, so
// separate contexts may be used at the same time. None of them can fail.
#ifndef MD5_H
#define MD5_H

#include <cstdint>

// The context of one digest in progress. The caller owns it, as a rule as a
// local variable.
struct MD5_CTX {
    uint32_t state[4];        // the chaining words A, B, C, D
    uint32_t count[2];        // input bits so far, modulo 2^64, low word first
    unsigned char buffer[64]; // input not yet processed: (count[0] / 8) mod 64 bytes
};

// Starts a new message on context.
void MD5Init(MD5_CTX *context);

// Adds inputLen bytes at input to the message of context. Any length, 0
// included; the digest depends only on the bytes fed, not on the pieces.
void MD5Update(MD5_CTX *context, const unsigned char *input, uint32_t inputLen);

// Completes the message, writes its 16-byte digest to digest and sets every
// byte of context to zero. The context needs MD5Init before it is used again.
void MD5Final(unsigned char digest[16], MD5_CTX *context);

// Writes the 16-byte digest of len bytes at data to digest.
void md5_calc(unsigned char digest[16], const void *data, uint32_t len);

#endif
