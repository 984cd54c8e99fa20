// CRC-32C, the checksum stored in the rollback journal: it must stay the
// standard one, for a journal written by one build is played back by the
// next.
#ifndef CRC32C_H
#define CRC32C_H

#include <cstddef>
#include <cstdint>

// The CRC-32C (reflected polynomial 0x82F63B78) of the bytes fed so far
// followed by the n bytes at data, crc being that of the bytes fed so far
// (0 for none). Pieces of any length give the CRC of the whole:
// crc32c(crc32c(0, a, na), b, nb) is crc32c(0, ab, na + nb). Uses the
// processor's instruction for it where there is one. Cannot fail.
uint32_t crc32c(uint32_t crc, const void *data, size_t n);

// The same, always through tables, never with the processor's instruction:
// what crc32c does on processors without one. Cannot fail.
uint32_t crc32c_by_table(uint32_t crc, const void *data, size_t n);

// 1 when the processor has the CRC-32C instruction (which crc32c then
// uses), else 0. Cannot fail.
int crc32c_has_instruction();

#endif
