// The date helpers: reading "Y-M-D h:m:s", writing it back, and showing a
// time value as Yekaterinburg time with its daylight saving rule.
#include "micro_extra.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace {
// Reads the run of decimal digits at p, possibly empty (0), and moves p
// behind it. A value too large for 32 bits stops at INT32_MAX.
int32_t read_number(const char *&p) {
    int32_t v = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        int d = *p - '0';
        v = v > (INT32_MAX - d) / 10 ? INT32_MAX : v * 10 + d;
    }
    return v;
}

void skip_space(const char *&p) {
    while (xisspace(static_cast<unsigned char>(*p))) p++;
}
} // namespace

int cv_time(struct tm *tm, const char *text) {
    const char *p = text;
    skip_space(p);
    int32_t year = read_number(p);
    if (*p != '-' && *p != '/') return 1;
    p++;
    int32_t month = read_number(p);
    if (*p != '-' && *p != '/') return 2;
    p++;
    int32_t day = read_number(p);
    if (*p != ' ' && *p != '\0') return 3;

    tm->tm_year = year - 1900;
    tm->tm_mon = month - 1;
    tm->tm_mday = day;
    tm->tm_hour = tm->tm_min = tm->tm_sec = 0;
    if (*p == ' ') {
        p++;
        skip_space(p);
    }
    if (*p) {
        int32_t hour = read_number(p);
        if (*p != ':') return 4;
        p++;
        int32_t min = read_number(p);
        if (*p != ':') return 5;
        p++;
        tm->tm_hour = hour;
        tm->tm_min = min;
        tm->tm_sec = read_number(p);
    }
    mktime(tm);
    return 0;
}

int tm2ora(char *out, const struct tm *tm) {
    // Wide enough for six fields of any value; widened arithmetic so that
    // no field overflows on the way.
    char text[80];
    int n =
        snprintf(text, sizeof text, "%4lld-%02lld-%02d %02d:%02d:%02d",
                 static_cast<long long>(tm->tm_year) + 1900, static_cast<long long>(tm->tm_mon) + 1,
                 tm->tm_mday, tm->tm_hour, tm->tm_min, tm->tm_sec);
    std::memcpy(out, text, static_cast<size_t>(n) + 1);
    return n;
}

namespace {
const long long day_seconds = 86400;
const int standard_offset = 5 * 3600;
const int daylight_extra = 3600;

// The result of ctime_dls: the longest text, for the most negative 64-bit
// time value, is 39 characters.
char buf[40];

// A time value split into whole days since 1970-01-01 and seconds into the
// day, so that offsets can be added without overflow.
struct day_time {
    long long days;
    long long secs;
};

day_time split(long long t) {
    day_time d = {t / day_seconds, t % day_seconds};
    if (d.secs < 0) {
        d.secs += day_seconds;
        d.days--;
    }
    return d;
}

void add_seconds(day_time &d, int s) {
    d.secs += s;
    if (d.secs >= day_seconds) {
        d.secs -= day_seconds;
        d.days++;
    }
}

struct civil {
    long long year;
    int mon; // 1 to 12
    int mday, wday, hour, min, sec;
};

// Gregorian calendar breakdown of a UTC day and time, for any 64-bit day
// count. Years run from March so that the leap day ends them.
civil breakdown(day_time d) {
    civil c;
    long long z = d.days + 719468; // days since 0000-03-01
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;                                      // 0 to 146096
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365; // 0 to 399
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);               // 0 to 365
    long long mp = (5 * doy + 2) / 153;                                    // 0 (March) to 11
    c.mday = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.mon = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    c.year = yoe + era * 400 + (c.mon <= 2);
    c.wday = static_cast<int>(((d.days + 4) % 7 + 7) % 7); // 1970-01-01 was a Thursday
    c.hour = static_cast<int>(d.secs / 3600);
    c.min = static_cast<int>(d.secs / 60 % 60);
    c.sec = static_cast<int>(d.secs % 60);
    return c;
}

// Daylight saving time of the standard-time breakdown s: from 02:00 on the
// last Sunday of March to 02:00 on the last Sunday of October. Both months
// have 31 days, so their last Sunday is the one on day 25 or later, and
// mday - wday is the day of the most recent Sunday.
bool is_daylight(const civil &s) {
    bool switched = s.mday - s.wday >= 25 && (s.wday != 0 || s.hour >= 2);
    if (s.mon == 3) return switched;
    if (s.mon == 10) return !switched;
    return s.mon > 3 && s.mon < 10;
}
} // namespace

char *ctime_dls(const time_t *t) {
    static const char wdays[] = "SunMonTueWedThuFriSat";
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    day_time d = split(static_cast<long long>(*t));
    add_seconds(d, standard_offset);
    bool dst = is_daylight(breakdown(d));
    if (dst) add_seconds(d, daylight_extra);
    civil c = breakdown(d);
    snprintf(buf, sizeof buf, "%.3s %.3s%3d %02d:%02d:%02d %lld%s", wdays + 3 * c.wday,
             months + 3 * (c.mon - 1), c.mday, c.hour, c.min, c.sec, c.year,
             dst ? " YEKST" : " YEKT");
    return buf;
}
