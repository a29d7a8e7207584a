/*
 * Checks that a date becomes a day count from 30 December 1899 with the time of day as its
 * fraction, that both halves decode back, that weekdays run from 1 on Sunday to 7 on Saturday, and
 * that impossible dates and times are refused.
 */
#include "platform/DateTime.h"

#include <gtest/gtest.h>

using pochta::DateTime;
using pochta::TryEncodeDate;
using pochta::TryEncodeTime;
using pochta::DecodeDate;
using pochta::DecodeTime;
using pochta::DayOfWeek;

TEST(DateTime, DaysCountFromThirtiethDecember1899) {
  struct Case {
    int y, m, d;
    double days;
    int weekday;
  } cases[] = {{1899, 12, 30, 0, 7}, {1900, 1, 1, 2, 2}, {2000, 2, 29, 36585, 3}, {2026, 1, 5, 46027, 2}};
  for (const auto& c : cases) {
    DateTime t = -1;
    ASSERT_TRUE(TryEncodeDate(c.y, c.m, c.d, t));
    EXPECT_EQ(t, c.days);
    EXPECT_EQ(DayOfWeek(t), c.weekday);
    int y, m, d;
    DecodeDate(t, y, m, d);
    // The date is compared as one yyyymmdd number, so 2000-02-29 becomes 20000229 and a failure
    // shows all three parts at once.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
  }
  DateTime t = 0;
  EXPECT_FALSE(TryEncodeDate(2026, 2, 29, t));
  EXPECT_FALSE(TryEncodeDate(2026, 4, 31, t));
  EXPECT_FALSE(TryEncodeDate(2026, 0, 1, t));
}

TEST(DateTime, TimeOfDayRoundTripsAndRejectsImpossibleTimes) {
  DateTime t = 0;
  ASSERT_TRUE(TryEncodeTime(14, 3, 7, 0, t));
  int h, mi, s, ms;
  DecodeTime(46027 + t, h, mi, s, ms);
  EXPECT_EQ(h * 10000 + mi * 100 + s, 140307);
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, t));
  EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, t));
  DecodeTime(-1.25, h, mi, s, ms);  // negative values keep the absolute fraction as time
  // Only the fraction 0.25 of -1.25 is used, and a quarter of a day is 6 hours.
  EXPECT_EQ(h, 6);
}
