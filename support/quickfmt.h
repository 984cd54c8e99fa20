// A formatter for the simple printf conversions that log lines use, much
// cheaper per line than the C library's. Internal to the support library.
#ifndef QUICKFMT_H
#define QUICKFMT_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Formats fmt with the arguments ap into out (room bytes, terminated) as
// vsnprintf would, when every conversion is %%, %c, %s or one of d, i, u, x,
// X with the optional flag '0', a width and the lengths h, l, ll or z.
// Returns the length written, or -1 when fmt holds another conversion or
// the text does not fit with room to spare for fmt's length; out is then
// undefined, ap (as after any call given it) fit for va_end only, and the
// caller formats again with the arguments taken afresh.
int quick_format(char *out, size_t room, const char *fmt, va_list ap);

// Writes v in decimal, as "%lld" does, at p (at most 20 bytes) and returns
// the position behind it. Cannot fail.
char *quick_dec(char *p, long long v);

// Writes v as at least eight upper-case hexadecimal digits, as "%08llX"
// does, at p (at most 16 bytes) and returns the position behind them.
// Cannot fail.
char *quick_hex(char *p, uint64_t v);

// Writes a, b and c as quick_hex does, each followed by a space, at p (at
// most 51 bytes), and returns the position behind them: three values of
// 32 bits at once with the processor's vector instructions where it has
// them. Cannot fail.
char *quick_hex3(char *p, uint64_t a, uint64_t b, uint64_t c);

#endif
