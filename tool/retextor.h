// The tool's process-wide state, set by the driver and used by the entry
// directories and the replacement pass.
#ifndef RETEXTOR_H
#define RETEXTOR_H

#include <cstdint>

// Size of each work buffer.
enum { buf_size = 8192 };

// Size of the pieces in which the scans, the moves and the pass's reads of
// the source read and write the files, through buffers of their own: large
// (1 MiB), so that a file costs few system calls. At least buf_size; tests
// lower it to cross the pieces' boundaries with small files.
extern int64_t piece_size;

extern char *nm0;    // settings file path
extern char *nm_log; // run log path
extern char *nm1;    // source file path
extern char *nm2;    // destination file path

extern int f1; // source, open for reading only
extern int f2; // destination, open for reading and writing

// Work buffers of buf_size bytes; scratch space that holds nothing between
// routines.
extern char *buf1;
extern char *buf2;

extern char *in_lang1, *in_lang2;   // start and end marker of the source's text
extern char *out_lang1, *out_lang2; // start and end marker of the destination's text

extern int32_t insert_tab; // non-zero: every copied text gets the prefix txt_tab
extern int32_t uuencode;   // non-zero: bytes of 0x80 and above become "&#NNN;"
extern int32_t tab_len;    // length of the prefix when insert_tab is on, else 0
extern const char txt_tab[];

// v as the type that the log's "%llX" takes.
inline unsigned long long hex(int64_t v) {
    return static_cast<unsigned long long>(v);
}

// The whole run for the command line argc/argv. Returns the exit status.
int retextor_main(int argc, char **argv);

#endif
