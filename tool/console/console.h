// What the tool tells its user: one line per report on standard error,
// each beginning "retextor: ", beside what the run prints on standard
// output and writes to the log; and the small text helpers that every
// report is made with. Everything that reports sits above this module; it
// knows nothing of the files' entries.
//
// Call say for a line, stop on an error exit (it says the reason and where
// the log is), report_line for a line that goes to all three places.
#ifndef CONSOLE_H
#define CONSOLE_H

#include "micro.h"

#include <cstdint>
#include <string>

// v as the type that the log's "%llX" takes.
inline unsigned long long hex(int64_t v) {
    return static_cast<unsigned long long>(v);
}

// fmt formatted with the arguments as printf would, as a string. Gives an
// empty string when fmt cannot be formatted.
std::string format(const char *fmt, ...) MICRO_PRINTF(1, 2);

// "Read failed at <at> in <name>: <reason>", "Write failed" when write is
// set, the reason being the system's text for err, or "unexpected end of
// file" when err is 0.
std::string io_failed(bool write, const char *name, int64_t at, int err);

// The system's text for err, or "unexpected end of file" when err is 0.
const char *err_text(int err);

// Tells the console where the run's log is, for say_see_log: the log is
// the process's one log (micro.h's Log), so where it is stays known to
// every report of the process. The name is copied. name null: no log was
// set up.
void console_log_name(const char *name);

// Writes "retextor: ", the formatted line (printf conventions) and a line end
// to standard error in one write, after flushing standard output so that
// the two streams keep their order on a shared screen. Data goes in as
// arguments ("%s"), never as fmt. Cannot fail; a line that cannot be
// written is lost.
void say(const char *fmt, ...) MICRO_PRINTF(1, 2);

// Says where the log is ("see <log>"), or, when it could not be opened,
// that its lines went to standard error; nothing before console_log_name.
void say_see_log();

// An error exit's report: says the reason, then where the log is. Returns
// 1, the exit status of an error.
int stop(const char *fmt, ...) MICRO_PRINTF(1, 2);

// An error exit's report whose reason goes back to the caller: says
// reason as stop does, then where the log is, and copies it into *why
// when why is given, for the run's report. Returns 1.
int stop_with(std::string *why, const std::string &reason);

// Writes line on standard output, in the log and, behind "retextor: ", on
// standard error.
void report_line(const std::string &line);

// A stop's reason reported as report_line does, and copied into *why when
// why is given, for the run's report.
void report_with(std::string *why, const std::string &line);

// The status line: text shown on standard error without a line end, each
// one written over the one before (a carriage return, the text, and spaces
// over what is left of the old one), for a console only; nothing of it
// goes to the log or to standard output. say and every other report clear
// it first, in the same write as their line. Cannot fail.
void show_status(const std::string &text);

// Clears the status line when one is shown, for a line that goes to
// standard output on a shared screen. Cannot fail.
void clear_status();

#endif
