// Fuzz check of the date helpers, in the zone UTC.
//
// Input: eight bytes of a time value (little-endian, signed), then a text
// up to its first NUL. The text goes through cv_time, compared with the
// layout the contract describes; a date it reads is written by tm2ora into
// a buffer of exactly the promised size and read back into the same
// fields. The time value goes through ctime_dls, compared with a breakdown
// of the same instant by the system's calendar and the daylight saving
// table of the zone.
#include "fuzz.h"
#include "micro_extra.h"
#include "testutil.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace {

bool same_fields(const tm &a, const tm &b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
           a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

bool same_record(const tm &a, const tm &b) {
    return same_fields(a, b) && a.tm_wday == b.tm_wday && a.tm_yday == b.tm_yday &&
           a.tm_isdst == b.tm_isdst;
}

// A run of decimal digits, possibly empty; too large reads as INT_MAX.
int number(const char *&p) {
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; p++)
        v = v * 10 + (*p - '0') > INT_MAX ? INT_MAX : v * 10 + (*p - '0');
    return static_cast<int>(v);
}

bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// What cv_time must give for text: the result and the record it leaves.
int expected_cv_time(const char *p, tm &t) {
    while (is_space(*p)) p++;
    int year = number(p);
    if (*p != '-' && *p != '/') return 1;
    int mon = number(++p);
    if (*p != '-' && *p != '/') return 2;
    int day = number(++p);
    if (*p != ' ' && *p != '\0') return 3;
    t.tm_year = year - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = day;
    t.tm_hour = t.tm_min = t.tm_sec = 0;
    while (is_space(*p)) p++;
    if (*p) {
        int hour = number(p);
        if (*p++ != ':') return 4;
        int min = number(p);
        if (*p++ != ':') return 5;
        t.tm_hour = hour;
        t.tm_min = min;
        t.tm_sec = number(p);
    }
    mktime(&t);
    return 0;
}

void check_cv_time(const std::string &text) {
    tm got;
    std::memset(&got, 0x5A, sizeof got);
    got.tm_isdst = 0;
    tm want = got;
    int r = cv_time(&got, text.c_str());
    int w = expected_cv_time(text.c_str(), want);
    FUZZ_REQUIRE(r == w, "cv_time's result for '" + text + "'");
    FUZZ_REQUIRE(same_record(got, want), "cv_time's record for '" + text + "'");
    if (r != 0 || got.tm_year < -1900 || got.tm_year > 9999 - 1900) return;

    // A normalised record of the years 0 to 9999 takes 19 characters.
    tm norm = got;
    if (!utc_normalise(&norm) || !same_fields(norm, got)) return; // out of the system's range
    std::unique_ptr<char[]> out(new char[20]);
    int n = tm2ora(out.get(), &got);
    FUZZ_REQUIRE(n == 19 && std::strlen(out.get()) == 19, "tm2ora writes 19 characters");
    char want_text[64];
    snprintf(want_text, sizeof want_text, "%4d-%02d-%02d %02d:%02d:%02d", got.tm_year + 1900,
             got.tm_mon + 1, got.tm_mday, got.tm_hour, got.tm_min, got.tm_sec);
    FUZZ_REQUIRE(std::string(want_text) == out.get(), "tm2ora's text");
    tm again = {};
    FUZZ_REQUIRE(cv_time(&again, out.get()) == 0 && same_fields(again, got),
                 std::string("tm2ora's text reads back: ") + out.get());
}

// The zone's daylight saving time for its standard-time breakdown s.
bool daylight(const tm &s) {
    int last_sunday_passed = s.tm_mday - s.tm_wday >= 25;
    switch (s.tm_mon) {
    case 2: // March
        if (s.tm_wday == 0) return s.tm_mday >= 25 && s.tm_hour > 1;
        return last_sunday_passed;
    case 9: // October
        if (s.tm_wday == 0) return s.tm_mday < 25 || s.tm_hour <= 1;
        return !last_sunday_passed;
    default:
        return s.tm_mon >= 3 && s.tm_mon <= 8;
    }
}

void check_ctime_dls(long long v) {
    // Beyond this the system's breakdown cannot hold the year.
    if (v < -(1LL << 50) || v > (1LL << 50)) v %= 1LL << 50;
    time_t t = static_cast<time_t>(v);
    time_t standard = t + 5 * 3600;
    tm s;
    if (!utc_breakdown(standard, &s)) return;
    bool dst = daylight(s);
    time_t shown = standard + (dst ? 3600 : 0);
    tm c;
    if (!utc_breakdown(shown, &c)) return;
    static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char want[64];
    snprintf(want, sizeof want, "%s %s%3d %02d:%02d:%02d %lld%s", days[c.tm_wday], months[c.tm_mon],
             c.tm_mday, c.tm_hour, c.tm_min, c.tm_sec, static_cast<long long>(c.tm_year) + 1900,
             dst ? " YEKST" : " YEKT");
    const char *got = ctime_dls(&t);
    FUZZ_REQUIRE(std::string(want) == got,
                 "ctime_dls of " + std::to_string(v) + ": " + got + " instead of " + want);
}

} // namespace

void check_dates(const uint8_t *data, size_t size) {
    fuzz_dir(); // the zone
    uint64_t v = 0;
    for (size_t i = 0; i < 8; i++) v |= static_cast<uint64_t>(i < size ? data[i] : 0) << (8 * i);
    check_ctime_dls(static_cast<long long>(v));
    // The same instant as a 32-bit value, the range of the contract.
    check_ctime_dls(static_cast<int32_t>(v));
    if (size <= 8) return;
    std::string text(reinterpret_cast<const char *>(data + 8), size - 8);
    check_cv_time(text.substr(0, text.find('\0')));
}
