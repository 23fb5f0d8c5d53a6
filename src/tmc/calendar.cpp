/*
 * Converts between a civil date and a count of days since 1970-01-01, both ways, and gives the
 * length of a month; DaysFromDate and DateFromDays are exact inverses over the proleptic Gregorian
 * calendar, and the two exported Tmc functions only adapt them to plain ints.
 */
#include "tmc/calendar.h"

#include "rdstmc_tmc.h"

namespace rdstmc::calendar {

// Counting years from March makes the leap day the last day of the year, so
// the day of the year follows from the month by one linear formula; eras of
// 400 years repeat exactly.
int64_t DaysFromDate(const Date& d) {
    // January and February count as months 11 and 12 of the previous year, so 1970-01-01 is worked
    // as year 1969.
    const int64_t y = d.year - (d.month <= 2 ? 1 : 0);
    const int64_t era = FloorDiv(y, 400);
    const int64_t yearOfEra = y - era * 400;
    // March maps to 0 and February to 11, so 153*m+2 over 5 gives the days before month m: for
    // January (10), 1532/5 is 306.
    const int64_t monthFromMarch = (d.month + 9) % 12;
    const int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + d.day - 1;
    // Trace 1970-01-01: era 4, yearOfEra 369, dayOfEra is 134685+92-3+306 = 135080, and
    // 4*146097+135080-719468 = 0.
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    constexpr int64_t kDaysFrom0000_03_01To1970 = 719468;
    return era * 146097 + dayOfEra - kDaysFrom0000_03_01To1970;
}

Date DateFromDays(int64_t days) {
    // Shifts day 0 back to 0000-03-01 so that the era arithmetic starts on a March boundary.
    const int64_t z = days + 719468;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t dayOfEra = z - era * 146097;
    // Removes the leap days accumulated within the era before dividing by 365: for day 0, dayOfEra
    // 135080 gives 134991/365 = 369.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Inverts the month formula: dayOfYear 306 gives 1532/153 = 10, which is January, day 1, of
    // year 1600+369+1 = 1970.
    const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    const int month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    const int year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    return {year, month, day};
}

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // Expects month 1 to 12; February takes 29 only in a Gregorian leap year, so 1900 gives 28 and
    // 2000 gives 29.
    return month == 2 && leap ? 29 : kDays[(month - 1) % 12];
}

}  // namespace rdstmc::calendar

namespace rdstmc {

int64_t TmcDaysFromDate(int year, int month, int day) { return calendar::DaysFromDate({year, month, day}); }

void TmcDateFromDays(int64_t days, int& year, int& month, int& day) {
    const calendar::Date d = calendar::DateFromDays(days);
    year = d.year;
    month = d.month;
    day = d.day;
}

}  // namespace rdstmc
