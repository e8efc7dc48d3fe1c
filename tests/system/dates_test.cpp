/*
 * Checks day numbers counted from 1 January 1980, the calendar rules behind them, and a clock
 * counted in tenths of a second. Most clock tests replace the source of Clock with a lambda that
 * returns a local reading, so assigning to that variable moves time. RecordStart has to run before
 * a change of day can count, because the tenths depend on the recorded start day.
 */
#include "system/dates.h"

#include <gtest/gtest.h>

namespace qs {
namespace {

// The count starts at 1, and years before 1980 add nothing. 1 March 1981 gives 366 + 31 + 28 + 1 =
// 426.
TEST(DayNumberTest, KnownDays) {
  const struct {
    RecordDate date;
    int32_t days;
  } cases[] = {
      {{1, 1, 1980}, 1},   {{1, 3, 1980}, 61},   {{1, 1, 1981}, 367}, {{0, 0, 0}, 0},
      {{1, 3, 1981}, 426}, {{31, 12, 1999}, 7305}, {{1, 3, 2000}, 7366}, {{1, 1, 1970}, 1},
      {{16, 12, 2026}, 17152}, {{31, 12, 2107}, 46751},
      {{0, 5, 0}, 0},          // day 0 with year 0
      {{0, 0, 1990}, 0},       // day 0 with month 0
      {{0, 2, 1980}, 31},      // day 0 of a real month counts the months before it
      {{1, 13, 1980}, 336},    // a month above 12 counts as December
      {{1, 0, 1981}, 367},     // month 0 adds no months
  };
  for (const auto& c : cases)
    EXPECT_EQ(DayNumber(c.date), c.days)
        << int(c.date.day) << "." << int(c.date.month) << "." << c.date.year;
}

TEST(DayNumberTest, LeapYears) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(2026));
  // 29 February lies between the two dates, hence 2; the order of the arguments does not change
  // the sign.
  EXPECT_EQ(DaysBetween({1, 3, 2024}, {28, 2, 2024}), 2);
  EXPECT_EQ(DaysBetween({28, 2, 2024}, {1, 3, 2024}), 2);
}

TEST(DayNumberTest, ValidDates) {
  const struct {
    RecordDate date;
    bool valid;
  } cases[] = {
      {{29, 2, 2024}, true},  {{29, 2, 2023}, false}, {{29, 2, 2000}, true},
      {{29, 2, 1900}, false}, {{31, 4, 2024}, false}, {{30, 4, 2024}, true},
      {{31, 12, 2024}, true}, {{1, 13, 2024}, false}, {{1, 0, 2024}, false},
      {{0, 1, 2024}, false},  {{0, 0, 0}, false},     {{1, 1, 0}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsValidDate(c.date), c.valid)
        << int(c.date.day) << "." << int(c.date.month) << "." << c.date.year;
  EXPECT_EQ(DaysInMonth(2, 2024), 29);
  EXPECT_EQ(DaysInMonth(2, 2100), 28);
  EXPECT_EQ(DaysInMonth(0, 2024), 0);
}

TEST(ClockTenthsTest, ReadsOneClockValue) {
  ClockReading now{2026, 12, 16, 10, 20, 30, 47};
  Clock clock;
  clock.source = [&] { return now; };
  // 360000 + 12000 + 300 + 4 = 372304: the 47 hundredths are cut to 4 tenths, not rounded.
  EXPECT_EQ(clock.ClockTenths(), 10 * 36000 + 20 * 600 + 30 * 10 + 4);  // no start day yet
  clock.RecordStart();
  EXPECT_EQ(clock.start_day, 16);
  EXPECT_EQ(clock.ClockTenths(), 372304);
  now.day = 1;  // any other day of the month counts as the next day
  EXPECT_EQ(clock.ClockTenths(), 372304 + 864000);
}

TEST(ClockTenthsTest, SystemClockIsPlausible) {
  ClockReading r = SystemClock();
  EXPECT_GE(r.year, 2020);
  EXPECT_TRUE(r.month >= 1 && r.month <= 12);
  EXPECT_TRUE(r.day >= 1 && r.day <= 31);
  EXPECT_TRUE(r.hour >= 0 && r.hour <= 23);
  EXPECT_TRUE(r.hundredths >= 0 && r.hundredths <= 99);
  int64_t a = MonotonicMillis();
  int64_t b = MonotonicMillis();
  // Two readings may fall in the same millisecond, so equal values must pass.
  EXPECT_GE(b, a);
}

// The last tenth before midnight is 863999 and the first one after it 0 + 864000, so differences
// between readings stay correct across midnight.
TEST(ClockTenthsTest, MidnightAfterTheStartDayAddsOneDay) {
  ClockReading now{2026, 12, 16, 23, 59, 59, 99};
  Clock clock;
  clock.source = [&] { return now; };
  clock.RecordStart();
  EXPECT_EQ(clock.ClockTenths(), 863999);
  now = {2026, 12, 17, 0, 0, 0, 0};
  EXPECT_EQ(clock.ClockTenths(), 864000);
  RecordDate today = clock.Today();
  EXPECT_EQ(today.day, 17);
  EXPECT_EQ(today.month, 12);
  EXPECT_EQ(today.year, 2026);
}

}  // namespace
}  // namespace qs
