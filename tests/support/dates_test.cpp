/*
 * Checks parsing a date text into a tm record, writing a record as text, and showing a time value
 * in Yekaterinburg time. Expected results come from literal tables or from helpers that derive
 * them without the function under test: day counts from summed month lengths, layout from gmtime
 * on a shifted instant. The parsing and writing tests share a fixture that puts the process in
 * UTC, because mktime works in the local zone. The time display tests use no fixture and state
 * their expected offsets themselves.
 */
#include "micro_extra.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {
// cv_time normalises in the local zone: make it UTC for the whole process.
class Dates : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { use_utc_zone(); }
};

// Takes calendar numbers and stores them unchecked, so month 13 or second -5 reaches the code
// under test as it is. The weekday, day of the year and daylight flag stay zero.
struct tm make_tm(int year, int mon, int mday, int hour, int min, int sec) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = mday;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    return t;
}

// The first day of a month, given by the record's own fields.
struct tm first_of(int tm_year, int tm_mon) {
    struct tm t = {};
    // A tm_year of INT_MAX means the year 2147483647 + 1900 = 2147485547, which the int parameter
    // of make_tm could not carry.
    t.tm_year = tm_year;
    t.tm_mon = tm_mon;
    t.tm_mday = 1;
    return t;
}

std::string fields(const struct tm &t) {
    char s[96];
    snprintf(s, sizeof s, "%d-%d-%d %d:%d:%d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
             t.tm_min, t.tm_sec);
    return s;
}

std::string dls(long long t) {
    // Rows such as 4102444800 keep their value here only if time_t is wider than 32 bits.
    time_t v = static_cast<time_t>(t);
    return ctime_dls(&v);
}
} // namespace

TEST_F(Dates, CvTimeResultCodesAndRecordStates) {
    // Code 0 goes with normalised: "2004-03-" has day 0 and becomes 29 February, day 59 of the
    // year counted from 0. Codes 4 and 5 go with stored: the date is in the record but not
    // normalised, so month 13 stays 13. Codes 1 to 3 leave the record as it was.
    enum state { normalised, stored, untouched };
    struct {
        const char *text;
        int code;
        state st;
        const char *want = nullptr; // fields after the call, as year-month-day h:m:s
        int wday = 0, yday = 0;     // after normalisation
    } cases[] = {
        {"2004-03-28", 0, normalised, "2004-3-28 0:0:0", 0, 87},
        {"  2004/3/7 5:6:7", 0, normalised, "2004-3-7 5:6:7", 0, 66},
        {"2004/03-07", 0, normalised, "2004-3-7 0:0:0", 0, 66},
        {"2004-03-28 ", 0, normalised, "2004-3-28 0:0:0", 0, 87},
        {"2004-03-28 \t 12:30:45 and more", 0, normalised, "2004-3-28 12:30:45", 0, 87},
        {"2004-03-28 :30:", 0, normalised, "2004-3-28 0:30:0", 0, 87},
        {"2004-03-", 0, normalised, "2004-2-29 0:0:0", 0, 59},
        {"2004-13-01", 0, normalised, "2005-1-1 0:0:0", 6, 0},
        {"2004-03-28 25:61:61", 0, normalised, "2004-3-29 2:2:1", 1, 88},
        {"04-1-1", 0, normalised, "4-1-1 0:0:0", 4, 0},
        {"2004-03-28 12:30", 5, stored, "2004-3-28 0:0:0"},
        {"2004-03-28 12:", 5, stored, "2004-3-28 0:0:0"},
        {"2004-13-01 12", 4, stored, "2004-13-1 0:0:0"},
        {"2004-03-28 12-30-00", 4, stored, "2004-3-28 0:0:0"},
        {"2004-03-28T12:30:00", 3, untouched},
        {"2004-03-28\t12:30:00", 3, untouched},
        {"2004-03-2\xB3", 3, untouched},
        {"", 1, untouched},
        {"   ", 1, untouched},
        {"2004", 1, untouched},
        {"2004.03.28", 1, untouched},
        {"+2004-03-28", 1, untouched},
        {"2004-03", 2, untouched},
        {"2004-03.28", 2, untouched},
    };
    for (auto &c : cases) {
        struct tm before;
        // The filler is no plausible value for a field, so one that cv_time leaves alone can be
        // told from one it has set.
        std::memset(&before, 0x5A, sizeof before);
        // A positive flag would tell mktime that daylight time is in force, which could move the
        // result by an hour.
        before.tm_isdst = 0;
        struct tm t = before;
        ASSERT_EQ(cv_time(&t, c.text), c.code) << c.text;
        if (c.st == untouched) {
            EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0) << c.text;
            continue;
        }
        EXPECT_EQ(fields(t), c.want) << c.text;
        // Where the platform's time value cannot hold the date (the year 4
        // for some C libraries), the record is what the platform left.
        struct tm again = t;
        // Works on a copy because mktime rewrites its argument. Its error value -1 is also the
        // last second of 1969, an instant that no row uses.
        bool in_range = mktime(&again) != static_cast<time_t>(-1);
        if (c.st == normalised && in_range) {
            EXPECT_EQ(t.tm_wday, c.wday) << c.text;
            EXPECT_EQ(t.tm_yday, c.yday) << c.text;
        } else if (c.st == stored) {
            // An unchanged weekday and day of the year show that the record was not normalised.
            EXPECT_EQ(t.tm_wday, before.tm_wday) << c.text;
            EXPECT_EQ(t.tm_yday, before.tm_yday) << c.text;
        }
    }
}

TEST_F(Dates, CvTimeReadsAnOverlongNumberWithoutOverflow) {
    struct tm t = {};
    // Both long numbers exceed a 32-bit int. Only the result code is compared, so the values they
    // turn into are left open.
    EXPECT_EQ(cv_time(&t, "2004-99999999999999-1 99999999999:0:0"), 0);
}

// The widths are minimums: the year is padded with spaces to four places and the other fields with
// zeros to two, so 12345 takes five. The returned count leaves out the terminator.
TEST_F(Dates, Tm2oraWritesFixedWidthFieldsAndCountsThem) {
    struct {
        struct tm t;
        const char *want;
    } cases[] = {
        {make_tm(2004, 3, 7, 5, 6, 7), "2004-03-07 05:06:07"},
        {make_tm(999, 12, 31, 23, 59, 59), " 999-12-31 23:59:59"},
        {make_tm(0, 1, 1, 0, 0, 0), "   0-01-01 00:00:00"},
        {make_tm(12345, 1, 1, 0, 0, 0), "12345-01-01 00:00:00"},
        {make_tm(2004, 13, 0, 24, 60, -5), "2004-13-00 24:60:-5"},
        // The year and the month are widened before 1900 and 1 are added.
        {first_of(INT_MAX, INT_MAX), "2147485547-2147483648-01 00:00:00"},
        {first_of(INT_MIN, 0), "-2147481748-01-01 00:00:00"},
    };
    for (auto &c : cases) {
        char out[80];
        std::memset(out, 'X', sizeof out);
        int n = tm2ora(out, &c.t);
        EXPECT_EQ(std::string(out), c.want);
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.want)));
        EXPECT_EQ(out[n + 1], 'X') << "wrote beyond the terminator";
    }
}

TEST_F(Dates, Tm2oraTextReadsBackThroughCvTime) {
    struct tm dates[] = {
        make_tm(1, 1, 1, 0, 0, 0),      make_tm(999, 12, 31, 23, 59, 59),
        make_tm(1970, 1, 1, 0, 0, 0),   make_tm(2004, 2, 29, 12, 34, 56),
        make_tm(2038, 1, 19, 3, 14, 8), make_tm(9999, 12, 31, 23, 59, 59),
    };
    for (struct tm &d : dates) {
        mktime(&d);
        char text[32];
        // Years 1 to 9999 fill four places, which gives 10 + 1 + 8 = 19 characters. Year 1 starts
        // with three spaces, so reading it back relies on cv_time skipping leading blanks.
        ASSERT_EQ(tm2ora(text, &d), 19);
        struct tm back = {};
        ASSERT_EQ(cv_time(&back, text), 0) << text;
        EXPECT_EQ(fields(back), fields(d)) << text;
    }
}

// Standard time is UTC+5 and daylight time UTC+6. In spring 01:59:59 is followed by 03:00:00; in
// autumn the hour from 02:00 occurs twice, and only the suffix tells 1099169999 from 1099173599.
TEST(CtimeDls, ShowsYekaterinburgTimeAtTheseInstants) {
    struct {
        long long t;
        const char *want;
    } cases[] = {
        {0, "Thu Jan  1 05:00:00 1970 YEKT"},
        {-1, "Thu Jan  1 04:59:59 1970 YEKT"},
        {1080421199, "Sun Mar 28 01:59:59 2004 YEKT"},
        {1080421200, "Sun Mar 28 03:00:00 2004 YEKST"},
        {1099169999, "Sun Oct 31 02:59:59 2004 YEKST"},
        {1099170000, "Sun Oct 31 02:00:00 2004 YEKT"},
        {1099173599, "Sun Oct 31 02:59:59 2004 YEKT"},
        {1099173600, "Sun Oct 31 03:00:00 2004 YEKT"},
        {1079870400, "Sun Mar 21 17:00:00 2004 YEKT"},
        {1098619200, "Sun Oct 24 18:00:00 2004 YEKST"},
        {1089028800, "Mon Jul  5 18:00:00 2004 YEKST"},
        {1078012800, "Sun Feb 29 05:00:00 2004 YEKT"},
        {1104519599, "Fri Dec 31 23:59:59 2004 YEKT"},
        {INT_MAX, "Tue Jan 19 08:14:07 2038 YEKT"},
        {4102444800, "Fri Jan  1 05:00:00 2100 YEKT"},
    };
    for (auto &c : cases) EXPECT_EQ(dls(c.t), c.want) << c.t;
}

// The day count from 1970-01-01 of a date, by summing month lengths.
long long days_since_epoch(int year, int mon, int mday) {
    auto leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    const int len[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    long long d = 0;
    for (int y = 1970; y < year; y++) d += leap(y) ? 366 : 365;
    // The comparison adds 1 for a leap February. For 2004-03-28 the sum is 12418 + 31 + 29 + 27 =
    // 12505. Years before 1970 would not work, as the loop above only counts upwards.
    for (int m = 1; m < mon; m++) d += len[m - 1] + (m == 2 && leap(year));
    return d + mday - 1;
}

// 21:00 UTC on the Saturday before the last Sunday of the month: 02:00
// Yekaterinburg standard time on that Sunday.
long long switch_instant(int year, int mon, int *sunday) {
    long long d31 = days_since_epoch(year, mon, 31);
    // Day 0 was a Thursday, so adding 4 makes Sunday 0. March and October both have 31 days, which
    // lets one formula serve both: 31 March 2004 is day 12508, weekday 3, so the last Sunday is
    // the 28th.
    int wday31 = static_cast<int>((d31 + 4) % 7);
    *sunday = 31 - wday31;
    return (d31 - wday31) * 86400 - 3 * 3600;
}

TEST(CtimeDls, SwitchesTwiceAYearOnTheLastSundaysOfMarchAndOctober) {
    for (int year = 1990; year <= 2037; year++) {
        int mar_day, oct_day;
        long long on = switch_instant(year, 3, &mar_day);
        long long off = switch_instant(year, 10, &oct_day);
        std::string y = " " + std::to_string(year);
        // The last Sunday of a 31-day month is the 25th or later, so the day needs no padding.
        EXPECT_EQ(dls(on - 1), "Sun Mar " + std::to_string(mar_day) + " 01:59:59" + y + " YEKT");
        EXPECT_EQ(dls(on), "Sun Mar " + std::to_string(mar_day) + " 03:00:00" + y + " YEKST");
        EXPECT_EQ(dls(off - 1), "Sun Oct " + std::to_string(oct_day) + " 02:59:59" + y + " YEKST");
        EXPECT_EQ(dls(off), "Sun Oct " + std::to_string(oct_day) + " 02:00:00" + y + " YEKT");

        // Switches fall on the hour of UTC, so an hourly walk through the
        // year sees every one of them.
        long long first = days_since_epoch(year, 1, 1) * 86400;
        long long last = days_since_epoch(year + 1, 1, 1) * 86400;
        bool was_daylight = false;
        for (long long t = first; t < last; t += 3600) {
            std::string s = dls(t);
            bool daylight = s.compare(s.size() - 6, 6, " YEKST") == 0;
            if (daylight != was_daylight) {
                // A change into daylight time must fall on the spring instant and a change out of
                // it on the autumn one, so an extra switch at another hour fails here.
                EXPECT_EQ(t, daylight ? on : off) << year;
            }
            was_daylight = daylight;
        }
        EXPECT_FALSE(was_daylight) << year;
    }
}

// The layout that the C standard gives for asctime, which not every C
// library's asctime keeps (some pad the day with a zero).
std::string standard_asctime(const struct tm &t) {
    static const char wdays[] = "SunMonTueWedThuFriSat";
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    char s[64];
    // Each name is cut from the packed text at three times its index, so the weekday must be 0 to
    // 6 and the month 0 to 11. The day is padded with a space: "Jan  1".
    snprintf(s, sizeof s, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", wdays + 3 * t.tm_wday,
             months + 3 * t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, 1900 + t.tm_year);
    return s;
}

TEST(CtimeDls, LaysOutTheDateAsAsctimeDoes) {
    // From the year 1000 to 9999, in steps that visit every weekday, month
    // and time of day.
    for (long long t = -30610224000LL; t < 253402300799LL - 86400; t += 7777777) {
        std::string s = dls(t);
        bool daylight = s.compare(s.size() - 6, 6, " YEKST") == 0;
        // gmtime on the shifted instant yields the local clock without using the process's zone.
        // The offset follows the suffix that was returned, so this test ties suffix to clock time,
        // while the dates of the switches are checked above.
        time_t local = static_cast<time_t>(t + (daylight ? 6 : 5) * 3600);
        // Some C libraries break down no time before 1970 or after 3000:
        // there is no reference for those instants.
        const struct tm *utc = std::gmtime(&local);
        if (!utc) continue;
        std::string want = standard_asctime(*utc);
        EXPECT_EQ(s, want + (daylight ? " YEKST" : " YEKT")) << t;
    }
}

TEST(CtimeDls, FitsItsBufferForEveryTimeValue) {
    // Adding the zone's offset to the two largest values would overflow a 64-bit integer. Just the
    // length and the standard time suffix are checked, not the date shown.
    for (long long t : {LLONG_MIN, LLONG_MIN + 1, LLONG_MAX, LLONG_MAX - 3600}) {
        std::string s = dls(t);
        EXPECT_LT(s.size(), 40u) << t;
        EXPECT_EQ(s.substr(s.size() - 5), " YEKT") << s;
    }
}
