#include "system/dates.h"

#include <gtest/gtest.h>

namespace qs {
namespace {

TEST(DayNumberTest, KnownDays) {
  const struct {
    RecordDate date;
    int32_t days;
  } cases[] = {
      {{1, 1, 1980}, 1},   {{1, 3, 1980}, 61},   {{1, 1, 1981}, 367}, {{0, 0, 0}, 0},
      {{1, 3, 1981}, 426}, {{31, 12, 1999}, 7305}, {{1, 3, 2000}, 7366}, {{1, 1, 1970}, 1},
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
  EXPECT_EQ(DaysBetween({1, 3, 2024}, {28, 2, 2024}), 2);
  EXPECT_EQ(DaysBetween({28, 2, 2024}, {1, 3, 2024}), 2);
}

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
