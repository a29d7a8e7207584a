/*
 * Converts between civil dates and times and the day-count date-time value. Encoding counts days
 * from 1970 with DaysFromCivil, moves them to the 1899 epoch with kEpochShift and adds the day
 * fraction from TryEncodeTime. Decoding reverses this: CivilFromDays takes the whole-day part,
 * TimeOfDayMs the absolute fraction. Now breaks the wall clock into local fields and encodes the
 * date and the time separately.
 */
#include "platform/DateTime.h"

#include <cmath>
#include <ctime>
#include <sys/time.h>

namespace pochta {

namespace {
// Days from 1 January 1970 to the civil date (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Counts years from March, so January and February belong to the year before and the leap day
  // ends the year: 2000-02-29 is reckoned in 1999.
  y -= m <= 2;
  // Floor division into 400-year eras, also for negative years.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year: March gives (0 + 2) / 5 = 0, January gives (153 * 10 + 2) / 5 =
  // 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day count from 0000-03-01 to 1970-01-01. Trace for 1970-01-01: y 1969, era 4,
  // yoe 369, doy 306, doe 135080; 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& year, int& month, int& day) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the era's leap days before dividing, so the last day of a leap year still counts in
  // that year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February move back into their calendar year.
  year = static_cast<int>(y + (month <= 2));
}

// 30 December 1899 counted from 1 January 1970.
constexpr long long kEpochShift = -25569;

// Milliseconds of the time of day, rounded as the date-time type stores them.
long long TimeOfDayMs(DateTime value) {
  // The absolute fraction, so -1.25 gives 0.25, six o'clock.
  const double fraction = std::fabs(value - std::trunc(value));
  long long ms = std::llround(fraction * kMillisecondsPerDay);
  // A fraction just below 1 can round up to a whole day, which would decode as hour 24.
  if (ms >= 86400000) ms = 86399999;
  return ms;
}
}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool TryEncodeDate(int year, int month, int day, DateTime& result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return false;
  // Subtracting the negative shift adds 25569: 1970-01-01 gives 0 + 25569 = 25569.
  result = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
                               kEpochShift);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, DateTime& result) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
      millisecond > 999)
    return false;
  // 12:00:00.000 gives 43200000 / 86400000 = 0.5.
  result = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond) / kMillisecondsPerDay;
  return true;
}

void DecodeDate(DateTime value, int& year, int& month, int& day) {
  // Truncates toward zero, so -1.25 gives day -1, 29 December 1899.
  CivilFromDays(static_cast<long long>(std::trunc(value)) + kEpochShift, year, month, day);
}

void DecodeTime(DateTime value, int& hour, int& minute, int& second, int& millisecond) {
  long long ms = TimeOfDayMs(value);
  millisecond = static_cast<int>(ms % 1000);
  ms /= 1000;
  second = static_cast<int>(ms % 60);
  ms /= 60;
  minute = static_cast<int>(ms % 60);
  hour = static_cast<int>(ms / 60);
}

int DayOfWeek(DateTime value) {
  // 30 December 1899 was a Saturday.
  const long long days = static_cast<long long>(std::trunc(value));
  // The remainder can be negative; adding 7 keeps it in range. Day 0 gives (0 + 13) % 7 + 1 = 7,
  // Saturday; day 1 gives 1, Sunday.
  return static_cast<int>(((days % 7) + 7 + 6) % 7) + 1;
}

DateTime Now() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  const time_t seconds = tv.tv_sec;
  tm local{};
  localtime_r(&seconds, &local);
  DateTime date = 0, time = 0;
  TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date);
  // A leap second (tm_sec 60) is held at 59, since TryEncodeTime refuses 60 and would leave the
  // time at 0.
  TryEncodeTime(local.tm_hour, local.tm_min, local.tm_sec < 60 ? local.tm_sec : 59,
                static_cast<int>(tv.tv_usec / 1000), time);
  return date + time;
}

}  // namespace pochta
