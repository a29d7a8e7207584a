#pragma once

namespace pochta {
// The date-time type: days since 30 December 1899, the fraction being the
// time of day. For values below zero the date is the whole-day part and the
// time is the absolute fraction (so -1.25 is 29 December 1899, 06:00).

using DateTime = double;

constexpr double kMillisecondsPerDay = 86400000.0;

// False for an impossible date or time, leaving the result untouched.
bool TryEncodeDate(int year, int month, int day, DateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int millisecond, DateTime& result);

void DecodeDate(DateTime value, int& year, int& month, int& day);
void DecodeTime(DateTime value, int& hour, int& minute, int& second, int& millisecond);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(DateTime value);

int DaysInMonth(int year, int month);
bool IsLeapYear(int year);

// The current local time.
DateTime Now();

}  // namespace pochta
