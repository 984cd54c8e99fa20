// The date and time helpers of the support library.
// micro.h includes this header with the rest of the library.
#ifndef MICRO_DATES_H
#define MICRO_DATES_H

#include <ctime>

// Date and time helpers

// Reads "Y-M-D" ('-' or '/' after each of year and month), then after a
// space optionally whitespace and "h:m:s" (anything behind the seconds is
// ignored), into tm: year - 1900, month - 1, day, and the time (midnight
// when there is none). Numbers are runs of 0-9, possibly empty (0); one too
// large for 32 bits reads as 2147483647. The record is then normalised with
// mktime in the local zone, tm_isdst taken as the caller left it. Returns 0,
// or the first character that does not fit: 1 after the year, 2 after the
// month, 3 after the day (neither space nor end; tm is untouched for 1 to
// 3), 4 after the hour, 5 after the minute (for 4 and 5 tm holds the date
// and the time 00:00:00, not normalised).
int cv_time(struct tm *tm, const char *text);

// Writes tm as "YYYY-MM-DD hh:mm:ss" (the year padded with spaces, the rest
// with zeros; fields as they stand, not normalised) into out and returns
// the number of characters written without the terminator: 19 for the
// years 0 to 9999 with the other fields in range. out must hold the text:
// 20 bytes in that case. Cannot fail.
int tm2ora(char *out, const struct tm *tm);

// Yekaterinburg time of *t in the asctime layout without its line end,
// marked " YEKT" (UTC+5) or " YEKST" (UTC+6, from 02:00 standard time on the
// last Sunday of March to 03:00 daylight time on the last Sunday of
// October): "Sun Mar 28 03:00:00 2004 YEKST". Does not depend on the
// process's time zone and cannot fail; the text lies in a static buffer
// that the next call overwrites.
char *ctime_dls(const time_t *t);

#endif
