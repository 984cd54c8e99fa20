// What the tool tells its user on standard error: one line per report, each
// beginning "retextor: ", beside what the run prints on standard output and
// writes to the log.
//
// Call say for a line, and stop on an error exit: it says the reason and
// where the log is.
#ifndef CONSOLE_H
#define CONSOLE_H

#include "micro.h"

// Writes "retextor: ", the formatted line (printf conventions) and a line end
// to standard error in one write, after flushing standard output so that
// the two streams keep their order on a shared screen. Data goes in as
// arguments ("%s"), never as fmt. Cannot fail; a line that cannot be
// written is lost.
void say(const char *fmt, ...) MICRO_PRINTF(1, 2);

// Says where the log is ("see <log>"), or, when it could not be opened,
// that its lines went to standard error.
void say_see_log();

// An error exit's report: says the reason, then where the log is. Returns
// 1, the exit status of an error.
int stop(const char *fmt, ...) MICRO_PRINTF(1, 2);

#endif
