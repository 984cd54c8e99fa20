// The tool's process-wide state, set by the driver and handed down to the
// entry directories and the replacement pass as parameters.
#ifndef RETEXTOR_H
#define RETEXTOR_H

#include "rewrite/job.h"

#include <cstdint>

extern char *nm0;    // settings file path
extern char *nm_log; // run log path
extern char *nm1;    // source file path
extern char *nm2;    // destination file path

extern int f1; // source, open for reading only
extern int f2; // destination, open for reading and writing

// The size of the pieces the run reads and writes the files in, handed
// down to every part that does (default_piece; tests of whole runs lower
// it to cross the pieces with small files).
extern int64_t piece_size;

// Work buffers of buf_size bytes; scratch space that holds nothing between
// routines.
extern char *buf1;
extern char *buf2;

extern char *in_lang1, *in_lang2;   // start and end marker of the source's text
extern char *out_lang1, *out_lang2; // start and end marker of the destination's text

extern int32_t insert_tab; // non-zero: every copied text gets the prefix txt_tab
// non-zero: with charset "bytes" each byte of 0x80 and above becomes
// "&#NNN;" (its value); with a set each character beyond ASCII becomes the
// reference of its code point
extern int32_t uuencode;
extern int32_t tab_len;    // length of the prefix when insert_tab is on, else 0
extern const char txt_tab[];

// The whole run for the command line argc/argv. Returns the exit status.
int retextor_main(int argc, char **argv);

#endif
